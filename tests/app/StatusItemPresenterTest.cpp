/*
 * Feeds usage values to a StatusItemPresenter and reads back what it sent to a
 * RecordingStatusItem, which keeps each drawing and tool tip in a list. update() draws title and
 * ring and updateToolTip() sends the text; each returns whether it sent anything and remembers its
 * own last output, so the order of calls within a test matters. The tables cover thresholds,
 * rounding and wording, the longer tests what counts as a change. One test also switches the
 * process's time zone while it runs.
 */
#include "app/StatusItemPresenter.h"

#include "app/MenuBarIcon.h"
#include "core/JSONLParser.h"
#include "fakes/RecordingStatusItem.h"

#include <QImage>

#include <cstdlib>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <string>

using namespace gaugewell;

namespace {

// Starts from an empty window at the current time, so fields a test does not set, such as cost,
// keep the values empty() gives them. percentUsed is a fraction: 0.42 means 42 %.
WindowUsage usage(double percentUsed, bool isActive = true)
{
    WindowUsage result = WindowUsage::empty(currentTime());
    result.percentUsed = percentUsed;
    result.isActive = isActive;
    return result;
}

// The colour at twelve o'clock on the ring's stroke, drawn 16 points at 4×: the arc's colour when one is drawn.
QColor arcPixel(const QIcon& icon)
{
    // 16 points at 4× make a 64-pixel image. ARGB32 is not premultiplied, so its colours can be
    // compared directly with arcColor().
    const QImage image = icon.pixmap(QSize(16, 16), 4.0).toImage().convertToFormat(QImage::Format_ARGB32);
    // Column 32 is the middle of the 64 pixels; two further right lies just clockwise of the top,
    // inside an arc that starts there.
    return image.pixelColor(32 + 2, 6);
}

} // namespace

TEST(StatusItemPresenter, TitleAndRingFollowTheState)
{
    struct Case
    {
        double percentUsed;
        bool isActive;
        const char* title;
        UsageState ringState;
    };
    // The rows sit on both sides of each threshold: 0.6999 is healthy and 0.70 a warning, 0.8999 a
    // warning and 0.90 critical. The percent is cut, not rounded, so a title does not show 70 %
    // while the ring is still healthy. An inactive window is idle whatever its percent, even at
    // 0.95.
    const Case cases[] = {
        {0.0, true, " Claude 0%", UsageState::healthy},
        {0.29, true, " Claude 28%", UsageState::healthy}, // 0.29 × 100 is just below 29
        {0.6999, true, " Claude 69%", UsageState::healthy},
        {0.70, true, " Claude 70%", UsageState::warning},
        {0.8999, true, " Claude 89%", UsageState::warning},
        {0.90, true, " Claude !", UsageState::critical},
        {1.0, true, " Claude !", UsageState::critical},
        {0.95, false, " Claude \u2014", UsageState::idle},
        {0.0, false, " Claude \u2014", UsageState::idle},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.percentUsed << (c.isActive ? " active" : " inactive"));
        RecordingStatusItem item;
        StatusItemPresenter presenter(&item);
        ASSERT_TRUE(presenter.update(usage(c.percentUsed, c.isActive)));
        ASSERT_EQ(item.drawings.size(), 1u);
        EXPECT_EQ(item.drawings[0].title, QString::fromUtf8(c.title));
        EXPECT_EQ(presenter.lastRenderedState(), c.ringState);
        // At 0 % there is no arc to sample, so the colour check is left out. The idle row at 0.95
        // does have one, in the idle colour.
        if (c.percentUsed > 0.01) {
            EXPECT_EQ(arcPixel(item.drawings[0].icon).rgba(),
                      MenuBarIcon::arcColor(c.ringState, MenuBarIcon::isDarkAppearance()).rgba());
        }
    }
}

