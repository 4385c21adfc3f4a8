#pragma once

#include <chrono>

namespace gaugewell {

/// An absolute instant, kept to the microsecond so that window boundaries hold to the millisecond.
using TimePoint = std::chrono::sys_time<std::chrono::microseconds>;

/// The current wall-clock time as a TimePoint.
inline TimePoint currentTime()
{
    return std::chrono::floor<std::chrono::microseconds>(std::chrono::system_clock::now());
}

} // namespace gaugewell
