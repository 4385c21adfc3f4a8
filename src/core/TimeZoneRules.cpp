#include "core/TimeZoneRules.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace gaugewell {
namespace {

using namespace std::chrono;

constexpr std::string_view defaultZoneFolder = "/usr/share/zoneinfo";
// The largest zone files are a few kilobytes; anything far larger is no zone file.
constexpr std::size_t mostZoneFileBytes = 1 << 20;
// Offsets lie within a day of UTC.
constexpr std::int64_t mostOffsetSeconds = 26 * 3600;

// Big-endian fields of a TZif file, read in order; every read fails once the bytes run out.
class TZifBytes
{
public:
    explicit TZifBytes(std::string_view bytes) : m_bytes(bytes) {}

    std::size_t at() const { return m_at; }
    bool has(std::size_t count) const { return m_bytes.size() - m_at >= count; }
    bool skip(std::size_t count)
    {
        if (!has(count))
            return false;
        m_at += count;
        return true;
    }
    std::string_view rest() const { return m_bytes.substr(m_at); }

    // A signed big-endian number of `size` bytes (4 or 8); the caller has checked the room.
    std::int64_t number(std::size_t size)
    {
        std::uint64_t value = 0;
        for (std::size_t index = 0; index < size; ++index)
            value = value << 8 | static_cast<unsigned char>(m_bytes[m_at + index]);
        m_at += size;
        if (size == 4)
            return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
        return static_cast<std::int64_t>(value);
    }

    unsigned char byte() { return static_cast<unsigned char>(m_bytes[m_at++]); }

private:
    std::string_view m_bytes;
    std::size_t m_at = 0;
};

struct Header
{
    char version = 0;
    std::array<std::size_t, 6> counts{}; // isutcnt, isstdcnt, leapcnt, timecnt, typecnt, charcnt

    std::size_t leapCount() const { return counts[2]; }
    std::size_t timeCount() const { return counts[3]; }
    std::size_t typeCount() const { return counts[4]; }
    std::size_t blockBytes(std::size_t timeSize) const
    {
        return timeCount() * (timeSize + 1) + typeCount() * 6 + counts[5] + leapCount() * (timeSize + 4) + counts[1] +
               counts[0];
    }
};

std::optional<Header> readHeader(TZifBytes& bytes)
{
    if (!bytes.has(44) || !bytes.rest().starts_with("TZif"))
        return std::nullopt;
    Header header;
    header.version = bytes.rest()[4];
    bytes.skip(20);
    for (auto& count : header.counts) {
        const std::int64_t value = bytes.number(4);
        if (value < 0)
            return std::nullopt;
        count = static_cast<std::size_t>(value);
    }
    if (header.typeCount() == 0)
        return std::nullopt;
    return header;
}

struct FileBytes
{
    std::string text;
    bool isRead = false;
};

// A regular file's bytes, O_NONBLOCK so that a named pipe in the folder cannot block the reader.
FileBytes readSmallFile(const std::string& path)
{
    FileBytes file;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return file;
    struct stat info
    {
    };
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<std::size_t>(info.st_size) <= mostZoneFileBytes) {
        file.text.resize(static_cast<std::size_t>(info.st_size));
        std::size_t filled = 0;
        while (filled < file.text.size()) {
            const ssize_t got = ::read(fd, file.text.data() + filled, file.text.size() - filled);
            if (got <= 0)
                break;
            filled += static_cast<std::size_t>(got);
        }
        file.text.resize(filled);
        file.isRead = true;
    }
    ::close(fd);
    return file;
}

bool isNameCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '_' ||
           c == '-' || c == '+';
}

} // namespace

bool TimeZoneRules::isZoneName(std::string_view name)
{
    constexpr std::size_t longestName = 255;
    return !name.empty() && name.size() <= longestName && name.front() != '/' &&
           name.find("..") == std::string_view::npos && std::all_of(name.begin(), name.end(), isNameCharacter);
}

std::optional<TimeZoneRules> TimeZoneRules::load(std::string_view name)
{
    if (!isZoneName(name))
        return std::nullopt;
    const char* const folder = std::getenv("TZDIR");
    std::string path = folder && *folder ? folder : std::string(defaultZoneFolder);
    path += '/';
    path += name;
    const FileBytes file = readSmallFile(path);
    if (!file.isRead)
        return std::nullopt;
    return fromTZif(file.text);
}

