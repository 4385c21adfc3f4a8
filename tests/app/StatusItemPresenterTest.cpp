#include "app/StatusItemPresenter.h"

#include "app/MenuBarIcon.h"
#include "fakes/RecordingStatusItem.h"

#include <QImage>

#include <gtest/gtest.h>

using namespace gaugewell;

namespace {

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
    const QImage image = icon.pixmap(QSize(16, 16), 4.0).toImage().convertToFormat(QImage::Format_ARGB32);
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
        // The opaque states only: the idle colour is translucent and blends with the track (see the ring tests).
        if (c.percentUsed > 0.01 && c.ringState != UsageState::idle) {
            EXPECT_EQ(arcPixel(item.drawings[0].icon).rgba(), MenuBarIcon::arcColor(c.ringState).rgba());
        }
    }
}

TEST(StatusItemPresenter, RedrawsOnlyWhenTheStateOrTheWholePercentChanges)
{
    RecordingStatusItem item;
    StatusItemPresenter presenter(&item);

    EXPECT_TRUE(presenter.update(usage(0.0, false))) << "the first call draws even idle at 0 %";
    EXPECT_FALSE(presenter.update(usage(0.0, false)));

    EXPECT_TRUE(presenter.update(usage(0.421)));
    EXPECT_FALSE(presenter.update(usage(0.428))) << "still 42 %, still healthy";
    EXPECT_EQ(item.drawings.back().title, QStringLiteral(" Claude 42%"));

    EXPECT_TRUE(presenter.update(usage(0.428, false))) << "healthy to idle at the same percent";
    EXPECT_EQ(item.drawings.back().title, QStringLiteral(" Claude \u2014"));

    EXPECT_TRUE(presenter.update(usage(0.43, false))) << "idle, but the whole percent moved";
    EXPECT_TRUE(presenter.update(usage(0.95)));
    EXPECT_FALSE(presenter.update(usage(0.955))) << "critical at the same whole percent";
    EXPECT_EQ(item.drawings.size(), 5u);
}

TEST(StatusItemPresenter, DrawsNothingWithoutAnIndicator)
{
    StatusItemPresenter presenter(nullptr);
    EXPECT_FALSE(presenter.update(usage(0.5)));
    EXPECT_FALSE(presenter.lastRenderedState().has_value());
}
