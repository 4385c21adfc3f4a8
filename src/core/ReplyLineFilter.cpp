#include "core/ReplyLineFilter.h"

#include "core/JSONLParser.h"

#include <optional>
#include <string_view>
#include <utility>

namespace gaugewell {
namespace {

using simdjson::ondemand::json_type;
using simdjson::ondemand::raw_json_string;
using simdjson::ondemand::value;

// Whether the value a key holds could still let the line count.
enum class Look { cannotCount, mightCount };

// The text of a string as written, or nullopt when it holds an escape: then only unescaping tells its
// meaning, and "\u0072ole" is the key "role" to the strict decode.
std::optional<std::string_view> plainText(raw_json_string raw, const char* lineEnd)
{
    const char* const first = raw.raw();
    for (const char* at = first; at < lineEnd; ++at) {
        if (*at == '"')
            return std::string_view(first, static_cast<std::size_t>(at - first));
        if (*at == '\\')
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<json_type> typeOf(value& item)
{
    json_type type{};
    if (item.type().get(type) != simdjson::SUCCESS)
        return std::nullopt;
    return type;
}

// A value of another type than the one wanted makes the strict decode reject the line, and null leaves
// the field absent: either way nothing counts.
Look lookForType(value& item, json_type wanted)
{
    const auto type = typeOf(item);
    return !type || *type == wanted ? Look::mightCount : Look::cannotCount;
}

// A string value's text when it has no escapes: a value of another type cannot count (the strict decode rejects
// it), and one the quick look cannot read (an error, an escape) might.
struct StringLook
{
    Look look = Look::mightCount;
    std::optional<std::string_view> text;
};

StringLook lookAtString(value& item, const char* lineEnd)
{
    const auto type = typeOf(item);
    if (!type)
        return {};
    if (*type != json_type::string)
        return {Look::cannotCount, std::nullopt};
    raw_json_string raw;
    if (item.get_raw_json_string().get(raw) != simdjson::SUCCESS)
        return {};
    return {Look::mightCount, plainText(raw, lineEnd)};
}

Look lookAtRole(value& item, const char* lineEnd)
{
    const auto [look, text] = lookAtString(item, lineEnd);
    if (!text)
        return look;
    return *text == "assistant" ? Look::mightCount : Look::cannotCount;
}

// A line can count only when both keys can: every field is visited, since (like the strict decode) the last of
// repeated keys wins.
template <typename LookAtFirst, typename LookAtSecond>
Look lookAtBothKeys(simdjson::ondemand::object& object, const char* lineEnd, std::string_view firstKey,
                    LookAtFirst lookAtFirst, std::string_view secondKey, LookAtSecond lookAtSecond)
{
    Look first = Look::cannotCount;
    Look second = Look::cannotCount;
    for (auto result : object) {
        simdjson::ondemand::field field;
        if (std::move(result).get(field) != simdjson::SUCCESS)
            return Look::mightCount;
        const auto key = plainText(field.key(), lineEnd);
        if (!key)
            return Look::mightCount;
        if (*key == firstKey)
            first = lookAtFirst(field.value());
        else if (*key == secondKey)
            second = lookAtSecond(field.value());
    }
    return first == Look::mightCount && second == Look::mightCount ? Look::mightCount : Look::cannotCount;
}

// The strict decode drops a line whose timestamp does not parse, and a reply stamped before `from` is not wanted.
Look lookAtTimestamp(value& item, const char* lineEnd, TimePoint from)
{
    const auto [look, text] = lookAtString(item, lineEnd);
    if (!text)
        return look;
    const auto stamp = JSONLParser::parseTimestamp(*text);
    return stamp && *stamp >= from ? Look::mightCount : Look::cannotCount;
}

Look lookAtMessage(value& item, const char* lineEnd)
{
    const auto type = typeOf(item);
    if (!type)
        return Look::mightCount;
    if (*type != json_type::object)
        return Look::cannotCount;
    simdjson::ondemand::object message;
    if (item.get_object().get(message) != simdjson::SUCCESS)
        return Look::mightCount;
    return lookAtBothKeys(
        message, lineEnd, "role", [lineEnd](value& role) { return lookAtRole(role, lineEnd); }, "usage",
        [](value& usage) { return lookForType(usage, json_type::object); });
}

Look lookAtLine(simdjson::ondemand::document& document, const char* lineEnd, TimePoint from)
{
    simdjson::ondemand::object line;
    if (document.get_object().get(line) != simdjson::SUCCESS)
        return Look::mightCount;
    return lookAtBothKeys(
        line, lineEnd, "message", [lineEnd](value& message) { return lookAtMessage(message, lineEnd); }, "timestamp",
        [lineEnd, from](value& timestamp) { return lookAtTimestamp(timestamp, lineEnd, from); });
}

} // namespace

bool checkReplyLine(simdjson::ondemand::parser& parser, const char* line, std::size_t length, TimePoint from)
{
    simdjson::ondemand::document document;
    const simdjson::padded_string_view text(line, length, length + simdjson::SIMDJSON_PADDING);
    if (parser.iterate(text).get(document) != simdjson::SUCCESS)
        return true;
    return lookAtLine(document, line + length, from) == Look::mightCount;
}

// In valid JSON a quote that no backslash precedes always opens or closes a string, and they take turns. So from
// the root's closing brace back, `"` + text without quote or backslash + `"` is the last value, a string; before
// it `:`, then a key that those same rules show to be exactly "timestamp"; and the brace makes it a member of
// the root object, the last one.
LineEnd lookAtLineEnd(const char* line, std::size_t length, TimePoint from)
{
    // Plain loops: the library's searches for a set of characters look each byte up in the set with a call.
    std::size_t last = length;
    while (last > 0 && (line[last - 1] == ' ' || line[last - 1] == '\t' || line[last - 1] == '\r'))
        --last; // white space may follow the root
    if (last < 2 || line[last - 1] != '}' || line[last - 2] != '"')
        return LineEnd::other;
    const char* const valueEnd = line + last - 2;
    const char* valueStart = valueEnd;
    while (valueStart > line && valueStart[-1] != '"' && valueStart[-1] != '\\')
        --valueStart;
    if (valueStart == line || valueStart[-1] != '"')
        return LineEnd::other;
    const std::string_view value(valueStart, static_cast<std::size_t>(valueEnd - valueStart));
    constexpr std::string_view key = R"("timestamp":)";
    const std::string_view text(line, static_cast<std::size_t>(valueStart - 1 - line));
    if (!text.ends_with(key) || text.size() == key.size() || text[text.size() - key.size() - 1] == '\\')
        return LineEnd::other;
    const auto stamp = JSONLParser::parseTimestamp(value);
    return !stamp || *stamp < from ? LineEnd::stampedBefore : LineEnd::stampedFrom;
}

} // namespace gaugewell
