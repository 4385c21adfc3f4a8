/*
 * Turns the command line into a CliOptions, or into a CliError with the message to print.
 * Arguments are read from left to right, each value being checked as it is met, and the first
 * error ends the parse. Rules that link options to a command or to each other are checked after
 * the loop, because an option may stand before its command. The help text repeats these rules and
 * limits by hand, so a change to one needs a change to the other.
 */
#include "cli/CliOptions.h"

#include "core/JSONLParser.h"
#include "core/UsageCalculator.h"

#include <charconv>
#include <cmath>

namespace gaugewell {
namespace {

// The whole text has to be the number. std::from_chars ignores the locale and takes no leading
// space or plus sign, so "13.6" passes while " 13.6", "+13.6" and "13,6" do not.
std::optional<double> parsePositiveNumber(const std::string& text)
{
    double value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // "inf" and "nan" are read without an error, so they need the finite test; NaN would also slip
    // past `value <= 0`, since comparisons with it are false. A number too large for a double is
    // reported through `error`.
    if (error != std::errc{} || stop != end || !std::isfinite(value) || value <= 0)
        return std::nullopt;
    return value;
}

std::optional<int> parseDayCount(const std::string& text)
{
    int value = 0;
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // "7.5" is refused because reading stops at the point, and a number too large for an int
    // because `error` is set. The --days message spells the range out as 1 to 90, so it has to
    // change along with mostHistoryDays.
    if (error != std::errc{} || stop != end || value < 1 || value > CliOptions::mostHistoryDays)
        return std::nullopt;
    return value;
}

// The JSON reports write instants as ISO 8601 dates, which have four-digit years from 0001. A history reaches
// back its days and a window more (two days for the widest zone offsets).
bool hasPrintableSpan(TimePoint at, std::chrono::days daysBefore)
{
    using namespace std::chrono;
    constexpr TimePoint earliestStart{sys_days{year{1} / January / 1}};
    constexpr TimePoint latestEnd{sys_days{year{10000} / January / 1}};
    // The start is inclusive and the end exclusive. With 0 days before, the earliest time is five
    // hours into year 1, 0001-01-01T05:00:00Z, because the window that ends there must itself
    // start in year 1.
    return at - windowLength >= earliestStart + daysBefore && at < latestEnd;
}

// Help and version are missing here because they are spelled as options and handled in the parse
// loop.
std::optional<CliOptions::Command> commandNamed(const std::string& name)
{
    if (name == "status")
        return CliOptions::Command::status;
    if (name == "watch")
        return CliOptions::Command::watch;
    if (name == "history")
        return CliOptions::Command::history;
    if (name == "prices")
        return CliOptions::Command::prices;
    if (name == "limits")
        return CliOptions::Command::limits;
    return std::nullopt;
}

std::optional<BreakdownKind> breakdownNamed(const std::string& name)
{
    if (name == "project")
        return BreakdownKind::project;
    if (name == "session")
        return BreakdownKind::session;
    if (name == "model")
        return BreakdownKind::model;
    return std::nullopt;
}

CliError badValue(const std::string& option, const std::string& value, const std::string& expected)
{
    return {"gaugewell-cli: invalid " + option + " value '" + value + "': expected " + expected};
}

} // namespace

// An empty list passes every check and gives the defaults of CliOptions. When several combination
// rules are broken at once, the order of the checks after the loop decides which message is
// returned.
std::variant<CliOptions, CliError> parseCliOptions(const std::vector<std::string>& arguments)
{
    CliOptions options;
    bool hasCommand = false;
    bool hasFormat = false;
    bool hasDays = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        // Takes the next argument as the current option's value and moves `i` past it, so the loop
        // does not read it again as an option; call it at most once per option. The value is taken
        // even when it starts with a dash: "--cap --json" is reported as the invalid cap '--json',
        // and "--cap -5" as the invalid cap '-5'.
        const auto value = [&]() -> std::optional<std::string> {
            if (i + 1 >= arguments.size())
                return std::nullopt;
            return arguments[++i];
        };
        // Returns at once, without reading the remaining arguments or checking combinations. An
        // error further left still wins: "--help --bogus" shows the help, "--bogus --help" is an
        // error.
        if (argument == "--help" || argument == "-h") {
            options.command = CliOptions::Command::help;
            return options;
        }
        if (argument == "--version") {
            options.command = CliOptions::Command::version;
            return options;
        }
        if (argument == "--json" || argument == "--waybar") {
            const auto format = argument == "--json" ? ReportFormat::json : ReportFormat::waybar;
            // The format has a value before either option is given, so `hasFormat` is what tells a
            // first choice from a conflicting second one. Repeating the same option is accepted.
            if (hasFormat && format != options.format)
                return CliError{"gaugewell-cli: --json and --waybar cannot be combined"};
            options.format = format;
            hasFormat = true;
        } else if (argument == "--at") {
            const auto text = value();
            if (!text)
                return CliError{"gaugewell-cli: --at needs a time, e.g. 2025-06-01T14:03:27Z"};
            // A repeated --at replaces the earlier time, and --cap and --days behave the same way;
            // each value still has to be valid on its own.
            options.at = JSONLParser::parseTimestamp(*text);
            if (!options.at)
                return badValue("--at", *text,
                                "an ISO 8601 date-time with a zone, e.g. 2025-06-01T14:03:27Z, "
                                "2025-06-01T14:03:27.512Z or 2025-06-01T16:03:27+02:00");
            // Checked without extra days, because the command and its day count may still follow;
            // the stricter test for reports by day comes after the loop.
            if (!hasPrintableSpan(*options.at, std::chrono::days{0}))
                return badValue("--at", *text, "a time from 0001-01-01T05:00:00Z to 9999-12-31T23:59:59Z");
        } else if (argument == "--cap") {
            const auto text = value();
            if (!text)
                return CliError{"gaugewell-cli: --cap needs a cost cap in US dollars, e.g. 13.6"};
            options.costCapUSD = parsePositiveNumber(*text);
            if (!options.costCapUSD)
                return badValue("--cap", *text, "a number of US dollars greater than 0, e.g. 13.6");
        } else if (argument == "--days") {
            const auto text = value();
            if (!text)
                return CliError{"gaugewell-cli: --days needs a number of days, e.g. 7"};
            const auto days = parseDayCount(*text);
            if (!days)
                return badValue("--days", *text, "a whole number of days from 1 to 90");
            options.historyDays = *days;
            hasDays = true;
        } else if (argument == "--by") {
            const auto text = value();
            if (!text)
                return CliError{"gaugewell-cli: --by needs what to group by: project, session or model"};
            const auto kind = breakdownNamed(*text);
            if (!kind)
                return badValue("--by", *text, "project, session or model");
            // Giving the same kind twice is accepted; two different kinds are refused rather than
            // letting the last one win.
            if (options.breakdown && *kind != *options.breakdown)
                return CliError{"gaugewell-cli: --by can be given once"};
            options.breakdown = kind;
        } else if (const auto command = commandNamed(argument); command && !hasCommand) {
            // Once this is set, a further command name no longer matches this branch and ends in
            // the last one as an error.
            hasCommand = true;
            options.command = *command;
        } else if (argument.starts_with("-")) {
            return CliError{"gaugewell-cli: unknown option '" + argument + "' (see gaugewell-cli --help)"};
        } else {
            return CliError{"gaugewell-cli: unknown command '" + argument + "' (see gaugewell-cli --help)"};
        }
    }
    // The two commands that report by local day share the rules for --days, --waybar and how early
    // --at may be.
    const bool isByDay =
        options.command == CliOptions::Command::history || options.command == CliOptions::Command::limits;
    // Used in messages for those two commands alone, so the name "history" for any other command
    // is never shown.
    const std::string commandName = options.command == CliOptions::Command::limits ? "limits" : "history";
    if (options.command == CliOptions::Command::watch && options.at)
        return CliError{"gaugewell-cli: --at cannot be used with watch, which follows the current time"};
    // `hasDays` is needed because historyDays holds a default, from which a given value could not
    // be told apart.
    if (!isByDay && hasDays)
        return CliError{"gaugewell-cli: --days can only be used with history and limits"};
    if (isByDay && options.format == ReportFormat::waybar)
        return CliError{"gaugewell-cli: --waybar cannot be used with " + commandName};
    // The checks around this block already refuse --days and --by for prices, which leaves these
    // three; --json passes.
    if (options.command == CliOptions::Command::prices) {
        if (options.format == ReportFormat::waybar)
            return CliError{"gaugewell-cli: --waybar cannot be used with prices"};
        if (options.at)
            return CliError{"gaugewell-cli: --at cannot be used with prices"};
        if (options.costCapUSD)
            return CliError{"gaugewell-cli: --cap cannot be used with prices"};
    }
    if (options.breakdown && options.command != CliOptions::Command::status &&
        options.command != CliOptions::Command::history)
        return CliError{"gaugewell-cli: --by can only be used with status and history"};
    // By now the command is status or history, and history with --waybar was refused above, so
    // this concerns status.
    if (options.breakdown && options.format == ReportFormat::waybar)
        return CliError{"gaugewell-cli: --by cannot be used with --waybar, whose tooltip names the top projects"};
    if (options.command == CliOptions::Command::history && options.breakdown == BreakdownKind::session)
        return CliError{"gaugewell-cli: history groups by project or model, not by session"};
    // limits has its own default number of days. It has to be set before the next check, which
    // reads historyDays; otherwise an early --at would be measured against the default of history.
    if (options.command == CliOptions::Command::limits && !hasDays)
        options.historyDays = CliOptions::defaultLimitsDays;
    // The two extra days cover local days that begin before the UTC date because of the zone
    // offset. For 7 days the test asks for 9 days before the window, so the earliest time accepted
    // is 0001-01-10T05:00:00Z; for 30 days it is 0001-02-02T05:00:00Z.
    if (isByDay && options.at && !hasPrintableSpan(*options.at, std::chrono::days{options.historyDays + 2}))
        return CliError{"gaugewell-cli: --at is too early for a " + commandName + " of " +
                        std::to_string(options.historyDays) + " days"};
    return options;
}