std::optional<TimeZoneRules> TimeZoneRules::fromTZif(std::string_view data)
{
    TZifBytes bytes(data);
    auto header = readHeader(bytes);
    if (!header)
        return std::nullopt;
    std::size_t timeSize = 4;
    // From version 2 on, a second header and block with 64-bit times follow the first, then the footer.
    if (header->version != '\0') {
        if (!bytes.skip(header->blockBytes(4)) || !(header = readHeader(bytes)))
            return std::nullopt;
        timeSize = 8;
    }
    if (!bytes.has(header->blockBytes(timeSize)))
        return std::nullopt;
    TimeZoneRules rules;
    rules.m_transitions.reserve(header->timeCount());
    for (std::size_t index = 0; index < header->timeCount(); ++index) {
        const std::int64_t time = bytes.number(timeSize);
        if (!rules.m_transitions.empty() && time <= rules.m_transitions.back())
            return std::nullopt;
        rules.m_transitions.push_back(time);
    }
    std::vector<std::size_t> typeIndices;
    for (std::size_t index = 0; index < header->timeCount(); ++index)
        typeIndices.push_back(bytes.byte());
    std::vector<std::int32_t> typeOffsets;
    for (std::size_t index = 0; index < header->typeCount(); ++index) {
        const std::int64_t offset = bytes.number(4);
        if (offset <= -mostOffsetSeconds || offset >= mostOffsetSeconds)
            return std::nullopt;
        typeOffsets.push_back(static_cast<std::int32_t>(offset));
        bytes.skip(2); // daylight flag, abbreviation index
    }
    for (const std::size_t type : typeIndices) {
        if (type >= typeOffsets.size())
            return std::nullopt;
        rules.m_offsets.push_back(typeOffsets[type]);
    }
    rules.m_initialOffset = typeOffsets.front();
    bytes.skip(header->counts[5] + header->leapCount() * (timeSize + 4) + header->counts[1] + header->counts[0]);
    // The footer: a POSIX TZ string between two line feeds; empty when the zone has no rule past its data.
    const std::string_view rest = bytes.rest();
    if (timeSize == 8 && rest.size() >= 2 && rest.front() == '\n') {
        const std::size_t end = rest.find('\n', 1);
        if (end != std::string_view::npos && end > 1)
            rules.m_footer = PosixZoneRule::parse(rest.substr(1, end - 1));
    }
    return rules;
}

seconds TimeZoneRules::offsetAt(sys_seconds instant) const
{
    const std::int64_t at = instant.time_since_epoch().count();
    if (m_transitions.empty() || at < m_transitions.front())
        return m_transitions.empty() && m_footer ? m_footer->offsetAt(instant) : seconds{m_initialOffset};
    if (at > m_transitions.back() && m_footer)
        return m_footer->offsetAt(instant);
    const auto after = std::upper_bound(m_transitions.begin(), m_transitions.end(), at);
    return seconds{m_offsets[static_cast<std::size_t>(after - m_transitions.begin() - 1)]};
}

std::vector<sys_seconds> TimeZoneRules::instantsAt(local_seconds localTime) const
{
    // The offsets in force around that time, each tried: an instant counts when its own offset is the one tried.
    const sys_seconds asUTC{localTime.time_since_epoch()};
    std::vector<seconds> offsets;
    for (const auto shift : {days{-2}, days{-1}, days{0}, days{1}, days{2}}) {
        const seconds offset = offsetAt(asUTC + shift);
        if (std::find(offsets.begin(), offsets.end(), offset) == offsets.end())
            offsets.push_back(offset);
    }
    std::vector<sys_seconds> instants;
    for (const seconds offset : offsets) {
        if (const sys_seconds instant = asUTC - offset; offsetAt(instant) == offset)
            instants.push_back(instant);
    }
    std::sort(instants.begin(), instants.end());
    instants.erase(std::unique(instants.begin(), instants.end()), instants.end());
    return instants;
}

sys_seconds TimeZoneRules::instantOf(local_seconds localTime) const
{
    if (const auto instants = instantsAt(localTime); !instants.empty())
        return instants.front();
    // Skipped: the earliest instant the time could stand for lies before the change, where the offset before it holds.
    const sys_seconds asUTC{localTime.time_since_epoch()};
    seconds largest = offsetAt(asUTC);
    for (const auto shift : {days{-1}, days{1}})
        largest = std::max(largest, offsetAt(asUTC + shift));
    return asUTC - offsetAt(asUTC - largest);
}

} // namespace gaugewell
