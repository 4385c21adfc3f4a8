#pragma once

#include "cli/CliOptions.h"
#include "core/UsageCalculator.h"

#include <string>

namespace gaugewell {

/// One report of a window against its cap, as one line without the final line feed.
std::string formatStatusReport(const WindowUsage& usage, double costCapUSD, ReportFormat format);

} // namespace gaugewell
