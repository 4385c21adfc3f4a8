#include "core/JSONStringScan.h"

#include <array>
#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace gaugewell {
namespace {

constexpr std::ptrdiff_t blockBytes = stringScanPadding;
// A block that may hold escapes is looked at for the escapes that start in its first 60 bytes, whose digits then all
// lie in the block; the next block starts after them.
constexpr std::ptrdiff_t escapeBlockBytes = blockBytes - 4;
constexpr std::uint64_t escapeBlockBits = ~0ULL >> (blockBytes - escapeBlockBytes);

// One bit per byte of a block.
struct StringBlock
{
    std::uint64_t stops = 0; // quotes and the controls, below 0x20, that break a string
    std::uint64_t backslashes = 0;
    // The rest only where an escape may stand (StringEndSearch::mayHoldEscapes).
    std::uint64_t escapeLetters = 0; // " \ / b f n r t u
    std::uint64_t us = 0;
};

// What the digits of `\u` escapes need, one bit per byte of a block.
struct UnicodeDigits
{
    std::uint64_t hexDigits = 0;
    std::uint64_t ds = 0;          // d D, the first hex digit of a surrogate
    std::uint64_t highSeconds = 0; // 8 9 a b A B, its second for a high surrogate
    std::uint64_t lowSeconds = 0;  // c d e f C D E F, for a low one
};

// Classes of bytes by two lookups, as vector shuffles make them cheap: a byte is of the classes both its low and its
// high half name. Each class bit stands for the bytes of one high half.
struct NibbleClasses
{
    std::uint8_t byLow[16];
    std::uint8_t byHigh[16];

