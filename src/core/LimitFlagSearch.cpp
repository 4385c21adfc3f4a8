/*
 * Searches a line for the tail of the flag's key or for an escape that could spell one of its
 * letters. The block loops compare two bytes for each position to get a mask of candidates, which
 * isFlagOrEscapeAt then confirms, and the bytes too near the end are tried one by one. The plain
 * and AVX2 loops share that confirmation and that tail, so they must keep marking the same
 * candidates. The first call picks the front of the list of searches and keeps it.
 */
#include "core/LimitFlagSearch.h"

#include "core/ByteVectors.h"

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace gaugewell {
namespace {

// The flag's rarer part; a candidate is told by its 'A' and its 'M', an escape by its backslash and the digit four
// bytes on, from '4' to '7' (the only ones that turn into '7' with their two lowest bits set).
constexpr std::string_view flagTail = "ApiErrorMessage";
constexpr std::string_view escapeStart = "\\u00";
constexpr std::ptrdiff_t step = 64;
// The furthest a block compare looks ahead of a candidate.
constexpr std::ptrdiff_t reach = 8;

// Reads `*at`, so `at` must lie before `end`. The length is checked ahead of each compare: an
// escape needs five bytes, the four of escapeStart and the digit after them.
bool isFlagOrEscapeAt(const char* at, const char* end)
{
    const auto left = static_cast<std::size_t>(end - at);
    if (*at == 'A')
        return left >= flagTail.size() && std::memcmp(at, flagTail.data(), flagTail.size()) == 0;
    return left > escapeStart.size() && std::memcmp(at, escapeStart.data(), escapeStart.size()) == 0 && at[4] >= '4' &&
           at[4] <= '7';
}

bool searchTail(const char* at, const char* end)
{
    for (; at < end; ++at) {
        if ((*at == 'A' || *at == '\\') && isFlagOrEscapeAt(at, end))
            return true;
    }
    return false;
}

bool isConfirmedIn(const char* at, const char* end, std::uint64_t candidates)
{
    // Each round clears the lowest set bit: 0b1010 tries position 1, becomes 0b1000 and tries
    // position 3.
    for (; candidates != 0; candidates &= candidates - 1) {
        if (isFlagOrEscapeAt(at + std::countr_zero(candidates), end))
            return true;
    }
    return false;
}

inline Mask16 candidates16At(const char* at)
{
    const Bytes16 first = bytes16At(at);
    // In the tail the 'M' stands 8 bytes after the 'A', which is the furthest look ahead and so
    // sets `reach`.
    const Mask16 flag = (first == 'A') & (bytes16At(at + 8) == 'M');
    // Setting the two lowest bits turns '4' (0x34) into '7' (0x37), while '3' stays 0x33 and '8'
    // becomes 0x3B.
    const Mask16 escape = (first == '\\') & ((bytes16At(at + 4) | 3) == '7');
    return flag | escape;
}

// One bit a byte of the sixteen, from the top bits of a compare's result.
std::uint64_t bitsOf(Mask16 candidates)
{
    std::uint64_t bits = 0;
    for (int index = 0; index < 16; ++index)
        bits |= candidates[index] != 0 ? std::uint64_t{1} << index : 0;
    return bits;
}

bool searchPlain(const char* line, std::size_t length)
{
    constexpr std::ptrdiff_t part = 16;
    const char* const end = line + length;
    const char* at = line;
    // The last load of a block starts at byte 48 + 8 and ends at 72, so 72 bytes must be left or
    // it would read past the line. A line of 100 bytes gets one block, and its last 36 bytes go to
    // searchTail.
    for (; end - at >= step + reach; at += step) {
        const Mask16 parts[] = {candidates16At(at), candidates16At(at + part), candidates16At(at + 2 * part),
                                candidates16At(at + 3 * part)};
        const auto any = std::bit_cast<Words16>(parts[0] | parts[1] | parts[2] | parts[3]);
        if ((any[0] | any[1]) == 0)
            continue;
        for (int index = 0; index < 4; ++index) {
            // Confirmed against the end of the line, not of the block, so a key that runs on into
            // the next block is still found.
            if (isConfirmedIn(at + index * part, end, bitsOf(parts[index])))
                return true;
        }
    }
    return searchTail(at, end);
}

#if defined(__x86_64__)

__attribute__((target("avx2"), always_inline)) inline __m256i load(const char* at)
{
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

__attribute__((target("avx2"), always_inline)) inline __m256i candidates32At(const char* at)
{
    const __m256i first = load(at);
    const __m256i flag = _mm256_and_si256(_mm256_cmpeq_epi8(first, _mm256_set1_epi8('A')),
                                          _mm256_cmpeq_epi8(load(at + 8), _mm256_set1_epi8('M')));
    const __m256i escape =
        _mm256_and_si256(_mm256_cmpeq_epi8(first, _mm256_set1_epi8('\\')),
                         _mm256_cmpeq_epi8(_mm256_or_si256(load(at + 4), _mm256_set1_epi8(3)), _mm256_set1_epi8('7')));
    return _mm256_or_si256(flag, escape);
}

__attribute__((target("avx2"))) bool searchAvx2(const char* line, std::size_t length)
{
    const char* const end = line + length;
    const char* at = line;
    for (; end - at >= step + reach; at += step) {
        const __m256i low = candidates32At(at);
        const __m256i high = candidates32At(at + 32);
        const __m256i any = _mm256_or_si256(low, high);
        if (_mm256_testz_si256(any, any))
            continue;
        // The mask comes as a signed int: without the cast to 32 unsigned bits, a candidate at
        // byte 31 would extend its sign over the upper half and mark false positions there.
        const std::uint64_t candidates = static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
                                         std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(high))} << 32;
        if (isConfirmedIn(at, end, candidates))
            return true;
    }
    return searchTail(at, end);
}

#endif

} // namespace

std::vector<LimitFlagSearch> availableLimitFlagSearches()
{
    std::vector<LimitFlagSearch> searches;
#if defined(__x86_64__)
    // Asked at run time, because searchAvx2 is built for AVX2 whatever the rest targets and would
    // stop a processor without it on an illegal instruction.
    if (__builtin_cpu_supports("avx2"))
        searches.push_back(searchAvx2);
#endif
    // Added on every processor, so the list is never empty and front() is valid.
    searches.push_back(searchPlain);
    return searches;
}

bool mayHoldLimitFlag(const char* line, std::size_t length)
{
    static const LimitFlagSearch fastest = availableLimitFlagSearches().front();
    return fastest(line, length);
}

} // namespace gaugewell
