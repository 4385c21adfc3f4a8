/*
 * Formats one snapshot of the usage window as a human line, a full JSON object or the small object
 * a waybar module reads. The human line and the waybar tooltip show one outlook, either the
 * forecast or the limit in force, whereas the JSON object carries both as separate members. The
 * breakdown appears in full in JSON, as up to three projects in the tooltip, and not at all in the
 * human line.
 */
#include "cli/StatusReport.h"

#include "cli/BreakdownReport.h"
#include "core/LimitText.h"
#include "core/TextFormat.h"
#include "core/UsageState.h"

namespace gaugewell {
namespace {

std::string dollars(double amount)
{
    return "$" + formatFixed(amount, 2);
}

// Where the window is going, unless the service has stopped the user: then when it lets them go on.
std::string outlookText(const UsageForecast& forecast, const LimitStatus& limits)
{
    // The result can be empty, and both callers then leave out the separator along with the text.
    return limits.block ? limitBlockText(*limits.block) : forecast.text();
}

std::string humanLine(const WindowUsage& usage, const UsageForecast& forecast, double costCapUSD,
                      const LimitStatus& limits)
{
    std::string line = std::to_string(usage.wholePercent()) + "% · " + dollars(usage.costUSD) + " of " +
                       dollars(costCapUSD) + " · resets in " + usage.formattedTimeUntilReset() + " · " +
                       (usage.isActive ? "active" : "idle");
    if (const std::string outlook = outlookText(forecast, limits); !outlook.empty())
        line += " · " + outlook;
    return line;
}

// format is called only when a value is present and must return finished JSON: jsonInstant adds
// its own quotes, while formatRoundTrip gives a bare number.
template <typename Value, typename Format> std::string jsonOrNull(const std::optional<Value>& value, Format format)
{
    return value ? format(*value) : "null";
}

std::string jsonInstant(TimePoint instant)
{
    return quoteJSON(formatISO8601(instant));
}

// The optional members are tested one by one, so any of them may be null while others hold values;
// the keys stay the same throughout.
std::string forecastObject(const UsageForecast& forecast)
{
    return "{\"pacePerHourUSD\":" + formatRoundTrip(forecast.pacePerHourUSD) +
           ",\"secondsToCap\":" + jsonOrNull(forecast.secondsToCap, formatRoundTrip) +
           ",\"peakPercent\":" + jsonOrNull(forecast.peakPercent, formatRoundTrip) +
           ",\"peakAt\":" + jsonOrNull(forecast.peakAt, jsonInstant) +
           ",\"underCapAt\":" + jsonOrNull(forecast.underCapAt, jsonInstant) + "}";
}

// Each list brings its own leading comma, because jsonObject places the result directly after
// lineCount.
std::string breakdownMembers(const UsageBreakdown& breakdown)
{
    std::string members;
    for (const BreakdownKind kind : {BreakdownKind::project, BreakdownKind::session, BreakdownKind::model})
        members += "," + quoteJSON(breakdownMember(kind)) + ":" + breakdownJSON(breakdown, kind, true);
    return members;
}

std::string limitObject(const LimitBlock& block)
{
    return "{\"kind\":" + quoteJSON(limitKindName(block.kind)) + ",\"reachedAt\":" + jsonInstant(block.reachedAt) +
           ",\"resetsAt\":" + jsonInstant(block.resetsAt) + "}";
}

std::string jsonObject(const WindowUsage& usage, const UsageForecast& forecast, const UsageBreakdown& breakdown,
                       double costCapUSD, const LimitStatus& limits)
{
    // The state is worked out from the usage together with the block, by the same call as in
    // waybarObject, so both formats name the same state for the same input. The forecast is
    // written even while a limit is in force.
    return "{\"percentUsed\":" + formatRoundTrip(usage.percentUsed) + ",\"costUSD\":" + formatRoundTrip(usage.costUSD) +
           ",\"costCapUSD\":" + formatRoundTrip(costCapUSD) +
           ",\"windowStart\":" + quoteJSON(formatISO8601(usage.windowStart)) +
           ",\"windowEnd\":" + quoteJSON(formatISO8601(usage.windowEnd)) +
           ",\"secondsUntilReset\":" + formatRoundTrip(usage.secondsUntilReset) +
           ",\"isActive\":" + (usage.isActive ? "true" : "false") +
           ",\"state\":" + quoteJSON(stateName(state(usage, limits.block))) +
           ",\"wholePercent\":" + std::to_string(usage.wholePercent()) +
           ",\"resetsIn\":" + quoteJSON(usage.formattedTimeUntilReset()) + ",\"forecast\":" + forecastObject(forecast) +
           ",\"replyCount\":" + std::to_string(usage.replyCount) + ",\"lineCount\":" + std::to_string(usage.lineCount) +
           breakdownMembers(breakdown) + ",\"limit\":" + jsonOrNull(limits.block, limitObject) +
           ",\"suggestedCapUSD\":" + jsonOrNull(limits.suggestedCapUSD, formatRoundTrip) + "}";
}

// waybar reads the tooltip as Pango markup.
std::string markupEscaped(const std::string& text)
{
    std::string escaped;
    // One pass over the input means that the ampersands of the replacements are not escaped again.
    // Going byte by byte does not harm UTF-8, since the three characters are ASCII and never occur
    // inside a longer sequence.
    for (const char c : text) {
        if (c == '&')
            escaped += "&amp;";
        else if (c == '<')
            escaped += "&lt;";
        else if (c == '>')
            escaped += "&gt;";
        else
            escaped += c;
    }
    return escaped;
}

std::string topProjects(const UsageBreakdown& breakdown)
{
    std::string lines;
    // Takes the leading entries in the order the breakdown holds them, fewer when there are not
    // three. The type is spelled out because the literal 3 is an int and min needs both sides
    // alike.
    const std::size_t shown = std::min<std::size_t>(breakdown.byProject.size(), 3);
    for (std::size_t index = 0; index < shown; ++index) {
        const ProjectUsage& project = breakdown.byProject[index];
        // The line feed comes first, so the lines can be appended to the tooltip without leaving
        // an empty one at its end. Only the name is escaped, as the amounts are digits and signs.
        lines += "\n" + markupEscaped(project.name) + " · " + dollars(project.costUSD) + " · " +
                 std::to_string(truncatedPercent(project.share)) + "%";
    }
    return lines;
}

std::string waybarObject(const WindowUsage& usage, const UsageForecast& forecast, const UsageBreakdown& breakdown,
                         double costCapUSD, const LimitStatus& limits)
{
    const std::string stateText{stateName(state(usage, limits.block))};
    // The line feeds are real characters at this stage; quoteJSON turns the finished tooltip into
    // a JSON string below. Markup escaping therefore has to come before it, as topProjects does
    // for the names.
    std::string tooltip = "Claude usage: " + dollars(usage.costUSD) + " of " + dollars(costCapUSD) + "\nResets in " +
                          usage.formattedTimeUntilReset() + "\nState: " + stateText;
    if (const std::string outlook = outlookText(forecast, limits); !outlook.empty())
        tooltip += "\n" + outlook;
    tooltip += topProjects(breakdown);
    // The share is given twice, as text with its sign for display and as a bare number. The class
    // carries the state name, so the bar's stylesheet can colour each state.
    return "{\"text\":" + quoteJSON(std::to_string(usage.wholePercent()) + "%") + ",\"tooltip\":" + quoteJSON(tooltip) +
           ",\"class\":" + quoteJSON(stateText) + ",\"percentage\":" + std::to_string(usage.wholePercent()) + "}";
}

} // namespace

std::string formatStatusReport(const WindowUsage& usage, const UsageForecast& forecast, const UsageBreakdown& breakdown,
                               double costCapUSD, ReportFormat format, const LimitStatus& limits)
{
    switch (format) {
    case ReportFormat::json:
        return jsonObject(usage, forecast, breakdown, costCapUSD, limits);
    case ReportFormat::waybar:
        return waybarObject(usage, forecast, breakdown, costCapUSD, limits);
    case ReportFormat::human:
        // Human leaves the switch for the return below, which also ends the function for a value
        // outside the enum.
        break;
    }
    return humanLine(usage, forecast, costCapUSD, limits);
}

} // namespace gaugewell
