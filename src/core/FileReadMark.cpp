/*
 * Condenses a run of bytes into 64 bits: blocks of 32 first, then words of 8, then one padded
 * remainder, and a closing scramble of the result.
 */
#include "core/FileReadMark.h"

#include <bit>
#include <cstring>

namespace gaugewell {
namespace {

constexpr std::uint64_t prime1 = 0x9E3779B185EBCA87ULL;
constexpr std::uint64_t prime2 = 0xC2B2AE3D27D4EB4FULL;
constexpr std::uint64_t prime3 = 0x165667B19E3779F9ULL;

std::uint64_t wordAt(const char* at)
{
    // Copying allows any alignment; the value follows the machine's byte order, so digests compare
    // only between machines sharing it.
    std::uint64_t word = 0;
    std::memcpy(&word, at, sizeof word);
    return word;
}

std::uint64_t mixed(std::uint64_t lane, std::uint64_t word)
{
    return std::rotl(lane + word * prime2, 31) * prime1;
}

} // namespace

std::uint64_t byteDigest(const char* bytes, std::size_t length)
{
    // Four independent lanes keep the multiplier busy: a few KiB take well under a microsecond.
    std::uint64_t lanes[4] = {prime1 + prime2, prime2, 0, 0 - prime1};
    std::size_t at = 0;
    // With 45 bytes, this loop takes 32, the next one 8, and the last 5 go into a zero-filled
    // word.
    for (; at + 32 <= length; at += 32) {
        for (std::size_t lane = 0; lane < 4; ++lane)
            lanes[lane] = mixed(lanes[lane], wordAt(bytes + at + 8 * lane));
    }
    // Adding the length tells apart inputs whose padded last words agree, such as one zero byte
    // and two.
    std::uint64_t digest =
        std::rotl(lanes[0], 1) + std::rotl(lanes[1], 7) + std::rotl(lanes[2], 12) + std::rotl(lanes[3], 18) + length;
    for (; at + 8 <= length; at += 8)
        digest = std::rotl(digest ^ mixed(0, wordAt(bytes + at)), 27) * prime1 + prime3;
    if (at < length) {
        std::uint64_t last = 0;
        std::memcpy(&last, bytes + at, length - at);
        digest = std::rotl(digest ^ mixed(0, last), 27) * prime1 + prime3;
    }
    digest ^= digest >> 33;
    digest *= prime2;
    digest ^= digest >> 29;
    digest *= prime3;
    return digest ^ (digest >> 32);
}

} // namespace gaugewell
