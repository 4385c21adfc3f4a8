/*
 * Builds one run of a little over 6 MiB of random tokens up front and then hands out views cut
 * from it, so each slice costs two binary searches and no copying. The constructor records the
 * offset of each token plus the end of the text, and `slice` cuts only at those offsets. The views
 * point into the pool, which must outlive them.
 */
#include "LogTextPool.h"

#include <algorithm>
#include <array>

namespace gaugewell {
namespace {

constexpr std::size_t poolBytes = 6 << 20;

// clang-format off
// JSON string content, already escaped; repeats set the odds. Holds quotes, backslashes, colour codes,
// two- to four-byte UTF-8 and escaped surrogate pairs.
constexpr std::array<std::string_view, 118> textTokens{
    "the", "a", "to", "of", "and", "in", "is", "for", "it", "this", "that", "with", "not", "we", "file", "line",
    "return", "const", "auto", "int", "std::string", "void", "if", "else", "while", "nullptr", "true", "false",
    "value", "result", "error:", "warning:", "note:", "build", "test", "PASS", "FAIL", "ok", "main", "#include",
    "<vector>", "size_t", "buffer", "count", "0", "1", "42", "1024", "3.14", "src/core/Parser.cpp:118:9",
    "/home/dev/src/app/main.cpp", "[100%]", "Compiling", "Linking", "CXX", "object", "def", "import", "self",
    "None", "=", "==", "->", "::", "(", ")", "{", "}", "[", "]", ";", ",", ".", ":", " ", " ", " ", " ", " ",
    " ", " ", " ", " ", " ", " ", " ", " ", " ", " ", " ", "\\n", "\\n", "\\n", "\\n    ", "\\n        ", "\\t",
    "\\\"", "\\\"", "\\\\", "\\/", "\\u001b[31m", "\\u001b[0m", "\\u001b[1;32m", "\\u001b[2K", "\\r\\n", "é",
    "ü", "→", "✓", "✗", "日本語", "Ελληνικά", "\xf0\x9f\x98\x80", "\xf0\x9f\x9a\x80", "\\ud83d\\ude80", "\\u00e9",
    "\\u2026", "\\u0000"};

// clang-format on

} // namespace

LogTextPool::LogTextPool(std::uint64_t seed)
{
    SeededRandom random(seed);
    // The text stops growing at the first token that reaches `poolBytes`; the 64 spare bytes hold
    // that token's overshoot, so the string is not reallocated.
    m_text.reserve(poolBytes + 64);
    m_cuts.reserve(poolBytes / 3);
    while (m_text.size() < poolBytes) {
        m_cuts.push_back(static_cast<std::uint32_t>(m_text.size()));
        m_text += random.pick(textTokens);
    }
    // The end of the text is a cut too, so the search for a slice's end finds one even at the last
    // token.
    m_cuts.push_back(static_cast<std::uint32_t>(m_text.size()));
}

std::string_view LogTextPool::slice(SeededRandom& random, std::size_t length) const
{
    // Counts the cuts with at least `length` bytes after them and picks one; cut 0 qualifies, so
    // there is a choice even for an oversized request, capped at half the pool. The end rounds up
    // to a cut: with cuts 0, 3, 4, 9 and length 4, a start at 3 looks for 7 and ends at 9, giving
    // 6 bytes.
    length = std::min(length, m_text.size() / 2);
    const auto starts = std::upper_bound(m_cuts.begin(), m_cuts.end(), m_text.size() - length) - m_cuts.begin();
    const auto first = m_cuts.begin() + static_cast<std::ptrdiff_t>(random.below(static_cast<std::uint64_t>(starts)));
    const auto last = std::lower_bound(first, m_cuts.end(), *first + length);
    return std::string_view(m_text).substr(*first, *last - *first);
}

} // namespace gaugewell
