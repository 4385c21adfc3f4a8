#pragma once

#include "cli/CliOptions.h"
#include "core/UsageHistory.h"

#include <string>

namespace gaugewell {

/// The days of a history, oldest first: a table for people (with a header and a bar of each day's peak), or
/// one JSON object. Ends with a line feed.
std::string formatHistoryReport(const UsageHistory& history, ReportFormat format);

} // namespace gaugewell
