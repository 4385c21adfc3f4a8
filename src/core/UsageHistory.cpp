#include "core/UsageHistory.h"

#include "core/DistinctReplies.h"
#include "core/LocalCalendar.h"

#include <algorithm>
#include <optional>

namespace gaugewell {
namespace {

using namespace std::chrono;

constexpr TimePoint::duration tick{1};

double seconds(TimePoint::duration length)
{
    return duration<double>(length).count();
}

// The replies that count, oldest first, with their running sums. A sum over any range of them is the difference
// of two running sums, kept in extended precision so that it rounds to what adding the range up would give, not
// to the rounding left by every reply before it.
class WindowTimeline
{
public:
    WindowTimeline(PricedReplies replies, TimePoint now) : m_replies(std::move(replies))
    {
        std::erase_if(m_replies, [now](const PricedReply& reply) { return reply.timestamp > now; });
        sortByTime(m_replies);
        m_runningSums.reserve(m_replies.size() + 1);
        m_runningSums.push_back(0);
        for (const PricedReply& reply : m_replies)
            m_runningSums.push_back(m_runningSums.back() + reply.costUSD);
    }

    std::size_t replyCount() const { return m_replies.size(); }

    /// Where the last look at W left off. A day asks for W at thousands of instants in time order: from these
    /// places each look is a step or two rather than a search of every reply.
    struct Places
    {
        std::size_t leavingFrom = 0;
        std::size_t leavingAfter = 0;
        std::size_t arrivedAfter = 0;
    };

    /// W(t): replies stamped from t − 18000 s to t.
    double costAt(TimePoint at, Places& places) const
    {
        return sum(firstFrom(at - windowLength, places.leavingFrom), firstAfter(at, places.arrivedAfter));
    }

    /// W just after t, on the stretch until the next change.
    double costJustAfter(TimePoint at, Places& places) const
    {
        return sum(firstAfter(at - windowLength, places.leavingAfter), firstAfter(at, places.arrivedAfter));
    }

    /// Replies stamped in [from, to), or [from, to] when `includesTo`.
    double costStamped(TimePoint from, TimePoint to, bool includesTo) const
    {
        return sum(firstFrom(from), includesTo ? firstAfter(to) : firstFrom(to));
    }

    /// The replies stamped as costStamped sums them, and the lines they stand for.
    std::pair<std::size_t, std::size_t> countStamped(TimePoint from, TimePoint to, bool includesTo) const
    {
        const std::size_t begin = firstFrom(from);
        const std::size_t end = includesTo ? firstAfter(to) : firstFrom(to);
        if (begin >= end)
            return {0, 0};
        return {end - begin, lineCountOf(std::span(m_replies).subspan(begin, end - begin))};
    }

    /// Visits, in time order, each instant in (from, to) where W changes: a reply arrives, or one is last counted
    /// (18000 s later). Both kinds come from the replies in time order, so they are merged as they are found.
    template <typename Visit> void forEachChange(TimePoint from, TimePoint to, const Visit& visit) const
    {
        std::size_t arriving = firstAfter(from);
        std::size_t leaving = firstAfter(from - windowLength);
        const auto arrival = [&] {
            return arriving < m_replies.size() && m_replies[arriving].timestamp < to
                       ? std::optional(m_replies[arriving].timestamp)
                       : std::nullopt;
        };
        const auto lastCounted = [&] {
            return leaving < m_replies.size() && m_replies[leaving].timestamp + windowLength < to
                       ? std::optional(m_replies[leaving].timestamp + windowLength)
                       : std::nullopt;
        };
        std::optional<TimePoint> last;
        for (;;) {
            const auto arrives = arrival();
            const auto leaves = lastCounted();
            if (!arrives && !leaves)
                return;
            const bool isArrival = arrives && (!leaves || *arrives <= *leaves);
            const TimePoint change = isArrival ? *arrives : *leaves;
            ++(isArrival ? arriving : leaving);
            if (change != last)
                visit(change);
            last = change;
        }
    }

private:
    std::size_t firstFrom(TimePoint at) const
    {
        std::size_t place = 0;
        return firstFrom(at, place);
    }

    std::size_t firstAfter(TimePoint at) const
    {
        std::size_t place = 0;
        return firstAfter(at, place);
    }

    std::size_t firstFrom(TimePoint at, std::size_t& place) const
    {
        return partitionFrom(place, [at](const PricedReply& reply) { return reply.timestamp < at; });
    }

    std::size_t firstAfter(TimePoint at, std::size_t& place) const
    {
        return partitionFrom(place, [at](const PricedReply& reply) { return reply.timestamp <= at; });
    }

    // The first reply not `isBefore`, searched forward from `place` by steps that double (from the start when the
    // answer lies behind `place`); `place` is left at the answer.
    template <typename IsBefore> std::size_t partitionFrom(std::size_t& place, const IsBefore& isBefore) const
    {
        const std::size_t count = m_replies.size();
        if (place > count || (place > 0 && !isBefore(m_replies[place - 1])))
            place = 0;
        std::size_t step = 1;
        for (; place + step <= count && isBefore(m_replies[place + step - 1]); step *= 2)
            place += step;
        const auto first = m_replies.begin() + static_cast<std::ptrdiff_t>(place);
        const auto last = m_replies.begin() + static_cast<std::ptrdiff_t>(std::min(place + step - 1, count));
        place = static_cast<std::size_t>(std::partition_point(first, last, isBefore) - m_replies.begin());
        return place;
    }

