/*
 * Turns the command line into one report or a running watch, and the outcome into the exit status.
 * main parses the arguments and hands the options to one runner. The status, history and limits
 * runners fix a single moment, gather replies and limit messages from the logs, compute on that
 * reading and print the formatted text. Reports go to standard output, while notes about the
 * prices file or the logs go to standard error, so piped output holds the report alone.
 */
#include "cli/BreakdownReport.h"
#include "cli/CliOptions.h"
#include "cli/HistoryReport.h"
#include "cli/LimitsReport.h"
#include "cli/PricesReport.h"
#include "cli/StatusReport.h"
#include "cli/UsageWatch.h"
#include "core/JSONLParser.h"
#include "core/UsageBreakdown.h"
#include "core/UsageCalculator.h"
#include "core/UsageForecast.h"
#include "core/UsageHistory.h"
#include "engine/LogDirectoryScan.h"
#include "engine/PricesFileSource.h"
#include "prefs/SettingsStore.h"

#include <QCoreApplication>
#include <QSettings>

#include <filesystem>
#include <iostream>
#include <system_error>

using namespace gaugewell;

namespace {

// The cap the tray app uses, read by the same rule; the command never writes settings.
double costCapUSD(const CliOptions& options)
{
    if (options.costCapUSD)
        return *options.costCapUSD;
    // Naming organization and application here lets this work without a QCoreApplication, which
    // only the watch command creates.
    const QSettings settings(QStringLiteral("Gaugewell"), QStringLiteral("Gaugewell"));
    return SettingsStore::storedCostCapUSD(settings);
}

// Read once per command; a file that is ignored is said so, once.
PricesFile readPrices()
{
    const auto path = PricesFileSource::defaultPath();
    PricesFile file = PricesFile::read(path);
    if (const std::string note = PricesFileSource::rejectionNote(file, path); !note.empty())
        std::cerr << note << '\n';
    return file;
}

// The replies from `from` on, and from further back should the limit messages need it; a first run looks empty for
// a reason worth naming, and is still reported.
LogReading readReplies(TimePoint from, const LimitNeeds& needs)
{
    const PricesFile prices = readPrices();
    const auto logsDirectory = defaultLogsDirectory();
    // The error_code overload does not throw: a path that cannot be examined counts as no
    // directory, gets the note, and the reading goes on.
    if (std::error_code error; !std::filesystem::is_directory(logsDirectory, error))
        std::cerr << missingLogsNote(logsDirectory) << '\n';
    return collectRepliesForLimits(logsDirectory, JSONLParser{}, from, needs, prices.table);
}

int printed(const std::string& text)
{
    // The flush comes before the check, since a full disk may only show once buffered text is
    // written out; the result becomes the exit status.
    std::cout << text << std::flush;
    return std::cout ? 0 : 1;
}

int runStatus(const CliOptions& options)
{
    // One moment serves the whole report, so the window, forecast, breakdown and limits cannot
    // disagree about it; options.at replaces the clock.
    const TimePoint now = options.at.value_or(currentTime());
    const auto reading = readReplies(now - windowLength, {.now = now});
    const double cap = costCapUSD(options);
    const WindowUsage usage = UsageCalculator{}.calculate(reading.lines, now, cap);
    const UsageForecast forecast = forecastUsage(reading.lines, now, cap);
    const UsageBreakdown breakdown = UsageBreakdown::ofWindow(reading, now);
    const LimitStatus limits = limitStatusAt(reading.limitHits, reading.lines, now, true);
    std::string report = formatStatusReport(usage, forecast, breakdown, cap, options.format, limits) + "\n";
    // The JSON holds every breakdown already.
    if (options.breakdown && options.format == ReportFormat::human)
        report += formatBreakdownTable(breakdown, *options.breakdown, usage.isActive);
    return printed(report);
}

int runHistory(const CliOptions& options)
{
    const TimePoint now = options.at.value_or(currentTime());
    const TimePoint firstDay = UsageHistory::spanStart(now, options.historyDays);
    // Two starts are at work: replies are requested from readStart on, while limit messages are
    // listed from the first day of the span.
    const auto reading = readReplies(UsageHistory::readStart(now, options.historyDays),
                                     {.now = now, .withSuggestion = false, .listedFrom = firstDay});
    const auto history =
        UsageHistory::compute(reading.lines, now, costCapUSD(options), options.historyDays, reading.limitHits);
    if (!options.breakdown)
        return printed(formatHistoryReport(history, options.format));
    return printed(
        formatHistoryReport(history, HistoryBreakdown::compute(reading, history), *options.breakdown, options.format));
}

// The report is about the file: a rejection is part of it, not a note beside it.
int runPrices(const CliOptions& options)
{
    const auto path = PricesFileSource::defaultPath();
    return printed(formatPricesReport(PricesFile::read(path), path, options.format));
}

int runLimits(const CliOptions& options)
{
    const TimePoint now = options.at.value_or(currentTime());
    const TimePoint firstDay = UsageHistory::spanStart(now, options.historyDays);
    // Replies are requested for one window only, though hits are listed over historyDays;
    // listedFrom tells the reading how far back those reach.
    const auto reading = readReplies(now - windowLength, {.now = now, .withSuggestion = true, .listedFrom = firstDay});
    const auto hits = limitHitsBetween(reading.limitHits, reading.lines, firstDay, now);
    const LimitStatus limits = limitStatusAt(reading.limitHits, reading.lines, now, true);
    return printed(
        formatLimitsReport(hits, limits.suggestedCapUSD, costCapUSD(options), options.historyDays, options.format));
}

int runWatch(const CliOptions& options, int argc, char* argv[])
{
    // Threads inherit the signal mask of the one that starts them, so this precedes the
    // application and the watch, either of which may start some.
    UsageWatch::blockTerminationSignals();
    QCoreApplication application(argc, argv);
    UsageWatch watch(options.format, costCapUSD(options));
    watch.start();
    return QCoreApplication::exec();
}

} // namespace

int main(int argc, char* argv[])
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const auto parsed = parseCliOptions(arguments);
    // Exit status 2 marks a command line that could not be parsed, apart from the 1 that printed
    // gives for failed output.
    if (const auto* error = std::get_if<CliError>(&parsed)) {
        std::cerr << error->message << '\n';
        return 2;
    }
    const auto& options = std::get<CliOptions>(parsed);
    switch (options.command) {
    case CliOptions::Command::help:
        std::cout << cliUsage();
        return 0;
    case CliOptions::Command::version:
        // The version macro must be a string literal, as the compiler joins it to its neighbours.
        std::cout << "gaugewell-cli " GAUGEWELL_VERSION "\n";
        return 0;
    case CliOptions::Command::watch:
        return runWatch(options, argc, argv);
    case CliOptions::Command::history:
        return runHistory(options);
    case CliOptions::Command::prices:
        return runPrices(options);
    case CliOptions::Command::limits:
        return runLimits(options);
    case CliOptions::Command::status:
        break;
    }
    return runStatus(options);
}
