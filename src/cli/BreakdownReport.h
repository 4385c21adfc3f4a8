#pragma once

#include "cli/CliOptions.h"
#include "core/UsageBreakdown.h"

#include <string>
#include <string_view>
#include <vector>

namespace gaugewell {

/// A breakdown's list of `kind` as a JSON array; `withPace` gives each project and session its pacePerHourUSD,
/// which only the window has.
std::string breakdownJSON(const UsageBreakdown& breakdown, BreakdownKind kind, bool withPace);

/// The member that holds a kind's list in the JSON reports: "byProject", "bySession" or "byModel".
std::string_view breakdownMember(BreakdownKind kind);

/// The cells of a kind's table: a header, then one row per entry (project, or project and session, or model;
/// cost; share; with `paceShown`, pace while `isActive`, else a dash).
using TableRows = std::vector<std::vector<std::string>>;
TableRows breakdownHeader(BreakdownKind kind, bool paceShown);
TableRows breakdownRows(const UsageBreakdown& breakdown, BreakdownKind kind, bool paceShown, bool isActive);

/// Rows as columns as wide as their widest cell, two spaces apart, each row ending with a line feed.
std::string tableText(const TableRows& rows);

/// The window's breakdown by `kind` as a table, for under the status line; empty when the window has no replies.
std::string formatBreakdownTable(const UsageBreakdown& breakdown, BreakdownKind kind, bool isActive);

} // namespace gaugewell
