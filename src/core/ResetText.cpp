/*
 * Finds a reset time in the text of a message and turns it into an instant. A WordReader steps
 * through the text after each "resets " until one of two forms matches, which yields the words as
 * written. Only then is the zone loaded and the range of hour, minute and date checked, so a form
 * that matches but names no real time ends the search with nothing. The dated form picks between
 * two years, the clock form walks over neighbouring local days.
 */
#include "core/ResetText.h"

#include "core/TimeZoneRules.h"

#include <array>

namespace gaugewell {
namespace {

using namespace std::chrono;

constexpr std::string_view resetsWord = "resets ";
constexpr std::array<std::string_view, 12> monthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                      "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// What one of the two forms says, as written; whether it names a real time is checked once it has matched.
struct ResetWords
{
    unsigned month = 0; // 1…12 for the dated form, 0 without a date
    int day = 0;
    int hour = 0; // as written, 1…12 when valid
    int minute = 0;
    bool isAfternoon = false;
    // A view into the searched text, so it must not outlive that text.
    std::string_view zone;
};

// Reads the text from a place on, each step failing once it does not match.
class WordReader
{
public:
    WordReader(std::string_view text, std::size_t at) : m_text(text), m_at(at) {}

    bool skip(std::string_view word)
    {
        if (!m_text.substr(m_at).starts_with(word))
            return false;
        m_at += word.size();
        return true;
    }

    // One or two digits, as many as there are.
    std::optional<int> shortNumber()
    {
        int value = 0;
        std::size_t count = 0;
        // Stops after two digits: of "123" it takes 12 and leaves the 3, on which the caller's
        // next step then fails.
        while (count < 2 && m_at < m_text.size() && isDigit(m_text[m_at])) {
            value = value * 10 + (m_text[m_at++] - '0');
            ++count;
        }
        return count > 0 ? std::optional(value) : std::nullopt;
    }

    std::optional<unsigned> monthName()
    {
        // A failed skip does not move the position, so the names can be tried in turn.
        for (unsigned index = 0; index < monthNames.size(); ++index) {
            if (skip(monthNames[index]))
                return index + 1;
        }
        return std::nullopt;
    }

    // H[:MM]am|pm
    bool clock(ResetWords& words)
    {
        const auto hour = shortNumber();
        if (!hour)
            return false;
        words.hour = *hour;
        if (skip(":")) {
            const std::size_t start = m_at;
            const auto minute = shortNumber();
            // Minutes need both digits: "3:05pm" matches, "3:5pm" does not.
            if (!minute || m_at - start != 2)
                return false;
            words.minute = *minute;
        }
        words.isAfternoon = skip("pm");
        return words.isAfternoon || skip("am");
    }

