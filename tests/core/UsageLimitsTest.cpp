/*
 * Checks the rules drawn from limit messages: whether a limit blocks now, what had been spent when
 * it was hit, which cap to suggest, and the texts that tell it. The helpers at, reply and hit
 * build instants, reply lines and limit hits from UTC texts. Costs at single hits feed the
 * suggested cap, and limitStatusAt joins the two over the last thirty days. limitReadStart tells
 * how far back replies are needed for that. The text test depends on the local zone, so it sets TZ
 * and puts it back at the end.
 */
#include "core/UsageLimits.h"

#include "core/DistinctReplies.h"
#include "core/JSONLParser.h"
#include "core/LimitText.h"

#include <cstdlib>
#include <gtest/gtest.h>

namespace gaugewell {
namespace {

// The text must be a timestamp the parser accepts, since the result is dereferenced at once.
TimePoint at(const char* text)
{
    return *JSONLParser::parseTimestamp(text);
}

// A line with isFromModel false stands for a message that no model wrote; such a line does not
// lift a block.
PricedReply reply(const char* timestamp, double costUSD, bool isFromModel = true)
{
    PricedReply line;
    line.timestamp = at(timestamp);
    line.costUSD = costUSD;
    line.isFromModel = isFromModel;
    return line;
}

LimitHit hit(const char* timestamp, LimitKind kind, std::optional<const char*> resetsAt)
{
    return LimitHit{
        .at = at(timestamp), .kind = kind, .resetsAt = resetsAt ? std::optional(at(*resetsAt)) : std::nullopt};
}

// At 14:59:59 the hit of 12:00 still blocks: the line of 12:10 is not from a model, the model's
// reply of 16:00 is still ahead, and the hit of 13:00 without a reset does not take its place. At
// 15:00:00 the block is over, because the reset instant itself no longer counts as blocked.
TEST(UsageLimitsTest, BlockedUntilTheResetUnlessAModelRepliesAfterTheHit)
{
    const std::vector<LimitHit> hits{
        hit("2025-06-01T12:00:00Z", LimitKind::fiveHour, "2025-06-01T15:00:00Z"),
        hit("2025-06-01T12:30:00Z", LimitKind::other, "2025-06-01T20:00:00Z"),
        hit("2025-05-30T09:00:00Z", LimitKind::weekly, "2025-06-03T09:00:00Z"),
        hit("2025-06-01T13:00:00Z", LimitKind::fiveHour, std::nullopt),
    };
    const std::vector<PricedReply> lines{
        reply("2025-06-01T11:00:00Z", 3),
        reply("2025-06-01T12:10:00Z", 0, false), // the service's own line: no model
        reply("2025-06-01T16:00:00Z", 2),
    };
    const struct
    {
        const char* now;
        std::optional<LimitKind> kind;
        const char* reachedAt;
    } cases[] = {
        {"2025-06-01T11:59:59Z", std::nullopt, nullptr}, // the weekly hit: a model replied after it
        {"2025-06-01T12:00:00Z", LimitKind::fiveHour, "2025-06-01T12:00:00Z"},
        {"2025-06-01T14:59:59Z", LimitKind::fiveHour, "2025-06-01T12:00:00Z"},
        {"2025-06-01T15:00:00Z", std::nullopt, nullptr}, // reset; the other kinds never block
        {"2025-06-01T16:00:00Z", std::nullopt, nullptr},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.now);
        const auto block = limitBlockAt(hits, lines, at(testCase.now));
        ASSERT_EQ(block.has_value(), testCase.kind.has_value());
        // Nothing more to compare when no block was expected; the line above has already matched
        // the two.
        if (!block)
            continue;
        EXPECT_EQ(block->kind, *testCase.kind);
        EXPECT_EQ(block->reachedAt, at(testCase.reachedAt));
    }
    // Without the model's reply of May 31 the weekly hit blocks, from days ago.
    const std::vector<LimitHit> weekly{hits[2]};
    // The only line after the hit is not from a model, so the weekly block of May 30 holds until
    // its reset. The same line from a model lifts it in the check further down.
    const auto block = limitBlockAt(weekly, std::vector<PricedReply>{reply("2025-05-31T10:00:00Z", 0, false)},
                                    at("2025-06-02T00:00:00Z"));
    ASSERT_TRUE(block);
    EXPECT_EQ(block->resetsAt, at("2025-06-03T09:00:00Z"));
    EXPECT_FALSE(
        limitBlockAt(weekly, std::vector<PricedReply>{reply("2025-05-31T10:00:00Z", 1)}, at("2025-06-02T00:00:00Z")));
}

// With a reset at 12:00 the block begins at 07:00, which leaves out the 100 dollars of 06:59:59.
// Of the two lines with one key the 2 dollars count and the 1 does not, so 2 + 4 make 6. The
// window from 05:00 takes in the 100 as well, for 106, and a hit one second later also finds the 8
// dollars of 10:00:00.5, for 114.
TEST(UsageLimitsTest, CostAtAHitIsTheServicesBlockOrTheWindow)
{
    std::vector<PricedReply> lines{
        reply("2025-06-01T06:59:59Z", 100), reply("2025-06-01T07:00:00Z", 1),   reply("2025-06-01T08:00:00Z", 2),
        reply("2025-06-01T10:00:00Z", 4),   reply("2025-06-01T10:00:00.5Z", 8),
    };
    // Two lines of one reply count once, by the one with the most output.
    lines[1].key = lines[2].key = replyKey("message", "request");
    // More output than the other line of the same key, so this one stands for the reply.
    lines[2].outputTokens = 5;
    const struct
    {
        LimitHit hit;
        double cost;
    } cases[] = {
        // The service's block: from the reset − 5 h (07:00) to the hit.
        {hit("2025-06-01T10:00:00Z", LimitKind::fiveHour, "2025-06-01T12:00:00Z"), 6},
        // Without a reset, and for the other kinds: the window at the hit (05:00 to 10:00).
        {hit("2025-06-01T10:00:00Z", LimitKind::fiveHour, std::nullopt), 106},
        {hit("2025-06-01T10:00:00Z", LimitKind::weekly, "2025-06-01T12:00:00Z"), 106},
        {hit("2025-06-01T10:00:01Z", LimitKind::other, std::nullopt), 114},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.cost);
        EXPECT_DOUBLE_EQ(costAtHit(testCase.hit, lines), testCase.cost);
    }
}

