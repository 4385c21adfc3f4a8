#include "core/LineDecode.h"

#include "core/JSONStringScan.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace gaugewell {
namespace {

// The nesting lines have always been allowed.
constexpr int maximumDepth = 1023;

// A key's value as its last occurrence leaves it: absent while missing or null. A value of a type or form the
// decode refuses rejects the line, but only if no later occurrence replaces it.
template <typename T> struct Field
{
    std::optional<T> value;
    bool isRefused = false;
};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// For a number out of a double's range: whether it is too large, rather than too close to zero, from the place of
// its first significant digit and its exponent.
bool isTooLarge(std::string_view number)
{
    std::size_t at = number.front() == '-' ? 1 : 0;
    long long place = 0;
    if (number[at] != '0') {
        for (; at < number.size() && isDigit(number[at]); ++at)
            ++place;
    } else if (++at < number.size() && number[at] == '.') {
        for (++at; at < number.size() && number[at] == '0'; ++at)
            --place;
    }
    long long exponent = 0;
    if (const auto mark = number.find_first_of("eE"); mark != std::string_view::npos) {
        at = mark + 1;
        const bool isNegative = number[at] == '-';
        at += number[at] == '-' || number[at] == '+' ? 1 : 0;
        constexpr long long beyondAnyPlace = 1LL << 50;
        for (; at < number.size(); ++at)
            exponent = std::min(exponent * 10 + (number[at] - '0'), beyondAnyPlace);
        exponent = isNegative ? -exponent : exponent;
    }
    return place + exponent > 0;
}

// Token counters must be whole numbers that fit a signed 64-bit integer. A number written with a fraction or an
// exponent counts by the double nearest to it: 10.0 and 1e3 are whole, so is 1e-400 (0); 1e400 is not.
std::optional<std::int64_t> counterValue(std::string_view number)
{
    const char* const first = number.data();
    const char* const last = first + number.size();
    if (number.find_first_of(".eE") == std::string_view::npos) {
        std::int64_t whole = 0;
        if (std::from_chars(first, last, whole).ec != std::errc())
            return std::nullopt;
        return whole;
    }
    double value = 0;
    const auto error = std::from_chars(first, last, value).ec;
    if (error == std::errc::result_out_of_range)
        return isTooLarge(number) ? std::nullopt : std::optional<std::int64_t>(0);
    constexpr double twoTo63 = 9223372036854775808.0;
    if (error != std::errc() || std::trunc(value) != value || value < -twoTo63 || value >= twoTo63)
        return std::nullopt;
    return static_cast<std::int64_t>(value);
}

// One pass over the line: every value is checked against the grammar, and only the values of the keys an entry
// reads are decoded, as their last occurrences leave them.
class LineReader
{
public:
    LineReader(const char* line, std::size_t length) : m_at(line), m_end(line + length) {}

    std::optional<JSONLEntry> read()
    {
        Field<std::string> type;
        Field<TimePoint> timestamp;
        Field<MessagePayload> message;
        static constexpr std::array<std::string_view, 3> keys = {"type", "timestamp", "message"};
        skipWhitespace();
        const bool isObject = peek() == '{' && readObject(keys, [&](std::size_t key) {
                                  switch (key) {
                                  case 0:
                                      return readString(type, 1);
                                  case 1:
                                      return readTimestamp(timestamp, 1);
                                  case 2:
                                      return readMessage(message, 1);
                                  default:
                                      return skipValue(1);
                                  }
                              });
        skipWhitespace();
        if (!isObject || m_at != m_end || type.isRefused || timestamp.isRefused || message.isRefused)
            return std::nullopt;
        return JSONLEntry{std::move(type.value), timestamp.value, std::move(message.value)};
    }

private:
    // Past the end reads as NUL, which no token starts or continues with.
    char peek() const { return m_at < m_end ? *m_at : '\0'; }

    bool consume(char c)
    {
        if (peek() != c)
            return false;
        ++m_at;
        return true;
    }

    void skipWhitespace()
    {
        // Lines are mostly written without white space: one look at the byte settles it.
        while (m_at < m_end && static_cast<unsigned char>(*m_at) <= ' ' &&
               (*m_at == ' ' || *m_at == '\t' || *m_at == '\r' || *m_at == '\n'))
            ++m_at;
    }

