/*
 * Runs PopoverPanel::placement over a table of anchors and available areas, checking the exact
 * corner, the unchanged size and that the result stays inside the area.
 */
#include "app/PopoverPanel.h"

#include <gtest/gtest.h>

using namespace gaugewell;

TEST(PopoverPanel, HangsBelowTheIndicatorInsideTheAvailableArea)
{
    const QRect screen(0, 0, 1280, 800);
    const QSize size(280, 330);
    struct Case
    {
        const char* name;
        QRect anchor;
        QRect available;
        QPoint expectedTopLeft;
    };
    // The first anchor's centre column is 511, so a 280-wide panel starts at 511 - 139 = 372. In a
    // bottom panel, 776 + 4 + 330 would overrun the area, so the panel goes above: 776 - 4 - 330 =
    // 442. In the last row 11 + 4 = 15 is raised to the area's top, 40.
    const Case cases[] = {
        {"centred below an icon mid-screen", QRect(500, 0, 24, 24), screen, {372, 28}},
        {"pushed left at the right edge", QRect(1250, 0, 24, 24), screen, {1000, 28}},
        {"pushed right at the left edge", QRect(4, 2, 20, 20), screen, {0, 26}},
        {"above an indicator in a bottom panel", QRect(1000, 776, 24, 24), QRect(0, 0, 1280, 776), {872, 442}},
        {"below a click point within a top panel", QRect(700, 0, 1, 28), QRect(0, 28, 1280, 772), {561, 32}},
        {"never above the available area", QRect(640, 10, 1, 1), QRect(0, 40, 1280, 760), {501, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect placed = PopoverPanel::placement(size, c.anchor, c.available);
        EXPECT_EQ(placed.topLeft(), c.expectedTopLeft);
        EXPECT_EQ(placed.size(), size);
        EXPECT_TRUE(c.available.contains(placed));
    }
}
