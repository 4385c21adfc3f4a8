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
#include <utility>

namespace gaugewell {
namespace {

// The nesting lines have always been allowed.
constexpr int maximumDepth = 1023;

// A key's value as its last occurrence leaves it, written in place in what the decode gives: absent while missing or
// null. A value of a type or form the decode refuses rejects the line, but only if no later occurrence replaces it.
template <typename T> struct Field
{
    std::optional<T>& value;
    bool isRefused = false;

    void clear()
    {
        value.reset();
        isRefused = false;
    }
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

// The value of a JSON integer of more than 18 digits, when it fits a signed 64-bit integer.
__attribute__((noinline)) std::optional<std::int64_t> longIntegerValue(std::string_view number)
{
    std::int64_t whole = 0;
    if (std::from_chars(number.data(), number.data() + number.size(), whole).ec != std::errc())
        return std::nullopt;
    return whole;
}

// The value of a JSON number written without a fraction or an exponent, when it fits a signed 64-bit integer.
std::optional<std::int64_t> integerValue(std::string_view number)
{
    const bool isNegative = number.front() == '-';
    const std::string_view digits = number.substr(isNegative ? 1 : 0);
    if (digits.size() > 18)
        return longIntegerValue(number);
    // Below 10^18, far from overflowing: the digits summed as they come, without a call.
    std::int64_t value = 0;
    for (const char digit : digits)
        value = value * 10 + (digit - '0');
    return isNegative ? -value : value;
}

// Token counters must be whole numbers that fit a signed 64-bit integer. A number written with a fraction or an
// exponent counts by the double nearest to it: 10.0 and 1e3 are whole, so is 1e-400 (0); 1e400 is not.
std::optional<std::int64_t> counterValue(std::string_view number, bool isInteger)
{
    if (isInteger)
        return integerValue(number);
    const char* const first = number.data();
    const char* const last = first + number.size();
    double value = 0;
    const auto error = std::from_chars(first, last, value).ec;
    if (error == std::errc::result_out_of_range)
        return isTooLarge(number) ? std::nullopt : std::optional<std::int64_t>(0);
    constexpr double twoTo63 = 9223372036854775808.0;
    if (error != std::errc() || std::trunc(value) != value || value < -twoTo63 || value >= twoTo63)
        return std::nullopt;
    return static_cast<std::int64_t>(value);
}

// The keys each object of a line is read for, in the order of the fields they fill.
constexpr std::array<std::string_view, 5> entryKeys = {"type", "timestamp", "message", "requestId", "cwd"};
constexpr std::array<std::string_view, 4> messageKeys = {"role", "model", "usage", "id"};
constexpr std::array<std::string_view, 6> usageKeys = {
    "input_tokens",   "output_tokens", "cache_creation_input_tokens", "cache_read_input_tokens",
    "cache_creation", "speed"};
constexpr std::array<std::string_view, 1> cacheCreationKeys = {"ephemeral_1h_input_tokens"};
constexpr std::array<std::string_view, 0> noKeys = {};
// The keys a limit message is told by.
constexpr std::array<std::string_view, 7> limitLineKeys = {
    "isApiErrorMessage", "error", "apiError", "timestamp", "message", "quotaLimits", "apiErrorParams"};
constexpr std::array<std::string_view, 1> contentKeys = {"content"};
constexpr std::array<std::string_view, 1> textKeys = {"text"};
constexpr std::array<std::string_view, 1> errorParamsKeys = {"rate_limit_info"};
constexpr std::array<std::string_view, 3> limitRecordKeys = {"status", "resetsAt", "rateLimitType"};

// One pass over the line: every value is checked against the grammar, and only the values of the keys an entry
// reads are decoded, as their last occurrences leave them. Each read takes the place it starts at and gives the place
// after what it read, or nullptr once the line breaks a rule, so that the place stays in a register.
class LineReader
{
public:
    explicit LineReader(const char* end) : m_end(end) {}

    std::optional<JSONLEntry> read(const char* at) const
    {
        // One entry, returned whatever happens, so that it is built where the caller wants it.
        std::optional<JSONLEntry> entry(std::in_place);
        Field<std::string> type{entry->type};
        Field<TimePoint> timestamp{entry->timestamp};
        Field<MessagePayload> message{entry->message};
        at = skipWhitespace(at);
        if (byteAt(at) != '{') {
            entry.reset();
            return entry;
        }
        at = readObject<entryKeys>(at, [&](const char* value, std::size_t key) {
            switch (key) {
            case 0:
                return readString(value, type, 1);
            case 1:
                return readTimestamp(value, timestamp, 1);
            case 2:
                return readMessage(value, message, 1);
            case 3:
                return readLooseString(value, entry->requestId, 1);
            case 4:
                return readLooseString(value, entry->cwd, 1);
            default:
                return skipValue(value, 1);
            }
        });
        if (!at || skipWhitespace(at) != m_end || type.isRefused || timestamp.isRefused || message.isRefused)
            entry.reset();
        return entry;
    }

    std::optional<LimitLine> readLimitFields(const char* at) const
    {
        LimitLine fields;
        at = skipWhitespace(at);
        if (byteAt(at) != '{')
            return std::nullopt;
        at = readObject<limitLineKeys>(at, [&](const char* value, std::size_t key) {
            switch (key) {
            case 0:
                return readTrue(value, fields.isApiErrorMessage, 1);
            case 1:
                return readLooseString(value, fields.error, 1);
            case 2:
                return readLooseString(value, fields.apiError, 1);
            case 3:
                return readLooseTimestamp(value, fields.timestamp, 1);
            case 4:
                return readMessageText(value, fields.text, 1);
            case 5:
                return readLimitRecord(value, fields.quotaLimits, 1);
            case 6:
                return readErrorParams(value, fields.rateLimitInfo, 1);
            default:
                return skipValue(value, 1);
            }
        });
        if (!at || skipWhitespace(at) != m_end)
            return std::nullopt;
        return fields;
    }

private:
    // A string's text between its quotes, and the place after it.
    struct StringText
    {
        const char* next = nullptr;
        std::string_view text;
        bool hasEscapes = false;
    };

    // The place of a member's value, after its key and colon, and the key's index in the keys looked for.
    struct Key
    {
        const char* value = nullptr;
        std::size_t index = 0;
    };

    // Past the end reads as NUL, which no token starts or continues with.
    char byteAt(const char* at) const { return at < m_end ? *at : '\0'; }

    const char* skipWhitespace(const char* at) const
    {
        // Lines are mostly written without white space: one look at the byte settles it. The byte at the end is
        // padding, readable, and the end stops the loop all the same.
        while (static_cast<unsigned char>(*at) <= ' ' && at < m_end &&
               (*at == ' ' || *at == '\t' || *at == '\r' || *at == '\n'))
            ++at;
        return at;
    }

    // The first byte from `at` that is not white space, and its place; past the end reads as NUL. One look settles it
    // in lines written without white space.
    struct Token
    {
        const char* at = nullptr;
        char byte = '\0';
    };

    Token nextToken(const char* at) const
    {
        if (at < m_end && ' ' < static_cast<unsigned char>(*at))
            return {at, *at};
        at = skipWhitespace(at);
        return {at, byteAt(at)};
    }

    const char* skipLiteral(const char* at, std::string_view word) const
    {
        if (static_cast<std::size_t>(m_end - at) < word.size() || std::memcmp(at, word.data(), word.size()) != 0)
            return nullptr;
        return at + word.size();
    }

    // One digit or more.
    const char* skipDigits(const char* at) const
    {
        const char* after = at;
        while (after < m_end && isDigit(*after))
            ++after;
        return after != at ? after : nullptr;
    }

    // A number's end, and whether it is written without a fraction or an exponent.
    struct NumberEnd
    {
        const char* next = nullptr;
        bool isInteger = true;
    };

    NumberEnd scanNumber(const char* at) const
    {
        if (byteAt(at) == '-')
            ++at;
        at = byteAt(at) == '0' ? at + 1 : skipDigits(at);
        if (!at)
            return {};
        NumberEnd number{at, true};
        if (byteAt(at) == '.') {
            at = skipDigits(at + 1);
            number = {at, false};
        }
        if (at && (byteAt(at) == 'e' || byteAt(at) == 'E')) {
            ++at;
            if (byteAt(at) == '+' || byteAt(at) == '-')
                ++at;
            number = {skipDigits(at), false};
        }
        return number;
    }

    const char* skipNumber(const char* at) const { return scanNumber(at).next; }

    StringText readStringText(const char* at) const
    {
        if (byteAt(at) != '"')
            return {};
        const auto [closingQuote, hasEscapes] = findStringEnd(at + 1, m_end);
        if (!closingQuote)
            return {};
        return {closingQuote + 1, std::string_view(at + 1, static_cast<std::size_t>(closingQuote - at - 1)),
                hasEscapes};
    }

    template <const auto& keys> static std::size_t indexOfKey(std::string_view key)
    {
        // Unrolled over keys known when compiling, so that each comparison is of a known length and needs no call.
        const auto firstMatch = [key]<std::size_t... index>(std::index_sequence<index...>)
        {
            std::size_t found = keys.size();
            (void)((key == keys[index] && (found = index, true)) || ...);
            return found;
        };
        return firstMatch(std::make_index_sequence<keys.size()>());
    }

    template <const auto& keys> Key readKey(const char* at) const
    {
        const auto [next, text, hasEscapes] = readStringText(at);
        if (!next)
            return {};
        const auto [colon, byte] = nextToken(next);
        if (byte != ':')
            return {};
        at = skipWhitespace(colon + 1);
        if constexpr (keys.empty())
            return {at, 0};
        // "t\u0079pe" is the key "type".
        if (hasEscapes)
            return {at, indexOfKey<keys>(unescapeString(text))};
        return {at, indexOfKey<keys>(text)};
    }

    const char* skipKey(const char* at) const { return readKey<noKeys>(at).value; }

    // An object from its opening brace, each member's value read by `readValue(place, key)`, with the key's index in
    // `keys` (keys.size() for any other). Repeated keys are read again, so the last occurrence wins.
    template <const auto& keys, typename ReadValue>
    const char* readObject(const char* at, const ReadValue& readValue) const
    {
        at = skipWhitespace(at + 1);
        if (byteAt(at) == '}')
            return at + 1;
        for (;;) {
            const auto [value, key] = readKey<keys>(at);
            if (!value)
                return nullptr;
            at = readValue(value, key);
            if (!at)
                return nullptr;
            const auto [after, byte] = nextToken(at);
            if (byte == '}')
                return after + 1;
            if (byte != ',')
                return nullptr;
            at = skipWhitespace(after + 1);
        }
    }

    const char* skipScalar(const char* at) const
    {
        switch (byteAt(at)) {
        case '"':
            return readStringText(at).next;
        case 't':
            return skipLiteral(at, "true");
        case 'f':
            return skipLiteral(at, "false");
        case 'n':
            return skipLiteral(at, "null");
        default:
            return skipNumber(at);
        }
    }

    // Skips one value, checked against the grammar alone; `depth` counts the objects and arrays around it that hold
    // something.
    const char* skipValue(const char* at, int depth) const
    {
        if (byteAt(at) != '{' && byteAt(at) != '[')
            return skipScalar(at);
        return skipContainer(at, depth);
    }

    // Out of line, so that skipping the many scalars stays small where it is inlined.
    __attribute__((noinline)) const char* skipContainer(const char* at, int depth) const
    {
        // A bit per container open below this value, set for an object: what closes it and whether a key follows a
        // comma. Each word is written when the first container of its bits opens, so none is cleared beforehand.
        std::array<std::uint64_t, maximumDepth / 64 + 1> objects;
        int open = 0;
        for (;;) {
            if (const char opening = byteAt(at); opening == '{' || opening == '[') {
                const bool isObject = opening == '{';
                at = skipWhitespace(at + 1);
                if (byteAt(at) != (isObject ? '}' : ']')) {
                    if (depth + open >= maximumDepth)
                        return nullptr;
                    const std::uint64_t bit = 1ULL << (open % 64);
                    std::uint64_t& word = objects[static_cast<std::size_t>(open / 64)];
                    word = (open % 64 == 0 ? 0 : word & ~bit) | (isObject ? bit : 0);
                    ++open;
                    at = isObject ? skipKey(at) : at;
                    if (!at)
                        return nullptr;
                    continue;
                }
                ++at; // empty: adds no depth
            } else {
                at = skipScalar(at);
                if (!at)
                    return nullptr;
            }
            // After a value: close the containers that end here, then on to the next element or member.
            for (;;) {
                if (open == 0)
                    return at;
                const auto [after, byte] = nextToken(at);
                at = after;
                const auto top = static_cast<std::size_t>(open - 1);
                const bool isObject = (objects[top / 64] >> (top % 64) & 1) != 0;
                if (byte == ',') {
                    at = skipWhitespace(at + 1);
                    at = isObject ? skipKey(at) : at;
                    if (!at)
                        return nullptr;
                    break;
                }
                if (byte != (isObject ? '}' : ']'))
                    return nullptr;
                ++at;
                --open;
            }
        }
    }

    // null leaves a field absent; any other value of a type not wanted is refused, and still checked.
    template <typename T> const char* readOther(const char* at, Field<T>& field, int depth) const
    {
        if (const char* after = skipLiteral(at, "null"))
            return after;
        field.isRefused = true;
        return skipValue(at, depth);
    }

    const char* readString(const char* at, Field<std::string>& field, int depth) const
    {
        field.clear();
        if (byteAt(at) != '"')
            return readOther(at, field, depth);
        return readStringValue(at, field.value);
    }

    // Keys read loosely never refuse a line: a value of another type leaves them absent.
    const char* readLooseString(const char* at, std::optional<std::string>& value, int depth) const
    {
        value.reset();
        if (byteAt(at) != '"')
            return skipValue(at, depth);
        return readStringValue(at, value);
    }

    // The string at `at` into `value`, built in its place; left as it was when the string is broken.
    const char* readStringValue(const char* at, std::optional<std::string>& value) const
    {
        const auto [next, text, hasEscapes] = readStringText(at);
        if (next && hasEscapes)
            value = unescapeString(text);
        else if (next)
            value.emplace(text);
        return next;
    }

    // A JSON integer (no fraction, no exponent) that fits 64 bits; any other value leaves it absent. One beyond
    // 64 bits can never lie within a counter, which is all it is compared with.
    const char* readLooseInteger(const char* at, std::optional<std::int64_t>& value, int depth) const
    {
        value.reset();
        if (byteAt(at) != '-' && !isDigit(byteAt(at)))
            return skipValue(at, depth);
        const auto [after, isInteger] = scanNumber(at);
        if (after && isInteger)
            value = integerValue(std::string_view(at, static_cast<std::size_t>(after - at)));
        return after;
    }

    const char* readTrue(const char* at, bool& isTrue, int depth) const
    {
        isTrue = false;
        if (const char* after = skipLiteral(at, "true")) {
            isTrue = true;
            return after;
        }
        return skipValue(at, depth);
    }

    const char* readLooseTimestamp(const char* at, std::optional<TimePoint>& value, int depth) const
    {
        std::optional<std::string> text;
        const char* const after = readLooseString(at, text, depth);
        value = text ? JSONLParser::parseTimestamp(*text) : std::nullopt;
        return after;
    }

    // "content" as text, or the "text" of its first element when that is an object; the other elements are only
    // checked.
    const char* readContentText(const char* at, std::optional<std::string>& text, int depth) const
    {
        text.reset();
        if (byteAt(at) == '"')
            return readLooseString(at, text, depth);
        if (byteAt(at) != '[')
            return skipValue(at, depth);
        at = skipWhitespace(at + 1);
        if (byteAt(at) == ']')
            return at + 1;
        if (byteAt(at) == '{')
            at = readObject<textKeys>(at, [&](const char* value, std::size_t key) {
                return key == 0 ? readLooseString(value, text, depth + 2) : skipValue(value, depth + 2);
            });
        else
            at = skipValue(at, depth + 1);
        for (;;) {
            if (!at)
                return nullptr;
            at = skipWhitespace(at);
            if (byteAt(at) == ']')
                return at + 1;
            if (byteAt(at) != ',')
                return nullptr;
            at = skipValue(skipWhitespace(at + 1), depth + 1);
        }
    }

    const char* readMessageText(const char* at, std::optional<std::string>& text, int depth) const
    {
        text.reset();
        if (byteAt(at) != '{')
            return skipValue(at, depth);
        return readObject<contentKeys>(at, [&](const char* value, std::size_t key) {
            return key == 0 ? readContentText(value, text, depth + 1) : skipValue(value, depth + 1);
        });
    }

    const char* readLimitRecord(const char* at, std::optional<LimitLine::Record>& record, int depth) const
    {
        record.reset();
        if (byteAt(at) != '{')
            return skipValue(at, depth);
        LimitLine::Record read;
        at = readObject<limitRecordKeys>(at, [&](const char* value, std::size_t key) {
            switch (key) {
            case 0:
                return readLooseString(value, read.status, depth + 1);
            case 1:
                return readLooseInteger(value, read.resetsAt, depth + 1);
            case 2:
                return readLooseString(value, read.rateLimitType, depth + 1);
            default:
                return skipValue(value, depth + 1);
            }
        });
        record = std::move(read);
        return at;
    }

    const char* readErrorParams(const char* at, std::optional<LimitLine::Record>& record, int depth) const
    {
        record.reset();
        if (byteAt(at) != '{')
            return skipValue(at, depth);
        return readObject<errorParamsKeys>(at, [&](const char* value, std::size_t key) {
            return key == 0 ? readLimitRecord(value, record, depth + 1) : skipValue(value, depth + 1);
        });
    }

    const char* readCacheCreation(const char* at, std::optional<std::int64_t>& oneHour, int depth) const
    {
        oneHour.reset();
        if (byteAt(at) != '{')
            return skipValue(at, depth);
        return readObject<cacheCreationKeys>(at, [&](const char* value, std::size_t key) {
            return key == 0 ? readLooseInteger(value, oneHour, depth + 1) : skipValue(value, depth + 1);
        });
    }

    const char* readSpeed(const char* at, bool& isFast, int depth) const
    {
        std::optional<std::string> speed;
        const char* const after = readLooseString(at, speed, depth);
        isFast = speed == "fast";
        return after;
    }

    const char* readTimestamp(const char* at, Field<TimePoint>& field, int depth) const
    {
        field.clear();
        if (byteAt(at) != '"')
            return readOther(at, field, depth);
        const auto [next, text, hasEscapes] = readStringText(at);
        if (!next)
            return nullptr;
        const std::string unescaped = hasEscapes ? unescapeString(text) : std::string();
        field.value = JSONLParser::parseTimestamp(hasEscapes ? std::string_view(unescaped) : text);
        field.isRefused = !field.value;
        return next;
    }

    const char* readCounter(const char* at, Field<std::int64_t>& field, int depth) const
    {
        field.clear();
        if (byteAt(at) != '-' && !isDigit(byteAt(at)))
            return readOther(at, field, depth);
        const auto [after, isInteger] = scanNumber(at);
        if (!after)
            return nullptr;
        field.value = counterValue(std::string_view(at, static_cast<std::size_t>(after - at)), isInteger);
        field.isRefused = !field.value;
        return after;
    }

    const char* readUsage(const char* at, Field<TokenUsage>& field, int depth) const
    {
        field.clear();
        if (byteAt(at) != '{')
            return readOther(at, field, depth);
        TokenUsage& usage = field.value.emplace();
        std::array<Field<std::int64_t>, 4> counters = {
            Field<std::int64_t>{usage.inputTokens}, Field<std::int64_t>{usage.outputTokens},
            Field<std::int64_t>{usage.cacheCreationInputTokens}, Field<std::int64_t>{usage.cacheReadInputTokens}};
        at = readObject<usageKeys>(at, [&](const char* value, std::size_t key) {
            if (key < counters.size())
                return readCounter(value, counters[key], depth + 1);
            if (key == 4)
                return readCacheCreation(value, usage.cacheCreation1hInputTokens, depth + 1);
            if (key == 5)
                return readSpeed(value, usage.isFast, depth + 1);
            return skipValue(value, depth + 1);
        });
        field.isRefused =
            std::any_of(counters.begin(), counters.end(), [](const auto& each) { return each.isRefused; });
        return at;
    }

    const char* readMessage(const char* at, Field<MessagePayload>& field, int depth) const
    {
        field.clear();
        if (byteAt(at) != '{')
            return readOther(at, field, depth);
        MessagePayload& message = field.value.emplace();
        Field<std::string> role{message.role};
        Field<std::string> model{message.model};
        Field<TokenUsage> usage{message.usage};
        at = readObject<messageKeys>(at, [&](const char* value, std::size_t key) {
            switch (key) {
            case 0:
                return readString(value, role, depth + 1);
            case 1:
                return readString(value, model, depth + 1);
            case 2:
                return readUsage(value, usage, depth + 1);
            case 3:
                return readLooseString(value, message.id, depth + 1);
            default:
                return skipValue(value, depth + 1);
            }
        });
        field.isRefused = role.isRefused || model.isRefused || usage.isRefused;
        return at;
    }

    const char* const m_end;
};

} // namespace

std::optional<JSONLEntry> decodeLine(const char* line, std::size_t length)
{
    return LineReader(line + length).read(line);
}

std::optional<LimitLine> decodeLimitLine(const char* line, std::size_t length)
{
    return LineReader(line + length).readLimitFields(line);
}

} // namespace gaugewell
