/*
 * Keeps, for each log file, a mark of how far it was read and the lines it gave, so that an update
 * reads just what is new. An update runs in fixed steps: look at files, plan a read for those that
 * differ from their marks, read them on several threads, take the results in one at a time, then
 * rebuild the reading from the held lines. Places index the listing and the identities alike,
 * while entries are keyed by device and inode, so they outlast a new listing. A full read into a
 * second state checks the held one before replacing it.
 */
#include "engine/LogDirectoryState.h"

#include "engine/ListedFileReads.h"

#include <algorithm>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <string_view>

namespace gaugewell {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view logExtension = ".jsonl";

// Lines older than a refresh needs are left out of its reading at once, and dropped from memory at most this
// often, as dropping means a pass over every held line.
constexpr auto dropInterval = std::chrono::minutes(1);

std::int64_t realTimeNanoseconds()
{
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

// A changed file's project and name, when it is where a log can be: `<project>/<name>.jsonl`, neither hidden.
std::optional<std::pair<std::string, std::string>> logPlace(const fs::path& relative)
{
    auto part = relative.begin();
    if (part == relative.end())
        return std::nullopt;
    const std::string project = part->native();
    if (++part == relative.end())
        return std::nullopt;
    const std::string name = part->native();
    if (++part != relative.end() || project.starts_with('.') || project == ".." || name.starts_with('.') ||
        !name.ends_with(logExtension))
        return std::nullopt;
    return std::pair(project, name);
}

bool looksAsMarked(const LogListing::Look& look, const FileReadMark& mark)
{
    return look.size == mark.size && look.modifiedNs == mark.modifiedNs && look.changedNs == mark.changedNs;
}

} // namespace

struct LogDirectoryState::Read
{
    std::size_t place = 0;                // in the listing
    const FileReadMark* resume = nullptr; // the mark of the last read, when the file has grown since
    FileRead outcome{};
    FileLines complete{};
    FileLines tail{};
};

LogDirectoryState::LogDirectoryState(fs::path logsDirectory) : m_logsDirectory(std::move(logsDirectory)) {}

bool LogDirectoryState::isRacy(std::int64_t changedNs, std::int64_t readStartNs)
{
    // Linux stamps from a clock that moves once a jiffy (at most 10 ms); a file system that keeps whole seconds
    // (FAT even two) shows it in a change time without nanoseconds.
    constexpr std::int64_t second = 1'000'000'000;
    // With a read from 11.000 s on, a change at 10.985 s is past the limit of 10.980 s and so
    // racy; one at 10.970 s is not. A change at exactly 9 s counts as whole seconds and is racy,
    // as the limit is then 9 s.
    const std::int64_t tick = changedNs % second == 0 ? 2 * second : 20'000'000;
    return changedNs >= readStartNs - tick;
}

void LogDirectoryState::clear()
{
    m_entries.clear();
    // Otherwise a from set back in time would drop nothing until it had passed the old mark by a
    // minute.
    m_droppedBefore = TimePoint::min();
}

void LogDirectoryState::update(const TreeChanges& changes, TimePoint from, const PriceTable& prices,
                               const JSONLParser& parser)
{
    // Taken before the first look, so a file that changes while it is being read has a change time
    // that isRacy catches, and the next look reads it again.
    const std::int64_t startNs = realTimeNanoseconds();
    // A clock set back leaves change times and read times out of step, so every file is looked at,
    // yet unchanged ones are still kept.
    const bool hasClockGoneBack = startNs < m_lastUpdateNs;
    m_lastUpdateNs = startNs;
    // What was held no longer serves: every file is read again from its start.
    const bool isHeldStale = !m_prices || !(*m_prices == prices) || from < m_from;
    // An earlier from needs lines that were not kept, and other prices make the held costs wrong;
    // a later from alone does neither.
    if (isHeldStale) {
        clear();
        m_prices = prices;
    }
    m_from = from;
    m_lastUpdate = {};
    const OpenDirectory logs(AT_FDCWD, m_logsDirectory.c_str());
    // A logs directory gone since the changes were told lists as empty.
    const bool isEverything = isHeldStale || hasClockGoneBack || !m_listing || !logs.isOpen();
    auto places = placesToLook(isEverything ? TreeChanges::everything() : changes, logs);
    std::sort(places.begin(), places.end());
    // A file named twice would be planned twice from the same mark, and its new lines would be
    // appended twice.
    places.erase(std::unique(places.begin(), places.end()), places.end());
    m_lastUpdate.looked = places.size();
    std::vector<Read> reads;
    for (const std::size_t place : places) {
        if (auto read = plannedRead(place))
            reads.push_back(std::move(*read));
    }
    // All reads end before the first take, because resume points at marks that take overwrites or
    // erases.
    readAll(reads, logs, prices, parser);
    for (auto& read : reads)
        take(read, startNs);
    // After a drop at 12:00:00, a from of 12:00:40 leaves older lines held and gatherReading
    // leaves them out; a from of 12:01:00 drops them.
    if (from >= m_droppedBefore + dropInterval)
        dropLinesBefore(from);
    gatherReading();
}

std::vector<std::size_t> LogDirectoryState::placesToLook(const TreeChanges& changes, const OpenDirectory& logs)
{
    std::vector<std::size_t> places;
    if (changes.isEverything) {
        m_listing.emplace(logs);
        m_isListingNew = true;
        const auto& files = m_listing->files();
        m_identities.assign(files.size(), std::nullopt);
        std::unordered_map<Identity, Entry, IdentityHash> kept;
        for (std::size_t place = 0; place < files.size(); ++place) {
            places.push_back(place);
            if (!files[place].look)
                continue;
            const Identity identity{files[place].look->device, files[place].look->inode};
            m_identities[place] = identity;
            if (auto entry = m_entries.extract(identity))
                kept.insert(std::move(entry));
        }
        // The state of a file that left the tree goes with it.
        m_entries = std::move(kept);
        return places;
    }
    for (const auto& file : changes.files) {
        const auto logFile = logPlace(file);
        if (!logFile)
            continue;
        const auto place = m_listing->find(logFile->first, logFile->second);
        const auto look = LogListing::Look::of(logs.fd(), file.c_str());
        // A log not listed yet, or another file at a listed path: the listing itself has changed.
        const auto& listed = place ? m_listing->files()[*place].look : std::nullopt;
        // The places gathered so far belong to the old listing and are given up; the nested call
        // returns before this loop, so it happens once.
        if (!place || !look || !listed || !look->isSameFile(*listed))
            return placesToLook(TreeChanges::everything(), logs);
        m_listing->setLook(*place, look);
        places.push_back(*place);
    }
    return places;
}

std::optional<LogDirectoryState::Read> LogDirectoryState::plannedRead(std::size_t place) const
{
    Read read{.place = place};
    const auto& look = m_listing->files()[place].look;
    const auto entry = look ? m_entries.find({look->device, look->inode}) : m_entries.end();
    if (entry == m_entries.end())
        return read;
    const FileReadMark& mark = entry->second.mark;
    if (looksAsMarked(*look, mark)) {
        if (!entry->second.isRacy)
            return std::nullopt;
        return read;
    }
    // With a mark at 1000 bytes, 1400 now allows resuming, while 900, or 1000 with new times,
    // means a read from the start.
    if (look->size > mark.size)
        read.resume = &mark;
    return read;
}

void LogDirectoryState::readAll(std::vector<Read>& reads, const OpenDirectory& logs, const PriceTable& prices,
                                const JSONLParser& parser) const
{
    std::vector<std::size_t> places;
    places.reserve(reads.size());
    for (const Read& read : reads)
        places.push_back(read.place);
    readListedFiles(*m_listing, logs, places,
                    [&](std::size_t index, int project, const char* name, ListedFileScratch& scratch) {
                        if (project < 0)
                            return; // gone since it was listed
                        // The index counts within reads, not within the listing. Each call writes
                        // its results to its own element, so the threads do not share one.
                        Read& read = reads[index];
                        // Set by the third callback when the last line has no line feed; what
                        // comes after it goes to the tail.
                        bool isTail = false;
                        ReplyPricer pricer(prices);
                        read.outcome = parser.readFileReplies(
                            project, name, scratch.parser,
                            [&](const JSONLEntry& entry) { (isTail ? read.tail : read.complete).add(entry, pricer); },
                            [&](const LimitHit& hit) { (isTail ? read.tail : read.complete).limitHits.push_back(hit); },
                            [&] { isTail = true; }, m_from, read.resume);
                    });
}

void LogDirectoryState::take(Read& read, std::int64_t readStartNs)
{
    auto& identity = m_identities[read.place];
    if (read.outcome.verdict == FileVerdict::unreadable) {
        if (identity)
            m_entries.erase(*identity);
        identity.reset();
        return;
    }
    m_hasChanged = true;
    const FileReadMark& mark = read.outcome.mark;
    // The file opened may not be the one listed, so its own device and inode decide which entry is
    // meant.
    const Identity opened{mark.device, mark.inode};
    if (identity && *identity != opened)
        m_entries.erase(*identity); // another file took its path meanwhile
    identity = opened;
    Entry& entry = m_entries[opened];
    if (read.outcome.isResumed) {
        entry.complete.append(read.complete);
        ++m_lastUpdate.resumed;
    } else {
        entry.complete = std::move(read.complete);
        ++m_lastUpdate.full;
    }
    // Replaced even after a resumed read: a last line held as tail is read again, and if it has
    // since got its line feed it arrives in complete.
    entry.tail = std::move(read.tail);
    // The mark below is still kept, so a voided file that stays unchanged and is not racy is not
    // read again.
    if (read.outcome.verdict == FileVerdict::voided)
        entry.complete = entry.tail = {};
    entry.mark = mark;
    entry.isRacy = isRacy(mark.changedNs, readStartNs);
}

void LogDirectoryState::dropLinesBefore(TimePoint from)
{
    for (auto& [identity, entry] : m_entries) {
        // An entry left without lines stays, as its mark is still needed to resume.
        entry.complete.dropBefore(from);
        entry.tail.dropBefore(from);
    }
    m_droppedBefore = from;
}

void LogDirectoryState::gatherReading()
{
    const auto& files = m_listing->files();
    if (m_isListingNew) {
        m_isListingNew = false;
        m_reading.files = m_listing->sessionFiles();
    }
    // Text places are remembered for one gathering only, so texts is cut back to its first element
    // each time.
    m_reading.texts.resize(1);
    m_reading.lines.clear();
    m_reading.limitHits.clear();
    // Room for every held line at once: a reading grown by doubling would touch twice the memory it keeps.
    std::size_t heldLines = 0;
    for (const auto& [identity, held] : m_entries)
        heldLines += held.complete.lines.size() + held.tail.lines.size();
    m_reading.lines.reserve(heldLines);
    TextPlaces places;
    for (std::size_t place = 0; place < files.size(); ++place) {
        const auto entry = m_identities[place] ? m_entries.find(*m_identities[place]) : m_entries.end();
        if (entry == m_entries.end())
            continue;
        // Listing order, then complete lines before the tail, gives the reading its order.
        entry->second.complete.appendTo(m_reading, static_cast<std::uint32_t>(place), places, m_from);
        entry->second.tail.appendTo(m_reading, static_cast<std::uint32_t>(place), places, m_from);
    }
}

fs::path LogDirectoryState::pathOf(const LogListing::File& file) const
{
    return fs::path(m_listing->projectOf(file)) / m_listing->nameOf(file);
}

std::vector<fs::path> LogDirectoryState::replaceByFullRead(const PriceTable& prices, const JSONLParser& parser)
{
    LogDirectoryState fresh(m_logsDirectory);
    fresh.update(TreeChanges::everything(), m_from, prices, parser);
    // Held lines may reach further back than the fresh ones, as drops are spaced a minute apart,
    // and would then show as a fault.
    dropLinesBefore(m_from);
    std::vector<fs::path> faults;
    const auto& files = fresh.m_listing->files();
    for (std::size_t place = 0; place < files.size(); ++place) {
        const auto& identity = fresh.m_identities[place];
        const auto read = identity ? fresh.m_entries.find(*identity) : fresh.m_entries.end();
        const auto held = identity ? m_entries.find(*identity) : m_entries.end();
        if (read == fresh.m_entries.end() || held == m_entries.end())
            continue;
        const FileReadMark& was = held->second.mark;
        const FileReadMark& is = read->second.mark;
        // A file that changed since it was last read may rightly differ.
        if (was.size != is.size || was.modifiedNs != is.modifiedNs || was.changedNs != is.changedNs)
            continue;
        if (was.isVoid != is.isVoid || (!is.isVoid && was.lineEnd != is.lineEnd) ||
            !held->second.complete.isSameAs(read->second.complete) || !held->second.tail.isSameAs(read->second.tail))
            faults.push_back(fresh.pathOf(files[place]));
    }
    *this = std::move(fresh);
    // The fresh state's own update set this by reading; the held lines now come from a full read.
    m_hasChanged = false;
    return faults;
}

} // namespace gaugewell
