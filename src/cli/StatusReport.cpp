#include "cli/StatusReport.h"

#include "core/TextFormat.h"
#include "core/UsageState.h"

namespace gaugewell {
namespace {

std::string jsonString(std::string_view text)
{
    std::string quoted = "\"";
    for (const char c : text) {
        switch (c) {
        case '"':
            quoted += "\\\"";
            break;
        case '\\':
            quoted += "\\\\";
            break;
        case '\n':
            quoted += "\\n";
            break;
        default:
            quoted += c;
        }
    }
    return quoted + "\"";
}

std::string dollars(double amount)
{
    return "$" + formatFixed(amount, 2);
}

std::string humanLine(const WindowUsage& usage, double costCapUSD)
{
    return std::to_string(usage.wholePercent()) + "% · " + dollars(usage.costUSD) + " of " + dollars(costCapUSD) +
           " · resets in " + usage.formattedTimeUntilReset() + " · " + (usage.isActive ? "active" : "idle");
}

std::string jsonObject(const WindowUsage& usage, double costCapUSD)
{
    return "{\"percentUsed\":" + formatRoundTrip(usage.percentUsed) + ",\"costUSD\":" + formatRoundTrip(usage.costUSD) +
           ",\"costCapUSD\":" + formatRoundTrip(costCapUSD) +
           ",\"windowStart\":" + jsonString(formatISO8601(usage.windowStart)) +
           ",\"windowEnd\":" + jsonString(formatISO8601(usage.windowEnd)) +
           ",\"secondsUntilReset\":" + formatRoundTrip(usage.secondsUntilReset) +
           ",\"isActive\":" + (usage.isActive ? "true" : "false") +
           ",\"state\":" + jsonString(stateName(state(usage))) +
           ",\"wholePercent\":" + std::to_string(usage.wholePercent()) +
           ",\"resetsIn\":" + jsonString(usage.formattedTimeUntilReset()) + "}";
}

std::string waybarObject(const WindowUsage& usage, double costCapUSD)
{
    const std::string stateText{stateName(state(usage))};
    const std::string tooltip = "Claude usage: " + dollars(usage.costUSD) + " of " + dollars(costCapUSD) +
                                "\nResets in " + usage.formattedTimeUntilReset() + "\nState: " + stateText;
    return "{\"text\":" + jsonString(std::to_string(usage.wholePercent()) + "%") +
           ",\"tooltip\":" + jsonString(tooltip) + ",\"class\":" + jsonString(stateText) +
           ",\"percentage\":" + std::to_string(usage.wholePercent()) + "}";
}

} // namespace

std::string formatStatusReport(const WindowUsage& usage, double costCapUSD, ReportFormat format)
{
    switch (format) {
    case ReportFormat::json:
        return jsonObject(usage, costCapUSD);
    case ReportFormat::waybar:
        return waybarObject(usage, costCapUSD);
    case ReportFormat::human:
        break;
    }
    return humanLine(usage, costCapUSD);
}

} // namespace gaugewell
