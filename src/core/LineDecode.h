#pragma once

#include "core/JSONLParser.h"
#include "core/LimitLine.h"

#include <cstddef>
#include <optional>

namespace gaugewell {

/// Decodes one log line strictly, or nullopt when any rule breaks. The whole line must be one JSON object with at
/// most 1023 levels of objects and arrays that hold something (an empty one adds no level), each string checked
/// as findStringEnd checks it. The keys an entry reads must hold their type or null (absent); token counters must
/// be whole numbers that fit a signed 64-bit integer (10.0 and 1e3 are whole, a number too close to zero for a
/// double reads as 0); a timestamp must parse with its zone. When a key repeats, its last occurrence counts. Values
/// of other keys are only checked against the grammar, so numbers of any size are fine there, and their strings
/// are never unescaped.
/// Note: `line` must be valid UTF-8 and followed by stringScanPadding readable bytes.
std::optional<JSONLEntry> decodeLine(const char* line, std::size_t length);

/// The limit keys of a line that is one JSON object by the rules of decodeLine's grammar, or nullopt when it is not.
/// Note: `line` must be valid UTF-8 and followed by stringScanPadding readable bytes.
std::optional<LimitLine> decodeLimitLine(const char* line, std::size_t length);

} // namespace gaugewell
