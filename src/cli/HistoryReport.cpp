#include "cli/HistoryReport.h"

#include "core/LocalCalendar.h"
#include "core/TextFormat.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace gaugewell {
namespace {

std::string dateText(std::chrono::year_month_day date)
{
    std::array<char, 16> text{};
    const int length = std::snprintf(text.data(), text.size(), "%04d-%02u-%02u", static_cast<int>(date.year()),
                                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return {text.data(), static_cast<std::size_t>(length)};
}

std::string durationText(double seconds)
{
    return seconds > 0 ? formatCountdown(seconds) : "–";
}

// Twenty cells of eighths: 5 % of the cap to a cell.
std::string peakBar(double share)
{
    static constexpr std::array<const char*, 8> eighths{"", "▏", "▎", "▍", "▌", "▋", "▊", "▉"};
    constexpr int cells = 20;
    const double clamped = std::isfinite(share) ? std::clamp(share, 0.0, 1.0) : 0.0;
    const auto total = static_cast<int>(clamped * cells * 8);
    std::string bar;
    for (int cell = 0; cell < total / 8; ++cell)
        bar += "█";
    return bar + eighths[static_cast<std::size_t>(total % 8)];
}

std::string padded(std::string text, std::size_t width)
{
    // Counts characters, not bytes: the dash and the bar are several bytes each.
    std::size_t characters = 0;
    for (const char c : text)
        characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    if (characters < width)
        text.append(width - characters, ' ');
    return text;
}

std::string tableRow(const DayUsage& day)
{
    const std::string peak =
        std::to_string(truncatedPercent(day.peakPercent)) + "% at " + LocalCalendar::clockText(day.peakAt);
    return padded(dateText(day.date), 12) + padded("$" + formatFixed(day.costUSD, 2), 10) + padded(peak, 14) +
           padded(durationText(day.secondsAtOrAbove90), 10) + padded(durationText(day.secondsAtCap), 10) +
           peakBar(day.peakPercent);
}

std::string table(const UsageHistory& history)
{
    std::string text = padded("Date", 12) + padded("Cost", 10) + padded("Peak", 14) + padded("≥ 90 %", 10) +
                       padded("At cap", 10) + "Peak of $" + formatFixed(history.costCapUSD, 2) + "\n";
    for (const DayUsage& day : history.days)
        text += tableRow(day) + "\n";
    return text;
}

std::string dayObject(const DayUsage& day)
{
    return "{\"date\":" + quoteJSON(dateText(day.date)) + ",\"costUSD\":" + formatRoundTrip(day.costUSD) +
           ",\"peakCostUSD\":" + formatRoundTrip(day.peakCostUSD) +
           ",\"peakPercent\":" + formatRoundTrip(day.peakPercent) +
           ",\"peakAt\":" + quoteJSON(formatISO8601(day.peakAt)) +
           ",\"secondsAtOrAbove90\":" + formatRoundTrip(day.secondsAtOrAbove90) +
           ",\"secondsAtCap\":" + formatRoundTrip(day.secondsAtCap) +
           ",\"replyCount\":" + std::to_string(day.replyCount) + ",\"lineCount\":" + std::to_string(day.lineCount) +
           "}";
}

std::string jsonObject(const UsageHistory& history)
{
    std::string text = "{\"costCapUSD\":" + formatRoundTrip(history.costCapUSD) + ",\"days\":[";
    for (std::size_t index = 0; index < history.days.size(); ++index)
        text += (index ? "," : "") + dayObject(history.days[index]);
    return text + "]}\n";
}

} // namespace

std::string formatHistoryReport(const UsageHistory& history, ReportFormat format)
{
    return format == ReportFormat::json ? jsonObject(history) : table(history);
}

} // namespace gaugewell
