// Timestamps: the parser must agree with a reference written another way (a regular expression and civil-day
// arithmetic), and every instant it returns in years 1 to 9999 must print as text that reads back the same.
#include "core/JSONLParser.h"
#include "core/TextFormat.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <regex>
#include <string>

using namespace gaugewell;

namespace {

void check(bool condition)
{
    if (!condition)
        std::abort();
}

bool isLeapYear(std::int64_t year)
{
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

// Days from 1970-01-01 to the first of January of `year`, counted year by year from year 0.
std::int64_t daysBeforeYear(std::int64_t year)
{
    std::int64_t days = 0;
    for (std::int64_t y = 0; y < year; ++y)
        days += isLeapYear(y) ? 366 : 365;
    constexpr std::int64_t daysFromYear0To1970 = 719528;
    return days - daysFromYear0To1970;
}

std::optional<std::int64_t> referenceMicroseconds(const std::string& text)
{
    static const std::regex form(R"(([0-9]{4})-([0-9]{2})-([0-9]{2})T([0-9]{2}):([0-9]{2}):([0-9]{2}))"
                                 R"((\.([0-9]+))?(Z|([+-])([0-9]{2}):([0-9]{2})))");
    std::smatch parts;
    if (!std::regex_match(text, parts, form))
        return std::nullopt;
    const auto number = [&](int index) { return std::stoll(parts[index].str()); };
    const std::int64_t year = number(1), month = number(2), day = number(3);
    const std::int64_t hour = number(4), minute = number(5), second = number(6);
    static constexpr int monthDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1 || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;
    const std::int64_t daysInMonth = monthDays[month - 1] + (month == 2 && isLeapYear(year) ? 1 : 0);
    if (day > daysInMonth)
        return std::nullopt;
    std::int64_t offsetMinutes = 0;
    if (parts[9].str() != "Z") {
        if (number(11) > 23 || number(12) > 59)
            return std::nullopt;
        offsetMinutes = (number(11) * 60 + number(12)) * (parts[10].str() == "-" ? -1 : 1);
    }
    std::int64_t days = daysBeforeYear(year) + day - 1;
    for (std::int64_t m = 1; m < month; ++m)
        days += monthDays[m - 1] + (m == 2 && isLeapYear(year) ? 1 : 0);
    // Microseconds: the first six digits of the fraction, the rest cut off.
    const std::string fraction = (parts[8].str() + "000000").substr(0, 6);
    const std::int64_t seconds = ((days * 24 + hour) * 60 + minute) * 60 + second - offsetMinutes * 60;
    return seconds * 1'000'000 + std::stoll(fraction);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size > 64)
        return 0; // longer texts only lengthen the fraction, which the seeds already cover
    const std::string text(reinterpret_cast<const char*>(data), size);
    const auto parsed = JSONLParser::parseTimestamp(text);
    const auto expected = referenceMicroseconds(text);
    check(parsed.has_value() == expected.has_value());
    if (!parsed)
        return 0;
    check(parsed->time_since_epoch().count() == *expected);

    using namespace std::chrono;
    const year_month_day date{floor<days>(*parsed)};
    if (date.year() >= year{1} && date.year() <= year{9999})
        check(JSONLParser::parseTimestamp(formatISO8601(*parsed)) == floor<milliseconds>(*parsed));
    return 0;
}
