/*
 * Checks how log lines become replies, and which line of a reply supplies its cost and its time.
 * Each test writes small JSONL trees into a temporary folder and has them read by the path under
 * test. It then hands the resulting lines to the usage, forecast or history code and compares the
 * figures with ones worked out by hand. Since every test runs once per reading path with the same
 * expectations, a difference between the two paths shows up as a failure of one of them.
 */
#include "ReadingPath.h"
#include "core/UsageCalculator.h"
#include "core/UsageForecast.h"
#include "core/UsageHistory.h"

#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <string>

namespace gaugewell {
namespace {

namespace fs = std::filesystem;

// The window ends at 15:00; every case is read from a tree of its own, as the refresh reads it.
const TimePoint now = *JSONLParser::parseTimestamp("2025-06-01T15:00:00Z");

// One line of a reply as the assistant writes it today. `id` and `request` are written as given (JSON values,
// or empty for none); each output token of Sonnet costs 15e-6 dollars, each input token 3e-6.
std::string line(const std::string& id, const std::string& request, const std::string& time, int outputTokens,
                 int inputTokens = 0, const std::string& model = "claude-sonnet-4-6")
{
    std::string text = R"({"type":"assistant","timestamp":")" + time + R"(",)";
    // An empty argument leaves the key out altogether instead of writing an empty string, which
    // would be a value of its own.
    if (!request.empty())
        text += R"("requestId":)" + request + ",";
    text += R"("message":{)";
    if (!id.empty())
        text += R"("id":)" + id + ",";
    // The three braces close the usage, the message and the line's object. The newline lets
    // results be joined with + into a file of several records.
    return text + R"("role":"assistant","model":")" + model + R"(","usage":{"input_tokens":)" +
           std::to_string(inputTokens) + R"(,"output_tokens":)" + std::to_string(outputTokens) + "}}}\n";
}

std::string times(int count, const std::string& each)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += each;
    return text;
}

// Every case on both of the refresh's paths.
class ReplyCountingTest : public ::testing::TestWithParam<ReadingPath>
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the six X in place, so it needs a writable buffer that lives until the
        // result has been copied into m_root.
        std::string pattern = (fs::temp_directory_path() / "gaugewell-count-XXXXXX").string();
        m_root = ::mkdtemp(pattern.data());
    }
    void TearDown() override { fs::remove_all(m_root); }

    // Writes the files, given by paths relative to the log folder, and reads them back. The case
    // number names the folder, so it must differ between calls within one test, or the files of an
    // earlier case would be counted again.
    LogReading read(const std::map<std::string, std::string>& files, int caseNumber)
    {
        const fs::path logs = m_root / std::to_string(caseNumber);
        // The map goes through its paths in sorted order, so the order in which a case lists its
        // files has no effect on the order they are written in.
        for (const auto& [relative, text] : files) {
            fs::create_directories((logs / relative).parent_path());
            std::ofstream(logs / relative) << text;
        }
        // No start time is passed, so the reading is not cut at the window. Leaving out lines too
        // early or too late is left to the calculations the tests call afterwards.
        return readLogs(GetParam(), logs);
    }

    fs::path m_root;
};

// The name generator prints the parameter through its operator<<, so the tests end in /full and
// /incremental.
INSTANTIATE_TEST_SUITE_P(Paths, ReplyCountingTest, ::testing::Values(ReadingPath::full, ReadingPath::incremental),
                         ::testing::PrintToStringParamName());

// The quotes are part of the value, because line() pastes it into the JSON as it stands. That is
// also how a case can pass a bare 7 to get a number.
const std::string id = R"("msg_01")";
const std::string request = R"("req_01")";

