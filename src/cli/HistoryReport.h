#pragma once

#include "cli/CliOptions.h"
#include "core/UsageBreakdown.h"
#include "core/UsageHistory.h"

#include <string>

namespace gaugewell {

/// The days of a history, oldest first: a table for people (with a header and a bar of each day's peak), or
/// one JSON object. Ends with a line feed.
std::string formatHistoryReport(const UsageHistory& history, ReportFormat format);

/// The history's spending by `kind` (project or model): for people, a table of each day's entries and the whole
/// span's; in JSON, the history's object with each day's list and the whole span's under "byProject" or
/// "byModel". Ends with a line feed.
std::string formatHistoryReport(const UsageHistory& history, const HistoryBreakdown& breakdown, BreakdownKind kind,
                                ReportFormat format);

} // namespace gaugewell
