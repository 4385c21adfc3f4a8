#include "core/ReplyLineScan.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <simdjson.h>
#include <string_view>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace gaugewell {
namespace {

constexpr std::string_view assistant = "assistant";
constexpr std::string_view escapeStart = "\\u00";
// The longest token, and the furthest a block compare looks ahead of its start.
constexpr std::ptrdiff_t tokenReach = assistant.size();

bool isTokenAt(const char* at, const char* end)
{
    const auto left = static_cast<std::size_t>(end - at);
    if (*at == 'a')
        return left >= assistant.size() && std::memcmp(at, assistant.data(), assistant.size()) == 0;
    return left > escapeStart.size() && std::memcmp(at, escapeStart.data(), escapeStart.size()) == 0 &&
           (at[4] == '6' || at[4] == '7');
}

const char* findInTail(const char* at, const char* end)
{
    for (; at < end; ++at) {
        if (isTokenAt(at, end))
            return at;
    }
    return end;
}

// Without the one-pass scan below: check every byte first, then search line by line.
template <const char* (*find)(const char*, const char*)>
bool checkThenSearch(const char* text, const char* end, const ReplyLineVisitor& visit)
{
    if (!simdjson::validate_utf8(text, static_cast<std::size_t>(end - text)))
        return false;
    for (const char* searched = text; searched < end;) {
        const char* token = find(searched, end);
        if (token == end)
            return true;
        const auto* feedBefore =
            static_cast<const char*>(::memrchr(searched, '\n', static_cast<std::size_t>(token - searched)));
        const char* lineStart = feedBefore ? feedBefore + 1 : searched;
        const auto* feedAfter =
            static_cast<const char*>(std::memchr(token, '\n', static_cast<std::size_t>(end - token)));
        const char* lineEnd = feedAfter ? feedAfter : end;
        visit(lineStart, static_cast<std::size_t>(lineEnd - lineStart), token);
        searched = lineEnd + 1;
    }
    return true;
}

#if defined(__x86_64__)

// Both tokens are compared in full but for the last digit of the escape, which is checked in isTokenAt:
// "assistant" by its first two and last letters, the escape by "\u00" and a next byte of '6' or '7' (the only
// digits that turn into 0x37 when their lowest bit is set). A vector of loads at each offset of the block.
__attribute__((target("avx2"))) const char* findWithAvx2(const char* at, const char* end)
{
    constexpr std::ptrdiff_t block = 32;
    const __m256i lowBit = _mm256_set1_epi8(1);
    for (; end - at >= block + tokenReach; at += block) {
        const auto equals = [at](std::size_t offset, char c) __attribute__((target("avx2")))
        {
            return _mm256_cmpeq_epi8(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + offset)),
                                     _mm256_set1_epi8(c));
        };
        const __m256i word = _mm256_and_si256(_mm256_and_si256(equals(0, 'a'), equals(1, 's')), equals(8, 't'));
        const __m256i sixOrSeven =
            _mm256_cmpeq_epi8(_mm256_or_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 4)), lowBit),
                              _mm256_set1_epi8('7'));
        const __m256i escape = _mm256_and_si256(_mm256_and_si256(_mm256_and_si256(equals(0, '\\'), equals(1, 'u')),
                                                                 _mm256_and_si256(equals(2, '0'), equals(3, '0'))),
                                                sixOrSeven);
        for (auto mask = static_cast<unsigned>(_mm256_movemask_epi8(_mm256_or_si256(word, escape))); mask != 0;
             mask &= mask - 1) {
            const char* candidate = at + __builtin_ctz(mask);
            if (isTokenAt(candidate, end))
                return candidate;
        }
    }
    return findInTail(at, end);
}

constexpr std::ptrdiff_t wideBlock = 64;

// The 64 bytes at `at + offset`, those from `end` on read as zero: ASCII, and no letter of a token.
__attribute__((target("avx512bw"))) __m512i loadBefore(const char* at, std::ptrdiff_t offset, const char* end)
{
    const std::ptrdiff_t left = end - at - offset;
    if (left >= wideBlock)
        return _mm512_loadu_si512(at + offset);
    if (left <= 0)
        return _mm512_setzero_si512();
    return _mm512_maskz_loadu_epi8(~0ULL >> (wideBlock - left), at + offset);
}