    std::uint8_t of(unsigned char c) const { return byLow[c & 0x0F] & byHigh[c >> 4]; }
};

// The letters an escape may use: " / (high half 2), \ (5), b f n (6), r t u (7); and u alone.
constexpr std::uint8_t escapeLetter = 1 | 2 | 4 | 8;
constexpr std::uint8_t letterU = 16;
constexpr NibbleClasses escapeClasses = {{0, 0, 1 | 4 | 8, 0, 8, 8 | 16, 4, 0, 0, 0, 0, 0, 2, 0, 4, 1},
                                         {0, 0, 1, 0, 0, 2, 4, 8 | 16, 0, 0, 0, 0, 0, 0, 0, 0}};

// What `\u` escapes need: hex digits, and the first two digits of surrogates, d then 8 9 a b for a high one and
// c d e f for a low one. Decimal digits (high half 3) take the bits 1 and 2, letters (4 and 6) the others.
constexpr std::uint8_t hexDigit = 1 | 4;
constexpr std::uint8_t letterD = 8;
constexpr std::uint8_t highSecond = 2 | 16;
constexpr std::uint8_t lowSecond = 32;
constexpr NibbleClasses digitClasses = {
    {1, 1 | 4 | 16, 1 | 4 | 16, 1 | 4 | 32, 1 | 4 | 8 | 32, 1 | 4 | 32, 1 | 4 | 32, 1, 1 | 2, 1 | 2, 0, 0, 0, 0, 0, 0},
    {0, 0, 0, 1 | 2, 4 | 8 | 16 | 32, 0, 4 | 8 | 16 | 32, 0, 0, 0, 0, 0, 0, 0, 0, 0}};

int hexDigitValue(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The code unit of the four hex digits at `digits`; -1 when they are not four hex digits.
int hexUnit(const char* digits)
{
    int unit = 0;
    for (int i = 0; i < 4; ++i) {
        const int value = hexDigitValue(digits[i]);
        if (value < 0)
            return -1;
        unit = unit * 16 + value;
    }
    return unit;
}

bool isHighSurrogate(int unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

int lowestBit(std::uint64_t bits)
{
    return __builtin_ctzll(bits);
}

// The search for a string's end, one block at a time, on the masks each processor's loads compute: plain integer
// code that every way of loading shares. Inlined into each, so that it keeps its state in registers.
class StringEndSearch
{
public:
    explicit StringEndSearch(const char* end) : m_end(end) {}

    /// Whether the block at hand may hold an escape, or the low half of a pair begun in the block before; only then
    /// does step need more than the stops and the backslashes.
    __attribute__((always_inline)) bool mayHoldEscapes(std::uint64_t backslashes) const
    {
        return backslashes != 0 || m_isNextEscaped || m_carriedHighs != 0;
    }

    /// Looks at the first escapeBlockBytes of the block at `at`; true once the string's end or a fault is found,
    /// which result() then gives. The faults are gathered without branches: in text full of escapes they would be
    /// mispredicted often.
    __attribute__((always_inline)) bool step(const char* at, const StringBlock& block, const UnicodeDigits& digits)
    {
        const std::uint64_t inBlock = inLineBits(at) & escapeBlockBits;
        const std::uint64_t escaped = escapedBits(block.backslashes);
        // The first stop not escaped ends the string, or breaks it when a control.
        const std::uint64_t ends = block.stops & ~escaped & inBlock;
        const std::uint64_t inString = bitsBefore(ends, inBlock);
        const std::uint64_t escapes = escaped & inString;
        m_result.hasEscapes |= escapes != 0;
        const std::uint64_t faults = (escapes & ~block.escapeLetters) | unicodeFaults(escapes & block.us, digits, ends);
        if (faults != 0)
            return finish(nullptr);
        return settle(at, ends, escapeBlockBytes);
    }

    /// step for a block that mayHoldEscapes rules out.
    __attribute__((always_inline)) bool stepWithoutEscapes(const char* at, std::uint64_t stops)
    {
        return settle(at, stops & inLineBits(at), blockBytes);
    }

    StringEnd result() const { return m_result; }

private:
    std::uint64_t inLineBits(const char* at) const
    {
        const std::ptrdiff_t left = m_end - at;
        return left >= blockBytes ? ~0ULL : (1ULL << left) - 1;
    }

    // The bits below the lowest end, or all of the line's when the string goes on.
    static std::uint64_t bitsBefore(std::uint64_t ends, std::uint64_t inLine)
    {
        return ends != 0 ? (ends & (0 - ends)) - 1 : inLine;
    }

    // `length` bytes of the block at `at` looked at.
    bool settle(const char* at, std::uint64_t ends, std::ptrdiff_t length)
    {
        if (ends != 0) {
            const char* const stop = at + lowestBit(ends);
            return finish(*stop == '"' ? stop : nullptr);
        }
        if (m_end - at <= length)
            return finish(nullptr); // the line ends inside the string
        return false;
    }

    bool finish(const char* closingQuote)
    {
        m_result.closingQuote = closingQuote;
        return true;
    }

    // The bytes a backslash escapes: backslashes in a run escape each other in pairs, and a run of odd length the
    // byte after it. Subtracting the starts of runs from the odd bits carries through each run and leaves a bit where
    // it escapes (simdjson's method). The escape of the next block's first byte is carried.
    std::uint64_t escapedBits(std::uint64_t backslashes)
    {
        const std::uint64_t carried = m_isNextEscaped ? 1 : 0;
        constexpr std::uint64_t oddBits = 0xAAAAAAAAAAAAAAAAULL;
        const std::uint64_t starts = backslashes & ~carried;
        const std::uint64_t escaped = ((((starts << 1) | oddBits) - starts) ^ oddBits) ^ (backslashes | carried);
        m_isNextEscaped = (escaped >> escapeBlockBytes & 1) != 0;
        return escaped;
    }

    // Every `\u` escape (`uEscapes` marks their u) needs four hex digits. A high surrogate must be followed at once
    // by a low one, six bytes on, which then belongs to it; any other low surrogate stands alone, which UTF-8 cannot
    // hold. Not zero when one breaks these rules.
    std::uint64_t unicodeFaults(std::uint64_t uEscapes, const UnicodeDigits& digits, std::uint64_t ends)
    {
        // Times 30 sets the four bits after each u: escapes six bytes apart or more add without carries, and of two
        // nearer ones the first's digits hold the second's backslash, whose bit no carry reaches.
        const std::uint64_t incomplete = (uEscapes * 30) & ~digits.hexDigits;
        const std::uint64_t surrogates = uEscapes & digits.ds >> 1;
        const std::uint64_t highs = surrogates & digits.highSeconds >> 2;
        const std::uint64_t lows = surrogates & digits.lowSeconds >> 2;
        const std::uint64_t pairedLows = (highs << 6 | m_carriedHighs) & escapeBlockBits;
        m_carriedHighs = highs >> (escapeBlockBytes - 6);
        // A pair cut by the string's end lacks its low half.
        const std::uint64_t cutPairs = ends != 0 ? m_carriedHighs : 0;
        return incomplete | (lows ^ pairedLows) | cutPairs;
    }

    const char* const m_end;
    StringEnd m_result;
    bool m_isNextEscaped = false;
    std::uint64_t m_carriedHighs = 0; // high surrogates whose low half is due in the next block
};

StringEnd findPlain(const char* text, const char* end)
{
    StringEndSearch search(end);
    for (const char* at = text;; at += escapeBlockBytes) {
        StringBlock block;
        UnicodeDigits digits;
        for (int i = 0; i < blockBytes; ++i) {
            const auto c = static_cast<unsigned char>(at[i]);
            const std::uint64_t bit = 1ULL << i;
            const auto isOf = [bit](std::uint8_t classes, std::uint8_t wanted) {
                return (classes & wanted) != 0 ? bit : 0;
            };
            block.stops |= c == '"' || c < 0x20 ? bit : 0;
            block.backslashes |= c == '\\' ? bit : 0;
            block.escapeLetters |= isOf(escapeClasses.of(c), escapeLetter);
            block.us |= isOf(escapeClasses.of(c), letterU);
            digits.hexDigits |= isOf(digitClasses.of(c), hexDigit);
            digits.ds |= isOf(digitClasses.of(c), letterD);
            digits.highSeconds |= isOf(digitClasses.of(c), highSecond);
            digits.lowSeconds |= isOf(digitClasses.of(c), lowSecond);
        }
        if (search.step(at, block, digits))
            return search.result();
    }
}

#if defined(__x86_64__)

// The bits of a 32-byte half, moved to its place in the block.
__attribute__((target("avx2"), always_inline)) inline std::uint64_t bitsOf(__m256i bytes, int shift)
{
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(bytes))) << shift;
}

__attribute__((target("avx2"), always_inline)) inline __m256i tableOf32(const std::uint8_t (&entries)[16])
{
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(entries)));
}

