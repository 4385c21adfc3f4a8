/*
 * Reports limit hits with their cost as a share of the cap, followed by the suggested cap, as a
 * table or as JSON. Both forms divide by costCapUSD, so it must not be zero. limitHitJSON sits
 * outside the unnamed namespace because the history report writes its days' hits with it too,
 * which keeps the two JSON reports alike.
 */
#include "cli/LimitsReport.h"

#include "core/LimitText.h"
#include "core/LocalCalendar.h"
#include "core/TextFormat.h"

#include <array>
#include <cstdio>

namespace gaugewell {
namespace {

std::string jsonInstant(TimePoint instant)
{
    return quoteJSON(formatISO8601(instant));
}

std::string dollars(double amount)
{
    return "$" + formatFixed(amount, 2);
}

// "2025-11-20 14:03" in the system's zone.
std::string localText(TimePoint instant)
{
    // Date and clock time are both taken from the same instant, so they agree around midnight.
    const auto date = LocalCalendar::localDate(instant);
    std::array<char, 16> text{};
    const int length = std::snprintf(text.data(), text.size(), "%04d-%02u-%02u", static_cast<int>(date.year()),
                                     static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()));
    return std::string(text.data(), static_cast<std::size_t>(length)) + " " + LocalCalendar::clockText(instant);
}

std::string padded(std::string text, std::size_t width)
{
    // Counts characters, not bytes: the dash is three.
    std::size_t characters = 0;
    // In UTF-8 the bytes after a character's first have 10 as their top bits, and the mask skips
    // those. The dash thus counts as one, and padding it to 18 adds 17 spaces.
    for (const char c : text)
        characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    // Text already at or over the width is left whole, so a long value pushes its row to the right
    // instead of being cut.
    if (characters < width)
        text.append(width - characters, ' ');
    return text;
}

std::string tableRow(const LimitHitUsage& each, double costCapUSD)
{
    const std::string resets = each.hit.resetsAt ? localText(*each.hit.resetsAt) : "–";
    return padded(localText(each.hit.at), 18) + padded(std::string(limitKindLabel(each.hit.kind)), 8) +
           padded(resets, 18) + padded(dollars(each.costUSD), 10) +
           std::to_string(truncatedPercent(each.costUSD / costCapUSD)) + "%";
}

std::string suggestionLine(std::optional<double> suggestedCapUSD)
{
    // The 30 days in both sentences are fixed text and do not follow the dayCount of the table
    // above.
    if (!suggestedCapUSD)
        return "Suggested cap: none, no 5-hour limit in the last 30 days\n";
    return "Suggested cap: " + dollars(*suggestedCapUSD) + ", from the 5-hour limits of the last 30 days\n";
}

std::string table(std::span<const LimitHitUsage> hits, std::optional<double> suggestedCapUSD, double costCapUSD,
                  int dayCount)
{
    std::string text;
    // With no hits the header is left out as well, but the suggestion line still follows.
    if (hits.empty()) {
        text = "No limit messages in the last " + std::to_string(dayCount) + (dayCount == 1 ? " day\n" : " days\n");
    } else {
        text = padded("At", 18) + padded("Limit", 8) + padded("Resets", 18) + padded("Cost", 10) + "Of " +
               dollars(costCapUSD) + "\n";
        for (const LimitHitUsage& each : hits)
            text += tableRow(each, costCapUSD) + "\n";
    }
    return text + suggestionLine(suggestedCapUSD);
}

} // namespace

std::string limitHitJSON(const LimitHitUsage& each, double costCapUSD)
{
    // The percent stays a fraction here: a cost of 45 against a cap of 60 is written as 0.75. A
    // missing reset becomes a bare null, not a quoted string.
    return "{\"at\":" + jsonInstant(each.hit.at) + ",\"kind\":" + quoteJSON(limitKindName(each.hit.kind)) +
           ",\"resetsAt\":" + (each.hit.resetsAt ? jsonInstant(*each.hit.resetsAt) : "null") +
           ",\"costUSD\":" + formatRoundTrip(each.costUSD) +
           ",\"percent\":" + formatRoundTrip(each.costUSD / costCapUSD) + "}";
}

std::string formatLimitsReport(std::span<const LimitHitUsage> hits, std::optional<double> suggestedCapUSD,
                               double costCapUSD, int dayCount, ReportFormat format)
{
    // Only json leads to the object; human and waybar both get the table.
    if (format != ReportFormat::json)
        return table(hits, suggestedCapUSD, costCapUSD, dayCount);
    std::string text = "{\"hits\":[";
    for (std::size_t index = 0; index < hits.size(); ++index)
        text += (index ? "," : "") + limitHitJSON(hits[index], costCapUSD);
    return text + "],\"suggestedCapUSD\":" + (suggestedCapUSD ? formatRoundTrip(*suggestedCapUSD) : "null") + "}\n";
}

} // namespace gaugewell
