#include "core/LocalCalendar.h"

#include <ctime>

namespace gaugewell::LocalCalendar {
namespace {

using namespace std::chrono;

year_month_day localDateOfSecond(std::time_t second)
{
    std::tm local{};
    if (!::localtime_r(&second, &local))
        return year_month_day{floor<days>(sys_seconds{seconds{second}})};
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
    return localDateOfSecond(static_cast<std::time_t>(floor<seconds>(instant).time_since_epoch().count()));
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
