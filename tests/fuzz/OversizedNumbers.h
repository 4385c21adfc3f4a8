#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace gaugewell {

/// Checks that `text` is one JSON value by the grammar alone, and returns it with every number literal
/// that fits neither a 64-bit integer nor a finite double replaced by 1.5: still a number, but never a whole
/// one, so no token counter accepts it while keys that are not read may hold anything. nullopt when `text`
/// is not JSON.
/// Note: simdjson's DOM parser rejects such numbers wherever they stand, with an error that depends on its version;
/// this keeps valid lines that only carry them in keys the decode ignores.
std::optional<std::string> replaceOversizedNumbers(std::string_view text);

} // namespace gaugewell
