#pragma once

#include "core/Time.h"

#include <optional>
#include <string_view>

namespace gaugewell {

/// When a limit message's text says the limit resets, for a message written at `writtenAt`. The first
/// "resets Mon D at H[:MM]am|pm (Zone)" anywhere in the text names that local date and time in the IANA zone, in
/// the year the message was written there, or the next year when that is not after it; else the first
/// "resets H[:MM]am|pm (Zone)" names the first instant after the message at which the zone's clocks read that time
/// (a day that skips the time is passed over). Mon is an English three-letter month ("Nov"), am and pm in lower
/// case, 12am is 00:00 and 12pm 12:00. Nullopt without either form, for a time or date that does not exist, and for
/// a zone the system's zone files do not have.
std::optional<TimePoint> resetInstantInText(std::string_view text, TimePoint writtenAt);

} // namespace gaugewell
