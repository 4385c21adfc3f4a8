/*
 * Builds the application's own light or dark palette and decides which kind a given palette is.
 * PaletteFollower asks isDarkPalette about the platform's palette and takes themePalette when the
 * wanted kind differs, so the two must agree: new window colours have to stay on their side of
 * one-half lightness.
 */
#include "views/ThemePalette.h"

namespace gaugewell {

QPalette themePalette(bool isDark)
{
    QPalette palette;
    const QColor window = isDark ? QColor(0x2a, 0x2b, 0x2e) : QColor(0xf6, 0xf6, 0xf7);
    const QColor text = isDark ? QColor(0xf2, 0xf2, 0xf4) : QColor(0x1d, 0x1d, 0x1f);
    const QColor base = isDark ? QColor(0x1f, 0x20, 0x22) : QColor(0xff, 0xff, 0xff);
    const QColor button = isDark ? QColor(0x3a, 0x3b, 0x3f) : QColor(0xf0, 0xf0, 0xf2);
    const QColor highlight = isDark ? QColor(0x3d, 0x8b, 0xfd) : QColor(0x2f, 0x7c, 0xf6);
    // The Disabled group is not set here, so it stays as the default-constructed palette has it.
    for (const auto group : {QPalette::Active, QPalette::Inactive}) {
        palette.setColor(group, QPalette::Window, window);
        palette.setColor(group, QPalette::WindowText, text);
        palette.setColor(group, QPalette::Base, base);
        palette.setColor(group, QPalette::AlternateBase, window);
        palette.setColor(group, QPalette::Text, text);
        palette.setColor(group, QPalette::Button, button);
        palette.setColor(group, QPalette::ButtonText, text);
        palette.setColor(group, QPalette::Highlight, highlight);
        palette.setColor(group, QPalette::HighlightedText, Qt::white);
        palette.setColor(group, QPalette::Light, isDark ? button.lighter(130) : Qt::white);
        palette.setColor(group, QPalette::Midlight, isDark ? button.lighter(115) : QColor(0xe3, 0xe3, 0xe6));
        palette.setColor(group, QPalette::Mid, isDark ? QColor(0x55, 0x56, 0x5a) : QColor(0xb8, 0xb8, 0xbd));
        palette.setColor(group, QPalette::Dark, isDark ? QColor(0x18, 0x18, 0x1a) : QColor(0x9a, 0x9a, 0xa0));
        palette.setColor(group, QPalette::Shadow, Qt::black);
        palette.setColor(group, QPalette::ToolTipBase, base);
        palette.setColor(group, QPalette::ToolTipText, text);
        // The text colour at alpha 128 of 255, about half opaque, so the hint follows either
        // theme.
        palette.setColor(group, QPalette::PlaceholderText, QColor(text.red(), text.green(), text.blue(), 128));
    }
    return palette;
}

// Lightness is the mean of the largest and smallest channel: the dark window (42, 43, 46) gives 44
// / 255, about 0.17, the light one about 0.97.
bool isDarkPalette(const QPalette& palette)
{
    // The same test as the views' theme: the window colour's lightness below one half.
    return palette.color(QPalette::Active, QPalette::Window).lightnessF() < 0.5;
}

} // namespace gaugewell
