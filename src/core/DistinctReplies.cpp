#include "core/DistinctReplies.h"

#include "core/LargeArrays.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

namespace gaugewell {
namespace {

// Two independent 64-bit lanes over the same bytes: collisions between real ids are out of reach.
class KeyHasher
{
public:
    void add(std::string_view bytes)
    {
        addWord(bytes.size());
        while (bytes.size() >= 8) {
            std::uint64_t word = 0;
            std::memcpy(&word, bytes.data(), 8);
            addWord(word);
            bytes.remove_prefix(8);
        }
        std::uint64_t tail = 0;
        std::memcpy(&tail, bytes.data(), bytes.size());
        addWord(tail);
    }

    void addWord(std::uint64_t word)
    {
        m_high = mix((m_high ^ word) * 0x9E3779B97F4A7C15ULL);
        m_low = mix((m_low ^ word) * 0xC2B2AE3D27D4EB4FULL + 0x165667B19E3779F9ULL);
    }

    ReplyKey key() const { return {mix(m_high ^ 0xFF51AFD7ED558CCDULL), mix(m_low ^ 0xC4CEB9FE1A85EC53ULL)}; }

private:
    static std::uint64_t mix(std::uint64_t value)
    {
        value ^= value >> 33;
        value *= 0xFF51AFD7ED558CCDULL;
        value ^= value >> 29;
        return value;
    }

    std::uint64_t m_high = 0x243F6A8885A308D3ULL;
    std::uint64_t m_low = 0x13198A2E03707344ULL;
};

bool isWithin(const PricedReply& line, TimePoint from, TimePoint to)
{
    return line.timestamp >= from && line.timestamp <= to;
}

} // namespace

ReplyKey replyKey(std::string_view messageId, const std::optional<std::string_view>& requestId)
{
    KeyHasher hasher;
    hasher.add(messageId);
    hasher.addWord(requestId ? 1 : 0);
    if (requestId)
        hasher.add(*requestId);
    return hasher.key();
}

PricedReplies distinctReplies(std::span<const PricedReply> lines, TimePoint from, TimePoint to)
{
    // The lines of one reply mostly follow each other: each run of them is settled as it is read, and only runs are
    // looked up, in an open-addressed table of run places that needs no allocation per key.
    struct Run
    {
        ReplyKey key;
        std::size_t chosen; // its representative's place in `lines`
        std::uint32_t lineCount;
    };
    LargeArray<Run> runs;
    runs.reserve(lines.size()); // written only as far as runs are found
    std::size_t keyless = 0;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const PricedReply& line = lines[index];
        if (!isWithin(line, from, to))
            continue;
        if (!line.key) {
            ++keyless;
        } else if (runs.empty() || runs.back().key != *line.key) {
            runs.push_back({*line.key, index, line.lineCount});
        } else {
            Run& run = runs.back();
            run.lineCount += line.lineCount;
            if (line.outputTokens > lines[run.chosen].outputTokens)
                run.chosen = index;
        }
    }
    // A later run of a key gives way to the first unless it holds more output: the first line among equals wins.
    const std::size_t slotMask = std::bit_ceil(2 * runs.size() + 1) - 1;
    LargeArray<std::uint32_t> firstRuns(slotMask + 1); // a run's place plus one; 0 while free
    for (std::size_t place = 0; place < runs.size(); ++place) {
        const Run& run = runs[place];
        std::size_t slot = static_cast<std::size_t>(run.key.high) & slotMask;
        while (firstRuns[slot] != 0 && runs[firstRuns[slot] - 1].key != run.key)
            slot = (slot + 1) & slotMask;
        if (firstRuns[slot] == 0) {
            firstRuns[slot] = static_cast<std::uint32_t>(place + 1);
            continue;
        }
        Run& first = runs[firstRuns[slot] - 1];
        first.lineCount += run.lineCount;
        if (lines[run.chosen].outputTokens > lines[first.chosen].outputTokens)
            first.chosen = run.chosen;
    }
    // By line: the first run it represents, plus one; 0 for none.
    LargeArray<std::uint32_t> chosenRuns(lines.size());
    std::size_t replyCount = keyless;
    for (const std::uint32_t firstRun : firstRuns) {
        if (firstRun != 0) {
            chosenRuns[runs[firstRun - 1].chosen] = firstRun;
            ++replyCount;
        }
    }
    PricedReplies replies;
    replies.reserve(replyCount);
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const PricedReply& line = lines[index];
        if (!isWithin(line, from, to))
            continue;
        if (!line.key) {
            replies.push_back(line);
        } else if (chosenRuns[index] != 0) {
            replies.push_back(line);
            replies.back().lineCount = runs[chosenRuns[index] - 1].lineCount;
        }
    }
    return replies;
}

void sortByTime(PricedReplies& replies)
{
    if (std::is_sorted(replies.begin(), replies.end(),
                       [](const PricedReply& a, const PricedReply& b) { return a.timestamp < b.timestamp; }))
        return;
    // Sorting small keys, then moving each reply once, touches a fraction of the memory that merging the replies
    // themselves would; the place among equal times keeps the order stable.
    struct Place
    {
        TimePoint timestamp;
        std::size_t index;
        bool operator<(const Place& other) const
        {
            return timestamp != other.timestamp ? timestamp < other.timestamp : index < other.index;
        }
    };
    LargeArray<Place> order;
    order.reserve(replies.size());
    for (std::size_t index = 0; index < replies.size(); ++index)
        order.push_back({replies[index].timestamp, index});
    std::sort(order.begin(), order.end());
    PricedReplies sorted;
    sorted.reserve(replies.size());
    for (const Place& place : order)
        sorted.push_back(replies[place.index]);
    replies.swap(sorted);
}

std::size_t lineCountOf(std::span<const PricedReply> replies)
{
    std::size_t count = 0;
    for (const auto& reply : replies)
        count += reply.lineCount;
    return count;
}

} // namespace gaugewell