    bool skipLiteral(std::string_view word)
    {
        if (static_cast<std::size_t>(m_end - m_at) < word.size() || std::memcmp(m_at, word.data(), word.size()) != 0)
            return false;
        m_at += word.size();
        return true;
    }

    std::size_t skipDigits()
    {
        const char* const start = m_at;
        while (m_at < m_end && isDigit(*m_at))
            ++m_at;
        return static_cast<std::size_t>(m_at - start);
    }

    bool skipNumber()
    {
        consume('-');
        if (!consume('0') && skipDigits() == 0)
            return false;
        if (consume('.') && skipDigits() == 0)
            return false;
        if (consume('e') || consume('E')) {
            if (!consume('+'))
                consume('-');
            if (skipDigits() == 0)
                return false;
        }
        return true;
    }

    // A string's text as written, between its quotes.
    std::optional<std::string_view> readStringText(bool& hasEscapes)
    {
        if (peek() != '"')
            return std::nullopt;
        const char* const text = m_at + 1;
        const auto [closingQuote, isEscaped] = findStringEnd(text, m_end);
        if (!closingQuote)
            return std::nullopt;
        m_at = closingQuote + 1;
        hasEscapes = isEscaped;
        return std::string_view(text, static_cast<std::size_t>(closingQuote - text));
    }

    // A string's text with its escapes replaced.
    std::optional<std::string> readString()
    {
        bool hasEscapes = false;
        const auto text = readStringText(hasEscapes);
        if (!text)
            return std::nullopt;
        return hasEscapes ? unescapeString(*text) : std::string(*text);
    }

    // A member's key, as its index in `keys` (keys.size() for any other), and the colon after it.
    template <std::size_t N> std::optional<std::size_t> readKey(const std::array<std::string_view, N>& keys)
    {
        bool hasEscapes = false;
        const auto text = readStringText(hasEscapes);
        if (!text)
            return std::nullopt;
        skipWhitespace();
        if (!consume(':'))
            return std::nullopt;
        skipWhitespace();
        if constexpr (N == 0)
            return 0;
        // "t\u0079pe" is the key "type".
        const std::string_view key = hasEscapes ? std::string_view(m_unescaped = unescapeString(*text)) : *text;
        // Most keys differ from each wanted one in length or first letter, which spares the comparison of the rest.
        for (std::size_t index = 0; index < N; ++index) {
            if (key.size() == keys[index].size() && key.front() == keys[index].front() && key == keys[index])
                return index;
        }
        return N;
    }

    bool skipKey()
    {
        static constexpr std::array<std::string_view, 0> none = {};
        return readKey(none).has_value();
    }

    // An object from its opening brace, each member's value read by `readValue(key)` with the key as readKey gives it.
    template <std::size_t N, typename ReadValue>
    bool readObject(const std::array<std::string_view, N>& keys, const ReadValue& readValue)
    {
        ++m_at;
        skipWhitespace();
        if (consume('}'))
            return true;
        for (;;) {
            const auto key = readKey(keys);
            if (!key || !readValue(*key))
                return false;
            skipWhitespace();
            if (consume('}'))
                return true;
            if (!consume(','))
                return false;
            skipWhitespace();
        }
    }

    bool skipScalar()
    {
        switch (peek()) {
        case '"': {
            bool hasEscapes = false;
            return readStringText(hasEscapes).has_value();
        }
        case 't':
            return skipLiteral("true");
        case 'f':
            return skipLiteral("false");
        case 'n':
            return skipLiteral("null");
        default:
            return skipNumber();
        }
    }

    // Skips one value, checked against the grammar alone; `depth` counts the objects and arrays around it that hold
    // something.
    bool skipValue(int depth)
    {
        if (peek() != '{' && peek() != '[')
            return skipScalar();
        return skipContainer(depth);
    }