TEST_P(ReplyCountingTest, LinesSharingAKeyAreOneReplyThatItsLineWithTheMostOutputStandsFor)
{
    const struct
    {
        const char* name;
        std::map<std::string, std::string> files;
        double costUSD;
        std::size_t replyCount;
        // Counts the copies as well, but only those inside the window: a line at 09:59:59 or
        // 15:00:01 is missing here too, while one at exactly 10:00:00 is in.
        std::size_t lineCount;
    } cases[] = {
        {"one line", {{"p/a.jsonl", line(id, request, "2025-06-01T14:00:00Z", 100)}}, 100 * 15e-6, 1, 1},
        {"identical copies on 3 lines",
         {{"p/a.jsonl", times(3, line(id, request, "2025-06-01T14:00:00Z", 100))}},
         100 * 15e-6,
         1,
         3},
        {"identical copies on 5 lines",
         {{"p/a.jsonl", times(5, line(id, request, "2025-06-01T14:00:00Z", 100))}},
         100 * 15e-6,
         1,
         5},
        {"streaming placeholders 1, 1, 260",
         {{"p/a.jsonl", line(id, request, "2025-06-01T14:00:00Z", 1) + line(id, request, "2025-06-01T14:00:01Z", 1) +
                            line(id, request, "2025-06-01T14:00:02Z", 260)}},
         260 * 15e-6,
         1,
         3},
        {"a fork into another file of the project, sorting before the original",
         {{"p/b.jsonl", line(id, request, "2025-06-01T14:00:00Z", 100)},
          {"p/a.jsonl", line(id, request, "2025-06-01T14:00:00Z", 100)}},
         100 * 15e-6,
         1,
         2},
        {"a fork into another project, sorting after it",
         {{"p/a.jsonl", line(id, request, "2025-06-01T14:00:00Z", 100)},
          {"q/a.jsonl", line(id, request, "2025-06-01T14:00:00Z", 100)}},
         100 * 15e-6,
         1,
         2},
        {"requestId missing: the message id alone is the key",
         {{"p/a.jsonl", times(2, line(id, "", "2025-06-01T14:00:00Z", 100))}},
         100 * 15e-6,
         1,
         2},
        {"message.id missing: every line counts",
         {{"p/a.jsonl", times(2, line("", request, "2025-06-01T14:00:00Z", 100))}},
         200 * 15e-6,
         2,
         2},
        {"a number as message.id is no key",
         {{"p/a.jsonl", times(2, line("7", request, "2025-06-01T14:00:00Z", 100))}},
         200 * 15e-6,
         2,
         2},
        {"a number as requestId counts as none",
         {{"p/a.jsonl", line(id, "7", "2025-06-01T14:00:00Z", 100) + line(id, "", "2025-06-01T14:00:00Z", 100)}},
         100 * 15e-6,
         1,
         2},
        {"one message.id with two requestIds is two replies",
         {{"p/a.jsonl",
           line(id, request, "2025-06-01T14:00:00Z", 100) + line(id, R"("req_02")", "2025-06-01T14:00:00Z", 100)}},
         200 * 15e-6,
         2,
         2},
        {"an id with escapes is the same id",
         {{"p/a.jsonl", line(id, request, "2025-06-01T14:00:00Z", 100) +
                            line(R"("msg_\u00301")", request, "2025-06-01T14:00:00Z", 100)}},
         100 * 15e-6,
         1,
         2},
        {"a mid-stream model fallback: the line with the most output wins, whole",
         {{"p/a.jsonl", line(id, request, "2025-06-01T14:00:00Z", 5, 1000, "claude-opus-4-7") +
                            line(id, request, "2025-06-01T14:00:01Z", 300, 10)}},
         300 * 15e-6 + 10 * 3e-6,
         1,
         2},
        {"equal output with other figures: the first in reading order wins",
         {{"q/a.jsonl", line(id, request, "2025-06-01T14:00:00Z", 100, 1)},
          {"p/z.jsonl", line(id, request, "2025-06-01T14:00:00Z", 100, 2)}},
         100 * 15e-6 + 2 * 3e-6,
         1,
         2},
        {"only the lines inside the window take part: the one before its start counts nothing",
         {{"p/a.jsonl",
           line(id, request, "2025-06-01T09:59:59Z", 900) + line(id, request, "2025-06-01T10:00:00Z", 10)}},
         10 * 15e-6,
         1,
         1},
        {"a line after now takes no part",
         {{"p/a.jsonl",
           line(id, request, "2025-06-01T14:00:00Z", 10) + line(id, request, "2025-06-01T15:00:01Z", 900)}},
         10 * 15e-6,
         1,
         1},
    };
    int caseNumber = 0;
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const LogReading reading = read(testCase.files, ++caseNumber);
        const WindowUsage usage = UsageCalculator{}.calculate(reading.lines, now, 100);
        // The sums may differ in their last bits from the products in the table. The tolerance
        // stays far below the price of a single input token, 3e-6, so a miscounted token still
        // fails.
        EXPECT_NEAR(usage.costUSD, testCase.costUSD, 1e-15);
        EXPECT_EQ(usage.replyCount, testCase.replyCount);
        EXPECT_EQ(usage.lineCount, testCase.lineCount);
    }
}

// The representative's own time decides the reset countdown, the activity and the forecast.
TEST_P(ReplyCountingTest, TheRepresentativesTimeIsTheReplysTime)
{
    // The second line has the most output and stands for the reply: 600,000 tokens at 15e-6 are
    // $9.
    const LogReading reading = read({{"p/a.jsonl", line(id, request, "2025-06-01T10:30:00Z", 1) +
                                                       line(id, request, "2025-06-01T14:58:00Z", 600'000)}},
                                    1);
    const WindowUsage usage = UsageCalculator{}.calculate(reading.lines, now, 100);
    // Five hours from 14:58 end at 19:58, which is 4 h 58 min after now. Counting from the first
    // line, 10:30, would leave only 30 minutes.
    EXPECT_DOUBLE_EQ(usage.secondsUntilReset, 4 * 3600 + 58 * 60);
    EXPECT_TRUE(usage.isActive);
    // $9 over the shortest pace span, 5 minutes.
    EXPECT_DOUBLE_EQ(forecastUsage(reading.lines, now, 100).pacePerHourUSD, 9.0 * 12);
}

// The history counts a reply once over its whole span, on the day of the line that stands for it.
TEST_P(ReplyCountingTest, TheHistoryCountsAReplyOnceOnTheDayItsRepresentativeFallsOn)
{
    ::setenv("TZ", "UTC", 1);
    // In UTC the two lines of p/a.jsonl lie two seconds apart on either side of midnight. The copy
    // in the other project ties with the second line at 200 tokens and has the same time, so the
    // reply falls on 1 June whichever of them stands for it.
    const LogReading reading = read(
        {{"p/a.jsonl", line(id, request, "2025-05-31T23:59:59Z", 1) + line(id, request, "2025-06-01T00:00:01Z", 200)},
         {"q/a.jsonl", line(id, request, "2025-06-01T00:00:01Z", 200)}},
        1);
    const UsageHistory history = UsageHistory::compute(reading.lines, now, 100, 2);
    // Stops the test here if the size is wrong, since the checks below index both days. The oldest
    // day comes first: 31 May, then 1 June.
    ASSERT_EQ(history.days.size(), 2u);
    EXPECT_EQ(history.days[0].replyCount, 0u);
    EXPECT_EQ(history.days[0].costUSD, 0.0);
    EXPECT_EQ(history.days[1].replyCount, 1u);
    // All three lines are counted on the reply's day, even the one written on 31 May.
    EXPECT_EQ(history.days[1].lineCount, 3u);
    EXPECT_DOUBLE_EQ(history.days[1].costUSD, 200 * 15e-6);
}

} // namespace
} // namespace gaugewell
