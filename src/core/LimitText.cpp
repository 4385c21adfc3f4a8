/*
 * Words limits for the reader, from the block in force or from past hits. Both block sentences
 * take their reset from resetText, so a change there shows in each of them. The cap suggestion
 * joins the range of costs with the number of hits and the day of the first.
 */
#include "core/LimitText.h"

#include "core/LocalCalendar.h"
#include "core/TextFormat.h"

#include <algorithm>

namespace gaugewell {
namespace {

std::string dollars(double amount)
{
    return "$" + formatFixed(amount, 2);
}

// A five-hour reset is hours away and needs no date; a weekly one may be days away.
std::string resetText(const LimitBlock& block)
{
    const std::string clock = LocalCalendar::clockText(block.resetsAt);
    if (block.kind == LimitKind::weekly)
        return LocalCalendar::dateText(block.resetsAt) + ", " + clock;
    return "at " + clock;
}

std::string timesText(std::size_t count, TimePoint first)
{
    const std::string since = LocalCalendar::dateText(first);
    if (count == 1)
        return "once, on " + since;
    return (count == 2 ? std::string("twice") : std::to_string(count) + " times") + " since " + since;
}

} // namespace

std::string_view limitKindLabel(LimitKind kind)
{
    switch (kind) {
    case LimitKind::fiveHour:
        return "5-hour";
    case LimitKind::weekly:
        return "weekly";
    case LimitKind::other:
        break;
    }
    return "other";
}

std::string limitBlockText(const LimitBlock& block)
{
    // Only the weekly limit is named; the 5-hour and other kinds share the plain wording.
    const std::string_view reached = block.kind == LimitKind::weekly ? "Weekly limit reached" : "Limit reached";
    return std::string(reached) + " · resets " + resetText(block);
}

std::string limitNotificationText(const LimitBlock& block)
{
    return "The " + std::string(limitKindLabel(block.kind)) + " limit is reached: it resets " + resetText(block);
}

std::string capSuggestionText(std::span<const LimitHitUsage> hits)
{
    // Without this return, the iterators below would point at no element and front() would have
    // nothing to give.
    if (hits.empty())
        return {};
    const auto [lowest, highest] = std::minmax_element(
        hits.begin(), hits.end(), [](const LimitHitUsage& a, const LimitHitUsage& b) { return a.costUSD < b.costUSD; });
    const std::string low = dollars(lowest->costUSD);
    const std::string high = dollars(highest->costUSD);
    // Compared as printed, so costs that differ by less than the cents show give one amount, not a
    // range from "$12.40" to itself.
    const std::string range = low == high ? low : low + "–" + high;
    // The date is that of the first hit, which is why the order of `hits` matters.
    return "The 5-hour limit stopped you at " + range + " of usage (" + timesText(hits.size(), hits.front().hit.at) +
           ")";
}

} // namespace gaugewell
