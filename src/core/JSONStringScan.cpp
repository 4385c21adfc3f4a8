#include "core/JSONStringScan.h"

#include <cstdint>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace gaugewell {
namespace {

constexpr std::ptrdiff_t blockBytes = stringScanPadding;

// One bit per byte of a block.
struct StringBlock
{
    std::uint64_t quotes = 0;
    std::uint64_t backslashes = 0;
    std::uint64_t controls = 0; // below 0x20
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

// Escape letters by two lookups, as vector shuffles make them cheap: the low half of a byte picks the high halves
// that make a letter with it, and the high half names its own.
constexpr std::uint8_t letterHighsOfLow[16] = {0, 0, 1 | 4 | 8, 0, 8, 8, 4, 0, 0, 0, 0, 0, 2, 0, 4, 1};
constexpr std::uint8_t letterHighOf[16] = {0, 0, 1, 0, 0, 2, 4, 8, 0, 0, 0, 0, 0, 0, 0, 0};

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

bool isLowSurrogate(int unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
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
    /// does step need more than its first three masks.
    __attribute__((always_inline)) bool mayHoldEscapes(std::uint64_t backslashes) const
    {
        return backslashes != 0 || m_isNextEscaped || m_carriedHighs != 0;
    }

    /// Looks at the block at `at`; true once the string's end or a fault is found, which result() then gives. The
    /// faults are gathered without branches: in text full of escapes they would be mispredicted often.
    __attribute__((always_inline)) bool step(const char* at, const StringBlock& block, const UnicodeDigits& digits)
    {
        const std::uint64_t inLine = inLineBits(at);
        const std::uint64_t escaped = escapedBits(block.backslashes);
        const std::uint64_t closers = block.quotes & ~escaped & inLine;
        const std::uint64_t inString = bitsBefore(closers, inLine);
        const std::uint64_t escapes = escaped & inString;
        m_result.hasEscapes |= escapes != 0;
        const std::uint64_t faults = (block.controls & inString) | (escapes & ~block.escapeLetters) |
                                     unicodeFaults(at, escapes & block.us, digits, closers);
        if (faults != 0)
            return finish(nullptr);
        return settle(at, closers);
    }

    /// step for a block that mayHoldEscapes rules out.
    __attribute__((always_inline)) bool stepWithoutEscapes(const char* at, std::uint64_t quotes, std::uint64_t controls)
    {
        const std::uint64_t inLine = inLineBits(at);
        const std::uint64_t closers = quotes & inLine;
        if ((controls & bitsBefore(closers, inLine)) != 0)
            return finish(nullptr);
        return settle(at, closers);
    }

    StringEnd result() const { return m_result; }

private:
    std::uint64_t inLineBits(const char* at) const
    {
        const std::ptrdiff_t left = m_end - at;
        return left >= blockBytes ? ~0ULL : (1ULL << left) - 1;
    }

    // The bits below the lowest closing quote, or all of the line's when the string goes on.
    static std::uint64_t bitsBefore(std::uint64_t closers, std::uint64_t inLine)
    {
        return closers != 0 ? (closers & (0 - closers)) - 1 : inLine;
    }

    bool settle(const char* at, std::uint64_t closers)
    {
        if (closers != 0)
            return finish(at + lowestBit(closers));
        if (m_end - at <= blockBytes)
            return finish(nullptr); // the line ends inside the string
        return false;
    }

    bool finish(const char* closingQuote)
    {
        m_result.closingQuote = closingQuote;
        return true;
    }

    // The bytes a backslash escapes: the one after each run of an odd number of backslashes. Subtracting the starts
    // of runs from the odd bits carries through each run and leaves a bit where it escapes (simdjson's method).
    std::uint64_t escapedBits(std::uint64_t backslashes)
    {
        const std::uint64_t carried = m_isNextEscaped ? 1 : 0;
        if (backslashes == 0) {
            m_isNextEscaped = false;
            return carried;
        }
        constexpr std::uint64_t oddBits = 0xAAAAAAAAAAAAAAAAULL;
        const std::uint64_t starts = backslashes & ~carried;
        const std::uint64_t escapesAndEnds = (((starts << 1) | oddBits) - starts) ^ oddBits;
        m_isNextEscaped = ((escapesAndEnds & backslashes) >> 63) != 0;
        return escapesAndEnds ^ (backslashes | carried);
    }

    // Every `\u` escape (`uEscapes` marks their u) needs four hex digits. A high surrogate must be followed at once
    // by a low one, six bytes on, which then belongs to it; any other low surrogate stands alone, which UTF-8 cannot
    // hold. Not zero when one breaks these rules.
    std::uint64_t unicodeFaults(const char* at, std::uint64_t uEscapes, const UnicodeDigits& digits,
                                std::uint64_t closers)
    {
        // The masks tell the digits that lie in this block; the few escapes whose digits run into the next are
        // read from their bytes.
        constexpr std::uint64_t digitsInBlock = ~0ULL >> 4;
        const std::uint64_t hex = digits.hexDigits;
        std::uint64_t complete = hex >> 1 & hex >> 2 & hex >> 3 & hex >> 4 & digitsInBlock;
        std::uint64_t highs = digits.ds >> 1 & digits.highSeconds >> 2 & digitsInBlock;
        std::uint64_t lows = digits.ds >> 1 & digits.lowSeconds >> 2 & digitsInBlock;
        for (std::uint64_t edge = uEscapes & ~digitsInBlock; edge != 0; edge &= edge - 1) {
            const std::uint64_t bit = edge & (0 - edge);
            const int unit = hexUnit(at + lowestBit(edge) + 1);
            complete |= unit >= 0 ? bit : 0;
            highs |= isHighSurrogate(unit) ? bit : 0;
            lows |= isLowSurrogate(unit) ? bit : 0;
        }
        highs &= uEscapes;
        lows &= uEscapes;
        const std::uint64_t pairedLows = highs << 6 | m_carriedHighs;
        m_carriedHighs = highs >> 58;
        // A pair cut by the string's end lacks its low half.
        const std::uint64_t cutPairs = closers != 0 ? m_carriedHighs : 0;
        return (uEscapes & ~complete) | (lows ^ pairedLows) | cutPairs;
    }

    const char* const m_end;
    StringEnd m_result;
    bool m_isNextEscaped = false;
    std::uint64_t m_carriedHighs = 0; // high surrogates whose low half is due in the next block
};

StringEnd findPlain(const char* text, const char* end)
{
    StringEndSearch search(end);
    for (const char* at = text;; at += blockBytes) {
        StringBlock block;
        UnicodeDigits digits;
        for (int i = 0; i < blockBytes; ++i) {
            const auto c = static_cast<unsigned char>(at[i]);
            const auto lower = static_cast<unsigned char>(c | 0x20);
            const std::uint64_t bit = 1ULL << i;
            block.quotes |= c == '"' ? bit : 0;
            block.backslashes |= c == '\\' ? bit : 0;
            block.controls |= c < 0x20 ? bit : 0;
            block.escapeLetters |= (letterHighsOfLow[c & 0x0F] & letterHighOf[c >> 4]) != 0 ? bit : 0;
            block.us |= c == 'u' ? bit : 0;
            digits.hexDigits |= (c >= '0' && c <= '9') || (lower >= 'a' && lower <= 'f') ? bit : 0;
            digits.ds |= lower == 'd' ? bit : 0;
            digits.highSeconds |= c == '8' || c == '9' || lower == 'a' || lower == 'b' ? bit : 0;
            digits.lowSeconds |= lower >= 'c' && lower <= 'f' ? bit : 0;
        }
        if (search.step(at, block, digits))
            return search.result();
    }
}

#if defined(__x86_64__)

// The bits of a 32-byte half, moved to its place in the block.
__attribute__((target("avx2"))) std::uint64_t bitsOf(__m256i bytes, int shift)
{
    return static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(bytes))) << shift;
}

