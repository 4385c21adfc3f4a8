#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace gaugewell {

/// How many readable bytes must follow the end given to findStringEnd: it reads whole blocks of this size.
constexpr std::size_t stringScanPadding = 64;

/// Where a JSON string ends, and whether its text holds an escape.
struct StringEnd
{
    const char* closingQuote = nullptr; // nullptr when the string breaks a rule
    bool hasEscapes = false;
};

/// findStringEnd without its look at the first bytes: the search block by block, on the fastest vectors the
/// processor has.
StringEnd findStringEndInBlocks(const char* text, const char* end);

/// The end of the JSON string whose text starts at `text` (just after its opening quote). The string breaks a rule
/// of JSON when, before its closing quote, it holds a character below U+0020 not escaped, an escape other than
/// `\" \\ \/ \b \f \n \r \t \uXXXX`, a `\u` escape of a low surrogate that does not follow one of a high surrogate,
/// or one of a high surrogate not followed at once by one of a low surrogate, or when `end` comes first.
/// Note: reads up to stringScanPadding bytes past `end`.
inline StringEnd findStringEnd(const char* text, const char* end)
{
#if defined(__SSE2__)
    // Most strings are short keys and values without escapes: a look at their first bytes, inlined where strings are
    // read, finds their end without a call.
    constexpr std::ptrdiff_t pieceBytes = 16;
    for (const char* at = text; at < text + stringScanPadding; at += pieceBytes) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        // Quotes and controls in one compare: with bit 1 flipped only they fall below 0x21, and with the top bit
        // flipped too a signed compare tells them.
        const __m128i quotesAndControls =
            _mm_cmplt_epi8(_mm_xor_si128(bytes, _mm_set1_epi8(char(0x82))), _mm_set1_epi8(char(0xA1)));
        const __m128i backslashes = _mm_cmpeq_epi8(bytes, _mm_set1_epi8('\\'));
        const int stops = _mm_movemask_epi8(_mm_or_si128(quotesAndControls, backslashes));
        if (stops != 0) {
            const char* stop = at + __builtin_ctz(static_cast<unsigned>(stops));
            if (*stop == '"' && stop < end)
                return {stop, false};
            break;
        }
        if (end - at <= pieceBytes)
            break;
    }
#endif
    return findStringEndInBlocks(text, end);
}

/// The text of a string that findStringEnd has passed, each escape replaced by the character it stands for, in UTF-8.
std::string unescapeString(std::string_view text);

using StringEndFinder = StringEnd (*)(const char* text, const char* end);

/// Every way of searching a string's end block by block that this processor can run, the one findStringEndInBlocks
/// uses first, so that tests cover each.
std::vector<StringEndFinder> availableStringEndFinders();

} // namespace gaugewell
