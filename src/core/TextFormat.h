#pragma once

#include "core/Time.h"

#include <string>
#include <string_view>

namespace gaugewell {

/// `value` with exactly `decimals` digits after a full stop and no grouping, whatever the process locale
/// (the same digits as printf's "%.2f" in the C locale).
std::string formatFixed(double value, int decimals);

/// The shortest text that reads back as the same double.
std::string formatRoundTrip(double value);

/// "2025-06-01T14:03:27.512Z": UTC, milliseconds, truncated.
std::string formatISO8601(TimePoint instant);

/// `text` as a JSON string literal, quotes included, every control character escaped.
std::string quoteJSON(std::string_view text);

/// The characters of UTF-8 `text` (code points, not bytes).
std::size_t characterCount(std::string_view text);

/// `text` followed by spaces up to `width` characters, for columns of a table.
std::string padded(std::string text, std::size_t width);

/// A duration in seconds as "4h 0m", "59m" or "<1m": whole minutes, truncated.
std::string formatCountdown(double seconds);

} // namespace gaugewell
