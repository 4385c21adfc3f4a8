#pragma once

#include "platform/ColorSchemeSource.h"

#include <QObject>
#include <QPalette>

namespace gaugewell {

/// Keeps the application's palette, and with it the card and the settings window, on the side of the desktop's
/// colour preference: where the desktop prefers dark and the platform's palette is light (or the other way round)
/// our own palette of the preferred kind is set; otherwise, and while no preference is known, the platform's.
/// Main thread only.
class PaletteFollower : public QObject
{
    Q_OBJECT

public:
    /// Follows `source` from now on, which must outlive the follower; applies its current preference at once.
    explicit PaletteFollower(ColorSchemeSource& source, QObject* parent = nullptr);

    /// True while the palette in use is a dark one.
    bool isDark() const { return m_isDark; }

Q_SIGNALS:
    void isDarkChanged(bool isDark);

private:
    void apply(ColorSchemeSource::ColorScheme colorScheme);

    QPalette m_platformPalette;
    bool m_isDark;
};

} // namespace gaugewell