// The median is rounded to the nearest half dollar, with quarters going up, and then held between
// 5 and 50: 12.74 gives 12.5 and 12.75 gives 13. For an even number the lower middle is taken:
// 11.8, 12.4, 20 and 30 give 12.4, rounded to 12.5. Of 2 and 3 the 2 is taken and raised to 5.
TEST(UsageLimitsTest, SuggestedCapIsTheRoundedMedianWithinTheSlidersRange)
{
    const auto costs = [](std::vector<double> values) {
        std::vector<LimitHitUsage> hits;
        for (const double value : values)
            hits.push_back({LimitHit{}, value});
        return hits;
    };
    const struct
    {
        std::vector<double> costs;
        std::optional<double> suggested;
    } cases[] = {
        {{}, std::nullopt},
        {{12.24}, 12.0},
        {{12.25}, 12.5},
        {{12.74}, 12.5},
        {{12.75}, 13.0},
        {{14, 11.8, 12.4}, 12.5},     // the median of three
        {{20, 11.8, 12.4, 30}, 12.5}, // the lower middle of four
        {{2, 3}, 5.0},
        {{80}, 50.0},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.costs.size());
        EXPECT_EQ(suggestedCapUSD(costs(testCase.costs)), testCase.suggested);
    }
}

// Thirty days before June 2, 10:00 is May 3, 10:00, and a hit at that very instant still counts
// while one a second earlier does not. The two hits left cost 20 and 11.8 dollars; the lower
// middle, 11.8, rounds to 12. The weekly hit is not weighed.
TEST(UsageLimitsTest, TheStatusWeighsTheLastThirtyDaysOfFiveHourHits)
{
    const std::vector<LimitHit> hits{
        hit("2025-06-02T10:00:00Z", LimitKind::fiveHour, std::nullopt),
        hit("2025-05-03T09:59:59Z", LimitKind::fiveHour, std::nullopt), // 30 days and a second before
        hit("2025-05-03T10:00:00Z", LimitKind::fiveHour, std::nullopt),
        hit("2025-06-01T10:00:00Z", LimitKind::weekly, std::nullopt),
    };
    const std::vector<PricedReply> lines{reply("2025-05-03T09:00:00Z", 20), reply("2025-06-02T09:00:00Z", 11.8)};
    const LimitStatus status = limitStatusAt(hits, lines, at("2025-06-02T10:00:00Z"), true);
    ASSERT_EQ(status.recentFiveHourHits.size(), 2u);
    // The oldest comes first, although the input lists the newest first.
    EXPECT_EQ(status.recentFiveHourHits[0].hit, hits[2]);
    EXPECT_EQ(status.recentFiveHourHits[1].costUSD, 11.8);
    EXPECT_EQ(status.suggestedCapUSD, 12.0);
    EXPECT_FALSE(limitStatusAt(hits, lines, at("2025-06-02T10:00:00Z"), false).suggestedCapUSD);
    // The figures need the replies from five hours before the oldest weighed hit on; nothing without hits.
    EXPECT_EQ(limitReadStart(hits, at("2025-06-02T10:00:00Z"), true), at("2025-05-03T05:00:00Z"));
    // TimePoint::max() means that no reply is needed, as no instant lies after it.
    EXPECT_EQ(limitReadStart(hits, at("2025-06-02T10:00:00Z"), false), TimePoint::max());
    // The expected 05:00 is five hours before the weekly hit of June 1, 10:00, the oldest hit
    // after the time given.
    EXPECT_EQ(limitReadStart(hits, at("2025-06-02T10:00:00Z"), false, at("2025-06-01T00:00:00Z")),
              at("2025-06-01T05:00:00Z"));
    EXPECT_EQ(limitReadStart({}, at("2025-06-02T10:00:00Z"), true), TimePoint::max());
}

