#pragma once

#include "core/LargeArrays.h"
#include "core/Time.h"
#include "core/UsageCalculator.h"
#include "core/UsageLimits.h"

#include <chrono>
#include <span>
#include <vector>

namespace gaugewell {

/// How the 5-hour window went on one local calendar day. W(t), the window's cost at t, sums the replies
/// stamped from t − 18000 s to t, both ends included.
struct DayUsage
{
    std::chrono::year_month_day date;
    TimePoint start{};             ///< the day's first instant
    TimePoint end{};               ///< the next day's first instant; for today, now (included)
    double costUSD = 0;            ///< replies stamped that day
    double peakCostUSD = 0;        ///< the greatest W(t) of the day
    double peakPercent = 0;        ///< peakCostUSD ÷ cap, at most 1.0
    TimePoint peakAt{};            ///< the earliest instant of that peak (the day's start when W is flat)
    double secondsAtOrAbove90 = 0; ///< how long W(t) ≥ 0.9 × cap
    double secondsAtCap = 0;       ///< how long W(t) ≥ cap
    std::size_t replyCount = 0;    ///< replies stamped that day, each once
    std::size_t lineCount = 0;     ///< the lines they came from
    /// The limit messages stamped that day, oldest first.
    std::vector<LimitHitUsage> limitHits{};

    bool operator==(const DayUsage&) const = default;
};

/// W from `at` until the next step: the window's cost as a chart draws it.
struct WindowStep
{
    TimePoint at{};
    double costUSD = 0;

    bool operator==(const WindowStep&) const = default;
};

/// The window's past as the logs tell it: nothing is recorded, every figure is computed from the replies.
struct UsageHistory
{
    double costCapUSD = 0;
    TimePoint madeAt{};
    std::vector<DayUsage> days;   ///< oldest first, today last
    LargeArray<WindowStep> steps; ///< W over the days' span, from the first day's start to now

    bool operator==(const UsageHistory&) const = default;

    /// The first instant of the first of the last `dayCount` local days up to `now`.
    static TimePoint spanStart(TimePoint now, int dayCount);

    /// The first instant a history of `dayCount` days ending at `now` needs read: 5 hours before its first day.
    static TimePoint readStart(TimePoint now, int dayCount);

    /// The last `dayCount` local days up to `now` (today included), from lines in reading order, each reply
    /// counted once over the span from readStart to `now`; lines after `now` never count. Each day also gets the
    /// limit messages among `limitHits` stamped that day, with their costs.
    static UsageHistory compute(std::span<const PricedReply> lines, TimePoint now, double costCapUSD, int dayCount,
                                std::span<const LimitHit> limitHits = {});
};

} // namespace gaugewell