TEST(StatusItemPresenter, RedrawsOnlyWhenTheStateOrTheWholePercentChanges)
{
    RecordingStatusItem item;
    StatusItemPresenter presenter(&item);

    // Nothing has been drawn yet, so there is no earlier state to match and even an idle zero goes
    // out.
    EXPECT_TRUE(presenter.update(usage(0.0, false))) << "the first call draws even idle at 0 %";
    EXPECT_FALSE(presenter.update(usage(0.0, false)));

    // 42.1 and 42.8 both cut to 42, so the second call finds the same state and percent and sends
    // nothing.
    EXPECT_TRUE(presenter.update(usage(0.421)));
    EXPECT_FALSE(presenter.update(usage(0.428))) << "still 42 %, still healthy";
    EXPECT_EQ(item.drawings.back().title, QStringLiteral(" Claude 42%"));

    EXPECT_TRUE(presenter.update(usage(0.428, false))) << "healthy to idle at the same percent";
    EXPECT_EQ(item.drawings.back().title, QStringLiteral(" Claude \u2014"));

    // The title is a dash both times; the change from 42 to 43 still counts because the ring shows
    // the percent.
    EXPECT_TRUE(presenter.update(usage(0.43, false))) << "idle, but the whole percent moved";
    EXPECT_TRUE(presenter.update(usage(0.95)));
    EXPECT_FALSE(presenter.update(usage(0.955))) << "critical at the same whole percent";
    // The five that returned true so far: the first idle, 42 % healthy, 42 % idle, 43 % idle and
    // 95 % critical.
    EXPECT_EQ(item.drawings.size(), 5u);
    // Clears what the comparison uses, so unchanged usage is drawn once more.
    presenter.forgetLastDrawing();
    EXPECT_TRUE(presenter.update(usage(0.955))) << "a new palette: the same usage is drawn again";
}

TEST(StatusItemPresenter, DrawsNothingWithoutAnIndicator)
{
    StatusItemPresenter presenter(nullptr);
    // With no item to draw on, update() returns false and records no state either, so
    // lastRenderedState() stays empty.
    EXPECT_FALSE(presenter.update(usage(0.5)));
    EXPECT_FALSE(presenter.lastRenderedState().has_value());
}