    // Out of line, so that skipping the many scalars stays small where it is inlined.
    __attribute__((noinline)) bool skipContainer(int depth)
    {
        // A bit per container open below this value, set for an object: what closes it and whether a key follows a
        // comma.
        std::array<std::uint64_t, maximumDepth / 64 + 1> objects{};
        int open = 0;
        for (;;) {
            if (const char opening = peek(); opening == '{' || opening == '[') {
                ++m_at;
                skipWhitespace();
                const bool isObject = opening == '{';
                if (!consume(isObject ? '}' : ']')) {
                    if (depth + open >= maximumDepth)
                        return false;
                    if (isObject)
                        objects[static_cast<std::size_t>(open / 64)] |= 1ULL << (open % 64);
                    ++open;
                    if (isObject && !skipKey())
                        return false;
                    continue;
                }
            } else if (!skipScalar()) {
                return false;
            }
            // After a value: close the containers that end here, then on to the next element or member.
            for (;;) {
                if (open == 0)
                    return true;
                skipWhitespace();
                const std::size_t top = static_cast<std::size_t>(open - 1);
                const bool isObject = (objects[top / 64] >> (top % 64) & 1) != 0;
                if (consume(',')) {
                    skipWhitespace();
                    if (isObject && !skipKey())
                        return false;
                    break;
                }
                if (!consume(isObject ? '}' : ']'))
                    return false;
                objects[top / 64] &= ~(1ULL << (top % 64));
                --open;
            }
        }
    }

    // null leaves a field absent; any other value of a type not wanted is refused, and still checked.
    template <typename T> bool readOther(Field<T>& field, int depth)
    {
        if (skipLiteral("null"))
            return true;
        field.isRefused = true;
        return skipValue(depth);
    }

    bool readString(Field<std::string>& field, int depth)
    {
        field = {};
        if (peek() != '"')
            return readOther(field, depth);
        field.value = readString();
        return field.value.has_value();
    }

    bool readTimestamp(Field<TimePoint>& field, int depth)
    {
        field = {};
        if (peek() != '"')
            return readOther(field, depth);
        bool hasEscapes = false;
        const auto text = readStringText(hasEscapes);
        if (!text)
            return false;
        field.value =
            JSONLParser::parseTimestamp(hasEscapes ? std::string_view(m_unescaped = unescapeString(*text)) : *text);
        field.isRefused = !field.value;
        return true;
    }

    bool readCounter(Field<std::int64_t>& field, int depth)
    {
        field = {};
        if (peek() != '-' && !isDigit(peek()))
            return readOther(field, depth);
        const char* const start = m_at;
        if (!skipNumber())
            return false;
        field.value = counterValue(std::string_view(start, static_cast<std::size_t>(m_at - start)));
        field.isRefused = !field.value;
        return true;
    }

    bool readUsage(Field<TokenUsage>& field, int depth)
    {
        field = {};
        if (peek() != '{')
            return readOther(field, depth);
        std::array<Field<std::int64_t>, 4> counters;
        static constexpr std::array<std::string_view, 4> keys = {
            "input_tokens", "output_tokens", "cache_creation_input_tokens", "cache_read_input_tokens"};
        const bool isValid = readObject(keys, [&](std::size_t key) {
            return key < counters.size() ? readCounter(counters[key], depth + 1) : skipValue(depth + 1);
        });
        field.isRefused =
            std::any_of(counters.begin(), counters.end(), [](const auto& each) { return each.isRefused; });
        field.value = TokenUsage{counters[0].value, counters[1].value, counters[2].value, counters[3].value};
        return isValid;
    }

    bool readMessage(Field<MessagePayload>& field, int depth)
    {
        field = {};
        if (peek() != '{')
            return readOther(field, depth);
        Field<std::string> role;
        Field<std::string> model;
        Field<TokenUsage> usage;
        static constexpr std::array<std::string_view, 3> keys = {"role", "model", "usage"};
        const bool isValid = readObject(keys, [&](std::size_t key) {
            switch (key) {
            case 0:
                return readString(role, depth + 1);
            case 1:
                return readString(model, depth + 1);
            case 2:
                return readUsage(usage, depth + 1);
            default:
                return skipValue(depth + 1);
            }
        });
        field.isRefused = role.isRefused || model.isRefused || usage.isRefused;
        field.value = MessagePayload{std::move(role.value), std::move(model.value), std::move(usage.value)};
        return isValid;
    }

    const char* m_at;
    const char* const m_end;
    std::string m_unescaped; // a key or timestamp written with escapes, read in place
};

} // namespace

std::optional<JSONLEntry> decodeLine(const char* line, std::size_t length)
{
    return LineReader(line, length).read();
}

} // namespace gaugewell
