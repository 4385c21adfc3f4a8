/*
 * Tracks the desktop's light or dark preference from two inputs, an asynchronous first read and a
 * change signal. Both decode their value with fromPortalValue and end in apply, the one place that
 * stores the scheme and announces it. The answer arrives through the event loop, so right after
 * construction the scheme is still noPreference. Once a change has been heard, m_hasHeardChange
 * keeps a late answer from overwriting it.
 */
#include "platform/linux/PortalColorSchemeSource.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QLoggingCategory>

namespace gaugewell {
namespace {

Q_LOGGING_CATEGORY(lcColorScheme, "gaugewell.colorscheme", QtWarningMsg)

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceNamespace = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");

} // namespace

PortalColorSchemeSource::PortalColorSchemeSource(QDBusConnection connection, QObject* parent)
    : ColorSchemeSource(parent), m_connection(std::move(connection))
{
    if (!m_connection.isConnected())
        return;
    // Subscribed before the read, so that no change between the two is missed.
    m_connection.connect(portalService, portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                         SLOT(onSettingChanged(QDBusMessage)));
    readInitialValue();
}

PortalColorSchemeSource::ColorScheme PortalColorSchemeSource::fromPortalValue(const QVariant& value)
{
    QVariant unwrapped = value;
    // Read answers the value inside a second variant; SettingChanged and ReadOne inside one.
    while (unwrapped.metaType() == QMetaType::fromType<QDBusVariant>())
        unwrapped = qvariant_cast<QDBusVariant>(unwrapped).variant();
    // The type must match exactly: a signed 1 or a text counts as no preference and is not
    // converted.
    if (unwrapped.metaType() != QMetaType::fromType<uint>())
        return ColorScheme::noPreference;
    switch (unwrapped.toUInt()) {
    case 1:
        return ColorScheme::dark;
    case 2:
        return ColorScheme::light;
    default:
        return ColorScheme::noPreference;
    }
}

void PortalColorSchemeSource::readInitialValue()
{
    QDBusMessage call =
        QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    call << appearanceNamespace // namespace
         << colorSchemeKey;     // key
    auto* pending = new QDBusPendingCallWatcher(m_connection.asyncCall(call), this);
    // The watcher is a child of this object and `this` is the context, so the handler cannot run
    // after destruction.
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *finished;
        // The subscription stays in place, so a later signal can still set the scheme.
        if (reply.isError()) {
            qCDebug(lcColorScheme) << "no colour preference from the portal:" << reply.error().message();
            return;
        }
        // A change signalled meanwhile is newer than this answer.
        if (!m_hasHeardChange)
            apply(fromPortalValue(QVariant::fromValue(reply.value())));
    });
}

void PortalColorSchemeSource::onSettingChanged(const QDBusMessage& message)
{
    const QVariantList arguments = message.arguments();
    // The signal reports other settings as well; the size test must precede the indexing.
    if (arguments.size() != 3 || arguments.at(0).toString() != appearanceNamespace ||
        arguments.at(1).toString() != colorSchemeKey)
        return;
    // Set even when the value turns out to be unchanged, because the signal still outranks the
    // pending answer.
    m_hasHeardChange = true;
    apply(fromPortalValue(arguments.at(2)));
}

void PortalColorSchemeSource::apply(ColorScheme colorScheme)
{
    // A first read that finds no preference therefore emits nothing.
    if (colorScheme == m_colorScheme)
        return;
    // Stored before the signal, so that a receiver calling colorScheme() gets the new value.
    m_colorScheme = colorScheme;
    Q_EMIT colorSchemeChanged(colorScheme);
}

} // namespace gaugewell
