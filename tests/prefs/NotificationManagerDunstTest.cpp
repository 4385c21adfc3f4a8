#include "core/JSONLParser.h"
#include "core/UsageCalculator.h"
#include "core/UsageForecast.h"
#include "platform/linux/FreedesktopNotifier.h"
#include "prefs/NotificationManager.h"
#include "support/DunstSession.h"

#include <QScopeGuard>
#include <QSignalSpy>

#include <cstdlib>
#include <gtest/gtest.h>

namespace gaugewell {
namespace {

// The warnings as the desktop's notification service shows them: the pace warning takes the place of the 70 %
// warning on screen, and a later 70 % warning takes its place in turn.
TEST(NotificationManagerDunstTest, ThePaceWarningReplacesTheWarningOnScreen)
{
    test::DunstSession dunst;
    ASSERT_TRUE(dunst.start()) << dunst.errorString().toStdString();
    ASSERT_TRUE(dunst.startDunst("markup = no")) << dunst.errorString().toStdString();
    FreedesktopNotifier notifier(dunst.client());
    QSignalSpy finished(&notifier, &FreedesktopNotifier::postFinished);
    NotificationManager manager(notifier);

    WindowUsage usage;
    usage.percentUsed = 0.72;
    usage.costUSD = 9.79;
    usage.secondsUntilReset = 8075.5;
    usage.isActive = true;
    UsageForecast forecast;
    forecast.costCapUSD = 13.6;
    forecast.secondsToCap = 1500;
    manager.checkThresholds(usage);
    manager.checkPace(usage, forecast);
    while (finished.size() < 2 && finished.wait(30000)) {
    }
    ASSERT_EQ(finished.size(), 2);

    ASSERT_TRUE(dunst.closeAll());
    const test::DunstSession::Shown shown = dunst.waitForHistory(1);
    const test::DunstSession::Shown expected{
        {"Gaugewell \u2014 Fast Pace", "At this pace you reach your $13.60 cap in 25m"}};
    EXPECT_EQ(shown, expected);
}

// The service's stop as the notification service shows it, in local time (Berlin, an hour ahead of UTC in winter).
TEST(NotificationManagerDunstTest, ALimitLineIsToldWithItsReset)
{
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
    const auto restoreZone = qScopeGuard([] {
        ::unsetenv("TZ");
        ::tzset();
    });
    test::DunstSession dunst;
    ASSERT_TRUE(dunst.start()) << dunst.errorString().toStdString();
    ASSERT_TRUE(dunst.startDunst("markup = no")) << dunst.errorString().toStdString();
    FreedesktopNotifier notifier(dunst.client());
    QSignalSpy finished(&notifier, &FreedesktopNotifier::postFinished);
    NotificationManager manager(notifier);

    const LimitBlock fiveHour{LimitKind::fiveHour, *JSONLParser::parseTimestamp("2025-11-20T12:00:00Z"),
                              *JSONLParser::parseTimestamp("2025-11-20T17:00:00Z")};
    EXPECT_TRUE(manager.checkLimit(fiveHour));
    EXPECT_FALSE(manager.checkLimit(fiveHour));
    const LimitBlock weekly{LimitKind::weekly, *JSONLParser::parseTimestamp("2025-11-20T13:00:00Z"),
                            *JSONLParser::parseTimestamp("2025-11-24T08:00:00Z")};
    EXPECT_TRUE(manager.checkLimit(weekly));
    while (finished.size() < 2 && finished.wait(30000)) {
    }
    ASSERT_EQ(finished.size(), 2);

    // The weekly limit's notification took the place of the 5-hour one.
    ASSERT_TRUE(dunst.closeAll());
    const test::DunstSession::Shown shown = dunst.waitForHistory(1);
    const test::DunstSession::Shown expected{
        {"Gaugewell \u2014 Weekly Limit Reached", "The weekly limit is reached: it resets Nov 24, 09:00"}};
    EXPECT_EQ(shown, expected);
}

} // namespace
} // namespace gaugewell
