#pragma once

#include <QByteArray>
#include <QDBusConnection>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <memory>
#include <optional>

namespace gaugewell::test {

/// A D-Bus session bus of the test's own: a dbus-daemon on a socket in a temporary folder, without any
/// service activation, so nothing installed on the machine (a notification daemon, a tray host) can answer.
/// While it runs, DBUS_SESSION_BUS_ADDRESS names it, for child processes and for connections made later.
/// Note: QDBusConnection::sessionBus() keeps the first bus it reached for the life of the process; code under
/// test that should talk to this bus gets a connection from openConnection(), or start() runs before any use.
class PrivateSessionBus
{
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    /// Starts the daemon and waits until it listens; false with errorString() when it cannot.
    bool start();
    /// Closes the connections opened here, ends the daemon and restores DBUS_SESSION_BUS_ADDRESS.
    void stop();

    bool isRunning() const;
    /// The address the daemon printed, "unix:path=…,guid=…"; empty when not running.
    QString address() const { return m_address; }
    QString errorString() const { return m_errorString; }

    /// A new connection to this bus, under a connection name of its own; not connected when the bus is not running.
    QDBusConnection openConnection();

private:
    QString configText() const;

    std::unique_ptr<QTemporaryDir> m_folder;
    QProcess m_daemon;
    QString m_address;
    QString m_errorString;
    QStringList m_connectionNames;
    std::optional<QByteArray> m_previousAddress; ///< nullopt: the variable was not set
};

} // namespace gaugewell::test
