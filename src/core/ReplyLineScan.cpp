#include "core/ReplyLineScan.h"

#include "core/ByteVectors.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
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

// The plain way, for any processor: simdjson's UTF-8 check of the whole range first (it picks the processor's
// vector instructions itself, NEON on ARM64), then a search for the first token, whose line is bounded by
// memrchr and memchr; the search goes on after that line's end.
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

// All ones in the bytes of the 16 at `at` where a token may start: "assistant" by its first two and last
// letters, an escape by its backslash and a '6' or '7' four bytes after it (the only digits that turn into '7'
// when their lowest bit is set); isTokenAt confirms each. Reads up to `at + 16 + 8`.
inline Mask16 candidates16At(const char* at)
{
    const Bytes16 first = bytes16At(at);
    const Mask16 word = (first == 'a') & (bytes16At(at + 1) == 's') & (bytes16At(at + 8) == 't');
    const Mask16 escape = (first == '\\') & ((bytes16At(at + 4) | 1) == '7');
    return word | escape;
}

// The offset of the first byte marked in `marks` (the top bit of each marked byte set; not zero), a word
// loaded from memory.
inline int firstMarked(std::uint64_t marks)
{
    if constexpr (std::endian::native == std::endian::little)
        return std::countr_zero(marks) / 8;
    else
        return std::countl_zero(marks) / 8;
}

// `marks` without its first marked byte.
inline std::uint64_t withoutFirstMarked(std::uint64_t marks)
{
    if constexpr (std::endian::native == std::endian::little)
        return marks & (marks - 1);
    else
        return marks & ~(std::uint64_t{1} << (63 - std::countl_zero(marks)));
}

// The first token in [at, end), or `end`: 64 bytes a step, the candidates of its four vectors or-ed so that one
// test passes over a step without any.
const char* findPlain(const char* at, const char* end)
{
    constexpr std::ptrdiff_t step = 64;
    constexpr std::ptrdiff_t part = 16;
    constexpr std::uint64_t topBits = 0x8080808080808080;
    for (; end - at >= step + tokenReach; at += step) {
        const auto any = std::bit_cast<Words16>(candidates16At(at) | candidates16At(at + part) |
                                                candidates16At(at + 2 * part) | candidates16At(at + 3 * part));
        if ((any[0] | any[1]) == 0)
            continue;
        for (const char* each = at; each < at + step; each += part) {
            const auto words = std::bit_cast<Words16>(candidates16At(each));
            for (int word = 0; word < 2; ++word) {
                for (std::uint64_t marks = words[word] & topBits; marks != 0; marks = withoutFirstMarked(marks)) {
                    const char* candidate = each + word * 8 + firstMarked(marks);
                    if (isTokenAt(candidate, end))
                        return candidate;
                }
            }
        }
    }
    return findInTail(at, end);
}

#if defined(__x86_64__)

// The one-pass scan, where the processor has wide vectors: 64-byte blocks, each loaded once, give the UTF-8
// check, a mask of their line feeds and one of the places where a token may start. The scan below (scanInBlocks)
// is the same for every vector width; a `Blocks` class gives the block loop for its instructions.

constexpr std::ptrdiff_t block = 64;

// Where a block loop stopped: a block with something to look at, or the end.
struct BlockFinds
{
    const char* block; // the range's end when nothing was found
    std::uint64_t feeds;
    std::uint64_t candidates; // places where a token may start
};

// The bits of `mask` above `offset`.
std::uint64_t bitsAbove(std::uint64_t mask, int offset)
{
    return offset >= 63 ? 0 : mask & (~0ULL << (offset + 1));
}

// Where the line after the last line feed of `feeds` (not empty), a mask over the block at `at`, starts.
const char* afterLastFeed(const char* at, std::uint64_t feeds)
{
    return at + block - __builtin_clzll(feeds);
}

