#include "cli/StatusReport.h"

#include "core/TextFormat.h"
#include "core/UsageState.h"

namespace gaugewell {
namespace {

std::string dollars(double amount)
{
    return "$" + formatFixed(amount, 2);
}

std::string humanLine(const WindowUsage& usage, const UsageForecast& forecast, double costCapUSD)
{
    std::string line = std::to_string(usage.wholePercent()) + "% · " + dollars(usage.costUSD) + " of " +
                       dollars(costCapUSD) + " · resets in " + usage.formattedTimeUntilReset() + " · " +
                       (usage.isActive ? "active" : "idle");
    if (const std::string outlook = forecast.text(); !outlook.empty())
        line += " · " + outlook;
    return line;
}

template <typename Value, typename Format> std::string jsonOrNull(const std::optional<Value>& value, Format format)
{
    return value ? format(*value) : "null";
}

std::string jsonInstant(TimePoint instant)
{
    return quoteJSON(formatISO8601(instant));
}

std::string forecastObject(const UsageForecast& forecast)
{
    return "{\"pacePerHourUSD\":" + formatRoundTrip(forecast.pacePerHourUSD) +
           ",\"secondsToCap\":" + jsonOrNull(forecast.secondsToCap, formatRoundTrip) +
           ",\"peakPercent\":" + jsonOrNull(forecast.peakPercent, formatRoundTrip) +
           ",\"peakAt\":" + jsonOrNull(forecast.peakAt, jsonInstant) +
           ",\"underCapAt\":" + jsonOrNull(forecast.underCapAt, jsonInstant) + "}";
}

std::string jsonObject(const WindowUsage& usage, const UsageForecast& forecast, double costCapUSD)
{
    return "{\"percentUsed\":" + formatRoundTrip(usage.percentUsed) + ",\"costUSD\":" + formatRoundTrip(usage.costUSD) +
           ",\"costCapUSD\":" + formatRoundTrip(costCapUSD) +
           ",\"windowStart\":" + quoteJSON(formatISO8601(usage.windowStart)) +
           ",\"windowEnd\":" + quoteJSON(formatISO8601(usage.windowEnd)) +
           ",\"secondsUntilReset\":" + formatRoundTrip(usage.secondsUntilReset) +
           ",\"isActive\":" + (usage.isActive ? "true" : "false") + ",\"state\":" + quoteJSON(stateName(state(usage))) +
           ",\"wholePercent\":" + std::to_string(usage.wholePercent()) +
           ",\"resetsIn\":" + quoteJSON(usage.formattedTimeUntilReset()) + ",\"forecast\":" + forecastObject(forecast) +
           ",\"replyCount\":" + std::to_string(usage.replyCount) + ",\"lineCount\":" + std::to_string(usage.lineCount) +
           "}";
}

std::string waybarObject(const WindowUsage& usage, const UsageForecast& forecast, double costCapUSD)
{
    const std::string stateText{stateName(state(usage))};
    std::string tooltip = "Claude usage: " + dollars(usage.costUSD) + " of " + dollars(costCapUSD) + "\nResets in " +
                          usage.formattedTimeUntilReset() + "\nState: " + stateText;
    if (const std::string outlook = forecast.text(); !outlook.empty())
        tooltip += "\n" + outlook;
    return "{\"text\":" + quoteJSON(std::to_string(usage.wholePercent()) + "%") + ",\"tooltip\":" + quoteJSON(tooltip) +
           ",\"class\":" + quoteJSON(stateText) + ",\"percentage\":" + std::to_string(usage.wholePercent()) + "}";
}

} // namespace

std::string formatStatusReport(const WindowUsage& usage, const UsageForecast& forecast, double costCapUSD,
                               ReportFormat format)
{
    switch (format) {
    case ReportFormat::json:
        return jsonObject(usage, forecast, costCapUSD);
    case ReportFormat::waybar:
        return waybarObject(usage, forecast, costCapUSD);
    case ReportFormat::human:
        break;
    }
    return humanLine(usage, forecast, costCapUSD);
}

} // namespace gaugewell
