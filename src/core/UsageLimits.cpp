/*
 * Works out from limit hits and priced reply lines whether a block holds at a given instant, what
 * the window had cost at each hit, and which cap those costs suggest. limitStatusAt joins the
 * three: the block test, then the costed hits, then their median. limitReadStart applies the same
 * choice of hits and the same cost spans to tell how far back the lines must reach, so a change to
 * either must be made for both. Nothing is kept between calls.
 */
#include "core/UsageLimits.h"

#include "core/DistinctReplies.h"

#include <algorithm>
#include <cmath>

namespace gaugewell {
namespace {

constexpr double lowestSuggestedCap = 5;
constexpr double highestSuggestedCap = 50;

bool canBlock(const LimitHit& hit)
{
    return hit.kind == LimitKind::fiveHour || hit.kind == LimitKind::weekly;
}

// The hit that blocks at `now` unless a model replied after it.
const LimitHit* blockCandidate(std::span<const LimitHit> hits, TimePoint now)
{
    const LimitHit* latest = nullptr;
    for (const LimitHit& hit : hits) {
        // With >= a later hit in reading order replaces one of equal time; the hits need not be
        // sorted.
        if (hit.at <= now && canBlock(hit) && hit.resetsAt && *hit.resetsAt > now && (!latest || hit.at >= latest->at))
            latest = &hit;
    }
    return latest;
}

// The span costAtHit sums: [from, hit].
TimePoint costSpanStart(const LimitHit& hit)
{
    // A hit at 14:00 that resets at 16:00 is summed from 11:00, not from 09:00.
    if (hit.kind == LimitKind::fiveHour && hit.resetsAt)
        return *hit.resetsAt - windowLength;
    return hit.at - windowLength;
}

bool isFiveHourBetween(const LimitHit& hit, TimePoint from, TimePoint to)
{
    return hit.kind == LimitKind::fiveHour && hit.at >= from && hit.at <= to;
}

} // namespace

std::optional<LimitBlock> limitBlockAt(std::span<const LimitHit> hits, std::span<const PricedReply> lines,
                                       TimePoint now)
{
    const LimitHit* const candidate = blockCandidate(hits, now);
    if (!candidate)
        return std::nullopt;
    // Raw lines do here, since one reply is enough and repeats change nothing. A reply stamped at
    // the very instant of the hit does not lift the block.
    const bool hasModelReplied = std::any_of(lines.begin(), lines.end(), [&](const PricedReply& line) {
        return line.isFromModel && line.timestamp > candidate->at && line.timestamp <= now;
    });
    if (hasModelReplied)
        return std::nullopt;
    // The reset is present: blockCandidate passes over hits without one.
    return LimitBlock{candidate->kind, candidate->at, *candidate->resetsAt};
}

double costAtHit(const LimitHit& hit, std::span<const PricedReply> lines)
{
    double cost = 0;
    for (const PricedReply& reply : distinctReplies(lines, costSpanStart(hit), hit.at))
        cost += reply.costUSD;
    return cost;
}

std::vector<LimitHitUsage> limitHitsBetween(std::span<const LimitHit> hits, std::span<const PricedReply> lines,
                                            TimePoint from, TimePoint to)
{
    std::vector<LimitHitUsage> between;
    for (const LimitHit& hit : hits) {
        if (hit.at >= from && hit.at <= to)
            between.push_back({hit, costAtHit(hit, lines)});
    }
    std::stable_sort(between.begin(), between.end(),
                     [](const LimitHitUsage& a, const LimitHitUsage& b) { return a.hit.at < b.hit.at; });
    return between;
}

std::optional<double> suggestedCapUSD(std::span<const LimitHitUsage> hits)
{
    if (hits.empty())
        return std::nullopt;
    std::vector<double> costs;
    costs.reserve(hits.size());
    for (const LimitHitUsage& each : hits)
        costs.push_back(each.costUSD);
    std::sort(costs.begin(), costs.end());
    // Four costs give index 1, the second lowest.
    const double median = costs[(costs.size() - 1) / 2];
    // 12.30 doubles to 24.6, plus 0.5 floors to 25, and halves to 12.50.
    const double halves = std::floor(median * 2 + 0.5) / 2;
    return std::clamp(halves, lowestSuggestedCap, highestSuggestedCap);
}

LimitStatus limitStatusAt(std::span<const LimitHit> hits, std::span<const PricedReply> lines, TimePoint now,
                          bool withSuggestion)
{
    LimitStatus status{.block = limitBlockAt(hits, lines, now), .recentFiveHourHits = {}, .suggestedCapUSD = {}};
    if (!withSuggestion)
        return status;
    for (auto& each : limitHitsBetween(hits, lines, now - capSuggestionSpan, now)) {
        if (each.hit.kind == LimitKind::fiveHour)
            status.recentFiveHourHits.push_back(each);
    }
    status.suggestedCapUSD = suggestedCapUSD(status.recentFiveHourHits);
    return status;
}

TimePoint limitReadStart(std::span<const LimitHit> hits, TimePoint now, bool withSuggestion, TimePoint listedFrom)
{
    TimePoint start = TimePoint::max();
    // The block test looks only at lines after the candidate, so its own time is early enough.
    if (const LimitHit* const candidate = blockCandidate(hits, now))
        start = candidate->at;
    for (const LimitHit& hit : hits) {
        const bool isWeighed = withSuggestion && isFiveHourBetween(hit, now - capSuggestionSpan, now);
        const bool isListed = hit.at >= listedFrom && hit.at <= now;
        // hit.at is compared too because a reset more than windowLength after the hit puts the
        // span's start later than the hit.
        if (isWeighed || isListed)
            start = std::min({start, costSpanStart(hit), hit.at});
    }
    return start;
}

} // namespace gaugewell
