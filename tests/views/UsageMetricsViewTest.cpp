/*
 * Renders the usage block and the progress bar through ViewHarness and checks texts, item geometry
 * and grabbed pixels against expected values. A test builds its usage from WindowUsage::empty,
 * wraps it in a WindowUsageValue, with a forecast or leading project where it needs one, and hands
 * it over as the view's initial "usage" property. Items are then looked up by object name. A grab
 * comes before layout is measured, because it is what settles the layout. The animation test also
 * reads values straight after a property change, before the event loop can advance anything.
 */
#include "ViewHarness.h"
#include "core/UsageForecast.h"
#include "engine/WindowUsageValue.h"
#include "views/ThemePalette.h"
#include "views/UsageStyle.h"

#include <QAccessible>
#include <QGuiApplication>
#include <QPalette>
#include <QScopeGuard>

#include <cmath>
#include <gtest/gtest.h>
#include <optional>

namespace gaugewell {
namespace {

using test::ViewHarness;

// The metrics block sits in the 280-point card with 14 points inset on each side.
constexpr qreal blockWidth = 252;

// These three are written out rather than asked of UsageStyle, so a view that draws another shade
// fails here even if the style changed along with it.
const QColor green = QColor::fromRgbF(0.2f, 0.78f, 0.35f);
const QColor orange = QColor::fromRgbF(1.0f, 0.62f, 0.04f);
const QColor red = QColor::fromRgbF(0.95f, 0.23f, 0.23f);
// The standard gray is the toolkit's; it comes from the core.
const QColor gray = UsageStyle::color(UsageStyle::Idle);

// Starts from the empty window at the current time, so fields not set below keep the values
// empty() gives them. No forecast or leading project goes into the value; tests that need those
// construct WindowUsageValue themselves.
WindowUsageValue makeUsage(double percentUsed, double costUSD, double secondsUntilReset, bool isActive)
{
    WindowUsage usage = WindowUsage::empty(currentTime());
    usage.percentUsed = percentUsed;
    usage.costUSD = costUSD;
    usage.secondsUntilReset = secondsUntilReset;
    usage.isActive = isActive;
    return WindowUsageValue(usage);
}

QVariantMap usageProperty(const WindowUsageValue& usage)
{
    return {{QStringLiteral("usage"), QVariant::fromValue(usage)}};
}

// An absent item yields a placeholder text holding the object name, so the comparison fails with
// the name that was looked for instead of dereferencing null.
QString textOf(const ViewHarness& harness, const QString& objectName)
{
    const QQuickItem* item = harness.find(objectName);
    return item ? item->property("text").toString() : QStringLiteral("<missing %1>").arg(objectName);
}

QColor background()
{
    return QGuiApplication::palette().color(QPalette::Window);
}

// The bar's pixel at image column `x`: the state colour at the gradient's opacity there, over the track
// (the primary colour at 0.09 over the window).
QColor expectedFillPixel(const QRectF& fill, int x, const QColor& stateColor)
{
    const QColor track = ViewHarness::blend(background(), QGuiApplication::palette().color(QPalette::WindowText), 0.09);
    // Half a pixel is added to sample the column's centre. For a fill from 0 to 252 and x = 250,
    // this is 250.5 / 252 = 0.994, which gives an opacity of about 0.9985. The fill must have a
    // width, since it is the divisor.
    const qreal along = (x + 0.5 - fill.left()) / fill.width();
    return ViewHarness::blend(track, stateColor, 0.75 + 0.25 * along);
}

// One usage and everything the block should show for it. percentUsed is a fraction, with 1.0 as
// the full quota. filledFraction is separate from percentText because the bar follows the exact
// value while the text drops the decimals.
struct MetricsCase
{
    const char* name;
    double percentUsed;
    double costUSD;
    double secondsUntilReset;
    bool isActive;
    const char* percentText;
    QColor color;
    const char* costText;
    const char* countdownText;
    const char* guidance;
    double filledFraction;
};

TEST(UsageMetricsView, ShowsEachUsageAsAPersonReadsIt)
{
    // The values sit on both sides of each boundary: 0.69999 is still green and 0.7 orange, 0.9
    // turns red, 3600 seconds read "1h 0m" and 3599 "59m", 60 read "1m" and 59.9 "<1m".
    // Percentages and times are cut, not rounded: 0.29 * 100 is 28.999999999999996 as a double,
    // hence 28%. Costs are rounded, so 123.456 becomes $123.46. Inactivity outranks the
    // thresholds, which is why 95 % is gray when idle.
    const MetricsCase cases[] = {
        {"empty usage", 0.0, 0.0, 18000, false, "0%", gray, "$0.00 \u00B7 5-hour window", "5h 0m", "No recent activity",
         0.0},
        {"just below warning", 0.69999, 9.52, 3600, true, "69%", green, "$9.52 \u00B7 5-hour window", "1h 0m",
         "Safe to start medium tasks", 0.69999},
        {"warning threshold", 0.7, 9.52, 3599, true, "70%", orange, "$9.52 \u00B7 5-hour window", "59m",
         "Large tasks may hit quota limit", 0.7},
        {"critical threshold", 0.9, 12.24, 60, true, "90%", red, "$12.24 \u00B7 5-hour window", "1m",
         "Quota exhaustion likely soon", 0.9},
        {"full", 1.0, 20.0, 59.9, true, "100%", red, "$20.00 \u00B7 5-hour window", "<1m",
         "Quota exhaustion likely soon", 1.0},
        {"idle at 95 %", 0.95, 12.92, 5399.9, false, "95%", gray, "$12.92 \u00B7 5-hour window", "1h 29m",
         "No recent activity", 0.95},
        {"truncated, not rounded", 0.29, 3.94, 7200, true, "28%", green, "$3.94 \u00B7 5-hour window", "2h 0m",
         "Safe to start medium tasks", 0.29},
        {"critical below 100", 0.9999, 13.6, 0, true, "99%", red, "$13.60 \u00B7 5-hour window", "<1m",
         "Quota exhaustion likely soon", 0.9999},
        {"large cost", 1.0, 123.456, 17999, true, "100%", red, "$123.46 \u00B7 5-hour window", "4h 59m",
         "Quota exhaustion likely soon", 1.0},
    };
    for (const MetricsCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh view for each case keeps the previous usage from being animated into the next
        // one.
        ViewHarness harness;
        ASSERT_TRUE(harness.load(QStringLiteral("UsageMetricsView.qml"),
                                 usageProperty(makeUsage(c.percentUsed, c.costUSD, c.secondsUntilReset, c.isActive)),
                                 blockWidth));
        // Taken before the texts and positions are read, because grabbing also runs the layout
        // passes.
        const QImage image = harness.grab();

        EXPECT_EQ(textOf(harness, QStringLiteral("percentText")), QString::fromUtf8(c.percentText));
        EXPECT_EQ(textOf(harness, QStringLiteral("costText")), QString::fromUtf8(c.costText));
        EXPECT_EQ(textOf(harness, QStringLiteral("countdownText")), QString::fromUtf8(c.countdownText));
        EXPECT_EQ(textOf(harness, QStringLiteral("untilResetText")), QStringLiteral("until reset"));
        EXPECT_EQ(textOf(harness, QStringLiteral("guidanceText")), QString::fromUtf8(c.guidance));

        // The percentage is drawn in the state's colour: its strokes are solid areas of that colour.
        const QQuickItem* percent = harness.find(QStringLiteral("percentText"));
        ASSERT_TRUE(percent);
        EXPECT_GT(ViewHarness::countPixelsNear(image, ViewHarness::sceneRect(*percent), c.color), 40);

        const QQuickItem* fill = harness.find(QStringLiteral("fill"));
        ASSERT_TRUE(fill);
        // Checked without waiting, so a newly created view has to start at its value instead of
        // easing up from zero. The width follows the exact fraction: 0.29 gives 73.08 points
        // although the text says 28%.
        EXPECT_NEAR(fill->width(), blockWidth * c.filledFraction, 0.01);
        // An empty bar has no last column to sample, and its zero width would be a divisor in
        // expectedFillPixel.
        if (c.filledFraction > 0.1) {
            // The fill's last column: the state's colour near full opacity.
            const QRectF fillRect = ViewHarness::sceneRect(*fill);
            // Two columns in from the edge, because the edge column may be only partly covered.
            // With the fill starting at 0 and ending at 176.4, column 176 is partial and 174 is
            // sampled.
            const int x = qFloor(fillRect.right()) - 2;
            const QColor pixel = image.pixelColor(x, qFloor(fillRect.center().y()));
            EXPECT_TRUE(ViewHarness::isNear(pixel, expectedFillPixel(fillRect, x, c.color), 3))
                << qPrintable(pixel.name()) << " at the end of the bar";
        }

        // The columns stay apart: the left one ends before the right one begins.
        const QRectF cost = ViewHarness::sceneRect(*harness.find(QStringLiteral("costText")));
        const QRectF countdown = ViewHarness::sceneRect(*harness.find(QStringLiteral("countdownText")));
        const QRectF caption = ViewHarness::sceneRect(*harness.find(QStringLiteral("untilResetText")));
        // Compares the wider line on the left with the line that starts furthest left on the
        // right, so one check covers both rows. The "large cost" case has the longest cost text of
        // the table.
        EXPECT_LT(std::max(cost.right(), ViewHarness::sceneRect(*percent).right()),
                  std::min(countdown.left(), caption.left()));
        // Long texts must fit into the given width; a root that grew to hold them would pass the
        // check above and fail here.
        EXPECT_EQ(harness.root()->width(), blockWidth);
    }
}

TEST(UsageMetricsView, ForecastHasALineOfItsOwnThatNothingMovesFor)
{
    // Each forecast sets one field and leaves the others at their defaults. The expected texts cut
    // the remainder: 4230 seconds are 70.5 minutes and read "1h 10m", and a peak of 0.849 reads
    // 84%.
    UsageForecast capSoon;
    capSoon.secondsToCap = 1800;
    UsageForecast capLater;
    capLater.secondsToCap = 4230;
    UsageForecast peak;
    peak.peakPercent = 0.849;
    const struct
    {
        const char* name;
        UsageForecast forecast;
        const char* text;
        bool isWarning;
    } cases[] = {
        {"nothing to forecast", UsageForecast{}, "", false},
        {"the cap within the hour", capSoon, "Cap in 30m at this pace", true},
        {"the cap later", capLater, "Cap in 1h 10m at this pace", false},
        {"a peak", peak, "Peaks at 84% at this pace", false},
    };
    // Filled by the first case, the one without a forecast. The later cases must then place the
    // bar at exactly that height, so a line that collapses when empty is noticed.
    std::optional<qreal> barY;
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        WindowUsage usage = WindowUsage::empty(currentTime());
        usage.percentUsed = 0.5;
        usage.isActive = true;
        ViewHarness harness;
        ASSERT_TRUE(harness.load(QStringLiteral("UsageMetricsView.qml"),
                                 usageProperty(WindowUsageValue(usage, testCase.forecast)), blockWidth));
        // The image is not needed; the call is made for the layout it settles.
        harness.grab();
        const QQuickItem* line = harness.find(QStringLiteral("forecastText"));
        ASSERT_TRUE(line);
        EXPECT_EQ(line->property("text").toString(), QString::fromUtf8(testCase.text));
        // Both sides are booleans, so this also fails when a line that is no warning turns orange.
        EXPECT_EQ(ViewHarness::isNear(line->property("color").value<QColor>(), orange), testCase.isWarning);
        // Holds for the empty text too: the line keeps its height while it has nothing to say.
        EXPECT_GT(line->height(), 10);
        const qreal y = ViewHarness::sceneRect(*harness.find(QStringLiteral("progressBar"))).top();
        if (!barY)
            barY = y;
        EXPECT_EQ(y, *barY) << "the bar keeps its place";
    }
}

// The colour of a text's strokes: the pixel of `rect` that differs most from the background.
QColor farthestFrom(const QImage& image, const QRectF& rect, const QColor& background)
{
    QColor farthest = background;
    // Below any possible distance, so the first pixel is taken even if it equals the background.
    // If the rectangle lies outside the image, the loops do not run and the background itself is
    // returned.
    int greatest = -1;
    const QRect pixels = rect.toAlignedRect().intersected(image.rect());
    for (int y = pixels.top(); y <= pixels.bottom(); ++y) {
        for (int x = pixels.left(); x <= pixels.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            // Sum of the three channel differences. Mid-gray 128 on white 255 scores 3 * 127 =
            // 381, while a paler antialiased edge scores less, so the solid part of a stroke wins.
            const int distance = std::abs(pixel.red() - background.red()) +
                                 std::abs(pixel.green() - background.green()) +
                                 std::abs(pixel.blue() - background.blue());
            if (distance > greatest) {
                greatest = distance;
                farthest = pixel;
            }
        }
    }
    return farthest;
}

TEST(UsageMetricsView, NamesTheProjectSpendingMostOnAReservedLineInEitherTheme)
{
    // The text prefers the hourly rate: with 2.4 present the share of 0.3 is not shown, and only
    // without a rate does 0.62 appear as 62 %. The spoken form differs from the visible one
    // because "/h" and the dot are replaced by words and a comma.
    const struct
    {
        const char* name;
        std::optional<LeadingProject> leading;
        const char* text;
        const char* spoken;
    } cases[] = {
        {"one project", std::nullopt, "", ""},
        {"by pace", LeadingProject{"gaugewell", 2.4, 0.3}, "Most now: gaugewell · $2.40/h",
         "Spending most now: gaugewell, $2.40 an hour"},
        {"by cost", LeadingProject{"gaugewell", std::nullopt, 0.62}, "Most: gaugewell · 62 %",
         "Spent most: gaugewell, 62 % of the window"},
    };
    const QPalette original = QGuiApplication::palette();
    // The palette belongs to the whole application, so it must be put back for later tests. The
    // guard does this on an early return from a failed ASSERT as well.
    const auto restorePalette = qScopeGuard([&] { QGuiApplication::setPalette(original); });
    // Declared outside the theme loop, so the bar has to keep one position across both themes and
    // not just within each.
    std::optional<qreal> barY;
    for (const bool isDark : {false, true}) {
        // Must precede load(), which takes the window's background from the application palette.
        QGuiApplication::setPalette(themePalette(isDark));
        const QPalette palette = QGuiApplication::palette();
        // Secondary labels are the text colour at about half opacity.
        const QColor secondary = ViewHarness::blend(palette.color(QPalette::Window),
                                                    palette.color(QPalette::WindowText), isDark ? 0.55 : 0.5);
        for (const auto& testCase : cases) {
            SCOPED_TRACE(std::string(testCase.name) + (isDark ? ", dark" : ", light"));
            WindowUsage usage = WindowUsage::empty(currentTime());
            usage.percentUsed = 0.5;
            UsageForecast forecast;
            // Gives the forecast line a text in each case, so the leading project is checked
            // beneath an occupied line.
            forecast.peakPercent = 0.7;
            ViewHarness harness;
            ASSERT_TRUE(harness.load(QStringLiteral("UsageMetricsView.qml"),
                                     usageProperty(WindowUsageValue(usage, forecast, testCase.leading)), blockWidth));
            const QImage image = harness.grab();
            QQuickItem* line = harness.find(QStringLiteral("leadingProjectText"));
            ASSERT_TRUE(line);
            EXPECT_EQ(line->property("text").toString(), QString::fromUtf8(testCase.text));
            QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(line);
            ASSERT_TRUE(accessible);
            EXPECT_EQ(accessible->text(QAccessible::Name), QString::fromUtf8(testCase.spoken));
            EXPECT_GT(line->height(), 10);
            const QRectF lineRect = ViewHarness::sceneRect(*line);
            // The line begins at or below the forecast's lower edge, so the two cannot overlap.
            EXPECT_GE(lineRect.top(), ViewHarness::sceneRect(*harness.find(QStringLiteral("forecastText"))).bottom());
            // Without a leading project the line is blank and has no stroke to sample.
            if (testCase.leading) {
                const QColor ink = farthestFrom(image, lineRect, palette.color(QPalette::Window));
                EXPECT_TRUE(ViewHarness::isNear(ink, secondary, 8)) << qPrintable(ink.name());
            }
            const qreal y = ViewHarness::sceneRect(*harness.find(QStringLiteral("progressBar"))).top();
            if (!barY)
                barY = y;
            EXPECT_EQ(y, *barY) << "the bar keeps its place";
        }
    }
}

// Glyph slots of a rolling text, in order, with their settled character and roll progress.
struct Glyph
{
    QString character;
    double progress;
    double incomingY; // where the new character is drawn: below the slot (positive) while it rolls in upwards
};

// The delegates of the text's Repeater are its visual descendants only, not QObject children.
void collectGlyphs(const QQuickItem& item, std::vector<Glyph>& glyphs)
{
    // A copy, which can be sorted without touching the item's own child order. That order need not
    // run from left to right, and the tests address glyphs by their place in the text.
    QList<QQuickItem*> children = item.childItems();
    std::sort(children.begin(), children.end(),
              [](const QQuickItem* a, const QQuickItem* b) { return a->x() < b->x(); });
    for (const QQuickItem* child : children) {
        // An item with both properties is taken as a glyph slot and not searched further; anything
        // else is searched recursively. A property the item lacks comes back as an invalid
        // QVariant.
        if (child->property("current").isValid() && child->property("progress").isValid()) {
            const QString character = child->property("current").toString();
            double incomingY = 0;
            for (const QQuickItem* text : child->childItems()) {
                // A slot can hold the old and the new character at once; the one equal to
                // "current" is the incoming one. If no text matches, incomingY stays 0.
                if (text->property("text").toString() == character)
                    incomingY = text->y();
            }
            glyphs.push_back({character, child->property("progress").toDouble(), incomingY});
        } else
            collectGlyphs(*child, glyphs);
    }
}

// A snapshot of the moment of the call. To follow a roll it has to be called again after events
// have run.
std::vector<Glyph> glyphsOf(const QQuickItem& rollingText)
{
    std::vector<Glyph> glyphs;
    collectGlyphs(rollingText, glyphs);
    return glyphs;
}

TEST(UsageMetricsView, RollsChangedDigitsEasesTheBarAndRecoloursAtOnce)
{
    // One view goes through three usages, since only a change on a living view can start an
    // animation. The order matters: the second step must leave the bar at 52 % for the third to
    // ease from.
    ViewHarness harness;
    QQuickItem* view = harness.load(QStringLiteral("UsageMetricsView.qml"),
                                    usageProperty(makeUsage(0.52, 7.07, 7500, true)), blockWidth);
    ASSERT_TRUE(view);
    QQuickItem* percent = harness.find(QStringLiteral("percentText"));
    QQuickItem* countdown = harness.find(QStringLiteral("countdownText"));
    const QQuickItem* fill = harness.find(QStringLiteral("fill"));
    ASSERT_TRUE(percent && countdown && fill);

    // Activity ends, the number stays: the colour turns gray at once, nothing rolls, the bar stays.
    view->setProperty("usage", QVariant::fromValue(makeUsage(0.52, 7.07, 7500, false)));
    // The first frame after the change is grabbed without waiting, so a colour that fades over
    // would fail.
    EXPECT_GT(ViewHarness::countPixelsNear(harness.grab(), ViewHarness::sceneRect(*percent), gray), 40);
    for (const Glyph& glyph : glyphsOf(*percent))
        EXPECT_EQ(glyph.progress, 1.0) << qPrintable(glyph.character);
    EXPECT_NEAR(fill->width(), blockWidth * 0.52, 0.01);

    // 52% to 59%: only the changed digit rolls; 2h 5m to 2h 4m: the countdown rolls its own digit.
    view->setProperty("usage", QVariant::fromValue(makeUsage(0.59, 8.02, 7440, true)));
    // Read before any event is processed, so the roll has been started but has not finished.
    const std::vector<Glyph> rolling = glyphsOf(*percent);
    // The slots are "5", "9" and "%". The size is asserted because the indexes below rely on it.
    ASSERT_EQ(rolling.size(), 3u);
    EXPECT_EQ(rolling[0].progress, 1.0);
    EXPECT_LT(rolling[1].progress, 1.0);
    EXPECT_GT(rolling[1].incomingY, 0.0); // counts upward: the new digit comes up from below
    EXPECT_EQ(rolling[2].progress, 1.0);
    const std::vector<Glyph> countdownRolling = glyphsOf(*countdown);
    // "2h 4m" takes five slots with the space counted, which puts the changing digit at index 3.
    ASSERT_EQ(countdownRolling.size(), 5u);
    EXPECT_LT(countdownRolling[3].progress, 1.0);
    EXPECT_EQ(countdownRolling[0].progress, 1.0);
    // The bar has not jumped: it eases from where it was.
    EXPECT_NEAR(fill->width(), blockWidth * 0.52, 0.01);

    // The width eases from 131.04 to 148.68 points; waitUntil runs the events that drive it.
    EXPECT_TRUE(test::waitUntil([&] { return std::abs(fill->width() - blockWidth * 0.59) < 0.01; }));
    // Both conditions are needed: each slot has finished rolling, and together they read 59%. The
    // glyphs are collected anew on each poll.
    EXPECT_TRUE(test::waitUntil([&] {
        QString shown;
        for (const Glyph& glyph : glyphsOf(*percent)) {
            if (glyph.progress < 1.0)
                return false;
            shown += glyph.character;
        }
        return shown == QStringLiteral("59%");
    })) <<
        [&] {
            std::string shown;
            // Appended piece by piece: GCC 12 at -O3 sees a false overlap in "[" + std::string.
            for (const Glyph& glyph : glyphsOf(*percent))
                shown.append("[")
                    .append(glyph.character.toStdString())
                    .append(" ")
                    .append(std::to_string(glyph.progress))
                    .append("]");
            return shown;
        }();
    EXPECT_EQ(textOf(harness, QStringLiteral("countdownText")), QStringLiteral("2h 4m"));
}

struct BarCase
{
    double percent;
    double expectedWidth;
};

TEST(UsageProgressBar, FillStaysWithinTheTrack)
{
    // Out-of-range values are clamped: 1.7 and positive infinity fill all 200 points, -0.3 and
    // negative infinity none. NaN must give an empty bar and needs care, because its comparisons
    // are false and a plain range check can let it through.
    const BarCase cases[] = {
        {0.0, 0.0},  {0.5, 100.0},        {1.0, 200.0},      {1.7, 200.0},
        {-0.3, 0.0}, {std::nan(""), 0.0}, {HUGE_VAL, 200.0}, {-HUGE_VAL, 0.0},
    };
    for (const BarCase& c : cases) {
        SCOPED_TRACE(c.percent);
        ViewHarness harness;
        ASSERT_TRUE(harness.load(
            QStringLiteral("UsageProgressBar.qml"),
            {{QStringLiteral("percent"), c.percent}, {QStringLiteral("usageState"), int(UsageStyle::Healthy)}}, 200));
        harness.grab();
        const QQuickItem* track = harness.find(QStringLiteral("track"));
        const QQuickItem* fill = harness.find(QStringLiteral("fill"));
        ASSERT_TRUE(track && fill);
        // The track keeps its full size whatever the percentage; only the fill's width may vary.
        EXPECT_EQ(track->width(), 200);
        EXPECT_EQ(track->height(), 6);
        EXPECT_EQ(fill->height(), 6);
        EXPECT_NEAR(fill->width(), c.expectedWidth, 0.01);
    }
}

} // namespace
} // namespace gaugewell
