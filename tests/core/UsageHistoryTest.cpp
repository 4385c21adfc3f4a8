/*
 * Checks how UsageHistory splits priced replies into local days and follows the cost of the 5-hour
 * window through them. ZoneGuard sets the process's time zone for one test, utc builds instants
 * that no zone affects, and history runs the computation with a cap of 20 dollars. The guard has
 * to be in place before history is called, since the day limits are worked out there. The tests go
 * from day limits and clock changes to peaks and times near the cap, and end with the list of
 * steps.
 */
#include "core/UsageHistory.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <optional>
#include <string>

namespace gaugewell {
namespace {

using namespace std::chrono;

// Local days follow TZ; each test names its zone and puts the old one back.
class ZoneGuard
{
public:
    // The environment belongs to the whole process, so the guard must live until the last
    // local-time result of its test is computed.
    explicit ZoneGuard(const char* zone)
    {
        // The text is copied because the pointer from getenv need not survive the setenv below.
        if (const char* old = std::getenv("TZ"))
            m_old = old;
        ::setenv("TZ", zone, 1);
        ::tzset();
    }
    ~ZoneGuard()
    {
        if (m_old)
            ::setenv("TZ", m_old->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    // A copy would put the old zone back when it died, perhaps in the middle of the test.
    ZoneGuard(const ZoneGuard&) = delete;
    ZoneGuard& operator=(const ZoneGuard&) = delete;

private:
    // Empty when TZ was not set at all, which the destructor restores by unsetting it; that
    // differs from TZ set to an empty text.
    std::optional<std::string> m_old;
};

TimePoint utc(year_month_day date, TimePoint::duration time = {})
{
    return TimePoint{sys_days{date}} + time;
}

constexpr double cap = 20.0;

// The day count includes today: 3 at noon on June 3 begins with June 1.
UsageHistory history(const std::vector<PricedReply>& replies, TimePoint now, int dayCount)
{
    return UsageHistory::compute(replies, now, cap, dayCount);
}

// Berlin is two hours ahead of UTC in June, so 21:59 and 22:00 UTC lie on either side of midnight.
// The costs are powers of two, so a sum shows which replies went into it: 6 can only be 2 + 4.
TEST(UsageHistoryTest, DaysRunFromLocalMidnightAndTodayUntilNow)
{
    const ZoneGuard zone("Europe/Berlin");
    const TimePoint now = utc(2025y / 6 / 3, hours{10});                             // 12:00 local
    const auto result = history({{utc(2025y / 6 / 1, hours{21} + minutes{59}), 1.0}, // June 1, 23:59 local
                                 {utc(2025y / 6 / 1, hours{22}), 2.0},               // June 2, 00:00 local
                                 {utc(2025y / 6 / 2, hours{21} + minutes{59}), 4.0},
                                 {now, 8.0},
                                 {now + microseconds{1}, 16.0}},
                                now, 3)
                            .days;
    ASSERT_EQ(result.size(), 3u);
    EXPECT_EQ(result[0].date, 2025y / 6 / 1);
    EXPECT_EQ(result[0].start, utc(2025y / 5 / 31, hours{22}));
    // A day ends at the very instant the next one starts, so no reply falls between two days or
    // into both.
    EXPECT_EQ(result[0].end, result[1].start);
    EXPECT_EQ(result[2].date, 2025y / 6 / 3);
    EXPECT_EQ(result[2].end, now);
    EXPECT_EQ(result[0].costUSD, 1.0);
    EXPECT_EQ(result[1].costUSD, 6.0);
    EXPECT_EQ(result[2].costUSD, 8.0) << "a reply at now counts, one after it never does";
}

// A day's length is the distance between two local midnights, not a fixed 24 hours. Berlin's March
// 30 starts at 23:00 UTC the day before and lasts 23 hours, its October 26 lasts 25.
TEST(UsageHistoryTest, DaylightSavingDaysLastTheirRealLength)
{
    const struct
    {
        const char* zone;
        year_month_day date;
        TimePoint start;
        double hoursLong;
    } cases[] = {
        {"Europe/Berlin", 2025y / 3 / 30, utc(2025y / 3 / 29, hours{23}), 23},
        {"Europe/Berlin", 2025y / 10 / 26, utc(2025y / 10 / 25, hours{22}), 25},
        // Havana's clocks go from 00:00 to 01:00: the day starts at its first existing instant.
        {"America/Havana", 2025y / 3 / 9, utc(2025y / 3 / 9, hours{5}), 23},
        {"America/Havana", 2025y / 3 / 8, utc(2025y / 3 / 8, hours{5}), 24},
        // And from 01:00 back to 00:00: midnight comes twice, the day starts at the first.
        {"America/Havana", 2025y / 11 / 2, utc(2025y / 11 / 2, hours{4}), 25},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(std::string(testCase.zone) + " " + std::to_string(static_cast<unsigned>(testCase.date.day())));
        const ZoneGuard zone(testCase.zone);
        // Three and a half days later, four days asked for make the tested date the first one; the
        // 12 hours leave room for the hour a clock change moves.
        const TimePoint now = testCase.start + days{3} + hours{12};
        // Replies of the cap's cost 4 hours apart keep W at the cap all day long.
        std::vector<PricedReply> replies;
        // A reply counts for 5 hours, so neighbours overlap by one. The first, 4 hours before the
        // day, covers its start; the last, 24 hours into it, counts until hour 29, beyond the end
        // of even a 25-hour day.
        for (int index = -1; index <= 6; ++index)
            replies.push_back({testCase.start + hours{4 * index}, cap});
        const auto result = history(replies, now, 4).days;
        ASSERT_EQ(result[0].date, testCase.date);
        EXPECT_EQ(result[0].start, testCase.start);
        EXPECT_DOUBLE_EQ(duration<double>(result[0].end - result[0].start).count(), testCase.hoursLong * 3600);
        EXPECT_DOUBLE_EQ(result[0].secondsAtCap, testCase.hoursLong * 3600);
    }
}

// The window counts a reply from its own instant to 18000 s later, both included. Replies at 10:00
// and 15:00 therefore meet at 15:00 exactly, which makes a peak of 20 dollars but adds no time.
// Two of 9 dollars at 01:00 and 03:00 make 18, or 90 %, from 03:00 to 06:00: 3 hours.
TEST(UsageHistoryTest, PeaksAndTimesNearTheCap)
{
    const ZoneGuard zone("UTC");
    const year_month_day day = 2025y / 6 / 2;
    // Midnight, so the three days are June 2, June 3 and a June 4 of no length; days[0] is a
    // finished day.
    const TimePoint now = utc(2025y / 6 / 4);
    const struct
    {
        const char* name;
        std::vector<PricedReply> replies;
        double peakCost;
        TimePoint peakAt;
        double secondsAtOrAbove90;
        double secondsAtCap;
    } cases[] = {
        {"no replies: flat at 0 from the day's start", {}, 0.0, utc(day), 0, 0},
        {"the window of the evening before, held into a day with no replies",
         {{utc(day) - hours{2}, 19.0}},
         19.0,
         utc(day),
         3 * 3600,
         0},
        {"a reply exactly 18000 s before the day's start still counts at its first instant",
         {{utc(day) - seconds{18000}, 19.0}},
         19.0,
         utc(day),
         0,
         0},
        {"equal times arrive together",
         {{utc(day, hours{9}), 10.0}, {utc(day, hours{9}), 10.0}},
         20.0,
         utc(day, hours{9}),
         18000,
         18000},
        {"a reply arriving as another is last counted: a peak of one instant",
         {{utc(day, hours{10}), 10.0}, {utc(day, hours{15}), 10.0}},
         20.0,
         utc(day, hours{15}),
         0,
         0},
        {"the earliest of equal peaks",
         {{utc(day, hours{1}), 12.0}, {utc(day, hours{12}), 12.0}},
         12.0,
         utc(day, hours{1}),
         0,
         0},
        {"at 90 % while both count",
         {{utc(day, hours{1}), 9.0}, {utc(day, hours{3}), 9.0}},
         18.0,
         utc(day, hours{3}),
         3 * 3600,
         0},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const DayUsage result = history(testCase.replies, now, 3).days[0];
        ASSERT_EQ(result.date, day);
        EXPECT_DOUBLE_EQ(result.peakCostUSD, testCase.peakCost);
        EXPECT_DOUBLE_EQ(result.peakPercent, std::min(testCase.peakCost / cap, 1.0));
        EXPECT_EQ(result.peakAt, testCase.peakAt);
        EXPECT_DOUBLE_EQ(result.secondsAtOrAbove90, testCase.secondsAtOrAbove90);
        EXPECT_DOUBLE_EQ(result.secondsAtCap, testCase.secondsAtCap);
    }
}

// The 30 dollars would stay in the window until 15:00, but at 12:00 only the two hours since 10:00
// have passed. The cost keeps its real height while the share is held at 1.0.
TEST(UsageHistoryTest, ThePeakPercentStopsAtTheCapAndTodayStopsAtNow)
{
    const ZoneGuard zone("UTC");
    const TimePoint now = utc(2025y / 6 / 2, hours{12});
    const DayUsage today = history({{utc(2025y / 6 / 2, hours{10}), 30.0}}, now, 1).days.at(0);
    EXPECT_EQ(today.peakCostUSD, 30.0);
    EXPECT_EQ(today.peakPercent, 1.0);
    EXPECT_DOUBLE_EQ(today.secondsAtCap, 2 * 3600);
}

// The replies are deliberately out of time order. The first step stands at the first day's start
// with the 4 dollars carried over from 22:00 the evening before, which leave at 03:00; the 1 and
// the 2 leave at 06:00 and 07:00.
TEST(UsageHistoryTest, StepsFollowTheWindowFromTheFirstDayToNow)
{
    const ZoneGuard zone("UTC");
    const TimePoint now = utc(2025y / 6 / 2, hours{12});
    const auto result = history({{utc(2025y / 6 / 1, hours{1}), 1.0},
                                 {utc(2025y / 6 / 1, hours{2}), 2.0},
                                 {utc(2025y / 5 / 31, hours{22}), 4.0}},
                                now, 2);
    const LargeArray<WindowStep> expected{
        {utc(2025y / 6 / 1), 4.0},           {utc(2025y / 6 / 1, hours{1}), 5.0}, {utc(2025y / 6 / 1, hours{2}), 7.0},
        {utc(2025y / 6 / 1, hours{3}), 3.0}, {utc(2025y / 6 / 1, hours{6}), 2.0}, {utc(2025y / 6 / 1, hours{7}), 0.0},
    };
    EXPECT_EQ(result.steps, expected);
    // Reading must begin 5 hours before the first day, or replies still counting at its midnight
    // would be missed.
    EXPECT_EQ(UsageHistory::readStart(now, 2), utc(2025y / 5 / 31, hours{19}));
}

} // namespace
} // namespace gaugewell
