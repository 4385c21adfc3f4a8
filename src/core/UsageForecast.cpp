#include "core/UsageForecast.h"

#include "core/DistinctReplies.h"
#include "core/TextFormat.h"

#include <algorithm>
#include <vector>

namespace gaugewell {
namespace {

using FractionalSeconds = std::chrono::duration<double>;

// A burst just begun is not taken for a rate that holds.
constexpr std::chrono::seconds shortestPaceSpan{300};

double seconds(TimePoint::duration length)
{
    return FractionalSeconds(length).count();
}

// The counted replies oldest first, with the cost still in the window while each is (costs from it onwards).
struct SortedWindow
{
    PricedReplies replies;
    std::vector<double> costFrom; ///< one longer than replies; the last is 0

    std::size_t endOfGroup(std::size_t index) const
    {
        const TimePoint at = replies[index].timestamp;
        while (index < replies.size() && replies[index].timestamp == at)
            ++index;
        return index;
    }
};

SortedWindow sortedWindow(PricedReplies counted)
{
    sortByTime(counted);
    std::vector<double> costFrom(counted.size() + 1, 0.0);
    for (std::size_t index = counted.size(); index-- > 0;)
        costFrom[index] = costFrom[index + 1] + counted[index].costUSD;
    return SortedWindow{std::move(counted), std::move(costFrom)};
}

double pacePerSecond(const SortedWindow& window, TimePoint now)
{
    const auto first =
        std::lower_bound(window.replies.begin(), window.replies.end(), now - paceInterval,
                         [](const PricedReply& reply, TimePoint limit) { return reply.timestamp < limit; });
    const auto span = paceSpan(window.replies, now);
    if (!span)
        return 0;
    double cost = 0;
    for (auto reply = first; reply != window.replies.end(); ++reply)
        cost += reply->costUSD;
    return cost / seconds(*span);
}

// With no further use, the window falls below the cap when the newest group of equal times that leaves
// takes the remainder below it.
TimePoint underCapInstant(const SortedWindow& window, double costCapUSD)
{
    std::size_t begin = 0;
    while (begin < window.replies.size()) {
        const std::size_t end = window.endOfGroup(begin);
        if (window.costFrom[end] < costCapUSD)
            return window.replies[begin].timestamp + windowLength;
        begin = end;
    }
    return window.replies.empty() ? TimePoint{} : window.replies.back().timestamp + windowLength;
}

// S(d) = (cost still in the window at now + d) + pace × d is linear between the instants where a group of
// replies leaves, and steps at them; each stretch is (from, to] (the first [now, to]) with a fixed base cost.
struct Stretch
{
    TimePoint from;
    TimePoint to;
    bool includesFrom;
    double baseCostUSD;
};

template <typename Visit> void forEachStretch(const SortedWindow& window, TimePoint now, Visit visit)
{
    TimePoint from = now;
    bool includesFrom = true;
    std::size_t begin = 0;
    for (;;) {
        const bool isLast = begin == window.replies.size();
        const TimePoint to = isLast ? now + windowLength : window.replies[begin].timestamp + windowLength;
        if (includesFrom || to > from) {
            if (!visit(Stretch{from, to, includesFrom, window.costFrom[begin]}))
                return;
        }
        if (isLast)
            return;
        begin = window.endOfGroup(begin);
        from = to;
        includesFrom = false;
    }
}

std::optional<double> secondsToReach(const SortedWindow& window, TimePoint now, double pace, double costCapUSD)
{
    std::optional<double> result;
    forEachStretch(window, now, [&](const Stretch& stretch) {
        const double fromSeconds = seconds(stretch.from - now);
        if (stretch.baseCostUSD + pace * fromSeconds >= costCapUSD) {
            result = fromSeconds;
            return false;
        }
        if (pace <= 0)
            return true;
        const double reach = (costCapUSD - stretch.baseCostUSD) / pace;
        if (reach <= seconds(stretch.to - now)) {
            result = std::max(reach, fromSeconds);
            return false;
        }
        return true;
    });
    return result;
}

struct Peak
{
    double costUSD;
    TimePoint at;
};

Peak highestAhead(const SortedWindow& window, TimePoint now, double pace)
{
    std::optional<Peak> peak;
    forEachStretch(window, now, [&](const Stretch& stretch) {
        // A rising stretch peaks at its end, which it includes; a flat or falling one at its start.
        const TimePoint at = pace > 0 ? stretch.to : stretch.from;
        const double cost = stretch.baseCostUSD + pace * seconds(at - now);
        if (!peak || cost > peak->costUSD)
            peak = Peak{cost, at};
        return true;
    });
    return *peak;
}

} // namespace

std::optional<TimePoint::duration> paceSpan(std::span<const PricedReply> replies, TimePoint now)
{
    std::optional<TimePoint> first;
    for (const PricedReply& reply : replies) {
        if (reply.timestamp >= now - paceInterval && reply.timestamp <= now && (!first || reply.timestamp < *first))
            first = reply.timestamp;
    }
    if (!first)
        return std::nullopt;
    return std::clamp<TimePoint::duration>(now - *first, shortestPaceSpan, paceInterval);
}

std::string UsageForecast::text() const
{
    if (underCapAt)
        return "Under the cap again in " + formatCountdown(seconds(*underCapAt - madeAt));
    if (secondsToCap)
        return "Cap in " + formatCountdown(*secondsToCap) + " at this pace";
    if (peakPercent)
        return "Peaks at " + std::to_string(truncatedPercent(*peakPercent)) + "% at this pace";
    return {};
}

UsageForecast forecastUsage(std::span<const PricedReply> lines, TimePoint now, double costCapUSD)
{
    PricedReplies counted = distinctReplies(lines, now - windowLength, now);
    double costUSD = 0;
    bool isActive = false;
    // The same replies, summed in the same order, as the window's own calculation.
    for (const auto& reply : counted) {
        costUSD += reply.costUSD;
        isActive = isActive || reply.timestamp >= now - recentActivityInterval;
    }
    const SortedWindow window = sortedWindow(std::move(counted));

    UsageForecast forecast;
    forecast.madeAt = now;
    forecast.costCapUSD = costCapUSD;
    if (costUSD >= costCapUSD)
        forecast.underCapAt = underCapInstant(window, costCapUSD);
    if (!isActive)
        return forecast;

    const double pace = pacePerSecond(window, now);
    forecast.pacePerHourUSD = pace * 3600;
    forecast.secondsToCap = costUSD >= costCapUSD ? 0.0 : secondsToReach(window, now, pace, costCapUSD);
    if (forecast.secondsToCap)
        return forecast;
    const Peak peak = highestAhead(window, now, pace);
    forecast.peakPercent = peak.costUSD / costCapUSD;
    forecast.peakAt = peak.at;
    return forecast;
}

} // namespace gaugewell