TEST(StatusItemPresenter, ToolTipSaysWhatTheTitleLeavesOut)
{
    struct Case
    {
        double percentUsed;
        double costUSD;
        double secondsUntilReset;
        bool isActive;
        const char* missingLogsDirectory; // null: the folder exists
        const char* title;
        const char* body;
    };
    // getenv may return null, and building a std::string from null is undefined behaviour.
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    // Below the home folder, so the tool tip must shorten it to ~; the /srv path in the last row
    // stays whole. The table keeps a pointer into this string, which therefore has to outlive it.
    const std::string homeLogs = home + "/.claude/projects";
    // Countdowns drop the leftover seconds: 12300 s is 3 h and 1500 s, so "3h 25m"; 2280 s has no
    // hour part, and 30 s becomes "<1m". Costs are rounded to cents: 123.456 gives $123.46.
    const Case cases[] = {
        {0.42, 5.71, 12300, true, nullptr, " Claude 42%", "$5.71 of $13.60 \u00B7 resets in 3h 25m"},
        {0.93, 12.65, 2280, true, nullptr, " Claude !", "$12.65 of $13.60 \u00B7 resets in 38m"},
        {1.0, 123.456, 30, true, nullptr, " Claude !", "$123.46 of $13.60 \u00B7 resets in <1m"},
        // Idle with spending earlier in the window: the cost still counts against the cap.
        {0.95, 12.92, 11100, false, nullptr, " Claude \u2014", "$12.92 of $13.60 \u00B7 resets in 3h 5m"},
        {0.0, 0.0, 18000, false, nullptr, " Claude \u2014", "No activity in the last 5 hours"},
        {0.0, 0.0, 18000, false, homeLogs.c_str(), " Claude \u2014", "No session logs in ~/.claude/projects yet"},
        {0.0, 0.0, 18000, false, "/srv/work/projects", " Claude \u2014", "No session logs in /srv/work/projects yet"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        WindowUsage value = usage(c.percentUsed, c.isActive);
        value.costUSD = c.costUSD;
        value.secondsUntilReset = c.secondsUntilReset;
        RecordingStatusItem item;
        StatusItemPresenter presenter(&item);
        // A null pointer cannot become a path, so it is turned into an empty optional: no folder
        // is missing.
        const auto missing =
            c.missingLogsDirectory ? std::optional<std::filesystem::path>(c.missingLogsDirectory) : std::nullopt;
        // No update() came before, so the tool tip works out its title from the usage itself, not
        // from the last drawing.
        ASSERT_TRUE(presenter.updateToolTip(value, {}, 13.6, missing));
        ASSERT_EQ(item.toolTips.size(), 1u);
        EXPECT_EQ(item.toolTips[0].title, QString::fromUtf8(c.title));
        EXPECT_EQ(item.toolTips[0].body, QString::fromUtf8(c.body));
        // The same text again is not sent again.
        EXPECT_FALSE(presenter.updateToolTip(value, {}, 13.6, missing));
    }
}

TEST(StatusItemPresenter, ToolTipFollowsCostAndCountdownBetweenRedraws)
{
    RecordingStatusItem item;
    StatusItemPresenter presenter(&item);
    WindowUsage value = usage(0.421);
    value.costUSD = 5.73;
    value.secondsUntilReset = 12300;
    ASSERT_TRUE(presenter.update(value));
    ASSERT_TRUE(presenter.updateToolTip(value, {}, 13.6, std::nullopt));
    // One minute less: 12240 s reads "3h 24m". The whole percent is unchanged, so the ring is left
    // alone while the tool tip goes out again.
    value.secondsUntilReset = 12240;
    EXPECT_FALSE(presenter.update(value)) << "still 42 %";
    EXPECT_TRUE(presenter.updateToolTip(value, {}, 13.6, std::nullopt));
    EXPECT_TRUE(presenter.updateToolTip(value, {}, 20, std::nullopt)) << "a new cap";
    ASSERT_EQ(item.toolTips.size(), 3u);
    EXPECT_EQ(item.toolTips.back().body, QStringLiteral("$5.73 of $20.00 \u00B7 resets in 3h 24m"));
}

TEST(StatusItemPresenter, ToolTipTellsWhereTheWindowIsGoingOnASecondLine)
{
    WindowUsage value = usage(0.42);
    value.costUSD = 5.71;
    value.secondsUntilReset = 12300;
    UsageForecast forecast;
    // 4230 s is 1 h 10 min 30 s; the half minute is dropped, giving "1h 10m".
    forecast.secondsToCap = 4230;
    RecordingStatusItem item;
    StatusItemPresenter presenter(&item);
    ASSERT_TRUE(presenter.updateToolTip(value, forecast, 13.6, std::nullopt));
    EXPECT_EQ(item.toolTips.back().body,
              QStringLiteral("$5.71 of $13.60 \u00B7 resets in 3h 25m\nCap in 1h 10m at this pace"));
    // Cleared so that the forecast holds just a peak; 0.849 is cut to 84 %, as in the title.
    forecast.secondsToCap.reset();
    forecast.peakPercent = 0.849;
    ASSERT_TRUE(presenter.updateToolTip(value, forecast, 13.6, std::nullopt)) << "a new forecast is a new tool tip";
    EXPECT_EQ(item.toolTips.back().body,
              QStringLiteral("$5.71 of $13.60 \u00B7 resets in 3h 25m\nPeaks at 84% at this pace"));
}

// While the service blocks the user the ring and title are critical whatever the cap, and the tool tip's second line
// tells when it lets them go on, in local time.
TEST(StatusItemPresenter, ALimitReachedIsCriticalAndToldInTheToolTip)
{
    ::setenv("TZ", "Europe/Berlin", 1);
    ::tzset();
    // Dereferences the parser's optional, so the text passed in must be a valid timestamp.
    const auto at = [](const char* text) { return *JSONLParser::parseTimestamp(text); };
    // The second time is the one shown. Berlin is an hour ahead of UTC here, so 17:00Z reads
    // 18:00; for the weekly block 19:00Z reads 20:00, with the day added.
    const LimitBlock fiveHour{LimitKind::fiveHour, at("2025-11-20T12:00:00Z"), at("2025-11-20T17:00:00Z")};
    const LimitBlock weekly{LimitKind::weekly, at("2025-10-30T12:00:00Z"), at("2025-11-03T19:00:00Z")};
    WindowUsage value = usage(0.42);
    value.costUSD = 5.71;
    value.secondsUntilReset = 12300;
    UsageForecast forecast;
    // Passed along with the block to show that the limit line takes the place of "Cap in 1h 10m".
    forecast.secondsToCap = 4230;
    const struct
    {
        WindowUsage usage;
        LimitBlock block;
        const char* body;
    } cases[] = {
        {value, fiveHour, "$5.71 of $13.60 \u00B7 resets in 3h 25m\nLimit reached \u00B7 resets at 18:00"},
        {usage(0, false), weekly, "No activity in the last 5 hours\nWeekly limit reached \u00B7 resets Nov 3, 20:00"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.body);
        RecordingStatusItem item;
        StatusItemPresenter presenter(&item);
        // Without the block these usages would be healthy at 42 % and idle; the block overrides
        // both.
        ASSERT_TRUE(presenter.update(testCase.usage, testCase.block));
        EXPECT_EQ(presenter.lastRenderedState(), UsageState::critical);
        ASSERT_TRUE(presenter.updateToolTip(testCase.usage, forecast, 13.6, std::nullopt, testCase.block));
        EXPECT_EQ(item.toolTips.back().title, QStringLiteral(" Claude !"));
        EXPECT_EQ(item.toolTips.back().body, QString::fromUtf8(testCase.body));
    }
    ::unsetenv("TZ");
    ::tzset();
}
