#pragma once

#include "core/FileReadMark.h"
#include "core/JSONLParser.h"
#include "core/LogReading.h"
#include "core/ModelPricing.h"
#include "core/Time.h"
#include "engine/FileLines.h"
#include "engine/LogListing.h"
#include "engine/TreeChanges.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <unordered_map>
#include <utility>
#include <vector>

namespace gaugewell {

/// A logs directory as the refreshes so far have read it: for each log file, where its read stopped and the lines
/// it counted, so that the next refresh reads only what changed. A fresh state reads every file in full; after
/// any changes the reading is exactly that of a fresh state's.
///
/// Each refresh decides for each file it looks at: unchanged (the same file, size and times, and not changed
/// within a tick of timestamps before the read that recorded it) is kept; grown, with the bytes before the last
/// read's end still the same, is read from there; anything else is read again from its start, or dropped when it
/// is gone. Not safe to use from several threads at once.
class LogDirectoryState
{
public:
    explicit LogDirectoryState(std::filesystem::path logsDirectory);

    /// Brings the state up to date: looks at the files `changes` names, or at every file when it says
    /// everything changed (and on the first update, or when the clock went backwards), and keeps the lines
    /// stamped from `from` on, priced by `prices`. A `from` earlier than the last one's, or other prices, read every
    /// file again from its start. Files are read on as many threads as the process may use cores (at most four),
    /// which inherit the caller's scheduling priority.
    void update(const TreeChanges& changes, TimePoint from, const PriceTable& prices, const JSONLParser& parser);

    /// The lines held, stamped from the last update's `from` on, in reading order.
    const LogReading& reading() const { return m_reading; }
    /// The same, taken out: the state is then of no further use.
    LogReading takeReading() { return std::move(m_reading); }

    /// Reads every file again from its start into a fresh state and takes it for this one. A full read must agree
    /// with what was held for every file that stood unchanged meanwhile: the paths, relative to the logs
    /// directory, of those where it does not (a fault).
    std::vector<std::filesystem::path> replaceByFullRead(const PriceTable& prices, const JSONLParser& parser);

    /// Whether an update read anything since the state was made or last replaced by a full read.
    bool hasChangedSinceFullRead() const { return m_hasChanged; }

    /// Whether a file whose change time is `changedNs`, read from `readStartNs` on (both in nanoseconds since the
    /// epoch), may change again without its size or times showing it: changed within a tick of timestamps before
    /// the read (20 ms; two seconds where the file system keeps whole seconds). Such a file is read again at the
    /// next look even when it looks the same.
    static bool isRacy(std::int64_t changedNs, std::int64_t readStartNs);

    /// How the last update read the files it read.
    struct UpdateSummary
    {
        std::size_t looked = 0;  ///< files looked at
        std::size_t full = 0;    ///< read from their start
        std::size_t resumed = 0; ///< read from where the last read stopped, or found void still
    };
    const UpdateSummary& lastUpdate() const { return m_lastUpdate; }

private:
    using Identity = std::pair<std::uint64_t, std::uint64_t>; // device and inode
    struct IdentityHash
    {
        std::size_t operator()(const Identity& identity) const
        {
            return static_cast<std::size_t>(identity.first * 0x9E3779B97F4A7C15ULL ^ identity.second);
        }
    };
    struct Entry
    {
        FileReadMark mark;
        /// Changed within a tick of timestamps before it was read: a change in the same tick would leave its size
        /// and times as they were, so it is read again even when they look the same.
        bool isRacy = false;
        FileLines complete; ///< of the lines that end with a line feed
        FileLines tail;     ///< of the last line when it has none, read again each time
    };
    struct Read; // one file to read and what came of it

    void clear();
    std::vector<std::size_t> placesToLook(const TreeChanges& changes, const OpenDirectory& logs);
    std::optional<Read> plannedRead(std::size_t place) const;
    void readAll(std::vector<Read>& reads, const OpenDirectory& logs, const PriceTable& prices,
                 const JSONLParser& parser) const;
    void take(Read& read, std::int64_t readStartNs);
    void dropLinesBefore(TimePoint from);
    void gatherReading();
    std::filesystem::path pathOf(const LogListing::File& file) const;

    std::filesystem::path m_logsDirectory;
    std::optional<LogListing> m_listing;
    std::vector<std::optional<Identity>> m_identities; // of the listing's files, as last read
    std::unordered_map<Identity, Entry, IdentityHash> m_entries;
    LogReading m_reading;
    std::optional<PriceTable> m_prices;
    TimePoint m_from = TimePoint::min();
    TimePoint m_droppedBefore = TimePoint::min();
    std::int64_t m_lastUpdateNs = 0;
    bool m_hasChanged = false;
    bool m_isListingNew = false; // the reading's files are still those of the listing before
    UpdateSummary m_lastUpdate;
};

} // namespace gaugewell
