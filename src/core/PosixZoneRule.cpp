#include "core/PosixZoneRule.h"

namespace gaugewell {
namespace {

using namespace std::chrono;
using Change = PosixZoneRule::Change;

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Reads the text in front of it, one piece at a time; every read fails once the text breaks the grammar.
class RuleText
{
public:
    explicit RuleText(std::string_view text) : m_text(text) {}

    bool isAtEnd() const { return m_at == m_text.size(); }
    bool isAt(char c) const { return m_at < m_text.size() && m_text[m_at] == c; }
    bool skip(char c)
    {
        if (!isAt(c))
            return false;
        ++m_at;
        return true;
    }

    // A zone abbreviation: three letters or more, or anything of letters, digits and signs between < and >.
    bool skipName()
    {
        if (skip('<')) {
            const std::size_t start = m_at;
            while (m_at < m_text.size() &&
                   (isLetter(m_text[m_at]) || isDigit(m_text[m_at]) || m_text[m_at] == '+' || m_text[m_at] == '-'))
                ++m_at;
            return m_at - start >= 3 && skip('>');
        }
        const std::size_t start = m_at;
        while (m_at < m_text.size() && isLetter(m_text[m_at]))
            ++m_at;
        return m_at - start >= 3;
    }

    std::optional<int> number(int most)
    {
        const std::size_t start = m_at;
        int value = 0;
        while (m_at < m_text.size() && isDigit(m_text[m_at]) && m_at - start < 3) {
            value = value * 10 + (m_text[m_at] - '0');
            ++m_at;
        }
        if (m_at == start || value > most)
            return std::nullopt;
        return value;
    }

    // [+|-]hh[:mm[:ss]], hours up to `mostHours`.
    std::optional<std::int64_t> signedTime(int mostHours)
    {
        const bool isNegative = isAt('-');
        if (isAt('-') || isAt('+'))
            ++m_at;
        const auto hoursPart = number(mostHours);
        if (!hoursPart)
            return std::nullopt;
        std::int64_t seconds = std::int64_t{*hoursPart} * 3600;
        for (const int scale : {60, 1}) {
            if (!skip(':'))
                break;
            const auto part = number(59);
            if (!part)
                return std::nullopt;
            seconds += std::int64_t{*part} * scale;
        }
        return isNegative ? -seconds : seconds;
    }

    std::optional<Change> change()
    {
        Change parsed;
        if (skip('M')) {
            const auto month = number(12);
            const auto week = month && skip('.') ? number(5) : std::nullopt;
            const auto weekday = week && skip('.') ? number(6) : std::nullopt;
            if (!weekday || *month < 1 || *week < 1)
                return std::nullopt;
            parsed = {Change::Form::monthWeekDay, *weekday, *week, *month, 7200};
        } else if (skip('J')) {
            const auto day = number(365);
            if (!day || *day < 1)
                return std::nullopt;
            parsed = {Change::Form::julianNoLeap, *day, 0, 0, 7200};
        } else {
            const auto day = number(365);
            if (!day)
                return std::nullopt;
            parsed = {Change::Form::zeroBased, *day, 0, 0, 7200};
        }
        if (skip('/')) {
            const auto time = signedTime(167);
            if (!time)
                return std::nullopt;
            parsed.secondsOfDay = *time;
        }
        return parsed;
    }

private:
    std::string_view m_text;
    std::size_t m_at = 0;
};

// The local midnight (as days since the epoch of local time) that a change falls on in `year`.
sys_days dayOfChange(const Change& change, int yearNumber)
{
    const year thisYear{yearNumber};
    const sys_days newYear{thisYear / January / 1};
    switch (change.form) {
    case Change::Form::julianNoLeap:
        // Day 60 is March 1 whether or not the year has a February 29.
        return newYear + days{change.day - 1 + (thisYear.is_leap() && change.day >= 60 ? 1 : 0)};
    case Change::Form::zeroBased:
        return newYear + days{change.day};
    case Change::Form::monthWeekDay:
        break;
    }
    const auto monthOf = month{static_cast<unsigned>(change.month)};
    const sys_days first{thisYear / monthOf / 1};
    const auto wanted = weekday{static_cast<unsigned>(change.day)};
    sys_days day = first + (wanted - weekday{first}) + weeks{change.week - 1};
    const sys_days last{thisYear / monthOf / std::chrono::last};
    while (day > last)
        day -= weeks{1};
    return day;
}

} // namespace

std::optional<PosixZoneRule> PosixZoneRule::parse(std::string_view text)
{
    RuleText rule(text);
    PosixZoneRule parsed;
    if (!rule.skipName())
        return std::nullopt;
    const auto standard = rule.signedTime(24);
    if (!standard)
        return std::nullopt;
    // POSIX counts offsets west of UTC.
    parsed.standardOffsetSeconds = -*standard;
    if (rule.isAtEnd())
        return parsed;
    if (!rule.skipName())
        return std::nullopt;
    parsed.daylightOffsetSeconds = parsed.standardOffsetSeconds + 3600;
    if (!rule.isAt(',') && !rule.isAtEnd()) {
        const auto daylight = rule.signedTime(24);
        if (!daylight)
            return std::nullopt;
        parsed.daylightOffsetSeconds = -*daylight;
    }
    // Without dates, the changes of the United States, as the C library assumes.
    parsed.daylightStart = {Change::Form::monthWeekDay, 0, 2, 3, 7200};
    parsed.daylightEnd = {Change::Form::monthWeekDay, 0, 1, 11, 7200};
    if (rule.isAtEnd())
        return parsed;
    const auto start = rule.skip(',') ? rule.change() : std::nullopt;
    const auto end = start && rule.skip(',') ? rule.change() : std::nullopt;
    if (!end || !rule.isAtEnd())
        return std::nullopt;
    parsed.daylightStart = *start;
    parsed.daylightEnd = *end;
    return parsed;
}

seconds PosixZoneRule::offsetAt(sys_seconds instant) const
{
    if (!daylightOffsetSeconds)
        return seconds{standardOffsetSeconds};
    // The year as standard time counts it; the changes are local times, the start in standard time and the end
    // in daylight time.
    const auto localStandard = instant + seconds{standardOffsetSeconds};
    const int yearNumber = static_cast<int>(year_month_day{floor<days>(localStandard)}.year());
    const sys_seconds start = sys_seconds{dayOfChange(daylightStart, yearNumber)} +
                              seconds{daylightStart.secondsOfDay - standardOffsetSeconds};
    const sys_seconds end =
        sys_seconds{dayOfChange(daylightEnd, yearNumber)} + seconds{daylightEnd.secondsOfDay - *daylightOffsetSeconds};
    // Southern zones keep daylight time across the new year: their end comes before their start.
    const bool isDaylight = start <= end ? instant >= start && instant < end : !(instant >= end && instant < start);
    return seconds{isDaylight ? *daylightOffsetSeconds : standardOffsetSeconds};
}

} // namespace gaugewell
