#pragma once

#include "core/Time.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace gaugewell {

/// Which of the service's limits a limit message is about.
enum class LimitKind { fiveHour, weekly, other };

/// "fiveHour", "weekly" or "other".
std::string_view limitKindName(LimitKind kind);

/// One limit message of the logs: when the service stopped the user, which limit, and when it lets them go on.
struct LimitHit
{
    TimePoint at;
    LimitKind kind = LimitKind::other;
    std::optional<TimePoint> resetsAt;
    std::uint32_t file = 0; ///< the log file it was read from, by its place in the reading

    bool operator==(const LimitHit&) const = default;
};

} // namespace gaugewell