// The classes of each byte, by the nibble tables.
__attribute__((target("avx2"), always_inline)) inline __m256i classesIn(__m256i bytes, const NibbleClasses& table)
{
    const __m256i lowHalf = _mm256_set1_epi8(0x0F);
    return _mm256_and_si256(
        _mm256_shuffle_epi8(tableOf32(table.byLow), _mm256_and_si256(bytes, lowHalf)),
        _mm256_shuffle_epi8(tableOf32(table.byHigh), _mm256_and_si256(_mm256_srli_epi16(bytes, 4), lowHalf)));
}

// The bytes of any class in `wanted`.
__attribute__((target("avx2"), always_inline)) inline std::uint64_t bitsOfClass(__m256i classes, std::uint8_t wanted,
                                                                                int shift)
{
    const __m256i none = _mm256_cmpeq_epi8(_mm256_and_si256(classes, _mm256_set1_epi8(static_cast<char>(wanted))),
                                           _mm256_setzero_si256());
    return ~bitsOf(none, shift) & (0xFFFFFFFFULL << shift);
}

__attribute__((target("avx2"), always_inline)) inline void addFirstMasks(StringBlock& block, __m256i bytes, int shift)
{
    // Quotes and controls: with bit 1 flipped only they fall below 0x21, unchanged by the unsigned minimum with 0x20.
    const __m256i flipped = _mm256_xor_si256(bytes, _mm256_set1_epi8(0x02));
    block.stops |= bitsOf(_mm256_cmpeq_epi8(_mm256_min_epu8(flipped, _mm256_set1_epi8(0x20)), flipped), shift);
    block.backslashes |= bitsOf(_mm256_cmpeq_epi8(bytes, _mm256_set1_epi8('\\')), shift);
}

