#pragma once

#include "core/LimitHit.h"
#include "core/Time.h"
#include "core/UsageCalculator.h"

#include <chrono>
#include <optional>
#include <span>
#include <vector>

namespace gaugewell {

/// How far back the suggested cap looks.
inline constexpr std::chrono::seconds capSuggestionSpan{30 * 86400};

/// The service stopping the user: the limit line that says so.
struct LimitBlock
{
    LimitKind kind = LimitKind::fiveHour;
    TimePoint reachedAt;
    TimePoint resetsAt;

    bool operator==(const LimitBlock&) const = default;
};

/// A hit with what Gaugewell's figures held when it came.
struct LimitHitUsage
{
    LimitHit hit;
    double costUSD = 0; ///< the cost at the hit (costAtHit)

    bool operator==(const LimitHitUsage&) const = default;
};

/// What the limit lines tell at one instant.
struct LimitStatus
{
    std::optional<LimitBlock> block;
    std::vector<LimitHitUsage> recentFiveHourHits; ///< the hits suggestedCapUSD weighs, oldest first
    std::optional<double> suggestedCapUSD;

    bool operator==(const LimitStatus&) const = default;
};

/// The block at `now`: the latest hit stamped at or before `now` of kind fiveHour or weekly whose reset is after
/// `now` (the last in reading order among equals), provided no reply from a model is stamped after it and at or
/// before `now`. `lines` are a reading's, which must reach back to that hit.
std::optional<LimitBlock> limitBlockAt(std::span<const LimitHit> hits, std::span<const PricedReply> lines,
                                       TimePoint now);

/// The cost at a hit, each reply counted once: for a fiveHour hit with a reset, the replies stamped from the reset
/// − 18000 s to the hit, both included (what the service's own 5-hour block held when it stopped the user);
/// for any other, the window's cost at the hit (from 18000 s before it to it).
double costAtHit(const LimitHit& hit, std::span<const PricedReply> lines);

/// The hits stamped from `from` to `to`, both included, with their costs; oldest first, equals in reading order.
std::vector<LimitHitUsage> limitHitsBetween(std::span<const LimitHit> hits, std::span<const PricedReply> lines,
                                            TimePoint from, TimePoint to);

/// The median cost (the lower middle of an even count) of `hits`, rounded to the nearest 0.50 (halves up) and kept
/// within 5–50; nullopt without a hit.
std::optional<double> suggestedCapUSD(std::span<const LimitHitUsage> hits);

/// The block at `now` and, with `withSuggestion`, the fiveHour hits stamped from now − 30 days to now and the cap
/// they suggest.
LimitStatus limitStatusAt(std::span<const LimitHit> hits, std::span<const PricedReply> lines, TimePoint now,
                          bool withSuggestion);

/// The first instant whose replies these figures need at `now`: the block's candidate hit, with `withSuggestion`
/// the cost of every fiveHour hit of the last 30 days, and the cost of every hit stamped from `listedFrom` to `now`.
/// TimePoint::max() when nothing is needed: a reading without such hits is complete as it is.
TimePoint limitReadStart(std::span<const LimitHit> hits, TimePoint now, bool withSuggestion,
                         TimePoint listedFrom = TimePoint::max());

} // namespace gaugewell
