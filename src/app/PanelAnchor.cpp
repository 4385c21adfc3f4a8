/*
 * Turns a press point, or just the screen's free area, into a stateless anchor rectangle one pixel
 * long along the bar and as deep as the bar, so a panel placed beside it clears the bar.
 */
#include "app/PanelAnchor.h"

namespace gaugewell {

bool PanelAnchor::isIndicatorPoint(const QPoint& point, const QRect& desktop, bool isOnBar)
{
    if (!desktop.contains(point))
        return false;
    if (isOnBar)
        return true;
    const QPoint offset = point - desktop.topLeft();
    // One coordinate past the bound is enough: offset (10, 60) passes, (47, 47) does not.
    return offset.x() >= relativePointBound || offset.y() >= relativePointBound;
}

QRect PanelAnchor::aroundPoint(const QPoint& point, const std::optional<QRect>& bar, const QRect& screen)
{
    if (bar) {
        if (bar->width() >= bar->height())
            return QRect(point.x(), bar->top(), 1, bar->height());
        return QRect(bar->left(), point.y(), bar->width(), 1);
    }
    const int fromTop = point.y() - screen.top();
    const int fromBottom = screen.bottom() - point.y();
    if (fromTop <= fromBottom)
        return QRect(point.x(), screen.top(), 1, 2 * fromTop + 1);
    // QRect::bottom() is inclusive: with bottom 1079 and y 1065, this spans 1051 to 1079, centred
    // on the point.
    return QRect(point.x(), screen.bottom() - 2 * fromBottom, 1, 2 * fromBottom + 1);
}

QRect PanelAnchor::nearTray(const QRect& screen, const QRect& available)
{
    const int at = available.right();
    const int topBar = available.top() - screen.top();
    const int bottomBar = screen.bottom() - available.bottom();
    // With bars at both edges, the top one wins.
    if (bottomBar > 0 && topBar == 0)
        return QRect(at, available.bottom() + 1, 1, bottomBar);
    return QRect(at, screen.top(), 1, topBar > 0 ? topBar : assumedBarHeight);
}

} // namespace gaugewell