    // " (Zone)": the name is whatever stands up to the closing parenthesis.
    bool zone(ResetWords& words)
    {
        if (!skip(" ("))
            return false;
        // An empty name, as in " ()", is no match.
        const std::size_t close = m_text.find(')', m_at);
        if (close == std::string_view::npos || close == m_at)
            return false;
        words.zone = m_text.substr(m_at, close - m_at);
        m_at = close + 1;
        return true;
    }

private:
    std::string_view m_text;
    std::size_t m_at;
};

std::optional<ResetWords> datedFormAt(std::string_view text, std::size_t at)
{
    WordReader reader(text, at);
    ResetWords words;
    const auto month = reader.monthName();
    if (!month || !reader.skip(" "))
        return std::nullopt;
    const auto day = reader.shortNumber();
    if (!day || !reader.skip(" at ") || !reader.clock(words) || !reader.zone(words))
        return std::nullopt;
    words.month = *month;
    words.day = *day;
    return words;
}

std::optional<ResetWords> clockFormAt(std::string_view text, std::size_t at)
{
    WordReader reader(text, at);
    ResetWords words;
    if (!reader.clock(words) || !reader.zone(words))
        return std::nullopt;
    return words;
}

// The first place after "resets " where a form matches.
template <typename Form> std::optional<ResetWords> firstMatch(std::string_view text, Form form)
{
    // The search goes on one character after the last "resets ", so in "resets soon, resets 3pm
    // (UTC)" the second place still matches.
    for (std::size_t at = text.find(resetsWord); at != std::string_view::npos; at = text.find(resetsWord, at + 1)) {
        if (auto words = form(text, at + resetsWord.size()))
            return words;
    }
    return std::nullopt;
}

std::optional<seconds> timeOfDay(const ResetWords& words)
{
    if (words.hour < 1 || words.hour > 12 || words.minute > 59)
        return std::nullopt;
    // The remainder turns 12 into 0 before the afternoon is added: 12am gives 0, 12pm gives 12 and
    // 3pm gives 15.
    const int hour = words.hour % 12 + (words.isAfternoon ? 12 : 0);
    return hours{hour} + minutes{words.minute};
}

TimePoint toTimePoint(sys_seconds instant)
{
    return TimePoint{instant.time_since_epoch()};
}

std::optional<TimePoint> datedInstant(const ResetWords& words, const TimeZoneRules& zone, TimePoint writtenAt)
{
    const auto time = timeOfDay(words);
    if (!time)
        return std::nullopt;
    const sys_seconds written = floor<seconds>(writtenAt);
    // The year must be the one on the zone's calendar: a message written at 23:30 UTC on 31
    // December is already in the next year where clocks are an hour ahead.
    const auto localWritten = floor<days>(written + zone.offsetAt(written));
    const int writtenYear = static_cast<int>(year_month_day{localWritten}.year());
    for (const int candidateYear : {writtenYear, writtenYear + 1}) {
        const year_month_day date{year{candidateYear}, month{words.month}, day{static_cast<unsigned>(words.day)}};
        // Drops days such as 0 or 31 February. 29 February can fail in the year of writing and
        // still be found in the next.
        if (!date.ok())
            continue;
        const TimePoint instant = toTimePoint(zone.instantOf(local_days{date} + *time));
        // The year of writing counts only if its instant lies after the message; the next year is
        // taken without comparing.
        if (instant > writtenAt || candidateYear != writtenYear)
            return instant;
    }
    return std::nullopt;
}

std::optional<TimePoint> nextInstantOfClock(const ResetWords& words, const TimeZoneRules& zone, TimePoint writtenAt)
{
    const auto time = timeOfDay(words);
    if (!time)
        return std::nullopt;
    const sys_seconds written = floor<seconds>(writtenAt);
    const local_days localDay{floor<days>(written + zone.offsetAt(written)).time_since_epoch()};
    // Starts a day early because clocks set back across midnight can repeat a time of the previous
    // local day. For "3pm" in a message written at 3:30pm on an ordinary day, shifts -1 and 0 give
    // instants already past and shift 1 gives tomorrow's. A day for which instantsAt gives nothing
    // is passed over.
    for (int shift = -1; shift <= 3; ++shift) {
        for (const sys_seconds instant : zone.instantsAt(localDay + days{shift} + *time)) {
            if (toTimePoint(instant) > writtenAt)
                return toTimePoint(instant);
        }
    }
    return std::nullopt;
}

} // namespace

std::optional<TimePoint> resetInstantInText(std::string_view text, TimePoint writtenAt)
{
    // The dated form is looked for in the whole text first, so it wins even over a clock form that
    // stands before it. Once it matches, an unknown zone or impossible date returns nothing
    // without trying the clock form.
    if (const auto dated = firstMatch(text, datedFormAt)) {
        const auto zone = TimeZoneRules::load(dated->zone);
        return zone ? datedInstant(*dated, *zone, writtenAt) : std::nullopt;
    }
    if (const auto clock = firstMatch(text, clockFormAt)) {
        const auto zone = TimeZoneRules::load(clock->zone);
        return zone ? nextInstantOfClock(*clock, *zone, writtenAt) : std::nullopt;
    }
    return std::nullopt;
}

} // namespace gaugewell
