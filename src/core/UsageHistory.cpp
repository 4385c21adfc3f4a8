#include "core/UsageHistory.h"

#include "core/DistinctReplies.h"
#include "core/LocalCalendar.h"

#include <algorithm>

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
    WindowTimeline(std::span<const PricedReply> replies, TimePoint now)
    {
        std::copy_if(replies.begin(), replies.end(), std::back_inserter(m_replies),
                     [now](const PricedReply& reply) { return reply.timestamp <= now; });
        std::stable_sort(m_replies.begin(), m_replies.end(),
                         [](const PricedReply& a, const PricedReply& b) { return a.timestamp < b.timestamp; });
        m_runningSums.reserve(m_replies.size() + 1);
        m_runningSums.push_back(0);
        for (const PricedReply& reply : m_replies)
            m_runningSums.push_back(m_runningSums.back() + reply.costUSD);
    }

    /// W(t): replies stamped from t − 18000 s to t.
    double costAt(TimePoint at) const { return sum(firstFrom(at - windowLength), firstAfter(at)); }

    /// W just after t, on the stretch until the next change.
    double costJustAfter(TimePoint at) const { return sum(firstAfter(at - windowLength), firstAfter(at)); }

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

    /// The instants in (from, to) where W changes: a reply arrives, or one is last counted (18000 s later).
    std::vector<TimePoint> changesBetween(TimePoint from, TimePoint to) const
    {
        std::vector<TimePoint> arrivals;
        for (std::size_t index = firstAfter(from); index < m_replies.size() && m_replies[index].timestamp < to; ++index)
            arrivals.push_back(m_replies[index].timestamp);
        std::vector<TimePoint> lastCounted;
        for (std::size_t index = firstAfter(from - windowLength);
             index < m_replies.size() && m_replies[index].timestamp + windowLength < to; ++index)
            lastCounted.push_back(m_replies[index].timestamp + windowLength);
        std::vector<TimePoint> changes;
        changes.reserve(arrivals.size() + lastCounted.size());
        std::merge(arrivals.begin(), arrivals.end(), lastCounted.begin(), lastCounted.end(),
                   std::back_inserter(changes));
        changes.erase(std::unique(changes.begin(), changes.end()), changes.end());
        return changes;
    }

private:
    std::size_t firstFrom(TimePoint at) const
    {
        return static_cast<std::size_t>(
            std::partition_point(m_replies.begin(), m_replies.end(),
                                 [at](const PricedReply& reply) { return reply.timestamp < at; }) -
            m_replies.begin());
    }

    std::size_t firstAfter(TimePoint at) const
    {
        return static_cast<std::size_t>(
            std::partition_point(m_replies.begin(), m_replies.end(),
                                 [at](const PricedReply& reply) { return reply.timestamp <= at; }) -
            m_replies.begin());
    }

    double sum(std::size_t begin, std::size_t end) const
    {
        return begin < end ? static_cast<double>(m_runningSums[end] - m_runningSums[begin]) : 0.0;
    }

    std::vector<PricedReply> m_replies;
    std::vector<long double> m_runningSums;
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
    Peak peak{timeline.costAt(start), start};
    const auto consider = [&](TimePoint at) {
        if (at > end || (at == end && !includesEnd))
            return;
        if (const double cost = timeline.costAt(at); cost > peak.costUSD)
            peak = Peak{cost, at};
    };
    consider(start + tick);
    for (const TimePoint change : timeline.changesBetween(start, end)) {
        consider(change);
        consider(change + tick);
    }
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

    std::vector<TimePoint> boundaries = timeline.changesBetween(start, end);
    boundaries.insert(boundaries.begin(), start);
    boundaries.push_back(end);
    const double nearCap = 0.9 * costCapUSD;
    for (std::size_t index = 0; index + 1 < boundaries.size(); ++index) {
        const double cost = timeline.costJustAfter(boundaries[index]);
        const double length = seconds(boundaries[index + 1] - boundaries[index]);
        if (cost >= nearCap)
            day.secondsAtOrAbove90 += length;
        if (cost >= costCapUSD)
            day.secondsAtCap += length;
    }
    return day;
}

std::vector<WindowStep> stepsBetween(const WindowTimeline& timeline, TimePoint from, TimePoint to)
{
    std::vector<WindowStep> steps{WindowStep{from, timeline.costJustAfter(from)}};
    for (const TimePoint at : timeline.changesBetween(from, to)) {
        const double cost = timeline.costJustAfter(at);
        if (cost != steps.back().costUSD)
            steps.push_back(WindowStep{at, cost});
    }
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
