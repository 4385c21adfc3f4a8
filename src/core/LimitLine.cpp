/*
 * Decides whether a line's decoded fields make a limit message and, if so, turns them into a
 * LimitHit. The flag, an error code and the timestamp are required first, then a telling text or a
 * rejected record. Kind and reset are worked out separately, each from the record when it has the
 * field and from the text otherwise.
 */
#include "core/LimitLine.h"

#include "core/ResetText.h"

#include <algorithm>
#include <charconv>
#include <string_view>

namespace gaugewell {
namespace {

using namespace std::chrono;

// Lower case as Unicode has it, for the words looked for: of the characters outside ASCII, only the Kelvin sign
// turns into one of their letters.
std::string lowered(std::string_view text)
{
    constexpr std::string_view kelvinSign = "\xE2\x84\xAA";
    std::string result;
    result.reserve(text.size());
    for (std::size_t at = 0; at < text.size(); ++at) {
        if (text.substr(at).starts_with(kelvinSign)) {
            result += 'k';
            // The sign takes three bytes: two are skipped here and the third by the loop's own
            // step.
            at += kelvinSign.size() - 1;
            continue;
        }
        const char c = text[at];
        result += c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    return result;
}

// The digits after a final "|" ("Claude usage limit reached|1783720800"): how older versions wrote the reset.
std::optional<std::string_view> epochDigits(std::string_view text)
{
    const std::size_t bar = text.rfind('|');
    // A bar at the very end is turned away here, since all_of holds for an empty range and would
    // pass no digits as a number.
    if (bar == std::string_view::npos || bar + 1 == text.size())
        return std::nullopt;
    const std::string_view digits = text.substr(bar + 1);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return std::nullopt;
    return digits;
}

// Epoch seconds as an instant, when it lies within the years the reports can print (0001–9999).
std::optional<TimePoint> instantOfEpoch(std::int64_t epochSeconds)
{
    constexpr std::int64_t earliest = -62135596800; // 0001-01-01T00:00:00Z
    constexpr std::int64_t latest = 253402300799;   // 9999-12-31T23:59:59Z
    if (epochSeconds < earliest || epochSeconds > latest)
        return std::nullopt;
    return TimePoint{seconds{epochSeconds}};
}

std::optional<TimePoint> instantOfDigits(std::string_view digits)
{
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    // Digits too many for 64 bits end in an error here, and so give no reset.
    if (error != std::errc{} || end != digits.data() + digits.size())
        return std::nullopt;
    return instantOfEpoch(value);
}

LimitKind kindOf(const LimitLine::Record* record, std::string_view text)
{
    // A type that is present settles the kind, even an unknown one: it gives `other` without a
    // look at the text.
    if (record && record->rateLimitType) {
        const std::string_view type = *record->rateLimitType;
        if (type == "five_hour")
            return LimitKind::fiveHour;
        return type.starts_with("seven_day") ? LimitKind::weekly : LimitKind::other;
    }
    const std::string words = lowered(text);
    // Tested first, so a text that also holds "hit your limit" or ends in epoch digits still
    // counts as weekly.
    if (words.find("weekly") != std::string::npos)
        return LimitKind::weekly;
    if (words.find("session limit") != std::string::npos || words.find("hit your limit") != std::string::npos ||
        epochDigits(text))
        return LimitKind::fiveHour;
    return LimitKind::other;
}

std::optional<TimePoint> resetOf(const LimitLine::Record* record, std::string_view text, TimePoint at)
{
    // The first source found is final: a resetsAt outside the printable years gives no reset
    // rather than a try at the text, and the same goes for the digits below.
    if (record && record->resetsAt)
        return instantOfEpoch(*record->resetsAt);
    if (const auto digits = epochDigits(text))
        return instantOfDigits(*digits);
    return resetInstantInText(text, at);
}

} // namespace

std::optional<LimitHit> LimitLine::hit() const
{
    // An absent optional compares unequal to the text, so neither field needs a check of its own.
    const bool isLimitError = error == "rate_limit" || apiError == "usage_limit_reached";
    if (!isApiErrorMessage || !isLimitError || !timestamp)
        return std::nullopt;
    // quotaLimits wins whenever it is present, even if only rateLimitInfo has the status
    // "rejected".
    const Record* const record = quotaLimits ? &*quotaLimits : rateLimitInfo ? &*rateLimitInfo : nullptr;
    const std::string_view words = text ? std::string_view(*text) : std::string_view();
    const bool saysLimit =
        words.starts_with("You've hit your") || lowered(words).find("limit reached") != std::string::npos;
    // Without a text the words are empty and cannot tell of a limit, so only a rejected record
    // lets the line through.
    if (!saysLimit && !(record && record->status == "rejected"))
        return std::nullopt;
    return LimitHit{.at = *timestamp, .kind = kindOf(record, words), .resetsAt = resetOf(record, words, *timestamp)};
}

} // namespace gaugewell
