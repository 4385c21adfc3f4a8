/*
 * Locates the logs directory and reads the logs in it afresh on each call, holding nothing between
 * calls. Listing comes first: it settles which files there are and in what order, and reading then
 * follows that order. One path parses files one after another into plain entries; the other prices
 * lines as they are decoded and gathers them by place in the listing, so files may finish in any
 * sequence. A reading for limits runs that second path once, then again from an earlier time if
 * the limit messages ask for it.
 */
#include "engine/LogDirectoryScan.h"

#include "engine/InOrderReading.h"
#include "engine/ListedFileReads.h"
#include "engine/LogListing.h"
#include "engine/OpenDirectory.h"

#include <cstdlib>
#include <fcntl.h>
#include <numeric>
#include <pwd.h>
#include <string>
#include <string_view>
#include <unistd.h>

namespace gaugewell {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view logExtension = ".jsonl";

fs::path homeDirectory()
{
    if (const char* variable = std::getenv("HOME"); variable && *variable)
        return variable;
    if (const passwd* account = ::getpwuid(::getuid()))
        return account->pw_dir;
    // With no home known the path is empty, and missingLogsNote then shows the logs directory in
    // full.
    return {};
}

template <typename T> void append(std::vector<T>& to, std::vector<T>&& from)
{
    if (to.empty()) {
        // Takes over the first file's buffer whole instead of moving its entries one by one.
        to = std::move(from);
        return;
    }
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

} // namespace

fs::path defaultLogsDirectory()
{
    // The assistant keeps its whole configuration, logs included, there when the variable moves it.
    if (const char* configDir = std::getenv("CLAUDE_CONFIG_DIR"); configDir && *configDir)
        return fs::path(configDir) / "projects";
    return homeDirectory() / ".claude" / "projects";
}

std::string missingLogsNote(const fs::path& logsDir)
{
    fs::path home = homeDirectory().lexically_normal();
    // A HOME of "/home/user/" ends in an empty file name; its parent path is "/home/user".
    if (!home.has_filename())
        home = home.parent_path();
    const fs::path relative = logsDir.lexically_relative(home);
    // Seen from /home/user, /srv/logs is ../../srv/logs, so a leading ".." means outside home; the
    // relative path is empty when one path is absolute and the other is not.
    const bool isUnderHome = !home.empty() && !relative.empty() && *relative.begin() != "..";
    const std::string shown = isUnderHome ? (fs::path("~") / relative).string() : logsDir.string();
    return "No session logs in " + shown + " yet";
}

std::vector<fs::path> logFiles(const fs::path& logsDir)
{
    const LogListing listing(OpenDirectory(AT_FDCWD, logsDir.c_str()));
    std::vector<fs::path> files;
    files.reserve(listing.files().size());
    for (const auto& file : listing.files())
        files.push_back(logsDir / listing.projectOf(file) / listing.nameOf(file));
    return files;
}

std::vector<JSONLEntry> projectEntries(const fs::path& item, const JSONLParser& parser)
{
    std::vector<JSONLEntry> entries;
    const OpenDirectory project(AT_FDCWD, item.c_str());
    ChildNames files;
    if (!project.list(logExtension, files))
        return entries;
    for (const std::size_t file : files.starts)
        append(entries, parser.parseFile(item / files.at(file)));
    return entries;
}

std::vector<JSONLEntry> collectEntries(const fs::path& logsDir, const JSONLParser& parser)
{
    std::vector<JSONLEntry> entries;
    for (const auto& file : logFiles(logsDir))
        append(entries, parser.parseFile(file));
    return entries;
}

LogReading collectReplies(const fs::path& logsDir, const JSONLParser& parser, TimePoint from, const PriceTable& prices)
{
    // Read once and kept by nobody: each file's lines go straight into the reading, with no state per file.
    const OpenDirectory logs(AT_FDCWD, logsDir.c_str());
    const LogListing listing(logs);
    InOrderReading reading(listing, from);
    std::vector<std::size_t> places(listing.files().size());
    std::iota(places.begin(), places.end(), 0);
    readListedFiles(
        listing, logs, places, [&](std::size_t place, int project, const char* name, ListedFileScratch& scratch) {
            FileLines& lines = scratch.lines;
            if (project >= 0) {
                ReplyPricer pricer(prices);
                const FileRead read = parser.readFileReplies(
                    project, name, scratch.parser, [&](const JSONLEntry& entry) { lines.add(entry, pricer); },
                    [&](const LimitHit& hit) { lines.limitHits.push_back(hit); }, [] {}, from);
                // The verdict comes only after the lines have been handed over, so those of a file
                // that does not count are taken back here.
                if (read.verdict != FileVerdict::counts)
                    lines.clear();
            }
            reading.add(place, lines);
        });
    return reading.take();
}

LogReading collectRepliesForLimits(const fs::path& logsDir, const JSONLParser& parser, TimePoint from,
                                   const LimitNeeds& needs, const PriceTable& prices)
{
    LogReading reading = collectReplies(logsDir, parser, from, prices);
    const TimePoint start = limitReadStart(reading.limitHits, needs.now, needs.withSuggestion, needs.listedFrom);
    // With from at Monday, a start of Saturday needs the second read; a start of Tuesday is
    // already covered by the first.
    if (start >= from)
        return reading;
    return collectReplies(logsDir, parser, start, prices);
}

} // namespace gaugewell
