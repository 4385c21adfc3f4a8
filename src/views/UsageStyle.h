#pragma once

#include "core/UsageState.h"

#include <QColor>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

namespace gaugewell {

/// What the views take from the usage core: the state colours and the locale-independent texts.
class UsageStyle : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString roundedFontFamily READ roundedFontFamily CONSTANT)
    Q_PROPERTY(QColor systemRed READ systemRed CONSTANT)

public:
    /// The values of UsageState, for QML.
    enum State {
        Idle = static_cast<int>(UsageState::idle),
        Healthy = static_cast<int>(UsageState::healthy),
        Warning = static_cast<int>(UsageState::warning),
        Critical = static_cast<int>(UsageState::critical),
        Resetting = static_cast<int>(UsageState::resetting),
    };
    Q_ENUM(State)

    using QObject::QObject;

    /// The state's view colour; an unknown value reads as idle.
    Q_INVOKABLE static QColor color(int state);
    /// The two stops of the state's bar gradient, leading and trailing.
    Q_INVOKABLE static QColor gradientLeading(int state);
    Q_INVOKABLE static QColor gradientTrailing(int state);

    /// "$%.2f · 5-hour window".
    Q_INVOKABLE static QString costText(double costUSD);
    /// "$%.2f / session".
    Q_INVOKABLE static QString capText(double costCapUSD);

    /// A rounded family among the installed fonts, else the application's default family.
    static QString roundedFontFamily();
    /// The destructive red, the same in light and dark themes.
    static QColor systemRed();

    static QColor toQColor(const RGBAColor& color);
};

} // namespace gaugewell