// The ranges and defaults are written out in the text, not taken from CliOptions: 1 to 90 days, 7
// for history, 30 for limits, a cap of 13.60. Changing a constant does not change them here.
// Option descriptions start in one column, so a longer option name means shifting the lines around
// it.
std::string cliUsage()
{
    return "Usage: gaugewell-cli [status] [--json | --waybar] [--by KIND] [--at TIME] [--cap USD]\n"
           "       gaugewell-cli watch [--json | --waybar] [--cap USD]\n"
           "       gaugewell-cli history [--days N] [--by project|model] [--json] [--at TIME] [--cap USD]\n"
           "       gaugewell-cli prices [--json]\n"
           "       gaugewell-cli limits [--days N] [--json] [--at TIME] [--cap USD]\n"
           "\n"
           "Prints the cost of the assistant replies of the last 5 hours, read from the session logs\n"
           "under ~/.claude/projects, against the session cost cap.\n"
           "\n"
           "  status        one line: percent, cost of cap, time until reset, active or idle, and\n"
           "                where the window is going at the recent pace (default)\n"
           "  watch         print a line now and a new one whenever the figures change, until\n"
           "                interrupted or standard output is closed (for status bars)\n"
           "  history       one row per local day, oldest first: cost, the window's peak and when,\n"
           "                how long it stood at 90 % of the cap or more and at the cap\n"
           "  prices        the prices replies are priced by, per million tokens: the built-in\n"
           "                ones and those of the prices file, ~/.config/Gaugewell/prices.json\n"
           "  limits        the service's limit messages of the last N local days, oldest first: when,\n"
           "                which limit, when it resets, the cost then, and the cap they suggest\n"
           "  --days N      the last N days for history or limits, today included (1 to 90; 7 by\n"
           "                default for history, 30 for limits)\n"
           "  --by KIND     where the money went, by project, session or model: a table under the\n"
           "                status line (name, cost, share, pace), or for history each day's and the\n"
           "                whole span's, by project or model (in the JSON too)\n"
           "  --json        one JSON object with every figure of the window (by project, session and\n"
           "                model too), the history, the limits or the prices\n"
           "  --waybar      one JSON object for a waybar custom module (\"return-type\": \"json\")\n"
           "  --at TIME     compute at TIME instead of now, e.g. 2025-06-01T14:03:27Z\n"
           "  --cap USD     use this cost cap (a number greater than 0) instead of the one set in\n"
           "                Gaugewell's settings (13.60 by default)\n"
           "  --help        show this help\n"
           "  --version     show the version\n"
           "\n"
           "Exit status: 0 on success, 2 when the command line is not understood.\n";
}

} // namespace gaugewell
