/*
 * Runs a dbus-daemon from a configuration written to a temporary folder, and makes its address the
 * session bus of this process and its later children. start() saves the old address before
 * replacing it, and stop() puts it back. A non-empty m_address marks that the environment has been
 * taken over, which is what stop() goes by.
 */
#include "support/PrivateSessionBus.h"

#include "support/ProcessStop.h"

#include <QDeadlineTimer>
#include <QFile>

#include <csignal>
#include <sys/prctl.h>

namespace gaugewell::test {

namespace {

constexpr int startTimeoutMs = 30000;
constexpr int stopTimeoutMs = 10000;

} // namespace

PrivateSessionBus::PrivateSessionBus()
{
    // A test that crashes must not leave its daemon behind.
    m_daemon.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
    // The daemon complains about resource limits it may not raise; that is no concern of a test.
    m_daemon.setStandardErrorFile(QProcess::nullDevice());
}

PrivateSessionBus::~PrivateSessionBus()
{
    stop();
}

bool PrivateSessionBus::start()
{
    // Starting again while running must change nothing: it would save this bus's own address as
    // the previous one.
    if (isRunning())
        return true;
    m_errorString.clear();
    m_folder = std::make_unique<QTemporaryDir>();
    if (!m_folder->isValid()) {
        m_errorString = QStringLiteral("cannot create a temporary folder: ") + m_folder->errorString();
        return false;
    }
    const QString configPath = m_folder->filePath(QStringLiteral("session.conf"));
    QFile config(configPath);
    // The daemon opens the file by its path, so the text has to leave Qt's buffer first; flush()
    // also reveals a write that failed late.
    if (!config.open(QIODevice::WriteOnly) || config.write(configText().toUtf8()) < 0 || !config.flush()) {
        m_errorString = QStringLiteral("cannot write ") + configPath;
        return false;
    }
    config.close();

    // Without forking, the daemon stays the direct child that m_daemon watches and stops. Its
    // address goes to descriptor 1, the pipe read below.
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--config-file=") + configPath, QStringLiteral("--nofork"),
                    QStringLiteral("--nopidfile"), QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForStarted(startTimeoutMs)) {
        m_errorString =
            QStringLiteral("cannot run dbus-daemon (Debian package dbus-daemon): ") + m_daemon.errorString();
        return false;
    }
    // The address is printed once the socket listens.
    const QDeadlineTimer deadline(startTimeoutMs);
    // Waits for a whole line, as the address may arrive in pieces; an exit of the daemon or the
    // deadline also ends the loop.
    while (!m_daemon.canReadLine() && m_daemon.state() == QProcess::Running && !deadline.hasExpired())
        m_daemon.waitForReadyRead(static_cast<int>(deadline.remainingTime()));
    const QString address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    if (address.isEmpty()) {
        m_errorString = QStringLiteral("dbus-daemon printed no address");
        // m_address is still empty here, so this ends the daemon and leaves the environment alone.
        stop();
        return false;
    }
    m_address = address;
    // A variable set to nothing differs from one not set, and stop() restores either as it was.
    m_previousAddress = qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")
                            ? std::optional<QByteArray>(qgetenv("DBUS_SESSION_BUS_ADDRESS"))
                            : std::nullopt;
    qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8());
    return true;
}

void PrivateSessionBus::stop()
{
    // Connections close before the daemon does, so they are not cut off from the other end.
    for (const QString& name : std::as_const(m_connectionNames))
        QDBusConnection::disconnectFromBus(name);
    m_connectionNames.clear();
    stopProcess(m_daemon, stopTimeoutMs);
    if (!m_address.isEmpty()) {
        if (m_previousAddress)
            qputenv("DBUS_SESSION_BUS_ADDRESS", *m_previousAddress);
        else
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }
    m_address.clear();
    m_previousAddress.reset();
    // Removed last, since the daemon's socket lies in this folder.
    m_folder.reset();
}

bool PrivateSessionBus::isRunning() const
{
    return !m_address.isEmpty() && m_daemon.state() == QProcess::Running;
}

QDBusConnection PrivateSessionBus::openConnection()
{
    // Connection names are process-wide; the counter keeps buses started one after another apart.
    static int counter = 0;
    // An empty name gives a connection that is not connected, which callers detect with
    // isConnected().
    if (!isRunning())
        return QDBusConnection(QString());
    const QString name = QStringLiteral("gaugewell-test-bus-%1").arg(++counter);
    // Remembered so that stop() can close it; the first name is gaugewell-test-bus-1.
    m_connectionNames.append(name);
    return QDBusConnection::connectToBus(m_address, name);
}

// With unix:dir the daemon picks the socket's name itself, which is why start() has to read the
// address back. The folder's path is escaped because it lands inside XML.
QString PrivateSessionBus::configText() const
{
    // No <servicedir>: a call to a name nobody owns fails at once instead of starting whatever is installed.
    return QStringLiteral(R"(<!DOCTYPE busconfig PUBLIC "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:dir=%1</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)")
        .arg(m_folder->path().toHtmlEscaped());
}

} // namespace gaugewell::test
