/*
 * Runs at-spi-bus-launcher as a child process on a given session bus and opens a named D-Bus
 * connection to the accessibility bus it provides. start() launches the process, polls the session
 * bus for the new bus's address, then connects to it; bus() is of use only after start() returned
 * true. When a step fails, errorString() tells which one, and a launcher already running stays
 * until stop(). stop() lets go of the connection before it ends the launcher, and the destructor
 * calls it.
 */
#include "support/AccessibilityBus.h"

#include "support/ProcessStop.h"
#include "support/TrayHosts.h"

#include <QDBusMessage>
#include <QFileInfo>
#include <QProcessEnvironment>

#include <csignal>
#include <sys/prctl.h>

namespace gaugewell::test {
namespace {

constexpr int startTimeoutMs = 60000;
constexpr int stopTimeoutMs = 10000;

} // namespace

AccessibilityBus::AccessibilityBus() = default;

AccessibilityBus::~AccessibilityBus()
{
    stop();
}

QString AccessibilityBus::launcherPath()
{
    // The first executable candidate wins. When neither is there, start() gets an empty program
    // name, which QProcess refuses, so waitForStarted() reports the failure.
    for (const char* path : {"/usr/libexec/at-spi-bus-launcher", "/usr/lib/at-spi2-core/at-spi-bus-launcher"}) {
        if (QFileInfo(QString::fromLatin1(path)).isExecutable())
            return QString::fromLatin1(path);
    }
    return {};
}

bool AccessibilityBus::start(const QString& sessionBusAddress)
{
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), sessionBusAddress);
    // The bus's socket goes into a runtime folder of its own; no display is told of the bus.
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtimeFolder.path());
    environment.remove(QStringLiteral("DISPLAY"));
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    m_launcher.setProcessEnvironment(environment);
    m_launcher.setProcessChannelMode(QProcess::MergedChannels);
    // This runs in the child before the launcher's code does: the kernel then sends it SIGTERM
    // when the thread that started it ends, so a test that crashes leaves no launcher behind.
    m_launcher.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
    m_launcher.start(launcherPath(), {QStringLiteral("--launch-immediately")});
    if (!m_launcher.waitForStarted(startTimeoutMs)) {
        m_errorString = QStringLiteral("cannot run at-spi-bus-launcher: ") + m_launcher.errorString();
        return false;
    }

    // The launcher answers GetAddress once it owns org.a11y.Bus and its bus is up.
    QDBusConnection session = QDBusConnection::connectToBus(sessionBusAddress, QStringLiteral("gaugewell-a11y-ask"));
    QString address;
    waitUntil(
        [&] {
            // Until org.a11y.Bus has an owner that answers, the call brings an error reply;
            // address stays empty and the question is put again.
            const QDBusMessage reply = session.call(
                QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                               QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress")));
            if (reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty())
                address = reply.arguments().first().toString();
            // A launcher that has exited ends the wait at once instead of after the full 60
            // seconds; the empty address then marks the failure.
            return !address.isEmpty() || m_launcher.state() != QProcess::Running;
        },
        startTimeoutMs);
    QDBusConnection::disconnectFromBus(QStringLiteral("gaugewell-a11y-ask"));
    if (address.isEmpty()) {
        m_errorString =
            QStringLiteral("the accessibility bus did not start: ") + QString::fromUtf8(m_launcher.readAll());
        return false;
    }
    m_connectionName = QStringLiteral("gaugewell-a11y");
    m_bus = QDBusConnection::connectToBus(address, m_connectionName);
    if (!m_bus.isConnected()) {
        m_errorString = QStringLiteral("cannot reach the accessibility bus: ") + m_bus.lastError().message();
        return false;
    }
    return true;
}

void AccessibilityBus::stop()
{
    if (!m_connectionName.isEmpty()) {
        // QDBusConnection objects share one underlying connection, so the member gives up its
        // share before the name is dropped.
        m_bus = QDBusConnection(QString());
        QDBusConnection::disconnectFromBus(m_connectionName);
        m_connectionName.clear();
    }
    // The launcher ends its bus (and with it the registry) as it goes.
    stopProcess(m_launcher, stopTimeoutMs);
}

} // namespace gaugewell::test
