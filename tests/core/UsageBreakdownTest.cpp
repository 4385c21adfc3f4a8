#include "core/UsageBreakdown.h"

#include "core/DistinctReplies.h"
#include "core/UsageForecast.h"
#include "core/UsageHistory.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace gaugewell {
namespace {

using namespace std::chrono;

const TimePoint now = TimePoint{sys_days{year{2025} / 6 / 1}} + hours{14};

// Three projects, the first with two sessions; texts are models and working folders.
enum File : std::uint32_t { alphaOne, alphaTwo, beta, gamma };
enum Text : std::uint32_t { none, opus, sonnet, unixCwd, windowsCwd, rootCwd, emptyCwd, bareCwd, trailingCwd };

LogReading readingOf(const std::vector<PricedReply>& lines)
{
    return LogReading{
        .files = {{"-home-me-alpha", "one"}, {"-home-me-alpha", "two"}, {"beta", "three"}, {"gamma", "four"}},
        .texts = {"", "claude-opus-4-7", "claude-sonnet-4-6", "/home/me/src/gaugewell", "C:\\Users\\me\\web", "/", "",
                  "scratch", "/home/me/notes/"},
        .lines = PricedReplies(lines.begin(), lines.end()),
    };
}

struct Line
{
    TimePoint::duration age;
    double costUSD;
    File file;
    Text model = none;
    Text cwd = none;
    const char* id = nullptr; // lines of one id are one reply
    std::int64_t outputTokens = 0;
};

std::vector<PricedReply> linesOf(const std::vector<Line>& lines)
{
    std::vector<PricedReply> result;
    for (const Line& line : lines) {
        PricedReply reply{.timestamp = now - line.age, .costUSD = line.costUSD, .outputTokens = line.outputTokens};
        reply.file = line.file;
        reply.model = line.model;
        reply.cwd = line.cwd;
        if (line.id)
            reply.key = replyKey(line.id, std::nullopt);
        result.push_back(reply);
    }
    return result;
}

UsageBreakdown windowOf(const std::vector<Line>& lines)
{
    return UsageBreakdown::ofWindow(readingOf(linesOf(lines)), now);
}

TEST(UsageBreakdownTest, NamesAProjectByTheWorkingFolderOfItsMostRecentReply)
{
    const struct
    {
        const char* name;
        std::vector<Line> lines;
        const char* shown;
    } cases[] = {
        {"the last part of a Unix path", {{hours{1}, 1, alphaOne, none, unixCwd}}, "gaugewell"},
        {"the last part of a Windows path", {{hours{1}, 1, alphaOne, none, windowsCwd}}, "web"},
        {"a text with no separator as it is", {{hours{1}, 1, alphaOne, none, bareCwd}}, "scratch"},
        {"no cwd: the folder's name", {{hours{1}, 1, alphaOne}}, "-home-me-alpha"},
        {"an empty cwd: the folder's name", {{hours{1}, 1, alphaOne, none, emptyCwd}}, "-home-me-alpha"},
        {"nothing after the last separator: the folder's name",
         {{hours{1}, 1, alphaOne, none, trailingCwd}},
         "-home-me-alpha"},
        {"the root folder: the folder's name", {{hours{1}, 1, alphaOne, none, rootCwd}}, "-home-me-alpha"},
        {"the newest reply wins over reading order, in any session",
         {{minutes{5}, 1, alphaOne, none, windowsCwd}, {hours{2}, 1, alphaTwo, none, unixCwd}},
         "web"},
        {"equal times: the last in reading order",
         {{hours{1}, 1, alphaOne, none, windowsCwd}, {hours{1}, 1, alphaTwo, none, unixCwd}},
         "gaugewell"},
        {"the newest reply's missing cwd is not filled from an older one",
         {{hours{2}, 1, alphaOne, none, unixCwd}, {hours{1}, 1, alphaOne}},
         "-home-me-alpha"},
        {"a reply after now is not in the window",
         {{hours{1}, 1, alphaOne, none, unixCwd}, {-seconds{1}, 1, alphaOne, none, windowsCwd}},
         "gaugewell"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const UsageBreakdown breakdown = windowOf(testCase.lines);
        ASSERT_EQ(breakdown.byProject.size(), 1u);
        EXPECT_EQ(breakdown.byProject[0].project, "-home-me-alpha");
        EXPECT_EQ(breakdown.byProject[0].name, testCase.shown);
    }
}

TEST(UsageBreakdownTest, GroupsByProjectSessionAndModelGreatestCostFirst)
{
    const UsageBreakdown breakdown = windowOf({
        {hours{4}, 2.0, gamma, opus},
        {hours{3}, 1.5, alphaTwo, sonnet},
        {hours{3}, 0.5, alphaOne, none},
        {hours{2}, 2.0, beta, sonnet},
        {hours{6}, 9.0, beta, opus}, // before the window
    });
    EXPECT_EQ(breakdown.costUSD, 6.0);
    // Equal costs by project, then session, then model, no model last.
    const std::vector<ProjectUsage> projects{
        {"-home-me-alpha", "-home-me-alpha", 2.0, 2, 2.0 / 6, 0},
        {"beta", "beta", 2.0, 1, 2.0 / 6, 0},
        {"gamma", "gamma", 2.0, 1, 2.0 / 6, 0},
    };
    EXPECT_EQ(breakdown.byProject, projects);
    const std::vector<SessionUsage> sessions{
        {"beta", "three", 2.0, 1, 2.0 / 6, 0},
        {"gamma", "four", 2.0, 1, 2.0 / 6, 0},
        {"-home-me-alpha", "two", 1.5, 1, 1.5 / 6, 0},
        {"-home-me-alpha", "one", 0.5, 1, 0.5 / 6, 0},
    };
    EXPECT_EQ(breakdown.bySession, sessions);
    const std::vector<ModelUsage> models{
        {"claude-sonnet-4-6", 3.5, 2, 3.5 / 6},
        {"claude-opus-4-7", 2.0, 1, 2.0 / 6},
        {std::nullopt, 0.5, 1, 0.5 / 6},
    };
    EXPECT_EQ(breakdown.byModel, models);

    const UsageBreakdown tied = windowOf({{hours{1}, 1.0, beta, opus},
                                          {hours{1}, 1.0, beta, none},
                                          {hours{1}, 1.0, beta, sonnet},
                                          {hours{1}, 1.0, beta, emptyCwd}});
    ASSERT_EQ(tied.byModel.size(), 4u);
    EXPECT_EQ(tied.byModel[0].model, "");
    EXPECT_EQ(tied.byModel[1].model, "claude-opus-4-7");
    EXPECT_EQ(tied.byModel[2].model, "claude-sonnet-4-6");
    EXPECT_EQ(tied.byModel[3].model, std::nullopt);
}

// A fork copies a session's lines into a new file, possibly of another project: the reply belongs where the line
// that stands for it lies (the most output, the first in reading order among equals).
TEST(UsageBreakdownTest, AReplyBelongsToTheFileOfTheLineThatStandsForIt)
{
    const struct
    {
        const char* name;
        std::vector<Line> lines;
        const char* project;
        Text model;
    } cases[] = {
        {"the copy with more output",
         {{hours{1}, 1.0, alphaOne, opus, none, "m", 10}, {hours{1}, 1.0, beta, sonnet, none, "m", 20}},
         "beta",
         sonnet},
        {"equal output: the first in reading order",
         {{hours{1}, 1.0, alphaOne, opus, none, "m", 10}, {hours{1}, 1.0, beta, sonnet, none, "m", 10}},
         "-home-me-alpha",
         opus},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const LogReading reading = readingOf(linesOf(testCase.lines));
        const UsageBreakdown breakdown = UsageBreakdown::ofWindow(reading, now);
        ASSERT_EQ(breakdown.byProject.size(), 1u);
        EXPECT_EQ(breakdown.byProject[0].project, testCase.project);
        EXPECT_EQ(breakdown.byProject[0].replyCount, 1u);
        EXPECT_EQ(breakdown.costUSD, 1.0);
        ASSERT_EQ(breakdown.byModel.size(), 1u);
        EXPECT_EQ(breakdown.byModel[0].model, reading.texts[testCase.model]);
    }
}

TEST(UsageBreakdownTest, PaceIsEachProjectsPartOfTheForecastsPace)
{
    const struct
    {
        const char* name;
        std::vector<Line> lines;
        std::vector<double> paces; // per hour, in the order of byProject
    } cases[] = {
        {"idle: no pace, however recent the spending",
         {{seconds{301}, 3.0, alphaOne}, {seconds{400}, 1.0, beta}},
         {0.0, 0.0}},
        {"measured over the span since the half hour's first reply",
         {{seconds{1000}, 3.0, alphaOne}, {seconds{10}, 1.0, beta}, {hours{1}, 5.0, beta}},
         {1.0 / 1000 * 3600, 3.0 / 1000 * 3600}},
        {"never over less than 300 s", {{seconds{10}, 1.0, alphaOne}, {seconds{20}, 2.0, beta}}, {2.0 * 12, 1.0 * 12}},
        {"exactly 1800 s old still counts",
         {{seconds{1800}, 3.0, alphaOne}, {seconds{10}, 0.5, beta}},
         {3.0 / 1800 * 3600, 0.5 / 1800 * 3600}},
        {"a project quiet for the last half hour has none",
         {{seconds{1801}, 3.0, alphaOne}, {seconds{10}, 0.5, beta}},
         {0.0, 0.5 * 12}},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const auto lines = linesOf(testCase.lines);
        const UsageBreakdown breakdown = UsageBreakdown::ofWindow(readingOf(lines), now);
        ASSERT_EQ(breakdown.byProject.size(), testCase.paces.size());
        double sum = 0;
        for (std::size_t index = 0; index < testCase.paces.size(); ++index) {
            EXPECT_DOUBLE_EQ(breakdown.byProject[index].pacePerHourUSD, testCase.paces[index]) << index;
            sum += breakdown.byProject[index].pacePerHourUSD;
        }
        EXPECT_NEAR(sum, forecastUsage(lines, now, 20).pacePerHourUSD, 1e-12);
        for (const SessionUsage& session : breakdown.bySession) {
            const auto project = std::find_if(breakdown.byProject.begin(), breakdown.byProject.end(),
                                              [&](const auto& p) { return p.project == session.project; });
            EXPECT_EQ(session.pacePerHourUSD, project->pacePerHourUSD) << "one session per project here";
        }
    }
}

TEST(UsageBreakdownTest, ShareIsZeroWhenTheSpanCostsNothing)
{
    const UsageBreakdown breakdown = windowOf({{hours{1}, 0.0, alphaOne}, {hours{1}, 0.0, beta}});
    ASSERT_EQ(breakdown.byProject.size(), 2u);
    EXPECT_EQ(breakdown.byProject[0].share, 0.0);
    EXPECT_EQ(breakdown.bySession[1].share, 0.0);
    EXPECT_EQ(breakdown.byModel[0].share, 0.0);
    EXPECT_TRUE(windowOf({}).byProject.empty());
}

TEST(UsageBreakdownTest, TheCardNamesTheFastestProjectElseTheCostliest)
{
    const struct
    {
        const char* name;
        std::vector<Line> lines;
        std::optional<std::string> text;
    } cases[] = {
        {"one project: nothing to tell apart", {{seconds{10}, 1.0, alphaOne}, {seconds{20}, 2.0, alphaTwo}}, {}},
        {"active: the greatest pace, not the greatest cost",
         {{hours{2}, 9.0, alphaOne, none, unixCwd}, {seconds{10}, 0.6, beta}, {seconds{100}, 0.4, gamma}},
         "Most now: beta · $7.20/h"},
        {"idle: the greatest cost, by share",
         {{hours{2}, 6.2, alphaOne, none, unixCwd}, {hours{1}, 3.8, beta}},
         "Most: gaugewell · 62 %"},
        {"active at no cost: the greatest cost",
         {{hours{2}, 1.0, alphaOne, none, unixCwd}, {seconds{10}, 0.0, beta}},
         "Most: gaugewell · 100 %"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        const auto leading = windowOf(testCase.lines).leadingProject();
        ASSERT_EQ(leading.has_value(), testCase.text.has_value());
        if (leading) {
            EXPECT_EQ(leading->text(), *testCase.text);
        }
    }
    const auto spoken = windowOf({{seconds{10}, 0.6, beta}, {seconds{100}, 0.4, gamma}}).leadingProject();
    ASSERT_TRUE(spoken);
    EXPECT_EQ(spoken->spokenText(), "Spending most now: beta, $7.20 an hour");
}

// Days are local: this test's are UTC's, whatever the machine's zone.
struct UtcZone
{
    UtcZone()
    {
        if (const char* zone = std::getenv("TZ"))
            old = zone;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    ~UtcZone()
    {
        if (old)
            ::setenv("TZ", old->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
    }
    UtcZone(const UtcZone&) = delete;
    UtcZone& operator=(const UtcZone&) = delete;

    std::optional<std::string> old;
};

TEST(HistoryBreakdownTest, EachDayHasItsOwnRepliesEachCountedOnceOverTheSpan)
{
    const UtcZone zone;
    // now is 14:00 on June 1; the day before runs to midnight, which belongs to today.
    const LogReading reading = readingOf(linesOf({
        {hours{14} + microseconds{1}, 1.0, beta},         // May 31, 23:59:59.999999
        {hours{14}, 2.0, gamma},                          // June 1, 00:00
        {hours{15}, 4.0, alphaOne, opus, none, "m", 5},   // May 31 ...
        {hours{13}, 4.0, alphaTwo, sonnet, none, "m", 9}, // ... and its longer line on June 1
        {hours{1}, 8.0, beta, none, windowsCwd},          // June 1
        {hours{40}, 16.0, gamma},                         // May 30, before the span's days
        {-seconds{1}, 32.0, beta},                        // after now
    }));
    const UsageHistory history = UsageHistory::compute(reading.lines, now, 20, 2);
    const HistoryBreakdown breakdown = HistoryBreakdown::compute(reading, history);
    ASSERT_EQ(breakdown.days.size(), 2u);
    EXPECT_EQ(breakdown.days[0].costUSD, history.days[0].costUSD);
    EXPECT_EQ(breakdown.days[1].costUSD, history.days[1].costUSD);
    ASSERT_EQ(breakdown.days[0].byProject.size(), 1u);
    EXPECT_EQ(breakdown.days[0].byProject[0].project, "beta");
    EXPECT_EQ(breakdown.days[0].costUSD, 1.0);
    const std::vector<ProjectUsage> june1{
        {"beta", "web", 8.0, 1, 8.0 / 14, 0},
        {"-home-me-alpha", "-home-me-alpha", 4.0, 1, 4.0 / 14, 0},
        {"gamma", "gamma", 2.0, 1, 2.0 / 14, 0},
    };
    EXPECT_EQ(breakdown.days[1].byProject, june1);
    EXPECT_EQ(breakdown.days[1].bySession[1].session, "two");
    EXPECT_EQ(breakdown.allDays.costUSD, 15.0);
    EXPECT_EQ(breakdown.allDays.byProject[0].costUSD, 9.0);
}

} // namespace
} // namespace gaugewell
