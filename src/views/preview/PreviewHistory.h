#pragma once

#include "core/LocalCalendar.h"
#include "core/LogReading.h"
#include "core/UsageHistory.h"

#include <memory>
#include <vector>

namespace gaugewell {

/// A sample history with the replies behind it.
struct PreviewHistory
{
    UsageHistory history;
    std::shared_ptr<const LogReading> replies;
};

/// A week of one long session a day ending at `now`, in the afternoon: a quiet day, and today over the $13.60
/// cap. Each session starts in one project and moves on to two others, with a model of its own in each.
inline PreviewHistory previewHistory(TimePoint now)
{
    using namespace std::chrono;
    const double intensity[] = {0.5, 0.8, 1.0, 0.6, 0.1, 0.9, 1.25};
    LogReading reading{
        .files = {{"-home-me-src-gaugewell", "a"}, {"-home-me-src-website", "b"}, {"-home-me-notes", "c"}},
        .texts = {"", "claude-opus-4-7", "claude-sonnet-4-6", "claude-haiku-4-5", "/home/me/src/gaugewell",
                  "/home/me/src/website", "/home/me/notes"},
        .lines = {},
    };
    const sys_days today{LocalCalendar::localDate(now)};
    for (int day = 0; day < 7; ++day) {
        const TimePoint start = LocalCalendar::dayStart(year_month_day{today - days{6 - day}});
        for (int minute = 0; minute < 330; minute += 3) {
            const std::uint32_t file = minute < 170 ? 0 : (minute < 280 ? 1 : 2);
            PricedReply reply{start + hours{10} + minutes{minute}, intensity[day] * 0.12};
            reply.file = file;
            reply.model = file == 0 && minute % 4 == 0 ? 2 : file + 1;
            reply.cwd = file + 4;
            reading.lines.push_back(reply);
        }
    }
    UsageHistory history = UsageHistory::compute(reading.lines, now, 13.6, 7);
    return PreviewHistory{std::move(history), std::make_shared<const LogReading>(std::move(reading))};
}

} // namespace gaugewell
