#pragma once

#include "cli/CliOptions.h"
#include "core/PricesFile.h"

#include <filesystem>
#include <string>

namespace gaugewell {

/// `gaugewell-cli prices`: the prices file's state and the table it makes, every row in identifier order and the
/// default last, in US dollars per million tokens; human text or one JSON object, each ending in a line feed.
std::string formatPricesReport(const PricesFile& file, const std::filesystem::path& path, ReportFormat format);

} // namespace gaugewell
