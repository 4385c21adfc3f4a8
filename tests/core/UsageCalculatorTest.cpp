#include "core/UsageCalculator.h"

#include <gtest/gtest.h>

namespace gaugewell {
namespace {

using namespace std::chrono;

const TimePoint now = TimePoint{sys_days{year{2025} / 6 / 1}} + hours{14};

// One output token of the default model costs 15e-6 dollars.
JSONLEntry reply(TimePoint at, std::int64_t outputTokens = 1'000'000, std::string role = "assistant")
{
    return JSONLEntry{.type = "assistant",
                      .timestamp = at,
                      .message =
                          MessagePayload{.role = std::move(role),
                                         .model = std::nullopt,
                                         .usage = TokenUsage{std::nullopt, outputTokens, std::nullopt, std::nullopt}}};
}

WindowUsage calculate(const std::vector<JSONLEntry>& entries, double cap = 13.6)
{
    return UsageCalculator{}.calculate(entries, now, cap);
}

TEST(UsageCalculatorTest, NoEntriesGiveAnEmptyWindow)
{
    const WindowUsage usage = calculate({});
    EXPECT_EQ(usage.percentUsed, 0.0);
    EXPECT_EQ(usage.costUSD, 0.0);
    EXPECT_EQ(usage.windowStart, now - seconds{18000});
    EXPECT_EQ(usage.windowEnd, now);
    EXPECT_EQ(usage.secondsUntilReset, 18000.0);
    EXPECT_FALSE(usage.isActive);
    EXPECT_EQ(usage.formattedTimeUntilReset(), "5h 0m");
}

TEST(UsageCalculatorTest, CountsRepliesInsideTheWindowBothEndsIncluded)
{
    const struct
    {
        const char* name;
        TimePoint at;
        bool counts;
    } cases[] = {
        {"exactly 18000 s old", now - seconds{18000}, true},
        {"a millisecond older", now - seconds{18000} - milliseconds{1}, false},
        {"a microsecond older", now - seconds{18000} - microseconds{1}, false},
        {"exactly now", now, true},
        {"a millisecond in the future", now + milliseconds{1}, false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const WindowUsage usage = calculate({reply(testCase.at)});
        EXPECT_EQ(usage.costUSD, testCase.counts ? 15.0 : 0.0);
        EXPECT_EQ(usage.secondsUntilReset,
                  testCase.counts ? duration<double>(testCase.at + seconds{18000} - now).count() : 18000.0);
        EXPECT_EQ(usage.isActive, testCase.counts && testCase.at >= now - seconds{300});
    }
}

TEST(UsageCalculatorTest, ActivityMeansACountedReplyAtMost300SecondsOld)
{
    EXPECT_TRUE(calculate({reply(now - seconds{300})}).isActive);
    const WindowUsage stale = calculate({reply(now - seconds{301}), reply(now - hours{2})});
    EXPECT_FALSE(stale.isActive);
    EXPECT_EQ(stale.costUSD, 30.0);
}

TEST(UsageCalculatorTest, CountsOnlyAssistantLinesWithUsageAndTime)
{
    JSONLEntry withoutUsage = reply(now - hours{4});
    withoutUsage.message->usage.reset();
    JSONLEntry withoutTime = reply(now - hours{4});
    withoutTime.timestamp.reset();
    JSONLEntry withoutType = reply(now - seconds{10});
    withoutType.type.reset();
    JSONLEntry withoutMessage{.type = "assistant", .timestamp = now - hours{4}, .message = std::nullopt};

    const WindowUsage usage =
        calculate({reply(now - hours{4}, 1'000'000, "user"), reply(now - hours{4}, 1'000'000, "Assistant"),
                   withoutUsage, withoutTime, withoutMessage, withoutType});
    EXPECT_EQ(usage.costUSD, 15.0); // only the line without a type
    EXPECT_NEAR(usage.secondsUntilReset, 18000 - 10, 1e-9);
}

TEST(UsageCalculatorTest, RepeatedLinesCountEachTime)
{
    const JSONLEntry line = reply(now - hours{1});
    EXPECT_EQ(calculate({line, line}).costUSD, 30.0);
}

TEST(UsageCalculatorTest, ShareIsCappedAtOneButCostIsNot)
{
    const WindowUsage usage = calculate({reply(now - hours{1}, 1'000'000), reply(now - hours{1}, 1'000'000)}, 13.6);
    EXPECT_EQ(usage.percentUsed, 1.0);
    EXPECT_EQ(usage.costUSD, 30.0);
    EXPECT_NEAR(calculate({reply(now - hours{1})}, 30.0).percentUsed, 0.5, 1e-15);
}

TEST(UsageCalculatorTest, ResetFollowsTheEarliestCountedReply)
{
    const WindowUsage usage = calculate({reply(now - hours{1}), reply(now - hours{4}), reply(now - hours{2})});
    EXPECT_EQ(usage.secondsUntilReset, 3600.0);
    EXPECT_EQ(usage.formattedTimeUntilReset(), "1h 0m");
}

TEST(UsageCalculatorTest, EntriesAndPricedRepliesGiveTheSameResult)
{
    const std::vector<JSONLEntry> entries{reply(now - hours{4}), reply(now - seconds{5}, 123), reply(now + hours{1}),
                                          reply(now - hours{6})};
    std::vector<PricedReply> replies;
    for (const auto& entry : entries)
        replies.push_back(*UsageCalculator::pricedReply(entry));
    EXPECT_EQ(UsageCalculator{}.calculate(replies, now, 13.6), calculate(entries));
}

TEST(WindowUsageTest, FormatsTheCountdown)
{
    const struct
    {
        double seconds;
        const char* text;
    } cases[] = {
        {18000, "5h 0m"}, {14400, "4h 0m"}, {5399.9, "1h 29m"}, {3600, "1h 0m"}, {3599, "59m"},
        {60, "1m"},       {59.9, "<1m"},    {0, "<1m"},         {7325, "2h 2m"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.seconds);
        WindowUsage usage;
        usage.secondsUntilReset = testCase.seconds;
        EXPECT_EQ(usage.formattedTimeUntilReset(), testCase.text);
    }
}

TEST(WindowUsageTest, WholePercentTruncatesTheDoubleProduct)
{
    const struct
    {
        double fraction;
        std::int64_t percent;
    } cases[] = {{0.0, 0}, {0.29, 28}, {0.427, 42}, {0.699, 69}, {0.7, 70}, {0.9999, 99}, {1.0, 100}, {-0.015, -1}};
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.fraction);
        WindowUsage usage;
        usage.percentUsed = testCase.fraction;
        EXPECT_EQ(usage.wholePercent(), testCase.percent);
    }
}

TEST(WindowUsageTest, EmptyUsageStandsForNothingComputedYet)
{
    const WindowUsage usage = WindowUsage::empty(now);
    EXPECT_EQ(usage, (WindowUsage{0, 0, now, now, 18000, false}));
}

} // namespace
} // namespace gaugewell
