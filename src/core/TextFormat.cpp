/*
 * Turns numbers, instants and strings into text for output. The two number formats share toChars,
 * and padded measures its text with characterCount; the functions keep no state, so they can be
 * called in any order.
 */
#include "core/TextFormat.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace gaugewell {
namespace {

// Without a format argument, std::to_chars picks the shortest digits that read back as the same
// value.
template <typename... Format> std::string toChars(double value, Format... format)
{
    // Large enough for any double in fixed notation with a few decimals.
    std::array<char, 400> buffer{};
    // to_chars ignores the locale and writes no terminating null, so the string is built from the
    // end pointer. If the buffer is too small, the result is an empty string.
    const auto [end, error] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, format...);
    if (error != std::errc{})
        return {};
    return {buffer.data(), end};
}

} // namespace

std::string formatFixed(double value, int decimals)
{
    return toChars(value, std::chars_format::fixed, decimals);
}

std::string formatRoundTrip(double value)
{
    return toChars(value);
}

std::string formatISO8601(TimePoint instant)
{
    using namespace std::chrono;
    // floor rounds towards the past, also before 1970: one millisecond before the epoch becomes
    // 23:59:59.999 on 31 December 1969, where truncation towards zero would give a negative time
    // of day.
    const auto millis = floor<milliseconds>(instant);
    const auto day = floor<days>(millis);
    const year_month_day date{day};
    const hh_mm_ss time{millis - day};
    std::array<char, 40> buffer{};
    const auto length = std::snprintf(
        buffer.data(), buffer.size(), "%04d-%02u-%02uT%02d:%02d:%02d.%03dZ", static_cast<int>(date.year()),
        static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()), static_cast<int>(time.hours().count()),
        static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count()),
        static_cast<int>(time.subseconds().count()));
    return {buffer.data(), static_cast<std::size_t>(length)};
}

std::string quoteJSON(std::string_view text)
{
    std::string quoted = "\"";
    for (const char c : text) {
        switch (c) {
        case '"':
            quoted += "\\\"";
            break;
        case '\\':
            quoted += "\\\\";
            break;
        case '\n':
            quoted += "\\n";
            break;
        case '\t':
            quoted += "\\t";
            break;
        case '\r':
            quoted += "\\r";
            break;
        default:
            // Names from the logs and the file system may hold any other control character too.
            if (static_cast<unsigned char>(c) < 0x20) {
                std::array<char, 8> escape{};
                std::snprintf(escape.data(), escape.size(), "\\u%04x", static_cast<unsigned>(c));
                quoted += escape.data();
            } else {
                quoted += c;
            }
        }
    }
    return quoted + "\"";
}

std::size_t characterCount(std::string_view text)
{
    std::size_t characters = 0;
    // UTF-8 continuation bytes have the top bits 10 and are not counted: "é", bytes C3 A9, counts
    // once.
    for (const char c : text)
        characters += (static_cast<unsigned char>(c) & 0xC0) != 0x80 ? 1 : 0;
    return characters;
}

std::string padded(std::string text, std::size_t width)
{
    // Counts characters, not bytes: a dash or a bar is several bytes.
    const std::size_t characters = characterCount(text);
    // Longer text is returned whole, not cut; the check also keeps the unsigned subtraction from
    // wrapping.
    if (characters < width)
        text.append(width - characters, ' ');
    return text;
}

std::string formatCountdown(double seconds)
{
    // Truncation toward zero; callers pass at most a few days, and anything not finite reads as none left.
    const auto total = std::isfinite(seconds) && seconds > 0 ? static_cast<std::int64_t>(seconds) : 0;
    const std::int64_t hours = total / 3600;
    // Minutes left after the full hours: 7325 seconds leave 125, which gives "2h 2m".
    const std::int64_t minutes = total % 3600 / 60;
    if (total >= 3600)
        return std::to_string(hours) + "h " + std::to_string(minutes) + "m";
    if (total < 60)
        return "<1m";
    return std::to_string(minutes) + "m";
}

} // namespace gaugewell
