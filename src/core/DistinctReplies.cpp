#include "core/DistinctReplies.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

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

struct ReplyKeyHash
{
    std::size_t operator()(const ReplyKey& key) const { return static_cast<std::size_t>(key.high ^ key.low); }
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

std::vector<PricedReply> distinctReplies(std::span<const PricedReply> lines, TimePoint from, TimePoint to)
{
    struct Choice
    {
        std::size_t index; // the representative's, in `lines`
        std::uint32_t lineCount;
    };
    std::unordered_map<ReplyKey, Choice, ReplyKeyHash> chosen;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const PricedReply& line = lines[index];
        if (!line.key || !isWithin(line, from, to))
            continue;
        const auto [place, isFirst] = chosen.try_emplace(*line.key, Choice{index, 0});
        Choice& choice = place->second;
        choice.lineCount += line.lineCount;
        if (!isFirst && line.outputTokens > lines[choice.index].outputTokens)
            choice.index = index;
    }
    std::vector<PricedReply> replies;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const PricedReply& line = lines[index];
        if (!isWithin(line, from, to))
            continue;
        if (!line.key) {
            replies.push_back(line);
            continue;
        }
        if (const Choice& choice = chosen.at(*line.key); choice.index == index) {
            replies.push_back(line);
            replies.back().lineCount = choice.lineCount;
        }
    }
    return replies;
}

std::size_t lineCountOf(std::span<const PricedReply> replies)
{
    std::size_t count = 0;
    for (const auto& reply : replies)
        count += reply.lineCount;
    return count;
}

} // namespace gaugewell
