#include "engine/UsageEngine.h"

#include "core/FileReadMark.h"
#include "core/TextFormat.h"
#include "platform/linux/XdgAutostartLoginItem.h"
#include "prefs/SettingsStore.h"
#include "support/TemporaryXdgHome.h"

#include <QFile>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>

namespace gaugewell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Generous: the machine running the tests may be slow and busy.
constexpr int publicationTimeoutMs = 10'000;

// A reply written now: one million output tokens of the default model, $15.
std::string replyNow(std::int64_t outputTokens = 1'000'000)
{
    return R"({"timestamp":")" + formatISO8601(currentTime()) +
           R"(","message":{"role":"assistant","usage":{"output_tokens":)" + std::to_string(outputTokens) + "}}}\n";
}

// The session in today's format (tests/fixtures/today), its stamps moved so that its last line was written
// `age` ago.
std::string sessionOfToday(std::chrono::microseconds age)
{
    std::ifstream in(fs::path(GAUGEWELL_FIXTURES) / "today" / "-home-dana-src-gaugewell" /
                     "6f1c2a8e-3b7d-4e51-9a0c-2d4b8e7f1a93.jsonl");
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    constexpr std::string_view key = R"("timestamp":")";
    const TimePoint last = *JSONLParser::parseTimestamp("2026-12-17T10:00:20.000Z");
    std::string moved;
    std::size_t from = 0;
    for (std::size_t at; (at = text.find(key, from)) != std::string::npos;) {
        const std::size_t stamp = at + key.size();
        const std::size_t end = text.find('"', stamp);
        moved += text.substr(from, stamp - from);
        moved +=
            formatISO8601(*JSONLParser::parseTimestamp(text.substr(stamp, end - stamp)) - last + currentTime() - age);
        from = end;
    }
    return moved + text.substr(from);
}

class UsageEngineTest : public ::testing::Test
{
protected:
    fs::path logsDir() const { return fs::path(m_home.path().toStdString()) / ".claude" / "projects"; }

    void appendReply(const std::string& project = "p", std::int64_t outputTokens = 1'000'000)
    {
        fs::create_directories(logsDir() / project);
        std::ofstream(logsDir() / project / "session.jsonl", std::ios::app) << replyNow(outputTokens);
    }

    // Fast timings so that tests need not wait for real minutes; the countdown is long unless a test wants ticks.
    std::unique_ptr<UsageEngine> makeEngine(std::chrono::milliseconds countdown = 1h)
    {
        return std::make_unique<UsageEngine>(logsDir(), UsageEngine::Intervals{200ms, 100ms, countdown});
    }

    // Waits until a publication satisfies `condition`.
    static bool waitForUsage(UsageEngine& engine, const std::function<bool(const WindowUsage&)>& condition)
    {
        QSignalSpy published(&engine, &UsageEngine::usageChanged);
        QDeadlineTimer deadline(publicationTimeoutMs);
        while (!condition(engine.usage())) {
            if (deadline.hasExpired() || !published.wait(static_cast<int>(deadline.remainingTime())))
                return condition(engine.usage());
        }
        return true;
    }

    // Keeps the user's own prices file out of every test.
    test::TemporaryXdgHome m_xdg;
    QTemporaryDir m_home;
};

TEST_F(UsageEngineTest, StartsEmptyThenPublishesTheLogsWithTheDefaultCap)
{
    appendReply();
    const auto engine = makeEngine();
    EXPECT_EQ(engine->usage().percentUsed, 0.0);
    EXPECT_EQ(engine->usage().secondsUntilReset, 18000.0);
    EXPECT_FALSE(engine->usage().isActive);

    engine->start();
    ASSERT_TRUE(waitForUsage(*engine, [](const WindowUsage& usage) { return usage.costUSD == 15.0; }));
    EXPECT_EQ(engine->usage().percentUsed, 1.0); // 15 of the default 13.6
    EXPECT_TRUE(engine->usage().isActive);
}