__attribute__((target("avx512bw"))) __m512i tableOf16(const std::uint8_t (&entries)[16])
{
    // The zero-masked form: GCC 12 warns about the undefined start value of the plain one.
    return _mm512_maskz_broadcast_i32x4(0xFFFF, _mm_loadu_si128(reinterpret_cast<const __m128i*>(entries)));
}

// UTF-8 checked 64 bytes at a time by the lookup method of Keiser and Lemire ("Validating UTF-8 in less than
// one instruction per byte", 2021): three table lookups on the high and low halves of each byte and the one
// before it classify every error of a two-byte window; longer sequences are checked by requiring continuation
// bytes where a three- or four-byte lead two or three bytes back demands them.
class WideUtf8Check
{
public:
    __attribute__((target("avx512bw"))) WideUtf8Check()
        : m_previous(_mm512_setzero_si512()), m_errors(_mm512_setzero_si512())
    {
    }

    __attribute__((target("avx512bw"))) void add(__m512i input)
    {
        // No shortcut for ASCII blocks: where most blocks hold some non-ASCII, the branch is mispredicted so
        // often that it costs more than the lookups it saves.
        m_errors = _mm512_or_si512(m_errors, errorsIn(input));
        m_previous = input;
    }

    /// Whether the bytes added so far are valid UTF-8 with nothing left open.
    __attribute__((target("avx512bw"))) bool isValidToEnd() const
    {
        // A lead among the last three bytes that its place leaves no room to finish.
        const __m512i lastLeads = _mm512_set_epi8(
            char(0xBF), char(0xDF), char(0xEF), -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
            -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
            -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
        const __m512i errors = _mm512_or_si512(m_errors, _mm512_subs_epu8(m_previous, lastLeads));
        return _mm512_test_epi8_mask(errors, errors) == 0;
    }

private:
    // The input shifted by `N` bytes, the last `N` of the previous block moved in at the front.
    template <int N> __attribute__((target("avx512bw"))) __m512i before(__m512i input) const
    {
        const __m512i lanesBack =
            _mm512_permutex2var_epi64(m_previous, _mm512_set_epi64(13, 12, 11, 10, 9, 8, 7, 6), input);
        return _mm512_alignr_epi8(input, lanesBack, 16 - N);
    }

    __attribute__((target("avx512bw"))) __m512i errorsIn(__m512i input) const
    {
        constexpr std::uint8_t tooShort = 1 << 0;  // a lead not followed by a continuation
        constexpr std::uint8_t tooLong = 1 << 1;   // ASCII followed by a continuation
        constexpr std::uint8_t overlong3 = 1 << 2; // 11100000 100_____
        constexpr std::uint8_t tooLarge = 1 << 3;  // above U+10FFFF
        constexpr std::uint8_t surrogate = 1 << 4; // 11101101 101_____
        constexpr std::uint8_t overlong2 = 1 << 5; // 1100000_ 10______
        constexpr std::uint8_t tooLarge1000 = 1 << 6;
        constexpr std::uint8_t overlong4 = 1 << 6; // 11110000 1000____
        constexpr std::uint8_t twoContinuations = 1 << 7;
        constexpr std::uint8_t carry = tooShort | tooLong | twoContinuations;
        static constexpr std::uint8_t firstHigh[16] = {tooLong,
                                                       tooLong,
                                                       tooLong,
                                                       tooLong,
                                                       tooLong,
                                                       tooLong,
                                                       tooLong,
                                                       tooLong, // ASCII
                                                       twoContinuations,
                                                       twoContinuations,
                                                       twoContinuations,
                                                       twoContinuations, // continuation
                                                       tooShort | overlong2,
                                                       tooShort,
                                                       tooShort | overlong3 | surrogate,
                                                       tooShort | tooLarge | tooLarge1000 | overlong4};
        static constexpr std::uint8_t firstLow[16] = {carry | overlong3 | overlong2 | overlong4,
                                                      carry | overlong2,
                                                      carry,
                                                      carry,
                                                      carry | tooLarge,
                                                      carry | tooLarge | tooLarge1000,
                                                      carry | tooLarge | tooLarge1000,
                                                      carry | tooLarge | tooLarge1000,
                                                      carry | tooLarge | tooLarge1000,
                                                      carry | tooLarge | tooLarge1000,
                                                      carry | tooLarge | tooLarge1000,
                                                      carry | tooLarge | tooLarge1000,
                                                      carry | tooLarge | tooLarge1000,
                                                      carry | tooLarge | tooLarge1000 | surrogate,
                                                      carry | tooLarge | tooLarge1000,
                                                      carry | tooLarge | tooLarge1000};
        static constexpr std::uint8_t secondHigh[16] = {
            tooShort,
            tooShort,
            tooShort,
            tooShort,
            tooShort,
            tooShort,
            tooShort,
            tooShort,                                                                      // ASCII
            tooLong | overlong2 | twoContinuations | overlong3 | tooLarge1000 | overlong4, // 1000____
            tooLong | overlong2 | twoContinuations | overlong3 | tooLarge,                 // 1001____
            tooLong | overlong2 | twoContinuations | surrogate | tooLarge,                 // 101_____
            tooLong | overlong2 | twoContinuations | surrogate | tooLarge,
            tooShort,
            tooShort,
            tooShort,
            tooShort}; // a lead
        const __m512i lowNibble = _mm512_set1_epi8(0x0F);
        const auto highHalf = [lowNibble](__m512i bytes) __attribute__((target("avx512bw")))
        {
            return _mm512_and_si512(_mm512_srli_epi16(bytes, 4), lowNibble);
        };
        const __m512i previous1 = before<1>(input);
        const __m512i pairErrors = _mm512_and_si512(
            _mm512_and_si512(_mm512_shuffle_epi8(tableOf16(firstHigh), highHalf(previous1)),
                             _mm512_shuffle_epi8(tableOf16(firstLow), _mm512_and_si512(previous1, lowNibble))),
            _mm512_shuffle_epi8(tableOf16(secondHigh), highHalf(input)));
        // 0x80 where a three-byte lead two back or a four-byte lead three back asks for a continuation here.
        const __m512i needsContinuation =
            _mm512_and_si512(_mm512_or_si512(_mm512_subs_epu8(before<2>(input), _mm512_set1_epi8(char(0xE0 - 0x80))),
                                             _mm512_subs_epu8(before<3>(input), _mm512_set1_epi8(char(0xF0 - 0x80)))),
                             _mm512_set1_epi8(char(0x80)));
        return _mm512_xor_si512(needsContinuation, pairErrors);
    }

    __m512i m_previous;
    __m512i m_errors;
};

// The bits of `mask` above `offset`.
std::uint64_t bitsAbove(std::uint64_t mask, int offset)
{
    return offset >= 63 ? 0 : mask & (~0ULL << (offset + 1));
}

// Where the line after the last line feed of `feeds` (not empty), a mask over the block at `at`, starts.
const char* afterLastFeed(const char* at, std::uint64_t feeds)
{
    return at + wideBlock - __builtin_clzll(feeds);
}

// Where a block scan stopped: a block with something to look at, or the end.
struct BlockFinds
{
    const char* block; // the range's end when nothing was found
    std::uint64_t feeds;
    std::uint64_t candidates; // places where a token may start
};

// The 64 bytes at `at + offset`: loaded whole while the block and the tokens' reach fit before `end`, else with
// those from `end` on read as zero (ASCII, and no letter of a token).
template <bool isWhole>
__attribute__((target("avx512bw"), always_inline)) inline __m512i blockAt(const char* at, std::ptrdiff_t offset,
                                                                          const char* end)
{
    if constexpr (isWhole)
        return _mm512_loadu_si512(at + offset);
    else
        return loadBefore(at, offset, end);
}

// The places in the block at `at` where a token may start. "assistant" is matched by its first two and last
// letters, an escape by `\u` and a '6' or '7' four bytes after the backslash: few compares, as the UTF-8 check
// leaves the vector unit little room; isTokenAt confirms each candidate.
template <bool isWhole>
__attribute__((target("avx512bw"), always_inline)) inline std::uint64_t candidatesAt(const char* at, __m512i input,
                                                                                     const char* end)
{
    const auto equals = [ at, end ](std::ptrdiff_t offset, char c) __attribute__((target("avx512bw"), always_inline))
    {
        return _mm512_cmpeq_epi8_mask(blockAt<isWhole>(at, offset, end), _mm512_set1_epi8(c));
    };
    const __mmask64 word = _mm512_cmpeq_epi8_mask(input, _mm512_set1_epi8('a')) & equals(1, 's') & equals(8, 't');
    const __mmask64 sixOrSeven = _mm512_cmpeq_epi8_mask(
        _mm512_or_si512(blockAt<isWhole>(at, 4, end), _mm512_set1_epi8(1)), _mm512_set1_epi8('7'));
    const __mmask64 escape = _mm512_cmpeq_epi8_mask(input, _mm512_set1_epi8('\\')) & equals(1, 'u') & sixOrSeven;
    return word | escape;
}

// Checks the blocks of [at, end) that `isWhole` allows for UTF-8 and stops at the first that has, within a line
// that has a token, a line feed, else a token candidate; `lineStart` follows the line feeds of the blocks passed
// over. Within such a line tokens are not looked for until its end.
template <bool isInLine, bool isWhole>
__attribute__((target("avx512bw"), always_inline)) inline bool
findInBlocksWhile(WideUtf8Check& check, const char*& at, const char* end, const char*& lineStart, BlockFinds& finds)
{
    for (; isWhole ? end - at >= wideBlock + tokenReach : at < end; at += wideBlock) {
        const __m512i input = blockAt<isWhole>(at, 0, end);
        check.add(input);
        const std::uint64_t feeds = _mm512_cmpeq_epi8_mask(input, _mm512_set1_epi8('\n'));
        if constexpr (isInLine) {
            if (feeds != 0) {
                finds = {at, feeds, candidatesAt<isWhole>(at, input, end)};
                return true;
            }
        } else {
            if (const std::uint64_t candidates = candidatesAt<isWhole>(at, input, end); candidates != 0) {
                finds = {at, feeds, candidates};
                return true;
            }
            if (feeds != 0)
                lineStart = afterLastFeed(at, feeds);
        }
    }
    return false;
}

// findInBlocksWhile over whole blocks, then over the last few. No call in the loop and the state in locals, so
// that the compiler keeps it all in registers.
template <bool isInLine>
__attribute__((target("avx512bw"), noinline)) BlockFinds findInBlocks(WideUtf8Check& sharedCheck, const char* at,
                                                                      const char* end, const char*& lineStart)
{
    WideUtf8Check check = sharedCheck;
    BlockFinds finds{end, 0, 0};
    if (!findInBlocksWhile<isInLine, true>(check, at, end, lineStart, finds))
        findInBlocksWhile<isInLine, false>(check, at, end, lineStart, finds);
    sharedCheck = check;
    return finds;
}

// One pass over each block for the UTF-8 check, the tokens and the line feeds, so that neither a line's bounds
// nor the bytes of a line passed over are looked at again.
__attribute__((target("avx512bw"))) bool scanWithAvx512(const char* text, const char* end,
                                                        const ReplyLineVisitor& visit)
{
    WideUtf8Check check;
    const char* lineStart = text;
    const char* token = nullptr; // the first token of the line under way, if it has one yet
    for (const char* at = text; at < end; at += wideBlock) {
        auto [block, feeds, candidates] =
            token ? findInBlocks<true>(check, at, end, lineStart) : findInBlocks<false>(check, at, end, lineStart);
        if (block == end)
            break;
        at = block;
        for (;;) {
            for (; !token && candidates != 0; candidates &= candidates - 1) {
                const int offset = __builtin_ctzll(candidates);
                if (!isTokenAt(at + offset, end))
                    continue;
                token = at + offset;
                if (const std::uint64_t feedsBefore = feeds & ((1ULL << offset) - 1); feedsBefore != 0)
                    lineStart = afterLastFeed(at, feedsBefore);
                feeds = bitsAbove(feeds, offset);
            }
            if (!token || feeds == 0)
                break;
            const int feed = __builtin_ctzll(feeds);
            visit(lineStart, static_cast<std::size_t>(at + feed - lineStart), token);
            lineStart = at + feed + 1;
            token = nullptr;
            feeds = bitsAbove(feeds, feed);
            candidates = bitsAbove(candidates, feed);
        }
        if (!token && feeds != 0)
            lineStart = afterLastFeed(at, feeds);
    }
    if (token)
        visit(lineStart, static_cast<std::size_t>(end - lineStart), token);
    return check.isValidToEnd();
}

#endif

} // namespace

std::vector<ReplyLineScanner> availableReplyLineScanners()
{
    std::vector<ReplyLineScanner> scanners;
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx512bw"))
        scanners.push_back(scanWithAvx512);
    if (__builtin_cpu_supports("avx2"))
        scanners.push_back(checkThenSearch<findWithAvx2>);
#endif
    scanners.push_back(checkThenSearch<findInTail>);
    return scanners;
}

bool scanReplyLines(const char* text, const char* end, const ReplyLineVisitor& visit)
{
    static const ReplyLineScanner fastest = availableReplyLineScanners().front();
    return fastest(text, end, visit);
}

} // namespace gaugewell
