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

/// What the end of a line alone tells, before any parse. Were the line valid JSON with `"timestamp":"..."`,
/// written without escapes, as its last member, the strict decode would take its timestamp from there.
enum class LineEnd {
    other,         ///< not so: the end tells nothing
    stampedBefore, ///< so, and that text is no timestamp or one before `from`: the line yields no reply from then on
    stampedFrom,   ///< so, stamped from `from` on: a bound rules the line out no more than none would
};

/// The look at the end of `line`. Nothing of the line is validated.
LineEnd lookAtLineEnd(const char* line, std::size_t length, TimePoint from);

} // namespace gaugewell
