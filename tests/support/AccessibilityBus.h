#pragma once

#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

namespace gaugewell::test {

/// The accessibility bus of a desktop session: at-spi-bus-launcher on the session bus at `sessionBusAddress`
/// starts its own bus, on which at-spi2-registryd is activated. Applications find it by asking the session bus
/// (org.a11y.Bus); assistive tools read the applications' accessible trees there. Stopped when the object goes.
class AccessibilityBus
{
public:
    AccessibilityBus();
    ~AccessibilityBus();
    AccessibilityBus(const AccessibilityBus&) = delete;
    AccessibilityBus& operator=(const AccessibilityBus&) = delete;

    /// Where Debian installs the launcher; empty when it is not installed (at-spi2-core).
    static QString launcherPath();

    /// Starts the launcher and connects to its bus; false with errorString() when it cannot.
    bool start(const QString& sessionBusAddress);
    void stop();

    QString errorString() const { return m_errorString; }
    /// The test's connection to the accessibility bus.
    QDBusConnection bus() const { return m_bus; }

private:
    QTemporaryDir m_runtimeFolder;
    QProcess m_launcher;
    QDBusConnection m_bus{QString()};
    QString m_connectionName;
    QString m_errorString;
};

} // namespace gaugewell::test
