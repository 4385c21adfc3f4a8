#pragma once

#include "core/PosixZoneRule.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace gaugewell {

/// The UTC offsets of one IANA time zone by instant, as its TZif file (RFC 8536) in the system's zone folder gives
/// them, its footer's rule included for instants after the last transition. Leap seconds are not applied.
class TimeZoneRules
{
public:
    /// Whether `name` is shaped like an IANA zone name ("America/Los_Angeles", "Etc/GMT+5"): ASCII letters, digits,
    /// '/', '_', '-' and '+' only, not starting with '/', never "..". Only such names are ever looked up, so a text
    /// read from a log can name no other file.
    static bool isZoneName(std::string_view name);

    /// The zone `name` from the zone files under $TZDIR, else /usr/share/zoneinfo; nullopt when the name is not
    /// shaped like a zone name, or no readable TZif file has it.
    static std::optional<TimeZoneRules> load(std::string_view name);

    /// The rules in the bytes of a TZif file, or nullopt when they are not one.
    static std::optional<TimeZoneRules> fromTZif(std::string_view bytes);

    /// The offset east of UTC at `instant`.
    std::chrono::seconds offsetAt(std::chrono::sys_seconds instant) const;

    /// Every instant at which the zone's clocks read `localTime`, earliest first: none on a skipped hour, two on a
    /// repeated one.
    std::vector<std::chrono::sys_seconds> instantsAt(std::chrono::local_seconds localTime) const;

    /// The instant `localTime` names as the common date libraries read it: the earlier of two, and on a skipped hour
    /// the instant the offset before the change gives (2:30 on a night that skips from 2:00 to 3:00 reads as 3:30).
    std::chrono::sys_seconds instantOf(std::chrono::local_seconds localTime) const;

private:
    std::vector<std::int64_t> m_transitions; // ascending, seconds since the epoch
    std::vector<std::int32_t> m_offsets;     // from each transition on
    std::int32_t m_initialOffset = 0;        // before the first transition
    std::optional<PosixZoneRule> m_footer;   // after the last one
};

} // namespace gaugewell