TEST_F(UsageEngineTest, PublishesTheForecastWithTheUsageAndAHistoryOnlyWhileWanted)
{
    // $15 two days ago (outside the window, inside a three-day history) and $1.50 now.
    fs::create_directories(logsDir() / "p");
    std::ofstream(logsDir() / "p" / "old.jsonl")
        << R"({"timestamp":")" << formatISO8601(currentTime() - 48h)
        << R"(","message":{"role":"assistant","usage":{"output_tokens":1000000}}})" << '\n';
    appendReply("p", 100'000);
    const auto engine = makeEngine();
    engine->start();
    ASSERT_TRUE(waitForUsage(*engine, [](const WindowUsage& usage) { return usage.costUSD == 1.5; }));
    // $1.50 over the shortest pace span, 5 minutes: $18 an hour reaches the $13.60 cap in 40m 48s.
    EXPECT_NEAR(engine->forecast().pacePerHourUSD, 18.0, 1e-9);
    ASSERT_TRUE(engine->forecast().secondsToCap);
    EXPECT_NEAR(*engine->forecast().secondsToCap, (13.6 - 1.5) / 1.5 * 300, 1e-6);
    EXPECT_EQ(engine->forecast().madeAt, engine->usage().windowEnd);
    EXPECT_EQ(engine->usageValue().forecastText(), QStringLiteral("Cap in 40m at this pace"));
    EXPECT_FALSE(engine->history()) << "nobody asked for one";

    QSignalSpy historyPublished(engine.get(), &UsageEngine::historyChanged);
    engine->setHistoryDays(3);
    ASSERT_TRUE(historyPublished.wait(publicationTimeoutMs));
    ASSERT_TRUE(engine->history());
    ASSERT_EQ(engine->history()->days.size(), 3u);
    double historyCost = 0;
    for (const DayUsage& day : engine->history()->days)
        historyCost += day.costUSD;
    EXPECT_EQ(historyCost, 16.5) << "one read brought the old reply too";
    EXPECT_EQ(engine->usage().costUSD, 1.5) << "and the window still counts only its own";

    engine->setHistoryDays(0);
    EXPECT_FALSE(engine->history());
}

// A session as the assistant writes it today, one reply on three lines, one on two, and a fork of the second reply
// into another project: three replies (the third an error line that costs nothing) from seven lines.
TEST_F(UsageEngineTest, CountsEachReplyOfTodaysFormatOnce)
{
    const std::string session = sessionOfToday(1min);
    fs::create_directories(logsDir() / "gaugewell");
    std::ofstream(logsDir() / "gaugewell" / "session.jsonl") << session;
    const auto engine = makeEngine();
    engine->start();
    ASSERT_TRUE(waitForUsage(*engine, [](const WindowUsage& usage) { return usage.lineCount == 6; }));
    constexpr double twoReplies = 0.138015 + 0.023925; // Opus 4.7, every cache write for an hour
    EXPECT_NEAR(engine->usage().costUSD, twoReplies, 1e-12);
    EXPECT_EQ(engine->usage().replyCount, 3u);

    const std::size_t forked = session.find("msg_01Hq2LmZr8XcVb5nT6yW9kJe");
    const std::size_t lineStart = session.rfind('\n', forked) + 1;
    fs::create_directories(logsDir() / "fork");
    std::ofstream(logsDir() / "fork" / "session.jsonl")
        << session.substr(lineStart, session.find('\n', forked) + 1 - lineStart);
    ASSERT_TRUE(waitForUsage(*engine, [](const WindowUsage& usage) { return usage.lineCount == 7; }));
    EXPECT_NEAR(engine->usage().costUSD, twoReplies, 1e-12);
    EXPECT_EQ(engine->usage().replyCount, 3u);
}

