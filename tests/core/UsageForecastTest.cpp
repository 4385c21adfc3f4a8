/*
 * Checks forecastUsage with short lists of priced replies placed at chosen ages before one fixed
 * instant, so no result depends on the clock. The helper ago turns an age into a reply, and
 * forecast runs the function with a cap of 20 dollars unless told otherwise. Tables of cases then
 * cover the pace, the time to the cap, the peak and the return below the cap; the last test reads
 * the sentence made from these figures. The expected instants rest on one rule: a reply leaves the
 * window 18000 s after its own time.
 */
#include "core/UsageForecast.h"

#include <gtest/gtest.h>
#include <vector>

namespace gaugewell {
namespace {

using namespace std::chrono;

// Used both to date the replies and as the forecast's own time, so ages on an edge, such as 300 s
// or 1800 s, are exact.
const TimePoint now = TimePoint{sys_days{year{2025} / 6 / 1}} + hours{14};

// A negative age gives a reply stamped after now, which the cases use to show that such replies
// are left out.
PricedReply ago(TimePoint::duration age, double costUSD)
{
    return PricedReply{now - age, costUSD};
}

UsageForecast forecast(const std::vector<PricedReply>& replies, double cap = 20.0)
{
    return forecastUsage(replies, now, cap);
}

// Replies of 3 dollars 1000 s ago and 1 dollar 10 s ago make 4 dollars over 1000 s, or 14.4 an
// hour. The floor of 5 minutes keeps a session's first reply from inflating the pace: 1 dollar 10
// s ago gives 12 an hour, where its real 10 s would give 360.
TEST(UsageForecastTest, PaceIsTheLastHalfHoursCostOverItsSpanOfAtLeastFiveMinutes)
{
    const struct
    {
        const char* name;
        std::vector<PricedReply> replies;
        double pacePerHour;
    } cases[] = {
        {"nothing counted", {}, 0.0},
        {"newest reply 301 s old: not active", {ago(seconds{301}, 2.0)}, 0.0},
        {"exactly 300 s old: active, measured over 300 s", {ago(seconds{300}, 2.0)}, 2.0 / 300 * 3600},
        {"a session begun 10 s ago is measured over 5 minutes", {ago(seconds{10}, 1.0)}, 1.0 / 300 * 3600},
        {"measured from the earliest reply of the half hour",
         {ago(seconds{1000}, 3.0), ago(seconds{10}, 1.0)},
         4.0 / 1000 * 3600},
        {"exactly 1800 s old still in the half hour",
         {ago(seconds{1800}, 3.0), ago(seconds{10}, 0.5)},
         3.5 / 1800 * 3600},
        {"1801 s old left out", {ago(seconds{1801}, 3.0), ago(seconds{10}, 0.5)}, 0.5 / 300 * 3600},
        {"a reply stamped after now neither counts nor makes it active", {ago(seconds{-1}, 5.0)}, 0.0},
        {"replies of no cost keep the pace at 0", {ago(hours{2}, 5.0), ago(seconds{10}, 0.0)}, 0.0},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_DOUBLE_EQ(forecast(testCase.replies).pacePerHourUSD, testCase.pacePerHour);
    }
}

// Spending ahead is what is still in the window plus the pace times the seconds passed. In the
// second case 0.5 dollars over 300 s is 1/600 a second, and once the 5 dollars are gone 0.5 +
// d/600 reaches 20 at 11700 s. The 0.3 dollars make 0.001 a second, at most 18 dollars in 18000 s,
// which stays short of the cap even with the reply itself.
TEST(UsageForecastTest, FindsWhenThePaceReachesTheCapAsOldSpendingLeaves)
{
    const struct
    {
        const char* name;
        std::vector<PricedReply> replies;
        std::optional<double> secondsToCap;
    } cases[] = {
        {"straight line: (20 − 1) × 300 s", {ago(seconds{60}, 1.0)}, 19.0 * 300},
        // 5.5 + d/600 would reach 20 at 8700 s, but the 5 dollars leave at 1000 s.
        {"a crossing only after old spending has left", {ago(seconds{17000}, 5.0), ago(seconds{10}, 0.5)}, 19.5 * 600},
        {"a reply exactly 18000 s old counts now and leaves at once",
         {ago(seconds{18000}, 15.0), ago(seconds{10}, 1.0)},
         19.0 * 300},
        {"out of reach within 5 hours", {ago(seconds{10}, 0.3)}, std::nullopt},
        {"exactly at the cap", {ago(hours{1}, 10.0), ago(seconds{10}, 10.0)}, 0.0},
        {"over the cap", {ago(hours{1}, 15.0), ago(seconds{10}, 10.0)}, 0.0},
        {"not active: none even over the cap", {ago(hours{1}, 25.0)}, std::nullopt},
        {"pace 0", {ago(hours{2}, 5.0), ago(seconds{10}, 0.0)}, std::nullopt},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const auto secondsToCap = forecast(testCase.replies).secondsToCap;
        // Both sides must agree on having a value before either is dereferenced; ASSERT ends the
        // test on a mismatch.
        ASSERT_EQ(secondsToCap.has_value(), testCase.secondsToCap.has_value());
        if (secondsToCap) {
            EXPECT_NEAR(*secondsToCap, *testCase.secondsToCap, 1e-6);
        }
    }
}

// Between departures the forecast can only rise, so the peak lies just as a reply is about to
// leave, or at now when the pace is 0. With 10 dollars leaving at 1000 s, 10.01 grows to about
// 10.04 by then, while the pace alone regains only about 0.6 afterwards.
TEST(UsageForecastTest, PeakIsTheHighestShareAheadAtItsEarliestInstant)
{
    const struct
    {
        const char* name;
        std::vector<PricedReply> replies;
        double peakCost;
        TimePoint peakAt;
    } cases[] = {
        // Rising at 0.1/300 per second until the 0.1 leaves at now + 17990 s.
        {"later than now, when the recent reply is about to leave",
         {ago(seconds{17000}, 5.0), ago(seconds{10}, 0.1)},
         0.1 + 0.1 / 300 * 17990,
         now + seconds{17990}},
        {"when old spending leaves, if the pace cannot make up for it",
         {ago(seconds{17000}, 10.0), ago(seconds{10}, 0.01)},
         10.01 + 0.01 / 300 * 1000,
         now + seconds{1000}},
        {"replies with equal times leave together",
         {ago(seconds{17000}, 4.0), ago(seconds{17000}, 6.0), ago(seconds{10}, 0.01)},
         10.01 + 0.01 / 300 * 1000,
         now + seconds{1000}},
        {"pace 0: now", {ago(hours{2}, 5.0), ago(seconds{10}, 0.0)}, 5.0, now},
        {"a reply made now rises to the window's end",
         {ago(seconds{0}, 0.01)},
         0.01 + 0.01 / 300 * 18000,
         now + seconds{18000}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const UsageForecast result = forecast(testCase.replies);
        ASSERT_TRUE(result.peakPercent.has_value());
        // Despite its name the percent is a share of the cap, with 1.0 for a full one: 5 dollars
        // of 20 are 0.25.
        EXPECT_NEAR(*result.peakPercent, testCase.peakCost / 20.0, 1e-12);
        EXPECT_EQ(result.peakAt, testCase.peakAt);
        EXPECT_FALSE(result.secondsToCap.has_value());
    }
    EXPECT_FALSE(forecast({ago(seconds{10}, 5.0)}).peakPercent.has_value()) << "reaches the cap: no peak";
    EXPECT_FALSE(forecast({ago(hours{1}, 5.0)}).peakPercent.has_value()) << "not active: no peak";
}

// Only departures matter here, with no pace added. In the second case 25 dollars fall to 20 after
// one hour, which is still at the cap, and to 15 after three, which is the instant expected.
TEST(UsageForecastTest, UnderTheCapAgainWhenEnoughOldSpendingHasLeft)
{
    const struct
    {
        const char* name;
        std::vector<PricedReply> replies;
        std::optional<TimePoint> underCapAt;
    } cases[] = {
        {"below the cap: none", {ago(hours{4}, 5.0), ago(seconds{10}, 5.0)}, std::nullopt},
        {"below the cap, not at it", {ago(hours{4}, 5.0), ago(hours{2}, 5.0), ago(seconds{100}, 15.0)}, now + hours{3}},
        {"exactly at the cap", {ago(hours{4}, 10.0), ago(hours{3}, 10.0)}, now + hours{1}},
        {"equal times leave together", {ago(hours{4}, 3.0), ago(hours{4}, 3.0), ago(hours{3}, 15.0)}, now + hours{1}},
        {"not active", {ago(hours{4}, 15.0), ago(hours{3}, 15.0)}, now + hours{1}},
        {"a reply exactly 18000 s old leaves now", {ago(seconds{18000}, 25.0), ago(hours{1}, 1.0)}, now},
        {"a reply after now is not counted", {ago(hours{4}, 15.0), ago(seconds{-10}, 15.0)}, std::nullopt},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        EXPECT_EQ(forecast(testCase.replies).underCapAt, testCase.underCapAt);
    }
}

// Minutes and percents are cut, not rounded: 4230 s are 70.5 minutes and read 1h 10m, and a peak
// of about 12.19 dollars of 20 is 60.97 % and reads 60%.
TEST(UsageForecastTest, TextSaysWhereTheWindowIsGoing)
{
    EXPECT_EQ(forecast({ago(seconds{60}, 1.0)}, 15.1).text(), "Cap in 1h 10m at this pace"); // 14.1 × 300 s
    EXPECT_EQ(forecast({ago(seconds{10}, 0.2)}).text(), "Peaks at 60% at this pace");
    // At 25 dollars the cap is already passed, so the text tells the way back instead: the 15
    // dollars leave 5 hours after they were spent, 35 minutes from now.
    EXPECT_EQ(forecast({ago(hours{4} + minutes{25}, 15.0), ago(seconds{10}, 10.0)}).text(),
              "Under the cap again in 35m");
    EXPECT_EQ(forecast({ago(hours{1}, 5.0)}).text(), "");
}

} // namespace
} // namespace gaugewell
