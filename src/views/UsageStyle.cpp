/*
 * Turns the core's usage states and amounts into what QML can show: colours, short texts and a
 * font family. QML passes states as plain integers, so each colour lookup first goes through
 * toUsageState, and toQColor then converts the core's RGBAColor. Only the font family is kept
 * between calls.
 */
#include "views/UsageStyle.h"

#include "core/TextFormat.h"

#include <QFontDatabase>
#include <QGuiApplication>

namespace gaugewell {
namespace {

// The State enumerators are defined from UsageState's values, so a listed number can be cast back;
// any other, such as 99, and Idle itself take the default branch.
UsageState toUsageState(int state)
{
    switch (state) {
    case UsageStyle::Healthy:
    case UsageStyle::Warning:
    case UsageStyle::Critical:
    case UsageStyle::Resetting:
        return static_cast<UsageState>(state);
    default:
        return UsageState::idle;
    }
}

QString dollars(double value)
{
    return QLatin1Char('$') + QString::fromStdString(formatFixed(value, 2));
}

QString findRoundedFamily()
{
    // Rounded faces that Linux distributions ship, best match for the digits first; then any family that
    // calls itself rounded.
    const QStringList preferred = {
        QStringLiteral("SF Pro Rounded"), QStringLiteral("M PLUS Rounded 1c"), QStringLiteral("Nunito"),
        QStringLiteral("Varela Round"),   QStringLiteral("Quicksand"),
    };
    const QStringList installed = QFontDatabase::families();
    // Looping over the preferred names outside lets their order decide, not the database's. This
    // pass compares whole names, the next one looks for a part of a name.
    for (const QString& family : preferred) {
        if (installed.contains(family, Qt::CaseInsensitive))
            return family;
    }
    for (const QString& family : installed) {
        if (family.contains(QLatin1String("Rounded"), Qt::CaseInsensitive))
            return family;
    }
    return QGuiApplication::font().family();
}

} // namespace

QColor UsageStyle::toQColor(const RGBAColor& color)
{
    return QColor::fromRgbF(static_cast<float>(color.red), static_cast<float>(color.green),
                            static_cast<float>(color.blue), static_cast<float>(color.opacity));
}

QColor UsageStyle::color(int state)
{
    // Qualified, since the member of the same name hides the core's function here.
    return toQColor(gaugewell::color(toUsageState(state)));
}

QColor UsageStyle::gradientLeading(int state)
{
    return toQColor(gradient(toUsageState(state)).leading);
}

QColor UsageStyle::gradientTrailing(int state)
{
    return toQColor(gradient(toUsageState(state)).trailing);
}

QString UsageStyle::costText(double costUSD)
{
    return dollars(costUSD) + QStringLiteral(" \u00B7 5-hour window");
}

QString UsageStyle::capText(double costCapUSD)
{
    return dollars(costCapUSD) + QStringLiteral(" / session");
}

QString UsageStyle::roundedFontFamily()
{
    // Searched once, on the first call, which needs the application object; fonts installed later
    // are not noticed.
    static const QString family = findRoundedFamily();
    return family;
}

QColor UsageStyle::systemRed()
{
    // The common system palette's red, (255, 59, 48).
    return QColor(255, 59, 48);
}

} // namespace gaugewell