// One pass over each block for the UTF-8 check, the tokens and the line feeds, so that neither a line's bounds
// nor the bytes of a line passed over are looked at again. `Blocks::find<isInLine>` checks the blocks from `at`
// on for UTF-8 and stops at the first that has, within a line that has a token (`isInLine`), a line feed, else
// a token candidate; `lineStart` follows the line feeds of the blocks passed over. Within such a line tokens are
// not looked for until its end. Each `Blocks::scan` inlines it, compiled for its instructions: code built without
// them must not hold the check's vectors, which GCC 14 passes on split up in registers such code does not use.
template <typename Blocks>
__attribute__((always_inline)) inline bool scanInBlocks(const char* text, const char* end,
                                                        const ReplyLineVisitor& visit)
{
    typename Blocks::Check check;
    const char* lineStart = text;
    const char* token = nullptr; // the first token of the line under way, if it has one yet
    for (const char* at = text; at < end; at += block) {
        auto [found, feeds, candidates] = token ? Blocks::template find<true>(check, at, end, lineStart)
                                                : Blocks::template find<false>(check, at, end, lineStart);
        if (found == end)
            break;
        at = found;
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

// UTF-8 is checked by the lookup method of Keiser and Lemire ("Validating UTF-8 in less than one instruction per
// byte", 2021): three table lookups on the high and low halves of each byte and the one before it classify every
// error of a two-byte window; longer sequences are checked by requiring continuation bytes where a three- or
// four-byte lead two or three bytes back demands them. No shortcut for ASCII blocks: where most blocks hold some
// non-ASCII, the branch is mispredicted so often that it costs more than the lookups it saves.
namespace utf8 {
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
constexpr std::uint8_t firstHigh[16] = {tooLong,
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
constexpr std::uint8_t firstLow[16] = {carry | overlong3 | overlong2 | overlong4,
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
constexpr std::uint8_t secondHigh[16] = {tooShort,
                                         tooShort,
                                         tooShort,
                                         tooShort,
                                         tooShort,
                                         tooShort,
                                         tooShort,
                                         tooShort, // ASCII
                                         tooLong | overlong2 | twoContinuations | overlong3 | tooLarge1000 |
                                             overlong4,                                                 // 1000____
                                         tooLong | overlong2 | twoContinuations | overlong3 | tooLarge, // 1001____
                                         tooLong | overlong2 | twoContinuations | surrogate | tooLarge, // 101_____
                                         tooLong | overlong2 | twoContinuations | surrogate | tooLarge,
                                         tooShort,
                                         tooShort,
                                         tooShort,
                                         tooShort}; // a lead
// Subtracted with saturation from a byte two or three back: 0x80 and above for a three- or four-byte lead.
constexpr char thirdByteLead = char(0xE0 - 0x80);
constexpr char fourthByteLead = char(0xF0 - 0x80);
} // namespace utf8

// AVX-512: 64 bytes a vector.

// The 64 bytes at `at + offset`, those from `end` on read as zero: ASCII, and no letter of a token.
__attribute__((target("avx512bw"))) __m512i loadBefore(const char* at, std::ptrdiff_t offset, const char* end)
{
    const std::ptrdiff_t left = end - at - offset;
    if (left >= block)
        return _mm512_loadu_si512(at + offset);
    if (left <= 0)
        return _mm512_setzero_si512();
    return _mm512_maskz_loadu_epi8(~0ULL >> (block - left), at + offset);
}

__attribute__((target("avx512bw"))) __m512i tableOf16(const std::uint8_t (&entries)[16])
{
    // The zero-masked form: GCC 12 warns about the undefined start value of the plain one.
    return _mm512_maskz_broadcast_i32x4(0xFFFF, _mm_loadu_si128(reinterpret_cast<const __m128i*>(entries)));
}

class WideUtf8Check
{
public:
    __attribute__((target("avx512bw"))) WideUtf8Check()
        : m_previous(_mm512_setzero_si512()), m_errors(_mm512_setzero_si512())
    {
    }

    __attribute__((target("avx512bw"))) void add(__m512i input)
    {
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
        const __m512i lowNibble = _mm512_set1_epi8(0x0F);
        const auto highHalf = [lowNibble](__m512i bytes) __attribute__((target("avx512bw")))
        {
            return _mm512_and_si512(_mm512_srli_epi16(bytes, 4), lowNibble);
        };
        const __m512i previous1 = before<1>(input);
        const __m512i pairErrors = _mm512_and_si512(
            _mm512_and_si512(_mm512_shuffle_epi8(tableOf16(utf8::firstHigh), highHalf(previous1)),
                             _mm512_shuffle_epi8(tableOf16(utf8::firstLow), _mm512_and_si512(previous1, lowNibble))),
            _mm512_shuffle_epi8(tableOf16(utf8::secondHigh), highHalf(input)));
        // 0x80 where a three-byte lead two back or a four-byte lead three back asks for a continuation here.
        const __m512i needsContinuation = _mm512_and_si512(
            _mm512_or_si512(_mm512_subs_epu8(before<2>(input), _mm512_set1_epi8(utf8::thirdByteLead)),
                            _mm512_subs_epu8(before<3>(input), _mm512_set1_epi8(utf8::fourthByteLead))),
            _mm512_set1_epi8(char(0x80)));
        return _mm512_xor_si512(needsContinuation, pairErrors);
    }

    __m512i m_previous;
    __m512i m_errors;
};

struct Avx512Blocks
{
    using Check = WideUtf8Check;

    // The 64 bytes at `at + offset`: loaded whole while the block and the tokens' reach fit before `end`, else
    // with those from `end` on read as zero (ASCII, and no letter of a token).
    template <bool isWhole>
    __attribute__((target("avx512bw"), always_inline)) static inline __m512i
    blockAt(const char* at, std::ptrdiff_t offset, const char* end)
    {
        if constexpr (isWhole)
            return _mm512_loadu_si512(at + offset);
        else
            return loadBefore(at, offset, end);
    }

    // The places in the block at `at` where a token may start. "assistant" is matched by its first two and last
    // letters, an escape by `\u` and a '6' or '7' four bytes after the backslash: few compares, as the UTF-8
    // check leaves the vector unit little room; isTokenAt confirms each candidate.
    template <bool isWhole>
    __attribute__((target("avx512bw"), always_inline)) static inline std::uint64_t
    candidatesAt(const char* at, __m512i input, const char* end)
    {
        const auto equals =
            [ at, end ](std::ptrdiff_t offset, char c) __attribute__((target("avx512bw"), always_inline))
        {
            return _mm512_cmpeq_epi8_mask(blockAt<isWhole>(at, offset, end), _mm512_set1_epi8(c));
        };
        const __mmask64 word = _mm512_cmpeq_epi8_mask(input, _mm512_set1_epi8('a')) & equals(1, 's') & equals(8, 't');
        const __mmask64 sixOrSeven = _mm512_cmpeq_epi8_mask(
            _mm512_or_si512(blockAt<isWhole>(at, 4, end), _mm512_set1_epi8(1)), _mm512_set1_epi8('7'));
        const __mmask64 escape = _mm512_cmpeq_epi8_mask(input, _mm512_set1_epi8('\\')) & equals(1, 'u') & sixOrSeven;
        return word | escape;
    }

    // The block loop over the blocks of [at, end) that `isWhole` allows.
    template <bool isInLine, bool isWhole>
    __attribute__((target("avx512bw"), always_inline)) static inline bool
    findWhile(Check& check, const char*& at, const char* end, const char*& lineStart, BlockFinds& finds)
    {
        for (; isWhole ? end - at >= block + tokenReach : at < end; at += block) {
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

    // findWhile over whole blocks, then over the last few. No call in the loop and the state in locals, so that
    // the compiler keeps it all in registers.
    template <bool isInLine>
    __attribute__((target("avx512bw"), noinline)) static BlockFinds find(Check& sharedCheck, const char* at,
                                                                         const char* end, const char*& lineStart)
    {
        Check check = sharedCheck;
        BlockFinds finds{end, 0, 0};
        if (!findWhile<isInLine, true>(check, at, end, lineStart, finds))
            findWhile<isInLine, false>(check, at, end, lineStart, finds);
        sharedCheck = check;
        return finds;
    }

    __attribute__((target("avx512bw"))) static bool scan(const char* text, const char* end,
                                                         const ReplyLineVisitor& visit)
    {
        return scanInBlocks<Avx512Blocks>(text, end, visit);
    }
};

// AVX2: 32 bytes a vector, two to a block.

__attribute__((target("avx2"))) __m256i tableOf16Twice(const std::uint8_t (&entries)[16])
{
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(entries)));
}

class NarrowUtf8Check
{
public:
    __attribute__((target("avx2"))) NarrowUtf8Check()
        : m_previous(_mm256_setzero_si256()), m_errors(_mm256_setzero_si256())
    {
    }

    __attribute__((target("avx2"))) void add(__m256i input)
    {
        m_errors = _mm256_or_si256(m_errors, errorsIn(input));
        m_previous = input;
    }

    /// Whether the bytes added so far are valid UTF-8 with nothing left open.
    __attribute__((target("avx2"))) bool isValidToEnd() const
    {
        // A lead among the last three bytes that its place leaves no room to finish.
        const __m256i lastLeads =
            _mm256_set_epi8(char(0xBF), char(0xDF), char(0xEF), -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1,
                            -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1, -1);
        const __m256i errors = _mm256_or_si256(m_errors, _mm256_subs_epu8(m_previous, lastLeads));
        return _mm256_testz_si256(errors, errors) != 0;
    }

private:
    // The input shifted by `N` bytes, the last `N` of the previous vector moved in at the front.
    template <int N> __attribute__((target("avx2"))) __m256i before(__m256i input) const
    {
        return _mm256_alignr_epi8(input, _mm256_permute2x128_si256(m_previous, input, 0x21), 16 - N);
    }

    __attribute__((target("avx2"))) __m256i errorsIn(__m256i input) const
    {
        const __m256i lowNibble = _mm256_set1_epi8(0x0F);
        const auto highHalf = [lowNibble](__m256i bytes) __attribute__((target("avx2")))
        {
            return _mm256_and_si256(_mm256_srli_epi16(bytes, 4), lowNibble);
        };
        const __m256i previous1 = before<1>(input);
        const __m256i pairErrors =
            _mm256_and_si256(_mm256_and_si256(_mm256_shuffle_epi8(tableOf16Twice(utf8::firstHigh), highHalf(previous1)),
                                              _mm256_shuffle_epi8(tableOf16Twice(utf8::firstLow),
                                                                  _mm256_and_si256(previous1, lowNibble))),
                             _mm256_shuffle_epi8(tableOf16Twice(utf8::secondHigh), highHalf(input)));
        // 0x80 where a three-byte lead two back or a four-byte lead three back asks for a continuation here.
        const __m256i needsContinuation = _mm256_and_si256(
            _mm256_or_si256(_mm256_subs_epu8(before<2>(input), _mm256_set1_epi8(utf8::thirdByteLead)),
                            _mm256_subs_epu8(before<3>(input), _mm256_set1_epi8(utf8::fourthByteLead))),
            _mm256_set1_epi8(char(0x80)));
        return _mm256_xor_si256(needsContinuation, pairErrors);
    }

    __m256i m_previous;
    __m256i m_errors;
};

struct Avx2Blocks
{
    using Check = NarrowUtf8Check;

    __attribute__((target("avx2"), always_inline)) static inline __m256i vectorAt(const char* at)
    {
        return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
    }

    __attribute__((target("avx2"), always_inline)) static inline __m256i equals(__m256i bytes, char c)
    {
        return _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(c));
    }

    // One bit a byte of the 64 bytes whose top bits the two vectors hold.
    __attribute__((target("avx2"), always_inline)) static inline std::uint64_t maskOf(__m256i low, __m256i high)
    {
        return static_cast<std::uint32_t>(_mm256_movemask_epi8(low)) |
               std::uint64_t{static_cast<std::uint32_t>(_mm256_movemask_epi8(high))} << 32;
    }

    // All ones in the bytes of the 32 at `at` (`first` holds them) where a token may start, as candidates16At
    // gives them. Reads up to `at + 32 + 8`.
    __attribute__((target("avx2"), always_inline)) static inline __m256i candidatesAt(const char* at, __m256i first)
    {
        const __m256i word = _mm256_and_si256(_mm256_and_si256(equals(first, 'a'), equals(vectorAt(at + 1), 's')),
                                              equals(vectorAt(at + 8), 't'));
        const __m256i escape =
            _mm256_and_si256(equals(first, '\\'), equals(_mm256_or_si256(vectorAt(at + 4), _mm256_set1_epi8(1)), '7'));
        return _mm256_or_si256(word, escape);
    }

    // Looks at the block whose bytes are at `data`, which stand for those at `at`, and says whether to stop there.
    // The masks are made only for a block with a line feed or a candidate: one test passes over the others.
    template <bool isInLine>
    __attribute__((target("avx2"), always_inline)) static inline bool
    look(Check& check, const char* data, const char* at, const char*& lineStart, BlockFinds& finds)
    {
        const __m256i low = vectorAt(data);
        const __m256i high = vectorAt(data + 32);
        check.add(low);
        check.add(high);
        const __m256i feedsLow = equals(low, '\n');
        const __m256i feedsHigh = equals(high, '\n');
        if constexpr (isInLine) {
            const __m256i anyFeed = _mm256_or_si256(feedsLow, feedsHigh);
            if (_mm256_testz_si256(anyFeed, anyFeed))
                return false;
            finds = {at, maskOf(feedsLow, feedsHigh), maskOf(candidatesAt(data, low), candidatesAt(data + 32, high))};
            return true;
        } else {
            const __m256i candidatesLow = candidatesAt(data, low);
            const __m256i candidatesHigh = candidatesAt(data + 32, high);
            const __m256i any =
                _mm256_or_si256(_mm256_or_si256(candidatesLow, candidatesHigh), _mm256_or_si256(feedsLow, feedsHigh));
            if (_mm256_testz_si256(any, any))
                return false;
            const std::uint64_t feeds = maskOf(feedsLow, feedsHigh);
            if (const std::uint64_t candidates = maskOf(candidatesLow, candidatesHigh); candidates != 0) {
                finds = {at, feeds, candidates};
                return true;
            }
            lineStart = afterLastFeed(at, feeds);
            return false;
        }
    }

    // The blocks whose loads fit before `end` straight from the text; the last few from a copy, its bytes from
    // `end` on zero (ASCII, and no letter of a token). No call in the loop and the state in locals, so that the
    // compiler keeps it all in registers.
    template <bool isInLine>
    __attribute__((target("avx2"), noinline)) static BlockFinds find(Check& sharedCheck, const char* at,
                                                                     const char* end, const char*& lineStart)
    {
        Check check = sharedCheck;
        BlockFinds finds{end, 0, 0};
        bool isFound = false;
        for (; end - at >= block + tokenReach; at += block) {
            if (look<isInLine>(check, at, at, lineStart, finds)) {
                isFound = true;
                break;
            }
        }
        if (!isFound && at < end) {
            // Under block + tokenReach bytes are left: at most two blocks, each reading up to 72 bytes ahead.
            alignas(32) char tail[2 * block + 32] = {};
            std::memcpy(tail, at, static_cast<std::size_t>(end - at));
            for (const char* data = tail; at < end; at += block, data += block) {
                if (look<isInLine>(check, data, at, lineStart, finds))
                    break;
            }
        }
        sharedCheck = check;
        return finds;
    }

    __attribute__((target("avx2"))) static bool scan(const char* text, const char* end, const ReplyLineVisitor& visit)
    {
        return scanInBlocks<Avx2Blocks>(text, end, visit);
    }
};

#endif

// Every scanner, fastest first, runnable here or not; the plain one runs everywhere.
constexpr std::string_view scannerNames[] = {"avx512", "avx2", "plain"};

std::string printable(std::string_view text)
{
    std::string shown(text.substr(0, 40));
    std::replace_if(
        shown.begin(), shown.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7F; }, '?');
    return text.size() > shown.size() ? shown + "..." : shown;
}

std::atomic<ReplyLineScanner>& activeScanner()
{
    static std::atomic<ReplyLineScanner> active{[] {
        const auto choice = chooseReplyLineScanner(std::getenv(forceScannerVariable), availableReplyLineScanners());
        if (!choice.complaint.empty())
            std::fprintf(stderr, "%s\n", choice.complaint.c_str());
        return choice.method.scan;
    }()};
    return active;
}

ReplyLineScanMethod methodOf(ReplyLineScanner scan)
{
    for (const auto& method : availableReplyLineScanners()) {
        if (method.scan == scan)
            return method;
    }
    return {"unknown", scan};
}

} // namespace

std::vector<ReplyLineScanMethod> availableReplyLineScanners()
{
    std::vector<ReplyLineScanMethod> scanners;
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx512bw"))
        scanners.push_back({scannerNames[0], Avx512Blocks::scan});
    if (__builtin_cpu_supports("avx2"))
        scanners.push_back({scannerNames[1], Avx2Blocks::scan});
#endif
    scanners.push_back({scannerNames[2], checkThenSearch<findPlain>});
    return scanners;
}

ReplyLineScanChoice chooseReplyLineScanner(const char* forced, const std::vector<ReplyLineScanMethod>& available)
{
    ReplyLineScanChoice choice{available.front(), {}};
    if (!forced || !*forced)
        return choice;
    const std::string_view name = forced;
    for (const auto& method : available) {
        if (method.name == name) {
            choice.method = method;
            return choice;
        }
    }
    const bool isKnown = std::find(std::begin(scannerNames), std::end(scannerNames), name) != std::end(scannerNames);
    choice.complaint =
        std::string(forceScannerVariable) + "=" + printable(name) +
        (isKnown ? ": this processor cannot run that scanner" : ": no such scanner (avx512, avx2, plain)") +
        "; using the automatic choice, " + std::string(choice.method.name);
    return choice;
}

ReplyLineScanMethod replyLineScanner()
{
    return methodOf(activeScanner().load(std::memory_order_relaxed));
}

ReplyLineScanMethod useReplyLineScanner(ReplyLineScanMethod method)
{
    return methodOf(activeScanner().exchange(method.scan, std::memory_order_relaxed));
}

bool scanReplyLines(const char* text, const char* end, const ReplyLineVisitor& visit)
{
    return activeScanner().load(std::memory_order_relaxed)(text, end, visit);
}

} // namespace gaugewell
