/*
 * Reads a log tree in one go or in stages, so that a test can expect the same figures of both. The
 * staged way keeps the bytes of each log that can grow in memory, cuts the files on disk, then
 * lets one state object follow them as the rest is appended.
 */
#include "ReadingPath.h"

#include "engine/LogDirectoryScan.h"
#include "engine/LogDirectoryState.h"

#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace gaugewell {
namespace fs = std::filesystem;

namespace {

struct GrowingLog
{
    fs::path path;
    std::string bytes;
};

// The logs a state can watch grow: regular files reached by no link, that can be written.
std::vector<GrowingLog> growableLogs(const fs::path& logs)
{
    std::vector<GrowingLog> growable;
    for (const auto& file : logFiles(logs)) {
        std::error_code error;
        // The status is that of the entry itself, so a link is skipped rather than cut through to
        // its target. A failed status call yields a type other than regular and skips the file
        // too.
        if (fs::symlink_status(file, error).type() != fs::file_type::regular || ::access(file.c_str(), W_OK) != 0)
            continue;
        std::ifstream in(file, std::ios::binary);
        std::string bytes(std::istreambuf_iterator<char>(in), {});
        if (!bytes.empty())
            growable.push_back({file, std::move(bytes)});
    }
    return growable;
}

} // namespace

LogReading readLogs(ReadingPath path, const fs::path& logs, TimePoint from)
{
    const JSONLParser parser;
    if (path == ReadingPath::full)
        return collectReplies(logs, parser, from);
    auto growing = growableLogs(logs);
    for (const auto& log : growing)
        (void)!::truncate(log.path.c_str(), static_cast<off_t>(log.bytes.size() / 3));
    LogDirectoryState state(logs);
    state.update(TreeChanges::everything(), from, PriceTable::builtIn(), parser);
    for (const std::size_t thirds : {2, 3}) {
        TreeChanges grown;
        for (const auto& log : growing) {
            // Must equal the length the round before left on disk: a log of 10 bytes is cut to 3,
            // then grows to 6, then to 10.
            const std::size_t had = log.bytes.size() * (thirds - 1) / 3;
            std::ofstream(log.path, std::ios::binary | std::ios::app)
                << log.bytes.substr(had, log.bytes.size() * thirds / 3 - had);
            grown.addFile(log.path.lexically_relative(logs));
        }
        state.update(grown, from, PriceTable::builtIn(), parser);
    }
    return state.reading();
}

} // namespace gaugewell