TEST_F(UsageEngineTest, PublishesTheWindowsBreakdownWithTheUsageAndTheRepliesBehindAHistory)
{
    fs::create_directories(logsDir() / "old");
    std::ofstream(logsDir() / "old" / "s.jsonl")
        << R"({"timestamp":")" << formatISO8601(currentTime() - 30h)
        << R"(","message":{"role":"assistant","usage":{"output_tokens":1000000}}})" << '\n';
    appendReply("p", 100'000);
    appendReply("q", 300'000);
    const auto engine = makeEngine();
    engine->start();
    ASSERT_TRUE(waitForUsage(*engine, [](const WindowUsage& usage) { return usage.costUSD == 6.0; }));
    const auto& projects = engine->breakdown().byProject;
    ASSERT_EQ(projects.size(), 2u);
    EXPECT_EQ(projects[0].project, "q");
    EXPECT_EQ(projects[0].costUSD, 4.5);
    EXPECT_NEAR(projects[0].pacePerHourUSD + projects[1].pacePerHourUSD, engine->forecast().pacePerHourUSD, 1e-9);
    EXPECT_EQ(engine->usageValue().leadingProjectText(), QStringLiteral("Most now: q · $54.00/h"));
    EXPECT_FALSE(engine->historyReplies());

    QSignalSpy historyPublished(engine.get(), &UsageEngine::historyChanged);
    engine->setHistoryDays(3);
    ASSERT_TRUE(historyPublished.wait(publicationTimeoutMs));
    const auto replies = engine->historyReplies();
    ASSERT_TRUE(replies);
    EXPECT_EQ(replies->lines.size(), 3u) << "the old reply too";
    EXPECT_TRUE(std::is_sorted(replies->lines.begin(), replies->lines.end(),
                               [](const auto& a, const auto& b) { return a.timestamp < b.timestamp; }));
    EXPECT_EQ(replies->files[replies->lines.front().file].project, "old") << "oldest first";
    const UsageBreakdown all = UsageBreakdown::ofReplies(*replies, replies->lines);
    ASSERT_EQ(all.byProject.size(), 3u);
    EXPECT_EQ(all.byProject[0].project, "old");
    engine->setHistoryDays(0);
    EXPECT_FALSE(engine->historyReplies());
}

// A limit message written `ago`, its reset given as epoch seconds.
std::string limitLine(std::chrono::seconds ago, const std::string& type, TimePoint resetsAt)
{
    const auto epoch = std::chrono::floor<std::chrono::seconds>(resetsAt).time_since_epoch().count();
    return R"({"type":"assistant","timestamp":")" + formatISO8601(currentTime() - ago) +
           R"(","message":{"role":"assistant","model":"<synthetic>","usage":{"output_tokens":0},)"
           R"("content":[{"type":"text","text":"You've hit your limit"}]},"isApiErrorMessage":true,)"
           R"("apiError":"usage_limit_reached","quotaLimits":{"status":"rejected","resetsAt":)" +
           std::to_string(epoch) + R"(,"rateLimitType":")" + type + R"("}})" + "\n";
}

// A weekly limit reached yesterday blocks today: the engine reads as far back as it needs for that, and for the
// suggested cap only while one is wanted.
TEST_F(UsageEngineTest, PublishesTheBlockAndTheSuggestedCapWhileWanted)
{
    fs::create_directories(logsDir() / "p");
    std::ofstream(logsDir() / "p" / "old.jsonl")
        << R"({"timestamp":")" << formatISO8601(currentTime() - 49h)
        << R"(","message":{"role":"assistant","usage":{"output_tokens":1000000}}})" << '\n'
        << limitLine(48h, "five_hour", currentTime() - 47h) << limitLine(24h, "seven_day", currentTime() + 24h);
    const auto engine = makeEngine();
    engine->start();
    ASSERT_TRUE(waitForUsage(*engine, [&](const WindowUsage&) { return engine->limits().block.has_value(); }));
    EXPECT_EQ(engine->limits().block->kind, LimitKind::weekly);
    EXPECT_EQ(engine->usageValue().state(), static_cast<int>(UsageState::critical));
    EXPECT_TRUE(engine->usageValue().forecastText().startsWith(QStringLiteral("Weekly limit reached · resets ")));
    EXPECT_FALSE(engine->limits().suggestedCapUSD) << "nobody asked for one";

    engine->setLimitSuggestionWanted(true);
    ASSERT_TRUE(
        waitForUsage(*engine, [&](const WindowUsage&) { return engine->limits().suggestedCapUSD.has_value(); }));
    // The 5-hour block of two days ago held the $15 reply.
    EXPECT_EQ(engine->limits().suggestedCapUSD, 15.0);
    EXPECT_EQ(engine->usageValue().suggestedCapUSD(), 15.0);
    EXPECT_TRUE(engine->usageValue().capSuggestionText().startsWith(
        QStringLiteral("The 5-hour limit stopped you at $15.00 of usage (once, on ")));

    // A model's reply after the hit ends the block.
    appendReply("p", 1000);
    EXPECT_TRUE(waitForUsage(*engine, [&](const WindowUsage&) { return !engine->limits().block; }));
}