__attribute__((target("avx2"), always_inline)) inline void addEscapeMasks(StringBlock& block, UnicodeDigits& digits,
                                                                          __m256i bytes, int shift)
{
    const __m256i escapes = classesIn(bytes, escapeClasses);
    block.escapeLetters |= bitsOfClass(escapes, escapeLetter, shift);
    block.us |= bitsOfClass(escapes, letterU, shift);
    const __m256i digitKinds = classesIn(bytes, digitClasses);
    digits.hexDigits |= bitsOfClass(digitKinds, hexDigit, shift);
    digits.ds |= bitsOfClass(digitKinds, letterD, shift);
    digits.highSeconds |= bitsOfClass(digitKinds, highSecond, shift);
    digits.lowSeconds |= bitsOfClass(digitKinds, lowSecond, shift);
}

__attribute__((target("avx2"))) StringEnd findWithAvx2(const char* text, const char* end)
{
    StringEndSearch search(end);
    for (const char* at = text;;) {
        const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32));
        StringBlock block;
        addFirstMasks(block, first, 0);
        addFirstMasks(block, second, 32);
        if (!search.mayHoldEscapes(block.backslashes)) {
            if (search.stepWithoutEscapes(at, block.stops))
                return search.result();
            at += blockBytes;
            continue;
        }
        UnicodeDigits digits;
        addEscapeMasks(block, digits, first, 0);
        addEscapeMasks(block, digits, second, 32);
        if (search.step(at, block, digits))
            return search.result();
        at += escapeBlockBytes;
    }
}

// 64 equal bytes, read from memory where the loop needs them: GCC would rather make such a vector again inside the
// loop from a general register, on the port that the byte compares and shuffles need.
template <std::uint8_t byte> struct Filled64
{
    alignas(64) static constexpr std::array<std::uint8_t, 64> bytes = [] {
        std::array<std::uint8_t, 64> all{};
        all.fill(byte);
        return all;
    }();
};

template <std::uint8_t byte> __attribute__((target("avx512bw"))) __m512i filled64()
{
    // The address hidden from the optimizer, which would otherwise see the bytes.
    const std::uint8_t* bytes = Filled64<byte>::bytes.data();
    asm("" : "+r"(bytes));
    return _mm512_load_si512(bytes);
}

__attribute__((target("avx512bw"))) __m512i tableOf64(const std::uint8_t (&entries)[16])
{
    // The zero-masked form: GCC 12 warns about the undefined start value of the plain one.
    return _mm512_maskz_broadcast_i32x4(0xFFFF, _mm_loadu_si128(reinterpret_cast<const __m128i*>(entries)));
}

