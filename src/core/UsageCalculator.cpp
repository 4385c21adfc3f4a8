/*
 * Turns log lines into one WindowUsage: entries are priced into PricedReply lines, distinctReplies
 * picks the line that stands for each reply, and WindowTally sums the cost and notes the earliest
 * time and recent activity. The calculate overload for entries hands its priced lines to the one
 * for spans, so both follow the same counting. A WindowTally lives for one call, which keeps
 * UsageCalculator free of state.
 */
#include "core/UsageCalculator.h"

#include "core/DistinctReplies.h"
#include "core/ModelPricing.h"
#include "core/ReplyPricer.h"
#include "core/TextFormat.h"

#include <cmath>
#include <limits>
#include <optional>

namespace gaugewell {

namespace {

// Running totals of one window; `add` sees replies in list order so costs sum in that order.
class WindowTally
{
public:
    explicit WindowTally(TimePoint now)
        : m_now(now), m_windowStart(now - windowLength), m_activityLimit(now - recentActivityInterval)
    {
    }

    void add(const PricedReply& reply)
    {
        // Both ends are included: a reply exactly 18000 s old still counts.
        if (reply.timestamp < m_windowStart || reply.timestamp > m_now)
            return;
        m_cost += reply.costUSD;
        if (!m_earliest || reply.timestamp < *m_earliest)
            m_earliest = reply.timestamp;
        if (!m_isActive)
            m_isActive = reply.timestamp >= m_activityLimit;
    }

    WindowUsage result(double costCapUSD, std::size_t replyCount, std::size_t lineCount) const
    {
        using FractionalSeconds = std::chrono::duration<double>;
        // The reset comes when the earliest counted reply turns windowLength old: one stamped 4 h
        // ago gives (now − 4 h) + 5 h, so 3600 s remain. With no reply the full 18000 s remain.
        const TimePoint resetTime = (m_earliest ? *m_earliest : m_now) + windowLength;
        const double secondsUntilReset = FractionalSeconds(resetTime - m_now).count();
        const double share = m_cost / costCapUSD;
        return WindowUsage{
            .percentUsed = share > 1.0 ? 1.0 : share,
            .costUSD = m_cost,
            .windowStart = m_windowStart,
            .windowEnd = m_now,
            .secondsUntilReset = secondsUntilReset >= 0 ? secondsUntilReset : 0,
            .isActive = m_isActive,
            .replyCount = replyCount,
            .lineCount = lineCount,
        };
    }

private:
    TimePoint m_now;
    TimePoint m_windowStart;
    TimePoint m_activityLimit;
    double m_cost = 0;
    std::optional<TimePoint> m_earliest;
    bool m_isActive = false;
};

} // namespace

WindowUsage WindowUsage::empty(TimePoint madeAt)
{
    // The countdown is the full 18000 s, as WindowTally::result gives for a window without
    // replies.
    return WindowUsage{
        .percentUsed = 0,
        .costUSD = 0,
        .windowStart = madeAt,
        .windowEnd = madeAt,
        .secondsUntilReset = std::chrono::duration<double>(windowLength).count(),
        .isActive = false,
    };
}

std::string WindowUsage::formattedTimeUntilReset() const
{
    return formatCountdown(secondsUntilReset);
}

std::int64_t WindowUsage::wholePercent() const
{
    return truncatedPercent(percentUsed);
}

std::int64_t truncatedPercent(double share)
{
    // 0.29 × 100 comes out just below 29 in binary floating point, which is why it truncates to
    // 28.
    const double percent = share * 100.0;
    // Negative counters can make the share hugely negative; keep the conversion defined.
    constexpr double lowest = -9.2e18;
    // 0 ÷ 0, such as no cost against a cap of 0, gives NaN, and casting that to an integer is
    // undefined.
    if (std::isnan(percent))
        return 0;
    if (percent <= lowest)
        return std::numeric_limits<std::int64_t>::min();
    return static_cast<std::int64_t>(percent);
}

std::optional<PricedReply> UsageCalculator::pricedReply(const JSONLEntry& entry, const PriceTable* prices)
{
    return ReplyPricer(prices ? *prices : PriceTable::builtIn()).price(entry);
}

WindowUsage UsageCalculator::calculate(const std::vector<JSONLEntry>& entries, TimePoint now, double costCapUSD) const
{
    std::vector<PricedReply> lines;
    // Keeps the entries' order, in which costs are later summed, and prices with the built-in
    // table, as no other is passed.
    for (const auto& entry : entries) {
        if (auto line = pricedReply(entry))
            lines.push_back(*line);
    }
    return calculate(lines, now, costCapUSD);
}

WindowUsage UsageCalculator::calculate(std::span<const PricedReply> lines, TimePoint now, double costCapUSD) const
{
    const TimePoint windowStart = now - windowLength;
    const auto replies = distinctReplies(lines, windowStart, now);
    WindowTally tally(now);
    for (const auto& reply : replies)
        tally.add(reply);
    return tally.result(costCapUSD, replies.size(), lineCountOf(replies));
}

} // namespace gaugewell
