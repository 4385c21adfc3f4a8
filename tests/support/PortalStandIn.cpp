/*
 * Answers Read on a given D-Bus connection for a single setting, the colour scheme, and emits
 * SettingChanged when a test changes it. Both draw on one stored value, so a reader and a listener
 * see the same preference.
 */
#include "support/PortalStandIn.h"

namespace gaugewell::test {
namespace {

const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

} // namespace

PortalStandIn::PortalStandIn(QDBusConnection connection, uint colorScheme)
    : m_connection(std::move(connection)), m_colorScheme(colorScheme)
{
    // The object comes before the name, so a client that sees the name appear finds the object
    // there; if the object fails, the name is not requested.
    m_isRegistered = m_connection.registerObject(QStringLiteral("/org/freedesktop/portal/desktop"), this,
                                                 QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals) &&
                     m_connection.registerService(QStringLiteral("org.freedesktop.portal.Desktop"));
}

PortalStandIn::~PortalStandIn()
{
    m_connection.unregisterService(QStringLiteral("org.freedesktop.portal.Desktop"));
    m_connection.unregisterObject(QStringLiteral("/org/freedesktop/portal/desktop"));
}

void PortalStandIn::setColorScheme(uint colorScheme)
{
    // Stored before the signal, so a client that reads on hearing it gets the new value.
    m_colorScheme = colorScheme;
    Q_EMIT SettingChanged(appearanceNamespace, colorSchemeKey, QDBusVariant(colorScheme));
}

QDBusVariant PortalStandIn::Read(const QString& settingsNamespace, const QString& key)
{
    if (settingsNamespace != appearanceNamespace || key != colorSchemeKey) {
        // The error is the reply; the empty variant returned below is not sent.
        sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                       QStringLiteral("Requested setting not found"));
        return {};
    }
    return QDBusVariant(QVariant::fromValue(QDBusVariant(m_colorScheme)));
}

} // namespace gaugewell::test