__attribute__((target("avx2"))) __m256i equals(__m256i bytes, char c)
{
    return _mm256_cmpeq_epi8(bytes, _mm256_set1_epi8(c));
}

// Bytes from `first` to `first + count - 1`.
__attribute__((target("avx2"))) __m256i within(__m256i bytes, char first, char count)
{
    const __m256i offset = _mm256_sub_epi8(bytes, _mm256_set1_epi8(first));
    return _mm256_cmpeq_epi8(_mm256_min_epu8(offset, _mm256_set1_epi8(static_cast<char>(count - 1))), offset);
}

__attribute__((target("avx2"))) __m256i tableOf32(const std::uint8_t (&entries)[16])
{
    return _mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(entries)));
}

__attribute__((target("avx2"))) void addFirstMasks(StringBlock& block, __m256i bytes, int shift)
{
    block.quotes |= bitsOf(equals(bytes, '"'), shift);
    block.backslashes |= bitsOf(equals(bytes, '\\'), shift);
    block.controls |= bitsOf(within(bytes, 0, 0x20), shift);
}

__attribute__((target("avx2"))) void addEscapeMasks(StringBlock& block, __m256i bytes, int shift)
{
    const __m256i lowHalf = _mm256_set1_epi8(0x0F);
    const __m256i highs = _mm256_shuffle_epi8(tableOf32(letterHighsOfLow), _mm256_and_si256(bytes, lowHalf));
    const __m256i high =
        _mm256_shuffle_epi8(tableOf32(letterHighOf), _mm256_and_si256(_mm256_srli_epi16(bytes, 4), lowHalf));
    block.escapeLetters |= ~bitsOf(_mm256_cmpeq_epi8(_mm256_and_si256(highs, high), _mm256_setzero_si256()), shift) &
                           (0xFFFFFFFFULL << shift);
    block.us |= bitsOf(equals(bytes, 'u'), shift);
}

