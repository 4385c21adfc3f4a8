/*
 * Walks a JSON text once with a recursive-descent parser and copies it to an output string as it
 * goes, swapping only those numbers that simdjson refuses. value() looks at one character and
 * hands over to the method for that kind of value; objects and arrays call value() again for what
 * they hold. The methods share one read position and one output, and whatever is read is also
 * appended, so the two stay in step. The first breach of the grammar returns false through every
 * level, and the caller then gets nullopt instead of a partial copy.
 */
#include "OversizedNumbers.h"

#include <cctype>
#include <simdjson.h>

namespace gaugewell {
namespace {

// The same nesting limit as the strict decoder.
constexpr int maximumDepth = 1024;

// Good for one run only, since run() moves the output away and leaves the position where it
// stopped. It holds a view, so the text must outlive it.
class NumberRewriter
{
public:
    // The reserved size is enough: a replaced literal is longer than the three characters of 1.5,
    // the shortest being of the form 1e309.
    explicit NumberRewriter(std::string_view text) : m_text(text) { m_output.reserve(text.size()); }

    std::optional<std::string> run()
    {
        skipWhitespace();
        if (!value(0))
            return std::nullopt;
        skipWhitespace();
        // One value may be followed by whitespace only, so `1 2` and `01` are refused here: the
        // value ends after the first number, or after the 0.
        if (m_pos != m_text.size())
            return std::nullopt;
        return std::move(m_output);
    }

private:
    bool atEnd() const { return m_pos >= m_text.size(); }
    // The '\0' at the end matches no branch of the grammar, so callers need no separate end check.
    // A real NUL byte in the text is refused the same way.
    char peek() const { return atEnd() ? '\0' : m_text[m_pos]; }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }

    // Callers have already matched these characters, so the position cannot pass the end of the
    // text.
    void copy(std::size_t count)
    {
        m_output.append(m_text.substr(m_pos, count));
        m_pos += count;
    }

    void skipWhitespace()
    {
        std::size_t start = m_pos;
        while (!atEnd() && (peek() == ' ' || peek() == '\t' || peek() == '\n' || peek() == '\r'))
            ++m_pos;
        m_output.append(m_text.substr(start, m_pos - start));
    }

    bool literal(std::string_view word)
    {
        if (m_text.substr(m_pos, word.size()) != word)
            return false;
        copy(word.size());
        return true;
    }

    // Expects whitespace to be skipped already. The depth counts the enclosing objects and arrays;
    // the limit bounds the recursion, so deeply nested input fails instead of exhausting the
    // stack.
    bool value(int depth)
    {
        if (depth > maximumDepth)
            return false;
        switch (peek()) {
        case '{':
            return object(depth + 1);
        case '[':
            return array(depth + 1);
        case '"':
            return string();
        case 't':
            return literal("true");
        case 'f':
            return literal("false");
        case 'n':
            return literal("null");
        // Anything else must be a number; number() refuses a stray character or the end of the
        // text because it finds no digit.
        default:
            return number();
        }
    }

    bool object(int depth)
    {
        copy(1);
        skipWhitespace();
        if (peek() == '}') {
            copy(1);
            return true;
        }
        while (true) {
            // Also reached after a comma, which is why `{"a":1,}` fails: a brace stands where the
            // next key must start.
            if (peek() != '"' || !string())
                return false;
            skipWhitespace();
            if (peek() != ':')
                return false;
            copy(1);
            skipWhitespace();
            if (!value(depth))
                return false;
            skipWhitespace();
            if (peek() == '}') {
                copy(1);
                return true;
            }
            if (peek() != ',')
                return false;
            copy(1);
            skipWhitespace();
        }
    }

    bool array(int depth)
    {
        copy(1);
        skipWhitespace();
        if (peek() == ']') {
            copy(1);
            return true;
        }
        while (true) {
            // A trailing comma fails here, as `]` starts no value.
            if (!value(depth))
                return false;
            skipWhitespace();
            if (peek() == ']') {
                copy(1);
                return true;
            }
            if (peek() != ',')
                return false;
            copy(1);
            skipWhitespace();
        }
    }

    // Appends the string in one piece once the closing quote is found, escapes unchanged. Bytes
    // from 0x80 up pass through unchecked; UTF-8 is not tested here.
    bool string()
    {
        const std::size_t start = m_pos++;
        while (!atEnd()) {
            // Unsigned, so that bytes of multi-byte characters do not turn negative and fall under
            // the control character test below.
            const auto c = static_cast<unsigned char>(m_text[m_pos]);
            if (c == '"') {
                ++m_pos;
                m_output.append(m_text.substr(start, m_pos - start));
                return true;
            }
            if (c < 0x20)
                return false;
            if (c != '\\') {
                ++m_pos;
                continue;
            }
            const char escaped = m_pos + 1 < m_text.size() ? m_text[m_pos + 1] : '\0';
            if (escaped == 'u') {
                for (std::size_t i = m_pos + 2; i < m_pos + 6; ++i) {
                    if (i >= m_text.size() || !std::isxdigit(static_cast<unsigned char>(m_text[i])))
                        return false;
                }
                // Skips the backslash, the u and its four hex digits, all just checked to lie
                // within the text. Surrogates are not paired up.
                m_pos += 6;
            } else if (std::string_view("\"\\/bfnrt").find(escaped) != std::string_view::npos && escaped != '\0') {
                m_pos += 2;
            } else {
                return false;
            }
        }
        return false;
    }

    bool digits()
    {
        const std::size_t start = m_pos;
        while (isDigit(peek()))
            ++m_pos;
        return m_pos > start;
    }

    bool number()
    {
        const std::size_t start = m_pos;
        if (peek() == '-')
            ++m_pos;
        // A leading zero stands alone, so digits after it are left unread and fail in the caller.
        if (peek() == '0')
            ++m_pos;
        else if (!digits())
            return false;
        if (peek() == '.') {
            ++m_pos;
            if (!digits())
                return false;
        }
        if (peek() == 'e' || peek() == 'E') {
            ++m_pos;
            if (peek() == '+' || peek() == '-')
                ++m_pos;
            if (!digits())
                return false;
        }
        const std::string_view token = m_text.substr(start, m_pos - start);
        // For example `{"a":1e400}` becomes `{"a":1.5}`, while `{"a":1e4}` is copied as written,
        // not reformatted.
        m_output.append(isRepresentable(token) ? token : std::string_view("1.5"));
        return true;
    }

    // Asks the strict decoder itself, so that exactly the numbers it refuses are replaced.
    static bool isRepresentable(std::string_view token)
    {
        simdjson::dom::parser parser;
        // simdjson reads past the end of its input, so the token is copied into a buffer with
        // padding.
        const simdjson::padded_string padded(token);
        simdjson::dom::element element;
        return parser.parse(padded).get(element) == simdjson::SUCCESS;
    }

    std::string_view m_text;
    std::size_t m_pos = 0;
    std::string m_output;
};

} // namespace

std::optional<std::string> replaceOversizedNumbers(std::string_view text)
{
    return NumberRewriter(text).run();
}

} // namespace gaugewell