TEST_F(UsageEngineTest, PublishesNewLogLinesAndCoalescesBursts)
{
    appendReply();
    const auto engine = makeEngine();
    engine->start();
    ASSERT_TRUE(waitForUsage(*engine, [](const WindowUsage& usage) { return usage.costUSD == 15.0; }));

    QSignalSpy published(engine.get(), &UsageEngine::usageChanged);
    for (int i = 0; i < 5; ++i)
        appendReply("p", 1'000'000);
    ASSERT_TRUE(waitForUsage(*engine, [](const WindowUsage& usage) { return usage.costUSD == 90.0; }));
    // Let any further (wrong) refresh arrive before counting.
    QTest::qWait(1500);
    EXPECT_EQ(published.count(), 1);
}

TEST_F(UsageEngineTest, WatchesProjectsCreatedAfterStartAndAMissingLogsDirectory)
{
    const auto engine = makeEngine();
    EXPECT_TRUE(engine->hasLogsDirectory());
    engine->start();
    ASSERT_TRUE(waitForUsage(*engine, [](const WindowUsage& usage) { return usage.windowEnd > usage.windowStart; }));
    EXPECT_EQ(engine->usage().costUSD, 0.0);
    EXPECT_FALSE(engine->hasLogsDirectory());

    appendReply("new-project");
    EXPECT_TRUE(waitForUsage(*engine, [](const WindowUsage& usage) { return usage.costUSD == 15.0; }));
    EXPECT_TRUE(engine->hasLogsDirectory());
}

TEST_F(UsageEngineTest, PricesByTheFileFromStartAndAgainWheneverItChanges)
{
    // The settings folder does not exist yet; the reply names no model, so the default prices it.
    appendReply();
    const QString pricesFile = m_xdg.configHome() + QStringLiteral("/Gaugewell/prices.json");
    const auto engine = makeEngine();
    EXPECT_EQ(engine->pricesFilePath(), fs::path(pricesFile.toStdString()));
    QSignalSpy changes(engine.get(), &UsageEngine::pricesFileChanged);
    engine->start();
    ASSERT_TRUE(waitForUsage(*engine, [](const WindowUsage& usage) { return usage.costUSD == 15.0; }));
    EXPECT_EQ(engine->pricesFile().state, PricesFile::State::none);
    EXPECT_EQ(changes.count(), 0);

    const struct
    {
        const char* name;
        QByteArray text;
        double cost;
        PricesFile::State state;
        QString reason;
    } steps[] = {
        {"made", R"({"default": {"input": 1, "output": 30}})", 30.0, PricesFile::State::used, {}},
        {"broken", "{\n\"default\": {\"input\": 1}\n}", 15.0, PricesFile::State::ignored,
         QStringLiteral(R"(line 2: "output" is missing)")},
        {"mended", R"({"default": {"input": 1, "output": 45}})", 45.0, PricesFile::State::used, {}},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.name);
        ASSERT_TRUE(test::writeTextFile(pricesFile, step.text));
        const double cost = step.cost;
        EXPECT_TRUE(waitForUsage(*engine, [cost](const WindowUsage& usage) { return usage.costUSD == cost; }));
        EXPECT_EQ(engine->pricesFile().state, step.state);
        EXPECT_EQ(engine->ignoredPricesReason(), step.reason);
    }

    // Gone again: the built-in prices, and nothing to complain of.
    ASSERT_TRUE(QFile::remove(pricesFile));
    EXPECT_TRUE(waitForUsage(*engine, [](const WindowUsage& usage) { return usage.costUSD == 15.0; }));
    EXPECT_EQ(engine->pricesFile().state, PricesFile::State::none);
    EXPECT_EQ(engine->ignoredPricesReason(), QString());
}

