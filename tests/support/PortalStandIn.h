#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusVariant>
#include <QObject>
#include <QString>

namespace gaugewell::test {

/// Answers on a private bus as the XDG desktop portal's Settings interface does for the colour preference:
/// Read("org.freedesktop.appearance", "color-scheme") and the SettingChanged signal.
class PortalStandIn : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    /// Registers org.freedesktop.portal.Desktop on `connection`, answering `colorScheme` (0 none, 1 dark, 2 light).
    PortalStandIn(QDBusConnection connection, uint colorScheme);
    ~PortalStandIn() override;

    bool isRegistered() const { return m_isRegistered; }
    /// Switches the preference and announces it, as the portal does when the user changes it.
    void setColorScheme(uint colorScheme);

public Q_SLOTS:
    /// The value inside a second variant, as the portal's Read answers; an error for any other setting.
    QDBusVariant Read(const QString& settingsNamespace, const QString& key);

Q_SIGNALS:
    void SettingChanged(const QString& settingsNamespace, const QString& key, const QDBusVariant& value);

private:
    QDBusConnection m_connection;
    uint m_colorScheme;
    bool m_isRegistered = false;
};

} // namespace gaugewell::test
