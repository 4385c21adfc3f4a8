#pragma once

#include "core/Time.h"

#include <chrono>
#include <string>

namespace gaugewell {

/// Calendar days in the system's time zone (`TZ` honoured).
namespace LocalCalendar {

/// Reads `TZ` and the zone files again, so a changed zone takes effect.
void refreshTimeZone();

/// The local calendar date of an instant.
std::chrono::year_month_day localDate(TimePoint instant);

/// The local time of day of an instant as "14:03".
std::string clockText(TimePoint instant);

/// The local date of an instant as "Nov 3".
std::string dateText(TimePoint instant);

/// The first instant whose local date is `date` or later: local midnight, or where midnight does not exist,
/// the first instant that does.
TimePoint dayStart(std::chrono::year_month_day date);

} // namespace LocalCalendar

} // namespace gaugewell
