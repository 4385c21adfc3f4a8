#pragma once

#include <QPoint>
#include <QRect>

#include <optional>

namespace gaugewell {

/// Where the usage panel hangs from when the host tells only a point, or nothing: the rectangle handed to
/// PopoverPanel::show() as the indicator's place.
class PanelAnchor
{
public:
    PanelAnchor() = delete;

    /// Side of the square at the desktop's origin where hosts that pass coordinates relative to the icon (waybar)
    /// put their points.
    static constexpr int relativePointBound = 48;
    /// Height taken for a bar the session does not show us (a Wayland shell's top bar).
    static constexpr int assumedBarHeight = 32;

    /// True when `point` can be where an indicator is: on the desktop `desktop`, and not in the icon-sized square at
    /// its origin unless `isOnBar` (a panel window lies there).
    static bool isIndicatorPoint(const QPoint& point, const QRect& desktop, bool isOnBar);

    /// The indicator's place for a press at `point` on `screen`: across `bar` where the session shows the panel
    /// window; else across a bar along the nearer of the top and bottom edges, reaching as far past the point as
    /// the point lies from that edge (hosts report presses on the icon, which sits in the middle of its bar).
    static QRect aroundPoint(const QPoint& point, const std::optional<QRect>& bar, const QRect& screen);

    /// The place of a tray when nothing tells where the indicator is: the right end of the bar that `available`
    /// leaves out of `screen` (the bottom one when only the bottom is taken), else of a top bar of assumedBarHeight.
    static QRect nearTray(const QRect& screen, const QRect& available);
};

} // namespace gaugewell
