#pragma once

#include "core/LogReading.h"
#include "core/Time.h"

#include <filesystem>
#include <ostream>

namespace gaugewell {

/// The two ways a refresh comes to its reading: a full read, and one that carries on from earlier reads.
enum class ReadingPath { full, incremental };

/// The reading of `logs` from `from` on, by `path`. The incremental way reads each log as a log being written is
/// read: the state looks at each log cut to its first third (anywhere, inside a character too), then at it grown
/// to two thirds, then whole, told each time which files grew; the files end as they were.
LogReading readLogs(ReadingPath path, const std::filesystem::path& logs, TimePoint from = TimePoint::min());

inline std::ostream& operator<<(std::ostream& out, ReadingPath path)
{
    return out << (path == ReadingPath::full ? "full" : "incremental");
}

} // namespace gaugewell
