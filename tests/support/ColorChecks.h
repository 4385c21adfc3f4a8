#pragma once

#include <QColor>

namespace gaugewell::test {

/// WCAG contrast ratio of two opaque colours, from 1 (same luminance) to 21 (black on white).
double contrastRatio(const QColor& first, const QColor& second);

/// Within `tolerance` on each of red, green and blue: screenshots blend edges and round colours.
bool isNearColor(const QColor& pixel, const QColor& color, int tolerance = 24);

} // namespace gaugewell::test
