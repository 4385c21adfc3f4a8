#include "app/MenuBarIcon.h"

#include "support/ColorChecks.h"

#include <QImage>
#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

using namespace gaugewell;
using gaugewell::test::contrastRatio;

namespace {

// The ring drawn for a 16-point item on an 8× screen: big enough to read angles to a degree or two.
constexpr double pointSize = 16;
constexpr double scale = 8;

QImage ringImage(UsageState state, double fraction)
{
    const QIcon icon = MenuBarIcon::render(state, fraction, pointSize);
    return icon.pixmap(QSize(16, 16), scale).toImage().convertToFormat(QImage::Format_ARGB32);
}

// The pixel on the middle of the stroke (radius 6.5 points) at `degrees` clockwise from twelve o'clock.
QColor ringPixel(const QImage& image, double degrees)
{
    const double radians = degrees * std::numbers::pi / 180;
    const double centre = pointSize * scale / 2;
    const double radius = 6.5 * scale;
    const int x = static_cast<int>(std::floor(centre + radius * std::sin(radians)));
    const int y = static_cast<int>(std::floor(centre - radius * std::cos(radians)));
    return image.pixelColor(x, y);
}

bool near(const QColor& actual, const QColor& expected)
{
    constexpr int tolerance = 6;
    return std::abs(actual.red() - expected.red()) <= tolerance &&
           std::abs(actual.green() - expected.green()) <= tolerance &&
           std::abs(actual.blue() - expected.blue()) <= tolerance &&
           std::abs(actual.alpha() - expected.alpha()) <= tolerance;
}

std::string describe(const QColor& color)
{
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha())
        .toStdString();
}

} // namespace

TEST(MenuBarIcon, ArcStartsAtTheTopAndGrowsClockwiseWithTheRoundedFraction)
{
    struct Case
    {
        double fraction;
        std::vector<double> arcDegrees;   // on the coloured arc
        std::vector<double> trackDegrees; // only the track shows
    };
    // Round caps add half the line width (about 8.8° at this radius) at both ends of the arc: 356° and 94°
    // for 0.25 show them.
    const Case cases[] = {
        {0.0, {}, {0, 5, 90, 180, 270, 355}},
        {0.0104, {}, {0, 3, 90, 180, 270, 357}}, // rounds to 0.010: not above the threshold
        {0.0106, {2}, {25, 90, 180, 270, 335}},  // rounds to 0.011: a 3.96° arc
        {0.25, {356, 2, 45, 88, 94}, {110, 180, 270, 340}},
        {0.5, {2, 90, 178}, {200, 270, 340}},
        {1.0, {0, 45, 90, 135, 180, 225, 270, 315, 359}, {}},
    };
    const QColor arc = MenuBarIcon::arcColor(UsageState::healthy, MenuBarIcon::isDarkAppearance());
    const QColor track = MenuBarIcon::trackColor(MenuBarIcon::isDarkAppearance());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fraction);
        const QImage image = ringImage(UsageState::healthy, c.fraction);
        ASSERT_EQ(image.size(), QSize(128, 128));
        for (double degrees : c.arcDegrees) {
            SCOPED_TRACE(degrees);
            const QColor pixel = ringPixel(image, degrees);
            EXPECT_TRUE(near(pixel, arc)) << describe(pixel);
        }
        for (double degrees : c.trackDegrees) {
            SCOPED_TRACE(degrees);
            const QColor pixel = ringPixel(image, degrees);
            EXPECT_TRUE(near(pixel, track)) << describe(pixel);
        }
    }
}

TEST(MenuBarIcon, StrokeLiesBetween5Point5And7Point5PointsFromTheCentre)
{
    // Straight up from the centre of the 8× image: clear, then 2 points of stroke, then clear again.
    const QImage image = ringImage(UsageState::warning, 1.0);
    const int centre = static_cast<int>(pointSize * scale / 2);
    for (int distance = 0; distance < centre; ++distance) {
        SCOPED_TRACE(distance);
        const int alpha = image.pixelColor(centre, centre - 1 - distance).alpha();
        const double points = (distance + 0.5) / scale;
        if (points < 5.5 - 0.15 || points > 7.5 + 0.15) {
            EXPECT_EQ(alpha, 0);
        } else if (points > 5.5 + 0.15 && points < 7.5 - 0.15) {
            EXPECT_EQ(alpha, 255);
        }
    }
}

TEST(MenuBarIcon, DrawsEverySizeTheTrayHostsAskFor)
{
    for (int pixels : {16, 22, 24, 32, 48}) {
        SCOPED_TRACE(pixels);
        const QImage image = MenuBarIcon::render(UsageState::warning, 1.0, pointSize)
                                 .pixmap(QSize(pixels, pixels))
                                 .toImage()
                                 .convertToFormat(QImage::Format_ARGB32);
        ASSERT_EQ(image.size(), QSize(pixels, pixels));
        const int mid = pixels / 2;
        EXPECT_EQ(image.pixelColor(mid, mid).alpha(), 0);
        EXPECT_EQ(image.pixelColor(0, 0).alpha(), 0);
        // The pixel whose centre lies on the stroke's middle line (radius = half the edge − 1.5), above the centre.
        const QColor onStroke = image.pixelColor(mid, 1);
        EXPECT_TRUE(near(onStroke, MenuBarIcon::arcColor(UsageState::warning, false))) << describe(onStroke);
    }
}

