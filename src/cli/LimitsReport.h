#pragma once

#include "cli/CliOptions.h"
#include "core/UsageLimits.h"

#include <optional>
#include <span>
#include <string>

namespace gaugewell {

/// One hit as the JSON reports write it: {"at", "kind", "resetsAt" (null when none), "costUSD", "percent" (costUSD
/// ÷ the cap, as a fraction)}.
std::string limitHitJSON(const LimitHitUsage& hit, double costCapUSD);

/// The hits of some days, oldest first, and the cap they suggest: a table for people (a row per hit, then the
/// suggestion), or one JSON object {"hits": […], "suggestedCapUSD"}. Ends with a line feed.
std::string formatLimitsReport(std::span<const LimitHitUsage> hits, std::optional<double> suggestedCapUSD,
                               double costCapUSD, int dayCount, ReportFormat format);

} // namespace gaugewell
