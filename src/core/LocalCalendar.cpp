#include "core/LocalCalendar.h"

#include <array>
#include <cstdio>
#include <ctime>

namespace gaugewell::LocalCalendar {
namespace {

using namespace std::chrono;

constexpr std::array<const char*, 12> monthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                 "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::time_t wholeSeconds(TimePoint instant)
{
    return static_cast<std::time_t>(floor<seconds>(instant).time_since_epoch().count());
}

// Broken down in the local zone, or in UTC should the zone not cover the instant.
std::tm localTime(std::time_t second)
{
    std::tm broken{};
    if (!::localtime_r(&second, &broken))
        ::gmtime_r(&second, &broken);
    return broken;
}

year_month_day localDateOfSecond(std::time_t second)
{
    const std::tm local = localTime(second);
    return year{local.tm_year + 1900} / month{static_cast<unsigned>(local.tm_mon + 1)} /
           day{static_cast<unsigned>(local.tm_mday)};
}

} // namespace

void refreshTimeZone()
{
    ::tzset();
}

year_month_day localDate(TimePoint instant)
{
    return localDateOfSecond(wholeSeconds(instant));
}

std::string clockText(TimePoint instant)
{
    const std::tm local = localTime(wholeSeconds(instant));
    std::array<char, 16> text{};
    const int length = std::snprintf(text.data(), text.size(), "%02d:%02d", local.tm_hour, local.tm_min);
    return {text.data(), static_cast<std::size_t>(length)};
}

std::string dateText(TimePoint instant)
{
    const year_month_day date = localDate(instant);
    return std::string(monthNames[static_cast<unsigned>(date.month()) - 1]) + ' ' +
           std::to_string(static_cast<unsigned>(date.day()));
}

TimePoint dayStart(year_month_day date)
{
    // Local dates only move forward with time, and zone changes fall on whole seconds, so the first second of
    // the date is found by bisection. UTC offsets lie within ±26 h, so the day starts within 36 h of its UTC
    // midnight.
    const sys_days utcMidnight{date};
    auto low = static_cast<std::int64_t>(sys_seconds{utcMidnight - hours{36}}.time_since_epoch().count());
    auto high = static_cast<std::int64_t>(sys_seconds{utcMidnight + hours{36}}.time_since_epoch().count());
    while (low < high) {
        const std::int64_t middle = low + (high - low) / 2;
        if (sys_days{localDateOfSecond(static_cast<std::time_t>(middle))} >= utcMidnight)
            high = middle;
        else
            low = middle + 1;
    }
    return TimePoint{seconds{low}};
}

} // namespace gaugewell::LocalCalendar