TEST_F(UsageEngineTest, ReadsTheProjectsOfCLAUDE_CONFIG_DIR)
{
    const QByteArray oldValue = qgetenv("CLAUDE_CONFIG_DIR");
    const bool wasSet = qEnvironmentVariableIsSet("CLAUDE_CONFIG_DIR");
    const auto restore = qScopeGuard([&] {
        if (wasSet)
            qputenv("CLAUDE_CONFIG_DIR", oldValue);
        else
            qunsetenv("CLAUDE_CONFIG_DIR");
    });
    // Logs under the home folder are not counted once the configuration has moved.
    appendReply();
    const fs::path moved = fs::path(m_home.path().toStdString()) / "work";
    fs::create_directories(moved / "projects" / "q");
    std::ofstream(moved / "projects" / "q" / "s.jsonl") << replyNow(100'000);
    qputenv("CLAUDE_CONFIG_DIR", QByteArray::fromStdString(moved.string()));

    UsageEngine engine;
    EXPECT_EQ(engine.logsDirectory(), moved / "projects");
    engine.start();
    EXPECT_TRUE(waitForUsage(engine, [](const WindowUsage& usage) { return std::abs(usage.costUSD - 1.5) < 1e-9; }));
}

TEST_F(UsageEngineTest, CountdownTicksRefreshWithoutFileEvents)
{
    const auto engine = makeEngine(300ms);
    engine->start();
    QSignalSpy published(engine.get(), &UsageEngine::usageChanged);
    QTest::qWait(2000);
    EXPECT_GE(published.count(), 3);
}

TEST_F(UsageEngineTest, StopSilencesWatcherAndTimer)
{
    const auto engine = makeEngine(300ms);
    engine->start();
    ASSERT_TRUE(waitForUsage(*engine, [](const WindowUsage& usage) { return usage.windowEnd > usage.windowStart; }));
    engine->stop();
    QTest::qWait(500); // a refresh already under way may still publish
    QSignalSpy published(engine.get(), &UsageEngine::usageChanged);
    appendReply();
    QTest::qWait(1500);
    EXPECT_EQ(published.count(), 0);
    EXPECT_EQ(engine->usage().costUSD, 0.0);
}

TEST_F(UsageEngineTest, EverySettingsAssignmentRefreshesWithTheNewCap)
{
    test::TemporaryXdgHome xdg;
    XdgAutostartLoginItem loginItem(QStringLiteral("/usr/bin/gaugewell"));
    SettingsStore settings(loginItem);
    appendReply();
    const auto engine = makeEngine();
    engine->setSettings(&settings);
    engine->start();
    ASSERT_TRUE(waitForUsage(*engine, [](const WindowUsage& usage) { return usage.costUSD == 15.0; }));

    settings.setCostCapUSD(20);
    EXPECT_TRUE(waitForUsage(*engine, [](const WindowUsage& usage) { return usage.percentUsed == 0.75; }));

    QSignalSpy published(engine.get(), &UsageEngine::usageChanged);
    settings.setNotificationsEnabled(settings.notificationsEnabled());
    EXPECT_TRUE(published.wait(publicationTimeoutMs));
}

// The one change no cheap look sees: a rewrite in the middle, away from the bytes a resumed read checks, with the
// file grown before the next look. The periodic full read (here after every change) corrects it at once, and
// counts the fault.
TEST_F(UsageEngineTest, APeriodicFullReadCorrectsAndCountsWhatNoLookCouldSee)
{
    const fs::path log = logsDir() / "p" / "session.jsonl";
    fs::create_directories(log.parent_path());
    const std::string padding(FileReadMark::digestBytes, '\n');
    const std::string reply = replyNow(1'000'000);
    std::ofstream(log) << padding << reply << padding;
    // A long latency puts the rewrite and the append in one report.
    UsageEngine engine(logsDir(), UsageEngine::Intervals{2s, 100ms, 1h, 0ms});
    engine.start();
    ASSERT_TRUE(waitForUsage(engine, [](const WindowUsage& usage) { return usage.costUSD == 15.0; }));

    {
        std::fstream file(log, std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(static_cast<std::streamoff>(padding.size() + reply.find("1000000")));
        file << "2000000";
    }
    std::ofstream(log, std::ios::app) << replyNow(100'000);
    EXPECT_TRUE(waitForUsage(engine, [](const WindowUsage& usage) { return usage.costUSD == 31.5; }));
    EXPECT_EQ(engine.readFaultCount(), 1u);
}

TEST_F(UsageEngineTest, ARefreshOutlivingItsEngineDoesNothing)
{
    for (int i = 0; i < 200; ++i)
        appendReply("p" + std::to_string(i % 20));
    auto engine = makeEngine();
    engine->start();
    engine.reset();
    QTest::qWait(500); // a job still running must not touch the destroyed engine
    SUCCEED();
}

} // namespace
} // namespace gaugewell
