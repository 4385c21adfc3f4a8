#pragma once

#include "cli/CliOptions.h"
#include "core/UsageCalculator.h"
#include "core/UsageForecast.h"

#include <string>

namespace gaugewell {

/// One report of a window and where it is going against its cap, as one line without the final line feed.
std::string formatStatusReport(const WindowUsage& usage, const UsageForecast& forecast, double costCapUSD,
                               ReportFormat format);

} // namespace gaugewell
