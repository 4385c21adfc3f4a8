#pragma once

#include "LogTextPool.h"
#include "SeededRandom.h"
#include "core/Time.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace gaugewell {

/// Where and when one generated session runs.
struct SessionSetup
{
    std::string sessionId;
    std::string cwd;
    TimePoint start{};
    TimePoint now{};                              ///< no line is stamped later
    std::chrono::microseconds maxStep{9'000'000}; ///< the longest pause between two lines
    bool usesCrLf = false;                        ///< CR LF line ends throughout
    bool hasInvalidByte = false;                  ///< one byte that is not UTF-8, in the first tool result
    double toolOutputScale = 1.0;                 ///< tool results are this many times their usual length
};

/// Appends one session's lines to `out` until it holds at least `budget` bytes: turns of a user prompt,
/// assistant messages written one line per content block (each repeating the message's usage), tool results,
/// summary, system and progress lines, with a few damaged or odd lines among the assistant ones.
void writeSession(const SessionSetup& setup, const LogTextPool& pool, SeededRandom& random, std::string& out,
                  std::uint64_t budget);

} // namespace gaugewell
