#pragma once

#include "core/JSONLParser.h"

#include <optional>
#include <string_view>

namespace gaugewell {

/// The strict decode of one line as simdjson's DOM parser gives it: the reference that the product's own decode
/// must match on every line of valid UTF-8.
std::optional<JSONLEntry> decodeLineWithDom(std::string_view line);

} // namespace gaugewell
