/*
 * Compares colours for tests, by WCAG contrast for legibility and channel by channel for matching
 * pixels in screenshots.
 */
#include "support/ColorChecks.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace gaugewell::test {

double contrastRatio(const QColor& first, const QColor& second)
{
    const auto luminance = [](const QColor& color) {
        const auto linear = [](double channel) {
            return channel <= 0.04045 ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * linear(color.redF()) + 0.7152 * linear(color.greenF()) + 0.0722 * linear(color.blueF());
    };
    // The added 0.05 keeps the divisor above zero: white gives 1.05 and black 0.05, so their ratio
    // is 21. Larger over smaller makes the order of the arguments irrelevant.
    const double a = luminance(first) + 0.05;
    const double b = luminance(second) + 0.05;
    return std::max(a, b) / std::min(a, b);
}

bool isNearColor(const QColor& pixel, const QColor& color, int tolerance)
{
    return std::abs(pixel.red() - color.red()) <= tolerance && std::abs(pixel.green() - color.green()) <= tolerance &&
           std::abs(pixel.blue() - color.blue()) <= tolerance;
}

} // namespace gaugewell::test
