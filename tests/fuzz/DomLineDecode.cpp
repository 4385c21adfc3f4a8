#include "DomLineDecode.h"

#include "OversizedNumbers.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <simdjson.h>

namespace gaugewell {
namespace {

using simdjson::dom::element;
using simdjson::dom::element_type;
using simdjson::dom::object;

// The values of `keys` in one pass over the object's fields; a key that is missing or null gives nullopt (the
// field stays absent). When a key repeats, the last occurrence wins, as in the common JSON readers.
template <std::size_t N>
std::array<std::optional<element>, N> lookUpAll(const object& obj, const std::array<std::string_view, N>& keys)
{
    std::array<std::optional<element>, N> values;
    for (const auto field : obj) {
        const auto* key = std::find(keys.begin(), keys.end(), field.key);
        if (key != keys.end())
            values[static_cast<std::size_t>(key - keys.begin())] = field.value;
    }
    for (auto& value : values) {
        if (value && value->is_null())
            value.reset();
    }
    return values;
}

bool decodeString(const std::optional<element>& value, std::optional<std::string>& out)
{
    if (!value)
        return true;
    std::string_view text;
    if (value->get_string().get(text) != simdjson::SUCCESS)
        return false;
    out.emplace(text);
    return true;
}

// Token counters must be whole numbers that fit a signed 64-bit integer; 10.0 and 1e3 are whole.
bool decodeCounter(const std::optional<element>& value, std::optional<std::int64_t>& out)
{
    if (!value)
        return true;
    switch (value->type()) {
    case element_type::INT64:
        out = value->get_int64().value_unsafe();
        return true;
    case element_type::DOUBLE: {
        const double number = value->get_double().value_unsafe();
        constexpr double twoTo63 = 9223372036854775808.0;
        if (!std::isfinite(number) || std::trunc(number) != number || number < -twoTo63 || number >= twoTo63)
            return false;
        out = static_cast<std::int64_t>(number);
        return true;
    }
    default: // UINT64 only ever holds values above the signed range, and big integers have no 64-bit value
        return false;
    }
}

// Keys read loosely: a value of another type leaves them absent and never rejects the line.
std::optional<std::string> looseString(const std::optional<element>& value)
{
    std::string_view text;
    if (!value || value->get_string().get(text) != simdjson::SUCCESS)
        return std::nullopt;
    return std::string(text);
}

std::optional<std::int64_t> oneHourWrites(const std::optional<element>& cacheCreation)
{
    object writes;
    if (!cacheCreation || cacheCreation->get_object().get(writes) != simdjson::SUCCESS)
        return std::nullopt;
    static constexpr std::array<std::string_view, 1> keys = {"ephemeral_1h_input_tokens"};
    const auto values = lookUpAll(writes, keys);
    if (!values[0] || values[0]->type() != element_type::INT64)
        return std::nullopt;
    return values[0]->get_int64().value_unsafe();
}

bool decodeUsage(const std::optional<element>& value, std::optional<TokenUsage>& out)
{
    if (!value)
        return true;
    object usage;
    if (value->get_object().get(usage) != simdjson::SUCCESS)
        return false;
    static constexpr std::array<std::string_view, 6> keys = {
        "input_tokens",   "output_tokens", "cache_creation_input_tokens", "cache_read_input_tokens",
        "cache_creation", "speed"};
    const auto values = lookUpAll(usage, keys);
    TokenUsage counters;
    if (!decodeCounter(values[0], counters.inputTokens) || !decodeCounter(values[1], counters.outputTokens) ||
        !decodeCounter(values[2], counters.cacheCreationInputTokens) ||
        !decodeCounter(values[3], counters.cacheReadInputTokens))
        return false;
    counters.cacheCreation1hInputTokens = oneHourWrites(values[4]);
    counters.isFast = looseString(values[5]) == "fast";
    out = counters;
    return true;
}

bool decodeMessage(const std::optional<element>& value, std::optional<MessagePayload>& out)
{
    if (!value)
        return true;
    object message;
    if (value->get_object().get(message) != simdjson::SUCCESS)
        return false;
    static constexpr std::array<std::string_view, 4> keys = {"role", "model", "usage", "id"};
    const auto values = lookUpAll(message, keys);
    MessagePayload payload;
    payload.id = looseString(values[3]);
    if (!decodeString(values[0], payload.role) || !decodeString(values[1], payload.model) ||
        !decodeUsage(values[2], payload.usage))
        return false;
    out = std::move(payload);
    return true;
}

bool decodeTimestamp(const std::optional<element>& value, std::optional<TimePoint>& out)
{
    if (!value)
        return true;
    std::string_view text;
    if (value->get_string().get(text) != simdjson::SUCCESS)
        return false;
    out = JSONLParser::parseTimestamp(text);
    return out.has_value();
}

} // namespace

std::optional<JSONLEntry> decodeLineWithDom(std::string_view line)
{
    // A line is JSON text alone: the reader drops a byte order mark at a file's start only. simdjson 3.12 skips one
    // at the start of what it parses, 3.0 does not.
    if (line.starts_with("\xEF\xBB\xBF"))
        return std::nullopt;
    simdjson::dom::parser json;
    element root;
    auto error = json.parse(simdjson::padded_string(line)).get(root);
    // Valid JSON may hold numbers beyond 64 bits in keys that are never read. Which error the parser gives for them
    // changed between its versions, so any error takes a second parse with those numbers replaced: a line that fails
    // for another reason fails again.
    if (error != simdjson::SUCCESS) {
        const auto text = replaceOversizedNumbers(line);
        if (!text)
            return std::nullopt;
        error = json.parse(simdjson::padded_string(*text)).get(root);
    }
    if (error != simdjson::SUCCESS)
        return std::nullopt;
    object fields;
    if (root.get_object().get(fields) != simdjson::SUCCESS)
        return std::nullopt;
    static constexpr std::array<std::string_view, 5> keys = {"type", "timestamp", "message", "requestId", "cwd"};
    const auto values = lookUpAll(fields, keys);
    JSONLEntry entry;
    entry.requestId = looseString(values[3]);
    entry.cwd = looseString(values[4]);
    if (!decodeString(values[0], entry.type) || !decodeTimestamp(values[1], entry.timestamp) ||
        !decodeMessage(values[2], entry.message))
        return std::nullopt;
    return entry;
}

} // namespace gaugewell
