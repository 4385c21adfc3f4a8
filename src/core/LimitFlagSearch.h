#pragma once

#include <cstddef>
#include <vector>

namespace gaugewell {

/// Only a hint, for the lines the scan hands on: false when a line cannot hold the key "isApiErrorMessage", which a
/// line can only spell as such or with an escape of a letter (`\u0041` to `\u007A`); a line holding either is
/// worth a strict decode. Uses the fastest search the processor can run. Reads nothing outside the line.
bool mayHoldLimitFlag(const char* line, std::size_t length);

using LimitFlagSearch = bool (*)(const char* line, std::size_t length);

/// Every way of searching that this processor can run, fastest first, so that tests cover each; all give the same.
std::vector<LimitFlagSearch> availableLimitFlagSearches();

} // namespace gaugewell
