/*
 * Feeds made-up usage readings to a NotificationManager and compares what it posts with what is
 * expected. Posts go to a RecordingNotifier, which keeps them in a list, so nothing reaches a
 * desktop. The manager remembers what it has sent and the last reading, which makes the order of
 * readings part of each case; tables of steps therefore run against one manager per case.
 * Threshold, pace and limit notifications are tested separately, followed by the starting state
 * and the default clock.
 */
#include "prefs/NotificationManager.h"

#include "core/UsageCalculator.h"
#include "core/UsageForecast.h"
#include "fakes/RecordingNotifier.h"

#include <chrono>
#include <gtest/gtest.h>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace gaugewell {
namespace {

using namespace std::chrono_literals;

// 1750000000.75 s after the epoch: the reset identifier keeps the whole seconds.
const TimePoint fixedNow{1'750'000'000'750'000us};
// 8075.5 seconds are 2 hours (7200), 14 minutes (840) and 35.5 seconds; the rest below a minute is
// dropped, not rounded up.
constexpr double secondsUntilReset = 8075.5; // "2h 14m"

// One notification as the tests expect it. Plain strings are used so that a failed comparison
// prints readable text.
struct Expected
{
    std::string identifier;
    std::string title;
    std::string body;
    bool playsSound;
};

// Takes the percentage as text, so each case spells out the whole number it expects, truncation
// included. The countdown is fixed because every step uses the same secondsUntilReset.
Expected warning(const std::string& percent)
{
    return {"warning", "Gaugewell \u2014 Approaching Limit",
            "You've used " + percent + "% of your 5-hour window. Resets in 2h 14m.", true};
}

const Expected critical{"critical", "Gaugewell \u2014 Quota Critical",
                        "Quota exhaustion likely soon. Large tasks may fail before reset.", true};
// Expected when a reading falls below 0.05, the one before was above 0.1 and some warning had been
// sent. Unlike the other two it makes no sound.
const Expected reset{"reset-1750000000", "Gaugewell \u2014 Window Reset",
                     "Your Claude window has reset. Good to go for another session.", false};

using Keys = std::set<std::string>;
// Possible contents of firedThresholds after a step. The reset notification has no key of its own:
// it empties the set.
const Keys none{};
const Keys warningOnly{"warning"};
const Keys criticalOnly{"critical"};
const Keys both{"critical", "warning"};

// One reading and its result. The steps of a case build on each other, since the manager carries
// its memory from one to the next.
struct Step
{
    double percent;
    // Empty when the reading must post nothing.
    std::optional<Expected> posted;
    Keys firedAfter;
    // Sets the switch before the reading is passed in; when empty, the switch stays as the earlier
    // steps left it.
    std::optional<bool> enableBefore = std::nullopt;
};

struct Case
{
    const char* name;
    std::vector<Step> steps;
};

// In the first case 0.75 posts the warning and 0.95 posts the critical one, which leaves only
// "critical" in the set. The warning is thereby forgotten, so the next 0.95 posts it again as 95%.
// With both keys present, further readings stay quiet. The boundary cases pin which comparisons
// include their limit: 0.7 and 0.9 do, while 0.05 and 0.1 do not. While switched off, a reset
// still clears the set, but no new key is recorded.
const Case cases[] = {
    {"climbing readings warn, go critical, warn once more, then stay quiet",
     {{0.5, {}, none},
      {0.75, warning("75"), warningOnly},
      {0.95, critical, criticalOnly},
      {0.95, warning("95"), both},
      {0.95, {}, both},
      {0.96, {}, both}}},
    {"a jump to critical sends critical first and the warning at the next call",
     {{0.2, {}, none}, {0.95, critical, criticalOnly}, {0.95, warning("95"), both}}},
    {"after a warning a drop from above 0.1 to below 0.05 resets and warns again later",
     {{0.75, warning("75"), warningOnly},
      {0.6, {}, warningOnly},
      {0.02, reset, none},
      {0.7, warning("70"), warningOnly}}},
    {"critical, then low, then the warning band and a reset",
     {{0.95, critical, criticalOnly}, {0.5, {}, criticalOnly}, {0.8, warning("80"), both}, {0.02, reset, none}}},
    {"warning recorded, critical band replaces it",
     {{0.75, warning("75"), warningOnly}, {0.92, critical, criticalOnly}}},
    {"a drop with nothing sent is no reset", {{0.6, {}, none}, {0.02, {}, none}}},
    {"exactly 0.05 is not below 0.05, and 0.05 then 0.01 is not a drop from above 0.1",
     {{0.75, warning("75"), warningOnly}, {0.5, {}, warningOnly}, {0.05, {}, warningOnly}, {0.01, {}, warningOnly}}},
    {"0.08 is not above 0.1", {{0.75, warning("75"), warningOnly}, {0.08, {}, warningOnly}, {0.01, {}, warningOnly}}},
    {"exactly 0.1 is not above 0.1",
     {{0.75, warning("75"), warningOnly}, {0.1, {}, warningOnly}, {0.0, {}, warningOnly}}},
    {"switched off, a reset still forgets what was sent and posts nothing",
     {{0.75, warning("75"), warningOnly},
      {0.6, {}, warningOnly, false},
      {0.02, {}, none},
      {0.95, {}, none},
      {0.95, critical, criticalOnly, true}}},
    {"switched off at 0.8 and on again: the warning comes at the next call",
     {{0.8, {}, none, false}, {0.85, {}, none}, {0.8, warning("80"), warningOnly, true}}},
    {"exactly 0.7 warns with its countdown and a full stop",
     {{0.7,
       Expected{"warning", "Gaugewell \u2014 Approaching Limit",
                "You've used 70% of your 5-hour window. Resets in 2h 14m.", true},
       warningOnly}}},
    {"exactly 0.9 is critical", {{0.9, critical, criticalOnly}}},
    {"the whole percent is truncated", {{0.899, warning("89"), warningOnly}}},
};

// A failed assertion ends only the case it belongs to.
void runCase(const Case& testCase)
{
    // New objects for every case, because keys or a last reading left from another case would
    // change the results. The fixed clock makes the reset identifier predictable.
    RecordingNotifier notifier;
    NotificationManager manager(notifier, [] { return fixedNow; });
    for (std::size_t index = 0; index < testCase.steps.size(); ++index) {
        const Step& step = testCase.steps[index];
        SCOPED_TRACE("reading " + std::to_string(index) + ": " + std::to_string(step.percent));
        if (step.enableBefore)
            manager.setNotificationsEnabled(*step.enableBefore);
        // Only the growth of the list is compared, since posts of earlier steps remain in it.
        const std::size_t postsBefore = notifier.posts.size();

        WindowUsage usage;
        usage.percentUsed = step.percent;
        usage.secondsUntilReset = secondsUntilReset;
        EXPECT_EQ(manager.checkThresholds(usage), step.posted.has_value()) << "tells whether it posted";

        // Catches a missing post as well as a second one. It has to be fatal: with no post
        // recorded, the call to back() below would read from an empty list.
        ASSERT_EQ(notifier.posts.size(), postsBefore + (step.posted ? 1 : 0));
        if (step.posted) {
            const RecordingNotifier::Post& post = notifier.posts.back();
            EXPECT_EQ(post.identifier.toStdString(), step.posted->identifier);
            EXPECT_EQ(post.title.toStdString(), step.posted->title);
            EXPECT_EQ(post.body.toStdString(), step.posted->body);
            EXPECT_EQ(post.playsSound, step.posted->playsSound);
        }
        EXPECT_EQ(manager.firedThresholds(), step.firedAfter);
        // The last reading is kept even when nothing was posted or the switch is off; the next
        // step needs it to recognise a drop.
        EXPECT_EQ(manager.lastKnownPercent(), step.percent);
    }
}

TEST(NotificationManagerTest, FollowsTheReadingsOfAWindow)
{
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        runCase(testCase);
    }
}

TEST(NotificationManagerTest, WarnsOfThePaceOnceUntilTheCapMovesAwayOrTheWindowEmpties)
{
    // One reading for the pace warning. The defaults describe an active window with the switch
    // left alone, so a case names only what differs.
    struct PaceStep
    {
        double percent;
        // Empty when the cap is not reached at the current pace.
        std::optional<double> secondsToCap;
        bool isPosted;
        bool isActive = true;
        std::optional<bool> enableBefore = std::nullopt;
    };
    // The warning comes at 1800 seconds or less and is armed again only above 3600, so a forecast
    // that wavers around half an hour does not repeat it. In the second case 1500 posts, 3600 is
    // not yet far enough and the next 1500 stays quiet; 3601 arms it again and the last 1500
    // posts. A cap out of reach or an emptied window arms it too.
    const struct
    {
        const char* name;
        std::vector<PaceStep> steps;
    } paceCases[] = {
        {"falling to 30 minutes warns once",
         {{0.3, 3600.0, false}, {0.4, 1801.0, false}, {0.5, 1800.0, true}, {0.6, 600.0, false}, {0.6, 3600.0, false}}},
        {"again only after the cap was more than an hour away",
         {{0.5, 1500.0, true}, {0.5, 3600.0, false}, {0.5, 1500.0, false}, {0.5, 3601.0, false}, {0.5, 1500.0, true}}},
        {"again after the cap went out of reach", {{0.5, 1500.0, true}, {0.5, std::nullopt, false}, {0.5, 60.0, true}}},
        {"again after the window emptied", {{0.5, 1500.0, true}, {0.0, std::nullopt, false}, {0.1, 1500.0, true}}},
        {"not at 90 % or more, where the critical warning speaks", {{0.9, 60.0, false}, {0.89, 60.0, true}}},
        {"not while idle", {{0.5, 1500.0, false, false}, {0.5, 1500.0, true}}},
        {"not while switched off, and nothing is recorded then",
         {{0.5, 1500.0, false, true, false}, {0.5, 1500.0, true, true, true}}},
    };
    for (const auto& testCase : paceCases) {
        SCOPED_TRACE(testCase.name);
        RecordingNotifier notifier;
        NotificationManager manager(notifier, [] { return fixedNow; });
        for (std::size_t index = 0; index < testCase.steps.size(); ++index) {
            const PaceStep& step = testCase.steps[index];
            SCOPED_TRACE("reading " + std::to_string(index));
            if (step.enableBefore)
                manager.setNotificationsEnabled(*step.enableBefore);
            WindowUsage usage;
            usage.percentUsed = step.percent;
            // Keeps cost and percentage in step with the cap of 20: at 0.5 the cost is 10.
            usage.costUSD = step.percent * 20;
            usage.isActive = step.isActive;
            UsageForecast forecast;
            forecast.costCapUSD = 20;
            forecast.secondsToCap = step.secondsToCap;
            const std::size_t postsBefore = notifier.posts.size();
            manager.checkPace(usage, forecast);
            // These loops stand in the test body itself, so a failure here ends the whole test,
            // including the check of the text below.
            ASSERT_EQ(notifier.posts.size(), postsBefore + (step.isPosted ? 1 : 0));
        }
    }

    // A separate manager for the wording, which the table above does not look at.
    RecordingNotifier notifier;
    NotificationManager manager(notifier);
    WindowUsage usage;
    usage.percentUsed = 0.5;
    usage.costUSD = 6.8;
    usage.isActive = true;
    UsageForecast forecast;
    forecast.costCapUSD = 13.6;
    // One second short of 26 minutes, which must still read "25m": the minutes are cut off, not
    // rounded.
    forecast.secondsToCap = 25 * 60 + 59;
    manager.checkPace(usage, forecast);
    ASSERT_EQ(notifier.posts.size(), 1u);
    EXPECT_EQ(notifier.posts[0].identifier, QStringLiteral("warning")) << "takes the place of a warning on screen";
    EXPECT_EQ(notifier.posts[0].title.toStdString(), "Gaugewell \u2014 Fast Pace");
    EXPECT_EQ(notifier.posts[0].body.toStdString(), "At this pace you reach your $13.60 cap in 25m");
    EXPECT_TRUE(notifier.posts[0].playsSound);
}

// One notification per limit line that blocks: a later line posts again, the same one never, and while switched off
// nothing is posted or remembered.
TEST(NotificationManagerTest, TellsOfEachLimitLineOnce)
{
    // Builds a limit whose reached time is shifted by the given offset and whose reset follows an
    // hour later. Two calls with the same offset give equal blocks, which is what counts as the
    // same limit line.
    const auto block = [](std::chrono::seconds reachedAt) {
        return std::optional(LimitBlock{LimitKind::fiveHour, fixedNow + reachedAt, fixedNow + reachedAt + 1h});
    };
    // An empty block between two equal ones does not make the manager forget: the second block(0s)
    // and the one after the gap both stay quiet. block(120s) comes first while switched off and
    // then again after switching on; it posts the second time because the first left no trace.
    const struct
    {
        std::optional<LimitBlock> block;
        bool isPosted;
        std::optional<bool> enableBefore = std::nullopt;
    } steps[] = {
        {std::nullopt, false}, {block(0s), true},  {block(0s), false},          {std::nullopt, false},
        {block(0s), false},    {block(60s), true}, {block(120s), false, false}, {block(120s), true, true},
    };
    RecordingNotifier notifier;
    NotificationManager manager(notifier, [] { return fixedNow; });
    for (std::size_t index = 0; index < std::size(steps); ++index) {
        SCOPED_TRACE("reading " + std::to_string(index));
        if (steps[index].enableBefore)
            manager.setNotificationsEnabled(*steps[index].enableBefore);
        const std::size_t postsBefore = notifier.posts.size();
        EXPECT_EQ(manager.checkLimit(steps[index].block), steps[index].isPosted);
        ASSERT_EQ(notifier.posts.size(), postsBefore + (steps[index].isPosted ? 1 : 0));
    }
    // The last post belongs to block(120s), the only step that posts after the switch was turned
    // on again.
    EXPECT_EQ(notifier.posts.back().identifier, QStringLiteral("limit")) << "each takes the place of the one before";
    EXPECT_EQ(notifier.posts.back().title.toStdString(), "Gaugewell \u2014 Limit Reached");
    // Only the beginning is compared, because the time that follows is told in local time and
    // depends on the machine.
    EXPECT_TRUE(notifier.posts.back().body.startsWith(QStringLiteral("The 5-hour limit is reached: it resets at ")));
    EXPECT_TRUE(notifier.posts.back().playsSound);
}

TEST(NotificationManagerTest, StartsEnabledWithNothingSent)
{
    RecordingNotifier notifier;
    const NotificationManager manager(notifier);
    EXPECT_TRUE(manager.notificationsEnabled());
    EXPECT_TRUE(manager.firedThresholds().empty());
    // Starting from 0.0 means that a low first reading cannot be taken for a drop from above 0.1.
    EXPECT_EQ(manager.lastKnownPercent(), 0.0);
}

// Uses the constructor without a clock, so the identifier must come from the real time.
TEST(NotificationManagerTest, ResetIdentifierUsesTheSystemClockByDefault)
{
    RecordingNotifier notifier;
    NotificationManager manager(notifier);
    WindowUsage usage;
    usage.percentUsed = 0.75;
    // Sends a warning first: a drop counts as a reset only if something had been sent before.
    manager.checkThresholds(usage);

    const auto secondsNow = [] {
        return std::chrono::duration_cast<std::chrono::seconds>(currentTime().time_since_epoch()).count();
    };
    // Reading the clock before and after the call gives bounds for the identifier. Both sides are
    // cut to whole seconds in the same way, so equal values are allowed at either end.
    const auto before = secondsNow();
    usage.percentUsed = 0.01;
    manager.checkThresholds(usage);
    const auto after = secondsNow();

    ASSERT_EQ(notifier.posts.size(), 2u);
    const QString identifier = notifier.posts.back().identifier;
    ASSERT_TRUE(identifier.startsWith(QStringLiteral("reset-"))) << identifier.toStdString();
    bool isNumber = false;
    // Skips the six characters of "reset-" and requires the whole remainder to be a number.
    const qint64 seconds = identifier.mid(6).toLongLong(&isNumber);
    ASSERT_TRUE(isNumber) << identifier.toStdString();
    EXPECT_GE(seconds, before);
    EXPECT_LE(seconds, after);
}

} // namespace
} // namespace gaugewell
