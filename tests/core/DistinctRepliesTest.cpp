/*
 * Checks distinctReplies and sortByTime, partly on hand-made lines and partly against slower,
 * simpler counterparts. The line helper builds replies at small offsets from one start time. For
 * distinctReplies, referenceReplies states the expected rule as a plain nested scan, and random
 * lists of lines go through both. For sortByTime the standard stable sort plays that part. The
 * random engines have fixed seeds, and a failure prints its round or size.
 */
#include "core/DistinctReplies.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>

namespace gaugewell {
namespace {

using namespace std::chrono;

const TimePoint start = TimePoint{sys_days{year{2026} / 3 / 1}};

// Negative, so it can't equal a key drawn in these tests, which start at 0.
constexpr int keyless = -1;

// Equal key numbers give equal reply keys, so passing the same number twice makes two lines of one
// reply. A keyless line leaves the key unset.
PricedReply line(int second, int key, std::int64_t outputTokens, std::uint32_t lineCount = 1)
{
    PricedReply reply{.timestamp = start + seconds{second}, .outputTokens = outputTokens, .lineCount = lineCount};
    if (key != keyless)
        reply.key = replyKey("msg_" + std::to_string(key), "req_" + std::to_string(key));
    return reply;
}

// The rule as written, one line at a time: no runs, no table.
PricedReplies referenceReplies(const std::vector<PricedReply>& lines, TimePoint from, TimePoint to)
{
    const auto isWithin = [&](const PricedReply& each) { return each.timestamp >= from && each.timestamp <= to; };
    PricedReplies replies;
    for (std::size_t index = 0; index < lines.size(); ++index) {
        const PricedReply& candidate = lines[index];
        if (!isWithin(candidate))
            continue;
        // Without this, keyless lines would compare equal to one another below and merge into one
        // reply.
        if (!candidate.key) {
            replies.push_back(candidate);
            continue;
        }
        std::size_t chosen = index;
        std::uint32_t lineCount = 0;
        for (std::size_t other = 0; other < lines.size(); ++other) {
            if (!isWithin(lines[other]) || lines[other].key != candidate.key)
                continue;
            lineCount += lines[other].lineCount;
            // An earlier line wins on equal output, a later one only with more, so the scan ends
            // on the first line with the most. With 9 tokens at indexes 4 and 6, candidate 6 gives
            // way to 4, and 4 then holds against 6.
            if (other < chosen ? lines[other].outputTokens >= lines[chosen].outputTokens
                               : lines[other].outputTokens > lines[chosen].outputTokens)
                chosen = other;
        }
        // Only the chosen line is emitted, at its own place, so each key appears once and carries
        // the summed lineCount of its lines within the span.
        if (chosen == index) {
            replies.push_back(candidate);
            replies.back().lineCount = lineCount;
        }
    }
    return replies;
}

TEST(DistinctRepliesTest, TheFirstLineWithTheMostOutputStandsForItsKeyWhereverItsLinesLie)
{
    // Key 1 in two runs split by key 2; its most output twice, first in the later run; a keyless line;
    // key 3 with one line outside the span, which neither counts nor stands for it.
    const std::vector<PricedReply> lines = {line(0, 1, 5),       line(1, 1, 7),  line(2, 2, 3),
                                            line(3, keyless, 4), line(4, 1, 9),  line(5, 2, 3),
                                            line(6, 1, 9),       line(7, 3, 50), line(99, 3, 80)};
    const auto replies = distinctReplies(lines, start, start + seconds{10});
    // Key 2 ties at 3 tokens and keeps second 2. Key 1 peaks at second 4, after the keyless line,
    // and counts four lines.
    ASSERT_EQ(replies.size(), 4U);
    EXPECT_EQ(replies[0].timestamp, start + seconds{2});
    EXPECT_EQ(replies[0].lineCount, 2U);
    EXPECT_EQ(replies[1].timestamp, start + seconds{3});
    EXPECT_EQ(replies[2].timestamp, start + seconds{4});
    EXPECT_EQ(replies[2].lineCount, 4U);
    EXPECT_EQ(replies[3].timestamp, start + seconds{7});
    EXPECT_EQ(replies[3].lineCount, 1U);
}

TEST(DistinctRepliesTest, AgreesWithTheRuleOnRandomLines)
{
    std::mt19937 random(7);
    for (int round = 0; round < 300; ++round) {
        std::vector<PricedReply> lines;
        const int keyCount = 1 + static_cast<int>(random() % 6);
        const int lineCount = static_cast<int>(random() % 40);
        for (int each = 0; each < lineCount; ++each) {
            // Runs of one key, as replies are written, broken up now and then.
            const bool repeats = !lines.empty() && lines.back().key && random() % 3 != 0;
            const int key = random() % 8 == 0 ? keyless : static_cast<int>(random() % keyCount);
            PricedReply next = line(static_cast<int>(random() % 20), key, static_cast<std::int64_t>(random() % 4),
                                    1 + static_cast<std::uint32_t>(random() % 3));
            // Overrides even a keyless draw, so a run ends only when the one-in-three chance
            // breaks it.
            if (repeats)
                next.key = lines.back().key;
            lines.push_back(next);
        }
        const TimePoint from = start + seconds{random() % 10};
        // May equal from, which leaves a span of a single instant.
        const TimePoint to = from + seconds{random() % 15};
        EXPECT_EQ(distinctReplies(lines, from, to), referenceReplies(lines, from, to)) << "round " << round;
    }
}

TEST(DistinctRepliesTest, SortsByTimeKeepingTheOrderOfEqualTimes)
{
    std::mt19937 random(11);
    for (const int count : {0, 1, 2, 17, 3000, 40000}) {
        // Few distinct times, so that most replies share theirs with others; the cost tells them apart.
        PricedReplies replies;
        for (int each = 0; each < count; ++each) {
            replies.push_back(line(static_cast<int>(random() % 50), each % 5, 0));
            replies.back().costUSD = each;
        }
        PricedReplies expected = replies;
        std::stable_sort(expected.begin(), expected.end(),
                         [](const PricedReply& a, const PricedReply& b) { return a.timestamp < b.timestamp; });
        sortByTime(replies);
        EXPECT_EQ(replies, expected) << count << " replies";
    }
}

} // namespace
} // namespace gaugewell