__attribute__((target("avx2"))) void addDigitMasks(UnicodeDigits& digits, __m256i bytes, int shift)
{
    const __m256i lower = _mm256_or_si256(bytes, _mm256_set1_epi8(0x20));
    digits.hexDigits |= bitsOf(_mm256_or_si256(within(bytes, '0', 10), within(lower, 'a', 6)), shift);
    digits.ds |= bitsOf(equals(lower, 'd'), shift);
    digits.highSeconds |= bitsOf(_mm256_or_si256(within(bytes, '8', 2), within(lower, 'a', 2)), shift);
    digits.lowSeconds |= bitsOf(within(lower, 'c', 4), shift);
}

__attribute__((target("avx2"))) StringEnd findWithAvx2(const char* text, const char* end)
{
    StringEndSearch search(end);
    for (const char* at = text;; at += blockBytes) {
        const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
        const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at + 32));
        StringBlock block;
        addFirstMasks(block, first, 0);
        addFirstMasks(block, second, 32);
        if (!search.mayHoldEscapes(block.backslashes)) {
            if (search.stepWithoutEscapes(at, block.quotes, block.controls))
                return search.result();
            continue;
        }
        addEscapeMasks(block, first, 0);
        addEscapeMasks(block, second, 32);
        UnicodeDigits digits;
        addDigitMasks(digits, first, 0);
        addDigitMasks(digits, second, 32);
        if (search.step(at, block, digits))
            return search.result();
    }
}

__attribute__((target("avx512bw"))) __m512i tableOf64(const std::uint8_t (&entries)[16])
{
    // The zero-masked form: GCC 12 warns about the undefined start value of the plain one.
    return _mm512_maskz_broadcast_i32x4(0xFFFF, _mm_loadu_si128(reinterpret_cast<const __m128i*>(entries)));
}

// Bytes from `first` to `first + count - 1`.
__attribute__((target("avx512bw"))) std::uint64_t within(__m512i bytes, char first, char count)
{
    return _mm512_cmple_epu8_mask(_mm512_sub_epi8(bytes, _mm512_set1_epi8(first)),
                                  _mm512_set1_epi8(static_cast<char>(count - 1)));
}

__attribute__((target("avx512bw"))) StringEnd findWithAvx512(const char* text, const char* end)
{
    StringEndSearch search(end);
    const __m512i lowHalf = _mm512_set1_epi8(0x0F);
    const __m512i highsOfLow = tableOf64(letterHighsOfLow);
    const __m512i highOf = tableOf64(letterHighOf);
    for (const char* at = text;; at += blockBytes) {
        const __m512i bytes = _mm512_loadu_si512(at);
        StringBlock block;
        block.quotes = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('"'));
        block.backslashes = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('\\'));
        block.controls = _mm512_cmplt_epu8_mask(bytes, _mm512_set1_epi8(0x20));
        if (!search.mayHoldEscapes(block.backslashes)) {
            if (search.stepWithoutEscapes(at, block.quotes, block.controls))
                return search.result();
            continue;
        }
        block.escapeLetters =
            _mm512_test_epi8_mask(_mm512_shuffle_epi8(highsOfLow, _mm512_and_si512(bytes, lowHalf)),
                                  _mm512_shuffle_epi8(highOf, _mm512_and_si512(_mm512_srli_epi16(bytes, 4), lowHalf)));
        block.us = _mm512_cmpeq_epi8_mask(bytes, _mm512_set1_epi8('u'));
        const __m512i lower = _mm512_or_si512(bytes, _mm512_set1_epi8(0x20));
        const UnicodeDigits digits{within(bytes, '0', 10) | within(lower, 'a', 6),
                                   _mm512_cmpeq_epi8_mask(lower, _mm512_set1_epi8('d')),
                                   within(bytes, '8', 2) | within(lower, 'a', 2), within(lower, 'c', 4)};
        if (search.step(at, block, digits))
            return search.result();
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
