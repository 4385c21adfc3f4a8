#pragma once

#include "core/LogReading.h"
#include "core/Time.h"
#include "engine/FileLines.h"
#include "engine/LogListing.h"

#include <cstddef>
#include <mutex>
#include <optional>
#include <vector>

namespace gaugewell {

/// One reading of every file of a listing, gathered as the files are read: each file's lines go into the reading
/// as soon as every file listed before it is in, so that they are written once, in reading order, whatever order
/// the reads end in; a file read ahead of its turn waits with its lines. Safe to add to from several threads.
class InOrderReading
{
public:
    /// For the files of `listing`, which must outlive it, keeping the lines stamped from `from` on.
    InOrderReading(const LogListing& listing, TimePoint from);

    /// The lines of the file at `place` in the listing; `lines` is left empty. Each place is added once.
    void add(std::size_t place, FileLines& lines);

    /// The reading, once every file has been added.
    LogReading take() { return std::move(m_reading); }

private:
    void appendToReading(std::size_t place, const FileLines& lines);
    void makeRoom(std::size_t place, std::size_t count);
    std::uint64_t listedSize(std::size_t place) const;

    const LogListing& m_listing;
    std::mutex m_mutex;
    LogReading m_reading;
    TextPlaces m_places;
    std::vector<std::optional<FileLines>> m_waiting; // by place, for files read ahead of their turn
    std::uint64_t m_totalSize = 0;                   // of the listed files, as listed
    std::uint64_t m_sizeIn = 0;                      // of the files whose lines are in
    std::size_t m_next = 0;                          // the place whose lines go in next
    TimePoint m_from;
};

} // namespace gaugewell
