#include "core/ReplyLineScan.h"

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

// GCC notes that code built without AVX passes 32-byte vectors in another way than code built with it (it says so
// once the file is compiled, for every clone). Those below never leave this file.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace gaugewell {
namespace {

constexpr std::string_view assistant = "assistant";
constexpr std::string_view flagTail = "ApiErrorMessage"; // the rarer part of the key "isApiErrorMessage"
constexpr std::string_view escapeStart = "\\u00";
// The longest look a block compare takes ahead of a token's start ("assistant"'s last letter, the flag's 'M'), and
// the furthest it reads past it.
constexpr std::ptrdiff_t tokenReach = assistant.size();

// What a token in a line is a sign of. An escape of a lower-case letter may stand for a letter of either word.
using TokenKinds = unsigned;
constexpr TokenKinds replyKind = 1;
constexpr TokenKinds flagKind = 2;
constexpr TokenKinds bothKinds = replyKind | flagKind;

__attribute__((always_inline)) inline TokenKinds kindsAt(const char* at, const char* end)
{
    const auto left = static_cast<std::size_t>(end - at);
    if (*at == 'a')
        return left >= assistant.size() && std::memcmp(at, assistant.data(), assistant.size()) == 0 ? replyKind : 0;
    if (*at == 'A')
        return left >= flagTail.size() && std::memcmp(at, flagTail.data(), flagTail.size()) == 0 ? flagKind : 0;
    if (left <= escapeStart.size() || std::memcmp(at, escapeStart.data(), escapeStart.size()) != 0 || at[4] < '4' ||
        at[4] > '7')
        return 0;
    return at[4] >= '6' ? bothKinds : flagKind;
}

// Thirty-two bytes in the compilers' generic vectors, which become the processor's baseline vector instructions
// without naming any (SSE2 on every x86-64, two to a vector; NEON on ARM64), or plain words where there are none.
using Bytes32 = std::uint8_t __attribute__((vector_size(32)));
using Mask32 = std::int8_t __attribute__((vector_size(32))); // a compare's result: each byte all ones or zero
using Words32 = std::uint64_t __attribute__((vector_size(32)));

__attribute__((always_inline)) inline Bytes32 bytes32At(const char* at)
{
    Bytes32 bytes;
    std::memcpy(&bytes, at, sizeof bytes);
    return bytes;
}

// All ones in the bytes of the 32 at `at` where a token of `kinds` may start: "assistant" by its first two and
// last letters, the flag by its 'A' and its 'M', an escape by its backslash and the digit four bytes on (a '6' or
// '7' for a reply, the only digits that turn into '7' with their lowest bit set; '4' to '7' for the flag, with their
// two lowest bits set); kindsAt confirms each. Reads up to `at + 32 + 8`.
template <TokenKinds kinds> __attribute__((always_inline)) inline Mask32 candidates32At(const char* at)
{
    const Bytes32 first = bytes32At(at);
    const Bytes32 eighth = bytes32At(at + 8);
    const Mask32 backslash = first == '\\';
    Mask32 found = {};
    if constexpr ((kinds & replyKind) != 0)
        found |= (first == 'a') & (bytes32At(at + 1) == 's') & (eighth == 't');
    if constexpr ((kinds & flagKind) != 0)
        found |= ((first == 'A') & (eighth == 'M')) | (backslash & ((bytes32At(at + 4) | 3) == '7'));
    else
        found |= backslash & ((bytes32At(at + 4) | 1) == '7');
    return found;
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

// The first token of `kinds` among the `parts` vectors of 32 bytes from `at`, or null.
template <TokenKinds kinds, int parts>
__attribute__((always_inline)) inline const char* firstTokenIn(const char* at, const char* end)
{
    constexpr std::uint64_t topBits = 0x8080808080808080;
    for (const char* each = at; each < at + parts * 32; each += 32) {
        const auto words = std::bit_cast<Words32>(candidates32At<kinds>(each));
        for (int word = 0; word < 4; ++word) {
            for (std::uint64_t marks = words[word] & topBits; marks != 0; marks = withoutFirstMarked(marks)) {
                const char* candidate = each + word * 8 + firstMarked(marks);
                if ((kindsAt(candidate, end) & kinds) != 0)
                    return candidate;
            }
        }
    }
    return nullptr;
}

// Steps of `parts` vectors of 32 bytes over [at, end) while they and the tokens' reach fit, the candidates of a
// step or-ed so that one test passes over a step without any. Returns the first token of `kinds`, or null with
// `at` after the last step.
template <TokenKinds kinds, int parts>
__attribute__((always_inline)) inline const char* findInSteps(const char*& at, const char* end)
{
    constexpr std::ptrdiff_t step = parts * 32;
    for (; end - at >= step + tokenReach; at += step) {
        Mask32 any = candidates32At<kinds>(at);
        for (int part = 1; part < parts; ++part)
            any |= candidates32At<kinds>(at + part * 32);
        const auto words = std::bit_cast<Words32>(any);
        if (((words[0] | words[1]) | (words[2] | words[3])) == 0)
            continue;
        if (const char* token = firstTokenIn<kinds, parts>(at, end))
            return token;
    }
    return nullptr;
}

// The first token of `kinds` in [at, end), or `end`: 128 bytes a step, which spreads the one test over more
// bytes, then 64, then byte by byte.
template <TokenKinds kinds> __attribute__((always_inline)) inline const char* findPlain(const char* at, const char* end)
{
    if (const char* token = findInSteps<kinds, 4>(at, end))
        return token;
    if (const char* token = findInSteps<kinds, 2>(at, end))
        return token;
    for (; at < end; ++at) {
        if ((*at == 'a' || *at == 'A' || *at == '\\') && (kindsAt(at, end) & kinds) != 0)
            return at;
    }
    return end;
}

// On x86-64 each search is compiled a second time for AVX2, whose vectors hold 32 bytes at once, and the loader
// picks that one where the processor has it.
#if defined(__x86_64__)
#define PLAIN_SEARCH_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define PLAIN_SEARCH_CLONES
#endif

PLAIN_SEARCH_CLONES const char* findAnyToken(const char* at, const char* end)
{
    return findPlain<bothKinds>(at, end);
}

PLAIN_SEARCH_CLONES const char* findReplyToken(const char* at, const char* end)
{
    return findPlain<replyKind>(at, end);
}

PLAIN_SEARCH_CLONES const char* findFlagToken(const char* at, const char* end)
{
    return findPlain<flagKind>(at, end);
}

// The plain way, for any processor: simdjson's UTF-8 check of the whole range first (it picks the processor's
// vector instructions itself, NEON on ARM64), then a search for the first token, whose line is bounded by memrchr
// and memchr, and within that line for a token of the other kind; the search goes on after the line's end.
bool checkThenSearch(const char* text, const char* end, const ReplyLineVisitor& visit)
{
    if (!simdjson::validate_utf8(text, static_cast<std::size_t>(end - text)))
        return false;
    for (const char* searched = text; searched < end;) {
        const char* token = findAnyToken(searched, end);
        if (token == end)
            return true;
        const auto* feedBefore =
            static_cast<const char*>(::memrchr(searched, '\n', static_cast<std::size_t>(token - searched)));
        const char* lineStart = feedBefore ? feedBefore + 1 : searched;
        const auto* feedAfter =
            static_cast<const char*>(std::memchr(token, '\n', static_cast<std::size_t>(end - token)));
        const char* lineEnd = feedAfter ? feedAfter : end;
        const TokenKinds found = kindsAt(token, lineEnd);
        const char* replyToken = (found & replyKind) != 0 ? token : nullptr;
        bool mayHoldFlag = (found & flagKind) != 0;
        if (!replyToken) {
            if (const char* later = findReplyToken(token + 1, lineEnd); later != lineEnd)
                replyToken = later;
        } else if (!mayHoldFlag) {
            mayHoldFlag = findFlagToken(token + 1, lineEnd) != lineEnd;
        }
        visit(lineStart, static_cast<std::size_t>(lineEnd - lineStart), replyToken, mayHoldFlag);
        searched = lineEnd + 1;
    }
    return true;
}

#if defined(__x86_64__)

// The one-pass scan, where the processor has wide vectors: 64-byte blocks, each loaded once, give the UTF-8
// check, a mask of their line feeds and one of the places where a token may start. The scan below (scanInBlocks)
// is the same for every vector width; a `Blocks` class gives the block loop for its instructions.

constexpr std::ptrdiff_t block = 64;

// What a block loop stops at, besides the end: the first block with a token candidate (of either kind, or of the
// flag's alone) or, within a line that has a token, with a line feed.
enum class Seek {
    token,       // no token in the line under way yet: line feeds only move its start
    tokenOrFeed, // the line has the flag but no reply token yet
    flagOrFeed,  // the line has a reply token but not the flag yet
    feed,        // the line has both
};

constexpr Seek seekFor(TokenKinds found)
{
    switch (found) {
    case 0:
        return Seek::token;
    case flagKind:
        return Seek::tokenOrFeed;
    case replyKind:
        return Seek::flagOrFeed;
    default:
        return Seek::feed;
    }
}

// Where a block loop stopped: a block with something to look at, or the end.
struct BlockFinds
{
    const char* block; // the range's end when nothing was found
    std::uint64_t feeds;
    std::uint64_t candidates; // places where a token may start
};

// Where the line after the last line feed of `feeds` (not empty), a mask over the block at `at`, starts.
const char* afterLastFeed(const char* at, std::uint64_t feeds)
{
    return at + block - __builtin_clzll(feeds);
}

// One pass over each block for the UTF-8 check, the tokens and the line feeds, so that neither a line's bounds
// nor the bytes of a line passed over are looked at again. `Blocks::find<seek>` checks the blocks from `at` on for
// UTF-8 and stops at the first that has what `seek` asks for; `lineStart` follows the line feeds of the blocks
// passed over. Within a line tokens of a kind already found are not looked for again. Each `Blocks::scan` inlines
// it, compiled for its instructions: code built without them must not hold the check's vectors, which GCC 14 passes
// on split up in registers such code does not use.
template <typename Blocks>
__attribute__((always_inline)) inline BlockFinds findFrom(typename Blocks::Check& check, TokenKinds found,
                                                          const char* at, const char* end, const char*& lineStart)
{
    switch (seekFor(found)) {
    case Seek::token:
        return Blocks::template find<Seek::token>(check, at, end, lineStart);
    case Seek::tokenOrFeed:
        return Blocks::template find<Seek::tokenOrFeed>(check, at, end, lineStart);
    case Seek::flagOrFeed:
        return Blocks::template find<Seek::flagOrFeed>(check, at, end, lineStart);
    default:
        return Blocks::template find<Seek::feed>(check, at, end, lineStart);
    }
}

template <typename Blocks>
__attribute__((always_inline)) inline bool scanInBlocks(const char* text, const char* end,
                                                        const ReplyLineVisitor& visit)
{
    typename Blocks::Check check;
    const char* lineStart = text;
    const char* replyToken = nullptr; // the first of the line under way, if it has one yet
    TokenKinds found = 0;             // what the line under way has shown so far
    for (const char* at = text; at < end; at += block) {
        auto [stop, feeds, candidates] = findFrom<Blocks>(check, found, at, end, lineStart);
        if (stop == end)
            break;
        at = stop;
        for (;;) {
            const std::uint64_t beforeFeed = feeds != 0 ? (feeds & (0 - feeds)) - 1 : ~0ULL;
            for (std::uint64_t each = candidates & beforeFeed; each != 0 && found != bothKinds; each &= each - 1) {
                const char* candidate = at + __builtin_ctzll(each);
                const TokenKinds kinds = kindsAt(candidate, end) & ~found;
                if ((kinds & replyKind) != 0)
                    replyToken = candidate;
                found |= kinds;
            }
            candidates &= ~beforeFeed;
            if (feeds == 0)
                break;
            const int feed = __builtin_ctzll(feeds);
            if (found != 0)
                visit(lineStart, static_cast<std::size_t>(at + feed - lineStart), replyToken, (found & flagKind) != 0);
            lineStart = at + feed + 1;
            replyToken = nullptr;
            found = 0;
            feeds &= feeds - 1;
        }
    }
    if (found != 0)
        visit(lineStart, static_cast<std::size_t>(end - lineStart), replyToken, (found & flagKind) != 0);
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

    // The places in the block at `at` where a token of `kinds` may start, as candidates16At gives them: few
    // compares, as the UTF-8 check leaves the vector unit little room; kindsAt confirms each candidate.
    template <TokenKinds kinds, bool isWhole>
    __attribute__((target("avx512bw"), always_inline)) static inline std::uint64_t
    candidatesAt(const char* at, __m512i input, const char* end)
    {
        const auto equals = [input](char c) __attribute__((target("avx512bw"), always_inline))
        {
            return _mm512_cmpeq_epi8_mask(input, _mm512_set1_epi8(c));
        };
        const auto equalsAt =
            [ at, end ](std::ptrdiff_t offset, char c) __attribute__((target("avx512bw"), always_inline))
        {
            return _mm512_cmpeq_epi8_mask(blockAt<isWhole>(at, offset, end), _mm512_set1_epi8(c));
        };
        const auto fourthIsOneOf = [ at, end ](char lowBits) __attribute__((target("avx512bw"), always_inline))
        {
            return _mm512_cmpeq_epi8_mask(_mm512_or_si512(blockAt<isWhole>(at, 4, end), _mm512_set1_epi8(lowBits)),
                                          _mm512_set1_epi8('7'));
        };
        const __m512i eighth = blockAt<isWhole>(at, 8, end);
        const auto eighthIs = [eighth](char c) __attribute__((target("avx512bw"), always_inline))
        {
            return _mm512_cmpeq_epi8_mask(eighth, _mm512_set1_epi8(c));
        };
        std::uint64_t found = 0;
        if constexpr ((kinds & replyKind) != 0)
            found |= equals('a') & equalsAt(1, 's') & eighthIs('t');
        if constexpr ((kinds & flagKind) != 0)
            found |= (equals('A') & eighthIs('M')) | (equals('\\') & fourthIsOneOf(3));
        else
            found |= equals('\\') & fourthIsOneOf(1);
        return found;
    }

    // The block loop over the blocks of [at, end) that `isWhole` allows. A block it stops at comes with the
    // candidates of both kinds, as the line after a line feed in it may hold either.
    template <Seek seek, bool isWhole>
    __attribute__((target("avx512bw"), always_inline)) static inline bool
    findWhile(Check& check, const char*& at, const char* end, const char*& lineStart, BlockFinds& finds)
    {
        for (; isWhole ? end - at >= block + tokenReach : at < end; at += block) {
            const __m512i input = blockAt<isWhole>(at, 0, end);
            check.add(input);
            const std::uint64_t feeds = _mm512_cmpeq_epi8_mask(input, _mm512_set1_epi8('\n'));
            if constexpr (seek == Seek::token) {
                if (const std::uint64_t candidates = candidatesAt<bothKinds, isWhole>(at, input, end);
                    candidates != 0) {
                    finds = {at, feeds, candidates};
                    return true;
                }
                if (feeds != 0)
                    lineStart = afterLastFeed(at, feeds);
            } else {
                constexpr TokenKinds stopKinds = seek == Seek::flagOrFeed ? flagKind : bothKinds;
                if (feeds != 0 || (seek != Seek::feed && candidatesAt<stopKinds, isWhole>(at, input, end) != 0)) {
                    finds = {at, feeds, candidatesAt<bothKinds, isWhole>(at, input, end)};
                    return true;
                }
            }
        }
        return false;
    }

    // findWhile over whole blocks, then over the last few. No call in the loop and the state in locals, so that
    // the compiler keeps it all in registers.
    template <Seek seek>
    __attribute__((target("avx512bw"), noinline)) static BlockFinds find(Check& sharedCheck, const char* at,
                                                                         const char* end, const char*& lineStart)
    {
        Check check = sharedCheck;
        BlockFinds finds{end, 0, 0};
        if (!findWhile<seek, true>(check, at, end, lineStart, finds))
            findWhile<seek, false>(check, at, end, lineStart, finds);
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

    // All ones in the bytes of the 32 at `at` (`first` holds them) where a token of `kinds` may start, as
    // candidates16At gives them. Reads up to `at + 32 + 8`.
    template <TokenKinds kinds>
    __attribute__((target("avx2"), always_inline)) static inline __m256i candidatesAt(const char* at, __m256i first)
    {
        const __m256i eighth = vectorAt(at + 8);
        const __m256i backslash = equals(first, '\\');
        __m256i found = _mm256_setzero_si256();
        if constexpr ((kinds & replyKind) != 0)
            found = _mm256_and_si256(_mm256_and_si256(equals(first, 'a'), equals(vectorAt(at + 1), 's')),
                                     equals(eighth, 't'));
        const char lowBits = (kinds & flagKind) != 0 ? 3 : 1;
        found = _mm256_or_si256(
            found,
            _mm256_and_si256(backslash, equals(_mm256_or_si256(vectorAt(at + 4), _mm256_set1_epi8(lowBits)), '7')));
        if constexpr ((kinds & flagKind) != 0)
            found = _mm256_or_si256(found, _mm256_and_si256(equals(first, 'A'), equals(eighth, 'M')));
        return found;
    }

    // Looks at the block whose bytes are at `data`, which stand for those at `at`, and says whether to stop there,
    // as Avx512Blocks::findWhile does. The masks are made only for a block it stops at: one test passes over the
    // others.
    template <Seek seek>
    __attribute__((target("avx2"), always_inline)) static inline bool
    look(Check& check, const char* data, const char* at, const char*& lineStart, BlockFinds& finds)
    {
        const __m256i low = vectorAt(data);
        const __m256i high = vectorAt(data + 32);
        check.add(low);
        check.add(high);
        const __m256i feedsLow = equals(low, '\n');
        const __m256i feedsHigh = equals(high, '\n');
        if constexpr (seek == Seek::token) {
            const __m256i candidatesLow = candidatesAt<bothKinds>(data, low);
            const __m256i candidatesHigh = candidatesAt<bothKinds>(data + 32, high);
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
        } else {
            __m256i any = _mm256_or_si256(feedsLow, feedsHigh);
            if constexpr (seek != Seek::feed) {
                constexpr TokenKinds stopKinds = seek == Seek::flagOrFeed ? flagKind : bothKinds;
                any = _mm256_or_si256(
                    any, _mm256_or_si256(candidatesAt<stopKinds>(data, low), candidatesAt<stopKinds>(data + 32, high)));
            }
            if (_mm256_testz_si256(any, any))
                return false;
            finds = {at, maskOf(feedsLow, feedsHigh),
                     maskOf(candidatesAt<bothKinds>(data, low), candidatesAt<bothKinds>(data + 32, high))};
            return true;
        }
    }

    // The blocks whose loads fit before `end` straight from the text; the last few from a copy, its bytes from
    // `end` on zero (ASCII, and no letter of a token). No call in the loop and the state in locals, so that the
    // compiler keeps it all in registers.
    template <Seek seek>
    __attribute__((target("avx2"), noinline)) static BlockFinds find(Check& sharedCheck, const char* at,
                                                                     const char* end, const char*& lineStart)
    {
        Check check = sharedCheck;
        BlockFinds finds{end, 0, 0};
        bool isFound = false;
        for (; end - at >= block + tokenReach; at += block) {
            if (look<seek>(check, at, at, lineStart, finds)) {
                isFound = true;
                break;
            }
        }
        if (!isFound && at < end) {
            // Under block + tokenReach bytes are left: at most two blocks, each reading up to 72 bytes ahead.
            alignas(32) char tail[2 * block + 32] = {};
            std::memcpy(tail, at, static_cast<std::size_t>(end - at));
            for (const char* data = tail; at < end; at += block, data += block) {
                if (look<seek>(check, data, at, lineStart, finds))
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
    scanners.push_back({scannerNames[2], checkThenSearch});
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
