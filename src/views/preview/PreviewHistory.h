#pragma once

#include "core/LocalCalendar.h"
#include "core/UsageHistory.h"

#include <vector>

namespace gaugewell {

/// A week of one long session a day ending at `now`, in the afternoon: a quiet day, and today over the $13.60 cap.
inline UsageHistory previewHistory(TimePoint now)
{
    using namespace std::chrono;
    const double intensity[] = {0.5, 0.8, 1.0, 0.6, 0.1, 0.9, 1.25};
    std::vector<PricedReply> replies;
    const sys_days today{LocalCalendar::localDate(now)};
    for (int day = 0; day < 7; ++day) {
        const TimePoint start = LocalCalendar::dayStart(year_month_day{today - days{6 - day}});
        for (int minute = 0; minute < 330; minute += 3)
            replies.push_back({start + hours{10} + minutes{minute}, intensity[day] * 0.12});
    }
    return UsageHistory::compute(replies, now, 13.6, 7);
}

} // namespace gaugewell
