/*
 * Builds the printed history from a UsageHistory, as JSON when that format is asked for and as an
 * aligned table otherwise, so waybar gets the table too. One public overload reports the days
 * alone, the other adds a breakdown to them. With a breakdown, history.days and breakdown.days are
 * walked by the same index without a length check, so both must cover the same days in the same
 * order. The functions keep no state: each returns a string that its caller joins to the rest.
 */
#include "cli/HistoryReport.h"

#include "cli/BreakdownReport.h"
#include "cli/LimitsReport.h"
#include "core/LocalCalendar.h"
#include "core/TextFormat.h"

#include <array>
#include <cmath>
#include <cstdio>

namespace gaugewell {
namespace {

// The length from snprintf is used unchecked because the text cannot outgrow the array: a chrono
// year takes at most six characters with its sign, month and day at most three each, and two
// hyphens make fourteen.
std::string dateText(std::chrono::year_month_day date)
{
    std::array<char, 16> text{};
    const int length = std::snprintf(text.data(), text.size(), "%04d-%02u-%02u", static_cast<int>(date.year()),
                                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return {text.data(), static_cast<std::size_t>(length)};
}

std::string durationText(double seconds)
{
    // Zero, negative and NaN all fail the test and show as a dash.
    return seconds > 0 ? formatCountdown(seconds) : "–";
}

// Twenty cells of eighths: 5 % of the cap to a cell.
std::string peakBar(double share)
{
    static constexpr std::array<const char*, 8> eighths{"", "▏", "▎", "▍", "▌", "▋", "▊", "▉"};
    constexpr int cells = 20;
    // Casting NaN to int is undefined, and clamp would let it through, so it becomes an empty bar;
    // so does an infinite share. A finite share above 1 stops at twenty full cells.
    const double clamped = std::isfinite(share) ? std::clamp(share, 0.0, 1.0) : 0.0;
    // A share of 0.33 gives 52.8, cut to 52 eighths: six full cells, then entry 4, the half block.
    // A share of 1 gives 160, which is twenty full cells and the empty entry 0.
    const auto total = static_cast<int>(clamped * cells * 8);
    std::string bar;
    for (int cell = 0; cell < total / 8; ++cell)
        bar += "█";
    return bar + eighths[static_cast<std::size_t>(total % 8)];
}

std::string tableRow(const DayUsage& day)
{
    const std::string peak =
        std::to_string(truncatedPercent(day.peakPercent)) + "% at " + LocalCalendar::clockText(day.peakAt);
    // These widths must match the header's in table(). The bar comes last and unpadded, so its
    // varying length shifts nothing.
    return padded(dateText(day.date), 12) + padded("$" + formatFixed(day.costUSD, 2), 10) + padded(peak, 14) +
           padded(durationText(day.secondsAtOrAbove90), 10) + padded(durationText(day.secondsAtCap), 10) +
           peakBar(day.peakPercent);
}

std::string table(const UsageHistory& history)
{
    // The last heading names the cap because a full bar stands for that amount.
    std::string text = padded("Date", 12) + padded("Cost", 10) + padded("Peak", 14) + padded("≥ 90 %", 10) +
                       padded("At cap", 10) + "Peak of $" + formatFixed(history.costCapUSD, 2) + "\n";
    for (const DayUsage& day : history.days)
        text += tableRow(day) + "\n";
    return text;
}

std::string limitHitsArray(const DayUsage& day, double costCapUSD)
{
    std::string text = "[";
    for (std::size_t index = 0; index < day.limitHits.size(); ++index)
        text += (index ? "," : "") + limitHitJSON(day.limitHits[index], costCapUSD);
    return text + "]";
}

// extraMembers goes in right after the last array, so a non-empty value must start with its own
// comma.
std::string dayObject(const DayUsage& day, double costCapUSD, const std::string& extraMembers = {})
{
    return "{\"date\":" + quoteJSON(dateText(day.date)) + ",\"costUSD\":" + formatRoundTrip(day.costUSD) +
           ",\"peakCostUSD\":" + formatRoundTrip(day.peakCostUSD) +
           ",\"peakPercent\":" + formatRoundTrip(day.peakPercent) +
           ",\"peakAt\":" + quoteJSON(formatISO8601(day.peakAt)) +
           ",\"secondsAtOrAbove90\":" + formatRoundTrip(day.secondsAtOrAbove90) +
           ",\"secondsAtCap\":" + formatRoundTrip(day.secondsAtCap) +
           ",\"replyCount\":" + std::to_string(day.replyCount) + ",\"lineCount\":" + std::to_string(day.lineCount) +
           ",\"limitHits\":" + limitHitsArray(day, costCapUSD) + extraMembers + "}";
}

// With a breakdown, each day and the whole span carry its list of `kind`.
std::string jsonObject(const UsageHistory& history, const HistoryBreakdown* breakdown = nullptr,
                       BreakdownKind kind = BreakdownKind::project)
{
    // The leading comma lets the result follow the object's earlier members directly. It is called
    // only when breakdown is not null, so kind has no effect otherwise.
    const auto member = [&](const UsageBreakdown& part) {
        return "," + quoteJSON(breakdownMember(kind)) + ":" + breakdownJSON(part, kind, false);
    };
    std::string text = "{\"costCapUSD\":" + formatRoundTrip(history.costCapUSD) + ",\"days\":[";
    for (std::size_t index = 0; index < history.days.size(); ++index)
        text += (index ? "," : "") + dayObject(history.days[index], history.costCapUSD,
                                               breakdown ? member(breakdown->days[index]) : std::string());
    return text + "]" + (breakdown ? member(breakdown->allDays) : std::string()) + "}\n";
}

// One block of rows per day, the first naming the day with its cost; a quiet day gets its line too.
void appendBlock(TableRows& table, const std::string& label, const UsageBreakdown& part, BreakdownKind kind)
{
    TableRows rows = breakdownRows(part, kind, false, false);
    // Without this row a day that has no entries would vanish from the table, label included.
    if (rows.empty())
        rows.push_back({"–", "$0.00"});
    for (std::size_t index = 0; index < rows.size(); ++index) {
        // Rows after the first get an empty cell instead of the label, which keeps their columns
        // in line with the header, where breakdownTable puts "Date" in front.
        rows[index].insert(rows[index].begin(), index == 0 ? label : std::string());
        table.push_back(std::move(rows[index]));
    }
}

std::string breakdownTable(const UsageHistory& history, const HistoryBreakdown& breakdown, BreakdownKind kind)
{
    TableRows table = breakdownHeader(kind, false);
    table.front().insert(table.front().begin(), "Date");
    for (std::size_t index = 0; index < history.days.size(); ++index)
        appendBlock(table, dateText(history.days[index].date), breakdown.days[index], kind);
    // A single day is its own whole span.
    if (const std::size_t dayCount = history.days.size(); dayCount > 1)
        appendBlock(table, std::to_string(dayCount) + " days", breakdown.allDays, kind);
    return tableText(table);
}

} // namespace

std::string formatHistoryReport(const UsageHistory& history, ReportFormat format)
{
    return format == ReportFormat::json ? jsonObject(history) : table(history);
}

std::string formatHistoryReport(const UsageHistory& history, const HistoryBreakdown& breakdown, BreakdownKind kind,
                                ReportFormat format)
{
    return format == ReportFormat::json ? jsonObject(history, &breakdown, kind)
                                        : breakdownTable(history, breakdown, kind);
}

} // namespace gaugewell
