#pragma once

#include "core/Time.h"

#include <cstddef>
#include <simdjson.h>

namespace gaugewell {

/// A quick look before any strict decode: false only when the strict decode cannot yield a reply that counts,
/// or only one stamped before `from`. Reads only the keys that decide it: the last "message" (with its last
/// "role" and "usage") and the last "timestamp", as the strict decode picks them. Values it skips are not
/// validated, so it may only rule lines out; every line it cannot rule out must be decoded in full. Keys, a role
/// or a timestamp written with escapes, and every error of the quick parse, leave the line in.
/// Note: `line` must be followed by simdjson::SIMDJSON_PADDING readable bytes.
bool checkReplyLine(simdjson::ondemand::parser& parser, const char* line, std::size_t length,
                    TimePoint from = TimePoint::min());

/// A look at the end of the line alone, before any parse: true when, were the line valid JSON, its last member
/// would be `"timestamp":"..."` written without escapes and that text is no timestamp or one before `from`. The
/// strict decode takes its timestamp from there, so such a line cannot yield a reply stamped from `from` on.
/// Nothing of the line is validated.
bool endsWithTimestampBefore(const char* line, std::size_t length, TimePoint from);

} // namespace gaugewell
