/*
 * Checks the guidance line in two ways. Each usage state is loaded in a fresh ViewHarness, and its
 * sentence, dot colour and positions are compared with a table. One long sentence is then loaded
 * at two widths, and its line count and height are read after grab() has rendered the view.
 */
#include "ViewHarness.h"
#include "views/UsageStyle.h"

#include <gtest/gtest.h>

namespace gaugewell {
namespace {

using test::ViewHarness;

struct GuidanceCase
{
    UsageStyle::State state;
    // UTF-8 text, hence fromUtf8 in the comparison: one sentence holds a dash outside ASCII.
    const char* sentence;
    QColor dot;
};

TEST(GuidanceTextView, EachStateHasItsDotAndSentence)
{
    // Idle and Resetting take their colour from UsageStyle, so for them only the view is tested;
    // the other three are fixed numbers and also pin the colours themselves.
    const GuidanceCase cases[] = {
        {UsageStyle::Idle, "No recent activity", UsageStyle::color(UsageStyle::Idle)},
        {UsageStyle::Healthy, "Safe to start medium tasks", QColor::fromRgbF(0.2f, 0.78f, 0.35f)},
        {UsageStyle::Warning, "Large tasks may hit quota limit", QColor::fromRgbF(1.0f, 0.62f, 0.04f)},
        {UsageStyle::Critical, "Quota exhaustion likely soon", QColor::fromRgbF(0.95f, 0.23f, 0.23f)},
        // Never chosen by the metrics block, but shown when given.
        {UsageStyle::Resetting, "Window reset \u2014 good for another session",
         UsageStyle::color(UsageStyle::Resetting)},
    };
    for (const GuidanceCase& c : cases) {
        SCOPED_TRACE(c.sentence);
        ViewHarness harness;
        ASSERT_TRUE(
            harness.load(QStringLiteral("GuidanceTextView.qml"), {{QStringLiteral("usageState"), int(c.state)}}, 252));
        const QImage image = harness.grab();
        const QQuickItem* text = harness.find(QStringLiteral("guidanceText"));
        const QQuickItem* dot = harness.find(QStringLiteral("guidanceDot"));
        ASSERT_TRUE(text && dot);
        EXPECT_EQ(text->property("text").toString(), QString::fromUtf8(c.sentence));
        EXPECT_EQ(dot->width(), 7);
        EXPECT_EQ(dot->height(), 7);
        const QPointF centre = ViewHarness::sceneRect(*dot).center();
        // A 7 pixel dot at x = 0 has its centre at 3.5, and rounding down gives pixel 3, the
        // middle one of 0 to 6.
        const QColor pixel = image.pixelColor(qFloor(centre.x()), qFloor(centre.y()));
        EXPECT_TRUE(ViewHarness::isNear(pixel, c.dot)) << qPrintable(pixel.name());
        // Dot and sentence sit at the leading edge.
        EXPECT_EQ(dot->x(), 0);
        // The dot's width of 7 plus a gap of 6.
        EXPECT_NEAR(text->x(), 7 + 6, 0.5);
    }
}

TEST(GuidanceTextView, LongSentenceWrapsInsteadOfBeingCut)
{
    ViewHarness wide;
    QQuickItem* oneLine = wide.load(QStringLiteral("GuidanceTextView.qml"),
                                    {{QStringLiteral("usageState"), int(UsageStyle::Resetting)}}, 400);
    ASSERT_TRUE(oneLine);
    wide.grab();

    ViewHarness narrow;
    QQuickItem* wrapped = narrow.load(QStringLiteral("GuidanceTextView.qml"),
                                      {{QStringLiteral("usageState"), int(UsageStyle::Resetting)}}, 150);
    ASSERT_TRUE(wrapped);
    narrow.grab();
    const QQuickItem* text = narrow.find(QStringLiteral("guidanceText"));
    ASSERT_TRUE(text);

    // Proves that the sentence fits one line at 400, so the second line below comes from the width
    // of 150 alone.
    EXPECT_EQ(wide.find(QStringLiteral("guidanceText"))->property("lineCount").toInt(), 1);
    EXPECT_GE(text->property("lineCount").toInt(), 2);
    EXPECT_FALSE(text->property("truncated").toBool());
    EXPECT_LE(ViewHarness::sceneRect(*text).right(), 150.5);
    // The line grows to hold every line of the sentence.
    EXPECT_GT(wrapped->implicitHeight(), oneLine->implicitHeight() * 1.5);
    EXPECT_GE(text->height(), text->property("contentHeight").toDouble());
}

} // namespace
} // namespace gaugewell
