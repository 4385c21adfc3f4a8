#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>

namespace gaugewell {

/// A POSIX TZ rule ("CET-1CEST,M3.5.0,M10.5.0/3"), as the footer of a TZif file gives the zone's offsets after its
/// last transition: a standard offset and, optionally, a daylight-saving offset with the two yearly changes.
struct PosixZoneRule
{
    /// One yearly change: a day of the year by one of the three POSIX forms, and the local time it happens at
    /// (seconds, possibly negative or past 24 hours).
    struct Change
    {
        enum class Form { julianNoLeap, zeroBased, monthWeekDay };
        Form form = Form::monthWeekDay;
        int day = 0;  ///< Jn: 1…365; n: 0…365; Mm.w.d: the weekday d (0 Sunday)
        int week = 0; ///< Mm.w.d only: 1…5, 5 being the last
        int month = 0;
        std::int64_t secondsOfDay = 7200;

        bool operator==(const Change&) const = default;
    };

    std::int64_t standardOffsetSeconds = 0; ///< east of UTC
    std::optional<std::int64_t> daylightOffsetSeconds;
    Change daylightStart;
    Change daylightEnd;

    bool operator==(const PosixZoneRule&) const = default;

    /// The rule a TZ string spells, or nullopt when it is not one (an empty string is none either).
    static std::optional<PosixZoneRule> parse(std::string_view text);

    /// The offset east of UTC at `instant`.
    std::chrono::seconds offsetAt(std::chrono::sys_seconds instant) const;
};

} // namespace gaugewell
