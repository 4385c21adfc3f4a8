#pragma once

#include "core/UsageState.h"

#include <QColor>
#include <QIcon>

class QPainter;
class QRectF;

namespace gaugewell {

/// The tray's ring gauge: a faint full circle and, over it, an arc in the state's colour that starts at twelve
/// o'clock and grows clockwise with the used fraction. Type-level only; main thread only.
class MenuBarIcon
{
public:
    MenuBarIcon() = delete;

    /// The ring for `state` and the used fraction `percent` (0…1), `size` points square. Hands out the last icon
    /// again when the state and the fraction rounded to thousandths are those of the last call (the size is not
    /// part of the key).
    /// Note: the icon draws itself on demand for any requested size and device pixel ratio, with the palette of
    /// that moment; it is never tinted as a mask.
    static QIcon render(UsageState state, double percent, double size);

    /// Draws the ring into `rect` (logical units, y down) for the rounded `fraction`, in the greys for a dark or a
    /// light bar; always true.
    static bool drawRing(QPainter& painter, UsageState state, const QRectF& rect, double fraction, bool isDark);

    /// `percent` × 1000 rounded to the nearest whole number, halves away from zero, ÷ 1000.
    static double roundedFraction(double percent);

    /// The greys of the track and of the idle ring for a dark (`isDark`) or a light bar. Both variants stay
    /// visible on black, white and the usual panel greys, since the bar's colour need not follow the desktop's
    /// preference (GNOME's top bar is black in both); each is a shade nearer the bar it is made for.
    static QColor trackColor(bool isDark);
    /// The arc: the state's colour; idle takes the idle grey.
    static QColor arcColor(UsageState state, bool isDark);
    /// True when the palette's window colour is dark.
    static bool isDarkAppearance();
};

} // namespace gaugewell