    double sum(std::size_t begin, std::size_t end) const
    {
        return begin < end ? static_cast<double>(m_runningSums[end] - m_runningSums[begin]) : 0.0;
    }

    PricedReplies m_replies;
    LargeArray<long double> m_runningSums;
};

struct Peak
{
    double costUSD;
    TimePoint at;
};

// W is greatest where a reply arrives, at the last instant a reply counts, or, should a reply of negative
// cost leave, just after that; else at the day's start. Looked at in time order, the first greatest wins.
Peak peakOfDay(const WindowTimeline& timeline, TimePoint start, TimePoint end, bool includesEnd)
{
    WindowTimeline::Places places;
    Peak peak{timeline.costAt(start, places), start};
    const auto consider = [&](TimePoint at) {
        if (at > end || (at == end && !includesEnd))
            return;
        if (const double cost = timeline.costAt(at, places); cost > peak.costUSD)
            peak = Peak{cost, at};
    };
    consider(start + tick);
    timeline.forEachChange(start, end, [&](TimePoint change) {
        consider(change);
        consider(change + tick);
    });
    consider(end);
    return peak;
}

DayUsage dayUsage(const WindowTimeline& timeline, std::chrono::year_month_day date, TimePoint start, TimePoint end,
                  bool isToday, double costCapUSD)
{
    const Peak peak = peakOfDay(timeline, start, end, isToday);
    const auto [replyCount, lineCount] = timeline.countStamped(start, end, isToday);
    DayUsage day{.date = date,
                 .start = start,
                 .end = end,
                 .costUSD = timeline.costStamped(start, end, isToday),
                 .peakCostUSD = peak.costUSD,
                 .peakPercent = std::min(peak.costUSD / costCapUSD, 1.0),
                 .peakAt = peak.at,
                 .replyCount = replyCount,
                 .lineCount = lineCount};

    // W holds from each boundary (the day's start, each change) to the next (the next change, the day's end).
    const double nearCap = 0.9 * costCapUSD;
    WindowTimeline::Places places;
    TimePoint boundary = start;
    const auto addStretchTo = [&](TimePoint next) {
        const double cost = timeline.costJustAfter(boundary, places);
        const double length = seconds(next - boundary);
        if (cost >= nearCap)
            day.secondsAtOrAbove90 += length;
        if (cost >= costCapUSD)
            day.secondsAtCap += length;
        boundary = next;
    };
    timeline.forEachChange(start, end, addStretchTo);
    addStretchTo(end);
    return day;
}

LargeArray<WindowStep> stepsBetween(const WindowTimeline& timeline, TimePoint from, TimePoint to)
{
    WindowTimeline::Places places;
    LargeArray<WindowStep> steps;
    // W changes at most twice for each reply: when it arrives and when it leaves.
    steps.reserve(2 * timeline.replyCount() + 1);
    steps.push_back(WindowStep{from, timeline.costJustAfter(from, places)});
    timeline.forEachChange(from, to, [&](TimePoint at) {
        const double cost = timeline.costJustAfter(at, places);
        if (cost != steps.back().costUSD)
            steps.push_back(WindowStep{at, cost});
    });
    return steps;
}

year_month_day firstDate(TimePoint now, int dayCount)
{
    return year_month_day{sys_days{LocalCalendar::localDate(now)} - days{dayCount - 1}};
}

} // namespace

TimePoint UsageHistory::spanStart(TimePoint now, int dayCount)
{
    LocalCalendar::refreshTimeZone();
    return LocalCalendar::dayStart(firstDate(now, std::max(dayCount, 1)));
}

TimePoint UsageHistory::readStart(TimePoint now, int dayCount)
{
    return spanStart(now, dayCount) - windowLength;
}

UsageHistory UsageHistory::compute(std::span<const PricedReply> lines, TimePoint now, double costCapUSD, int dayCount,
                                   std::span<const LimitHit> limitHits)
{
    UsageHistory history{.costCapUSD = costCapUSD, .madeAt = now, .days = {}, .steps = {}};
    if (dayCount < 1)
        return history;
    const TimePoint spanStart = readStart(now, dayCount);
    // Each reply once over the whole span, whichever day its lines fall on.
    const WindowTimeline timeline(distinctReplies(lines, spanStart, now), now);
    const sys_days first{firstDate(now, dayCount)};
    TimePoint start = LocalCalendar::dayStart(first);
    history.steps = stepsBetween(timeline, start, now);
    for (int index = 0; index < dayCount; ++index) {
        const year_month_day date{first + std::chrono::days{index}};
        const bool isToday = index == dayCount - 1;
        const TimePoint end =
            isToday ? now : LocalCalendar::dayStart(year_month_day{first + std::chrono::days{index + 1}});
        history.days.push_back(dayUsage(timeline, date, start, end, isToday, costCapUSD));
        // A day holds [start, end); today holds now too.
        for (auto& hit : limitHitsBetween(limitHits, lines, start, end)) {
            if (hit.hit.at < end || isToday)
                history.days.back().limitHits.push_back(std::move(hit));
        }
        start = end;
    }
    return history;
}

} // namespace gaugewell
