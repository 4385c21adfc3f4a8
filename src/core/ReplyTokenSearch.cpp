#include "core/ReplyTokenSearch.h"

#include <cstring>
#include <string_view>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace gaugewell {
namespace {

constexpr std::string_view assistant = "assistant";
constexpr std::string_view escapeStart = "\\u00";
// The longest token, and the furthest a block compare looks ahead of its start.
constexpr std::size_t tokenReach = assistant.size();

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

#if defined(__x86_64__)

// Both tokens are compared in full but for the last digit of the escape, which is checked in isTokenAt:
// "assistant" by its first two and last letters, the escape by "\u00" and a next byte of '6' or '7' (the only
// digits that turn into 0x37 when their lowest bit is set). A vector of loads at each offset of the block.
__attribute__((target("avx512bw"))) const char* findWithAvx512(const char* at, const char* end)
{
    constexpr std::size_t block = 64;
    const __m512i lowBit = _mm512_set1_epi8(1);
    for (; static_cast<std::size_t>(end - at) >= block + tokenReach; at += block) {
        const auto equals = [at](std::size_t offset, char c) __attribute__((target("avx512bw")))
        {
            return _mm512_cmpeq_epi8_mask(_mm512_loadu_si512(at + offset), _mm512_set1_epi8(c));
        };
        const __mmask64 word = equals(0, 'a') & equals(1, 's') & equals(8, 't');
        const __mmask64 sixOrSeven =
            _mm512_cmpeq_epi8_mask(_mm512_or_si512(_mm512_loadu_si512(at + 4), lowBit), _mm512_set1_epi8('7'));
        const __mmask64 escape = equals(0, '\\') & equals(1, 'u') & equals(2, '0') & equals(3, '0') & sixOrSeven;
        for (auto mask = word | escape; mask != 0; mask &= mask - 1) {
            const char* candidate = at + __builtin_ctzll(mask);
            if (isTokenAt(candidate, end))
                return candidate;
        }
    }
    return findInTail(at, end);
}

__attribute__((target("avx2"))) const char* findWithAvx2(const char* at, const char* end)
{
    constexpr std::size_t block = 32;
    const __m256i lowBit = _mm256_set1_epi8(1);
    for (; static_cast<std::size_t>(end - at) >= block + tokenReach; at += block) {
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

#endif

} // namespace

const char* findReplyToken(const char* from, const char* end)
{
#if defined(__x86_64__)
    static const auto find = __builtin_cpu_supports("avx512bw") ? findWithAvx512
                             : __builtin_cpu_supports("avx2")   ? findWithAvx2
                                                                : findInTail;
    return find(from, end);
#else
    return findInTail(from, end);
#endif
}

} // namespace gaugewell