__attribute__((target("avx512bw"))) StringEnd findWithAvx512(const char* text, const char* end)
{
    StringEndSearch search(end);
    // Constants held in registers across the loop.
    const __m512i quoteToSpace = filled64<0x02>();
    const __m512i aboveSpace = filled64<0x21>();
    const __m512i backslash = filled64<'\\'>();
    const __m512i lowHalf = filled64<0x0F>();
    const __m512i escapesByLow = tableOf64(escapeClasses.byLow);
    const __m512i escapesByHigh = tableOf64(escapeClasses.byHigh);
    const __m512i digitsByLow = tableOf64(digitClasses.byLow);
    const __m512i digitsByHigh = tableOf64(digitClasses.byHigh);
    const __m512i letters = filled64<escapeLetter>();
    const __m512i us = filled64<letterU>();
    const __m512i hexDigits = filled64<hexDigit>();
    const __m512i ds = filled64<letterD>();
    const __m512i highSeconds = filled64<highSecond>();
    const __m512i lowSeconds = filled64<lowSecond>();
    for (const char* at = text;;) {
        const __m512i bytes = _mm512_loadu_si512(at);
        StringBlock block;
        // Quotes and controls in one compare: with bit 1 flipped only they fall below 0x21.
        block.stops = _mm512_cmplt_epu8_mask(_mm512_xor_si512(bytes, quoteToSpace), aboveSpace);
        block.backslashes = _mm512_cmpeq_epi8_mask(bytes, backslash);
        if (!search.mayHoldEscapes(block.backslashes)) {
            if (search.stepWithoutEscapes(at, block.stops))
                return search.result();
            at += blockBytes;
            continue;
        }
        const __m512i low = _mm512_and_si512(bytes, lowHalf);
        const __m512i high = _mm512_and_si512(_mm512_srli_epi16(bytes, 4), lowHalf);
        const __m512i escapes =
            _mm512_and_si512(_mm512_shuffle_epi8(escapesByLow, low), _mm512_shuffle_epi8(escapesByHigh, high));
        const __m512i digitKinds =
            _mm512_and_si512(_mm512_shuffle_epi8(digitsByLow, low), _mm512_shuffle_epi8(digitsByHigh, high));
        block.escapeLetters = _mm512_test_epi8_mask(escapes, letters);
        block.us = _mm512_test_epi8_mask(escapes, us);
        const UnicodeDigits digits{_mm512_test_epi8_mask(digitKinds, hexDigits), _mm512_test_epi8_mask(digitKinds, ds),
                                   _mm512_test_epi8_mask(digitKinds, highSeconds),
                                   _mm512_test_epi8_mask(digitKinds, lowSeconds)};
        if (search.step(at, block, digits))
            return search.result();
        at += escapeBlockBytes;
    }
}

#endif

void appendUtf8(std::string& text, std::uint32_t codePoint)
{
    const auto byte = [&text](std::uint32_t value) { text += static_cast<char>(value); };
    if (codePoint < 0x80) {
        byte(codePoint);
    } else if (codePoint < 0x800) {
        byte(0xC0 | codePoint >> 6);
        byte(0x80 | (codePoint & 0x3F));
    } else if (codePoint < 0x10000) {
        byte(0xE0 | codePoint >> 12);
        byte(0x80 | (codePoint >> 6 & 0x3F));
        byte(0x80 | (codePoint & 0x3F));
    } else {
        byte(0xF0 | codePoint >> 18);
        byte(0x80 | (codePoint >> 12 & 0x3F));
        byte(0x80 | (codePoint >> 6 & 0x3F));
        byte(0x80 | (codePoint & 0x3F));
    }
}

} // namespace

std::string unescapeString(std::string_view text)
{
    std::string plain;
    plain.reserve(text.size());
    for (std::size_t at = 0;;) {
        const std::size_t escape = text.find('\\', at);
        plain.append(text.substr(at, escape - at));
        if (escape == std::string_view::npos)
            return plain;
        at = escape + 2;
        switch (const char letter = text[escape + 1]) {
        case 'b':
            plain += '\b';
            break;
        case 'f':
            plain += '\f';
            break;
        case 'n':
            plain += '\n';
            break;
        case 'r':
            plain += '\r';
            break;
        case 't':
            plain += '\t';
            break;
        case 'u': {
            auto codePoint = static_cast<std::uint32_t>(hexUnit(text.data() + at));
            at += 4;
            if (isHighSurrogate(static_cast<int>(codePoint))) {
                const auto low = static_cast<std::uint32_t>(hexUnit(text.data() + at + 2));
                codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (low - 0xDC00);
                at += 6;
            }
            appendUtf8(plain, codePoint);
            break;
        }
        default: // " \ /
            plain += letter;
        }
    }
}

std::vector<StringEndFinder> availableStringEndFinders()
{
    std::vector<StringEndFinder> finders;
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx512bw"))
        finders.push_back(findWithAvx512);
    if (__builtin_cpu_supports("avx2"))
        finders.push_back(findWithAvx2);
#endif
    finders.push_back(findPlain);
    return finders;
}

StringEnd findStringEndInBlocks(const char* text, const char* end)
{
    static const StringEndFinder fastest = availableStringEndFinders().front();
    return fastest(text, end);
}

} // namespace gaugewell
