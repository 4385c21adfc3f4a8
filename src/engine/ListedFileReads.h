#pragma once

#include "core/JSONLParser.h"
#include "engine/FileLines.h"
#include "engine/LogListing.h"
#include "engine/OpenDirectory.h"

#include <cstddef>
#include <functional>
#include <span>

namespace gaugewell {

/// What a thread reading files keeps from one file to the next: the parser's buffers, and room for one file's lines.
struct ListedFileScratch
{
    JSONLScratch parser;
    FileLines lines;
};

/// Reads the files at `places` in `listing` of the open logs directory `logs`: `read(index, project, name, scratch)`
/// runs once for each index into `places`, with the file's project folder open as `project` and the thread's own
/// scratch. Files are handed out one at a time, in order, to as many threads as the process may use cores (at most
/// four), which inherit the caller's scheduling priority, so a large log keeps one thread busy while the others go on;
/// reads end in any order. `project` is -1 when the file's project folder has gone since it was listed.
using ListedFileRead =
    std::function<void(std::size_t index, int project, const char* name, ListedFileScratch& scratch)>;
void readListedFiles(const LogListing& listing, const OpenDirectory& logs, std::span<const std::size_t> places,
                     const ListedFileRead& read);

} // namespace gaugewell
