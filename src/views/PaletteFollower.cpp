#include "views/PaletteFollower.h"

#include "views/ThemePalette.h"

#include <QGuiApplication>

namespace gaugewell {

PaletteFollower::PaletteFollower(ColorSchemeSource& source, QObject* parent)
    : QObject(parent), m_platformPalette(QGuiApplication::palette()), m_isDark(isDarkPalette(m_platformPalette))
{
    connect(&source, &ColorSchemeSource::colorSchemeChanged, this, &PaletteFollower::apply);
    apply(source.colorScheme());
}

void PaletteFollower::apply(ColorSchemeSource::ColorScheme colorScheme)
{
    // A platform theme of the preferred kind (Plasma's colour scheme, a dark Qt style) is kept as the user set it.
    const bool isPlatformDark = isDarkPalette(m_platformPalette);
    bool isDark = isPlatformDark;
    if (colorScheme == ColorSchemeSource::ColorScheme::dark)
        isDark = true;
    else if (colorScheme == ColorSchemeSource::ColorScheme::light)
        isDark = false;
    const QPalette palette = isDark == isPlatformDark ? m_platformPalette : themePalette(isDark);
    if (palette != QGuiApplication::palette())
        QGuiApplication::setPalette(palette);
    if (isDark == m_isDark)
        return;
    m_isDark = isDark;
    Q_EMIT isDarkChanged(isDark);
}

} // namespace gaugewell
