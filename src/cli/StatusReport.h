#pragma once

#include "cli/CliOptions.h"
#include "core/UsageBreakdown.h"
#include "core/UsageCalculator.h"
#include "core/UsageForecast.h"
#include "core/UsageLimits.h"

#include <string>

namespace gaugewell {

/// One report of a window, where it is going against its cap and where its money went, as one line without the
/// final line feed. While `limits` holds a block, the limit takes the forecast's place and the state is critical.
std::string formatStatusReport(const WindowUsage& usage, const UsageForecast& forecast, const UsageBreakdown& breakdown,
                               double costCapUSD, ReportFormat format, const LimitStatus& limits = {});

} // namespace gaugewell