TEST(MenuBarIcon, ArcTakesTheStateColourAndIdleAnOpaqueGrey)
{
    struct Case
    {
        UsageState state;
        QColor expected;
    };
    const Case cases[] = {
        {UsageState::healthy, QColor::fromRgbF(0.2f, 0.78f, 0.35f)},
        {UsageState::warning, QColor::fromRgbF(1.0f, 0.62f, 0.04f)},
        {UsageState::critical, QColor::fromRgbF(0.95f, 0.23f, 0.23f)},
        {UsageState::idle, MenuBarIcon::arcColor(UsageState::idle, MenuBarIcon::isDarkAppearance())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(stateName(c.state)));
        const QColor pixel = ringPixel(ringImage(c.state, 0.5), 90);
        EXPECT_TRUE(near(pixel, c.expected)) << describe(pixel) << " expected " << describe(c.expected);
        EXPECT_EQ(pixel.alpha(), 255);
    }
}

TEST(MenuBarIcon, TrackAndIdleRingShowOnDarkAndLightBarsInBothVariants)
{
    // Black and white, a dark and a light panel grey: the bar need not follow the desktop's preference.
    const QColor bars[] = {Qt::black, Qt::white, QColor(0x2b, 0x2b, 0x2b), QColor(0xe8, 0xe8, 0xe8)};
    for (bool isDark : {false, true}) {
        const QColor track = MenuBarIcon::trackColor(isDark);
        const QColor idle = MenuBarIcon::arcColor(UsageState::idle, isDark);
        SCOPED_TRACE(isDark ? "dark variant" : "light variant");
        EXPECT_EQ(track.alpha(), 255);
        EXPECT_EQ(idle.alpha(), 255);
        for (const QColor& bar : bars) {
            SCOPED_TRACE(bar.name().toStdString());
            EXPECT_GE(contrastRatio(track, bar), 2.0);
            EXPECT_GE(contrastRatio(idle, bar), 3.0);
        }
        // The idle arc stands out from the track it is drawn over.
        EXPECT_GE(contrastRatio(idle, track), 1.5);
    }
    // Each variant is the shade nearer its own bar: the track recedes, the idle ring stays the stronger one.
    EXPECT_LT(MenuBarIcon::trackColor(true).lightness(), MenuBarIcon::arcColor(UsageState::idle, true).lightness());
    EXPECT_GT(MenuBarIcon::trackColor(false).lightness(), MenuBarIcon::arcColor(UsageState::idle, false).lightness());
}

TEST(MenuBarIcon, CacheKeepsOneIconPerStateAndThousandth)
{
    const QIcon first = MenuBarIcon::render(UsageState::healthy, 0.42349, pointSize);
    const QIcon same = MenuBarIcon::render(UsageState::healthy, 0.4234, pointSize);
    EXPECT_EQ(first.cacheKey(), same.cacheKey()) << "0.42349 and 0.4234 both round to 0.423";

    const QIcon otherSize = MenuBarIcon::render(UsageState::healthy, 0.4234, 22);
    EXPECT_EQ(first.cacheKey(), otherSize.cacheKey()) << "the size is not part of the key";

    const QIcon otherState = MenuBarIcon::render(UsageState::warning, 0.4234, pointSize);
    EXPECT_NE(first.cacheKey(), otherState.cacheKey());
    const QColor pixel = ringPixel(otherState.pixmap(QSize(16, 16), scale).toImage(), 90);
    EXPECT_TRUE(near(pixel, MenuBarIcon::arcColor(UsageState::warning, false))) << describe(pixel);

    // One image at a time: going back to the first key builds a new icon.
    const QIcon again = MenuBarIcon::render(UsageState::healthy, 0.4234, pointSize);
    EXPECT_NE(first.cacheKey(), again.cacheKey());

    const QIcon nextThousandth = MenuBarIcon::render(UsageState::healthy, 0.4235, pointSize);
    EXPECT_NE(again.cacheKey(), nextThousandth.cacheKey()) << "0.4235 rounds up to 0.424";
}

TEST(MenuBarIcon, RoundsHalvesAwayFromZero)
{
    EXPECT_DOUBLE_EQ(MenuBarIcon::roundedFraction(0.4235), 0.424);
    EXPECT_DOUBLE_EQ(MenuBarIcon::roundedFraction(0.0104), 0.01);
    EXPECT_DOUBLE_EQ(MenuBarIcon::roundedFraction(0.0105), 0.011);
    EXPECT_DOUBLE_EQ(MenuBarIcon::roundedFraction(0.0005), 0.001);
}

TEST(MenuBarIcon, IsNotAMaskIcon)
{
    const QIcon icon = MenuBarIcon::render(UsageState::critical, 0.95, pointSize);
    EXPECT_FALSE(icon.isMask());
    EXPECT_FALSE(icon.isNull());
    EXPECT_TRUE(icon.name().isEmpty()) << "a theme name could make a host look up a symbolic icon";
}
