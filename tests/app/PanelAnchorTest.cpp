/*
 * Checks, without opening a window, the two steps that decide where the panel lands. One table
 * asks whether a reported point can be the indicator's; the other turns a point, or nothing known,
 * into an anchor rectangle and hands it to PopoverPanel::placement. Both use the same 1280 by 800
 * screen.
 */
#include "app/PanelAnchor.h"

#include "app/PopoverPanel.h"

#include <gtest/gtest.h>

using namespace gaugewell;

namespace {

const QRect screen(0, 0, 1280, 800);
const QSize panelSize(280, 330);

} // namespace

TEST(PanelAnchor, PointsRelativeToTheIconOrOffTheDesktopAreNoPlace)
{
    struct Case
    {
        const char* name;
        QPoint point;
        // The point is known to lie on a panel window. That alone turns {11, 15} from refused to
        // accepted, but it does not rescue a point off the screen.
        bool isOnBar;
        bool expected;
    };
    const Case cases[] = {
        {"waybar's point inside the icon", {11, 15}, false, false},
        {"the origin some hosts send", {0, 0}, false, false},
        {"a tray at the top left, shown by its panel window", {11, 15}, true, true},
        {"GNOME's top bar, right", {1150, 16}, false, true},
        {"a bottom panel, left", {30, 780}, false, true},
        {"off the desktop", {1400, 10}, true, false},
        {"negative", {-5, 10}, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PanelAnchor::isIndicatorPoint(c.point, screen, c.isOnBar), c.expected);
    }
}

TEST(PanelAnchor, PanelHangsBelowATopBarAndAboveABottomOneNeverMidScreen)
{
    struct Case
    {
        const char* name;
        QRect anchor;
        QRect available;
        QRect expected; // where the panel lands
    };
    // placement leaves 4 points between anchor and panel. A press at y 16 has 16 rows above it and
    // counts as the middle of a 33-row bar: 33 + 4 = 37. At y 785 the bar has 29 rows, so 800 - 29
    // - 4 - 330 = 437. With nothing known the bar is taken as 32 high, hence 36.
    const Case cases[] = {
        {"a press in an unseen 32-point top bar", PanelAnchor::aroundPoint({1150, 16}, std::nullopt, screen), screen,
         QRect(QPoint(1000, 37), panelSize)},
        {"a press in an unseen bottom bar", PanelAnchor::aroundPoint({1000, 785}, std::nullopt, screen), screen,
         QRect(QPoint(861, 437), panelSize)},
        {"a press on a seen panel window", PanelAnchor::aroundPoint({700, 10}, QRect(0, 0, 1280, 30), screen),
         QRect(0, 30, 1280, 770), QRect(QPoint(561, 34), panelSize)},
        {"a press on a seen left panel", PanelAnchor::aroundPoint({20, 400}, QRect(0, 0, 40, 800), screen),
         QRect(40, 0, 1240, 800), QRect(QPoint(40, 405), panelSize)},
        {"nothing known: under an assumed top bar, right", PanelAnchor::nearTray(screen, screen), screen,
         QRect(QPoint(1000, 36), panelSize)},
        {"nothing known, a top panel reserved", PanelAnchor::nearTray(screen, QRect(0, 28, 1280, 772)),
         QRect(0, 28, 1280, 772), QRect(QPoint(1000, 32), panelSize)},
        {"nothing known, a bottom panel reserved", PanelAnchor::nearTray(screen, QRect(0, 0, 1280, 756)),
         QRect(0, 0, 1280, 756), QRect(QPoint(1000, 422), panelSize)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PopoverPanel::placement(panelSize, c.anchor, c.available), c.expected);
    }
}
