#pragma once

#include "core/LimitHit.h"
#include "core/UsageCalculator.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace gaugewell {

/// One log file of a reading: its project folder's name and its own name without ".jsonl".
struct SessionFile
{
    std::string project;
    std::string session;

    bool operator==(const SessionFile&) const = default;
};

/// What one read of the logs yields: every counted line in reading order (projects, then files, by name;
/// lines in file order), with the files and texts its lines refer to by place, and every limit message of the
/// logs, whatever its time, in the same order.
struct LogReading
{
    std::vector<SessionFile> files;
    std::vector<std::string> texts{std::string()}; ///< 0 stands for an absent text
    PricedReplies lines;
    std::vector<LimitHit> limitHits{};

    bool operator==(const LogReading&) const = default;

    /// The text at `place`, or nullopt for 0 (absent).
    std::optional<std::string_view> textAt(std::uint32_t place) const
    {
        if (place == 0 || place >= texts.size())
            return std::nullopt;
        return texts[place];
    }
};

} // namespace gaugewell
