#pragma once

#include <QPalette>

namespace gaugewell {

/// Our own light or dark palette in the manner of current desktop themes (a near-white or near-black window
/// with text of strong contrast), for when the desktop prefers the other kind than the platform's palette.
QPalette themePalette(bool isDark);

/// True when `palette`'s window colour is a dark one.
bool isDarkPalette(const QPalette& palette);

} // namespace gaugewell
