#pragma once

#include "platform/ColorSchemeSource.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QVariant>

namespace gaugewell {

/// The colour preference the XDG desktop portal publishes as org.freedesktop.appearance color-scheme: read once
/// at start, then followed through the portal's SettingChanged signal. Without a portal it stays noPreference.
class PortalColorSchemeSource : public ColorSchemeSource
{
    Q_OBJECT

public:
    /// Asks the portal on `connection` without waiting for the answer.
    explicit PortalColorSchemeSource(QDBusConnection connection, QObject* parent = nullptr);

    ColorScheme colorScheme() const override { return m_colorScheme; }

    /// The scheme a color-scheme value stands for (1 dark, 2 light, anything else none); the value may arrive
    /// wrapped in one or two variants.
    static ColorScheme fromPortalValue(const QVariant& value);

public Q_SLOTS:
    /// The portal's SettingChanged signal (namespace, key, value), taken as the whole message.
    /// Note: public because QtDBus delivers signals to public slots only.
    void onSettingChanged(const QDBusMessage& message);

private:
    void readInitialValue();
    void apply(ColorScheme colorScheme);

    QDBusConnection m_connection;
    ColorScheme m_colorScheme = ColorScheme::noPreference;
    bool m_hasHeardChange = false;
};

} // namespace gaugewell