// The texts read local time: 18:00 in Berlin is 16:00 UTC in summer.
TEST(UsageLimitsTest, TextsInLocalTime)
{
    // Whether TZ was set is remembered apart from its text, because an unset TZ has to be unset
    // again. The checks below are EXPECTs, which do not return, so a failed one still reaches the
    // restoring lines.
    const char* const zone = std::getenv("TZ");
    const std::string saved = zone ? zone : "";
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
    const LimitBlock fiveHour{LimitKind::fiveHour, at("2025-06-01T12:00:00Z"), at("2025-06-01T16:00:00Z")};
    // The reset lies after the clocks went back, when Berlin is one hour ahead of UTC: 19:00 UTC
    // reads 20:00.
    const LimitBlock weekly{LimitKind::weekly, at("2025-10-30T12:00:00Z"), at("2025-11-03T19:00:00Z")};
    EXPECT_EQ(limitBlockText(fiveHour), "Limit reached · resets at 18:00");
    EXPECT_EQ(limitBlockText(weekly), "Weekly limit reached · resets Nov 3, 20:00");
    EXPECT_EQ(limitNotificationText(fiveHour), "The 5-hour limit is reached: it resets at 18:00");
    EXPECT_EQ(limitNotificationText(weekly), "The weekly limit is reached: it resets Nov 3, 20:00");
    // The costs are not in rising order, so the texts show that the range runs from the lowest to
    // the highest, while the date is that of the first hit.
    const std::vector<LimitHitUsage> hits{{hit("2025-11-20T10:00:00Z", LimitKind::fiveHour, std::nullopt), 12.4},
                                          {hit("2025-11-21T10:00:00Z", LimitKind::fiveHour, std::nullopt), 11.8},
                                          {hit("2025-11-22T10:00:00Z", LimitKind::fiveHour, std::nullopt), 12}};
    EXPECT_EQ(capSuggestionText(hits), "The 5-hour limit stopped you at $11.80–$12.40 of usage (3 times since Nov 20)");
    EXPECT_EQ(capSuggestionText(std::span(hits).first(2)),
              "The 5-hour limit stopped you at $11.80–$12.40 of usage (twice since Nov 20)");
    EXPECT_EQ(capSuggestionText(std::span(hits).first(1)),
              "The 5-hour limit stopped you at $12.40 of usage (once, on Nov 20)");
    EXPECT_EQ(capSuggestionText({}), "");
    if (zone)
        ::setenv("TZ", saved.c_str(), 1);
    else
        ::unsetenv("TZ");
    ::tzset();
}

} // namespace
} // namespace gaugewell
