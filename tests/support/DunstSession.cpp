/*
 * Runs dunst on a virtual X display and a private session bus, and reads back what it received
 * through dunstctl. start() brings up the display, the bus and a client connection; startDunst()
 * needs all three, since it hands the display to dunst and follows the bus through that
 * connection. Neither dunst nor dunstctl is told the bus address: both inherit
 * DBUS_SESSION_BUS_ADDRESS, which the private bus sets in this process while it runs.
 */
#include "support/DunstSession.h"

#include "support/ProcessStop.h"

#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QDeadlineTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <sys/prctl.h>

namespace gaugewell::test {
namespace {

// Bounds a single wait, not a whole call: startDunst() can spend it twice, once on the process and
// once on the bus name.
constexpr int waitMs = 30000;
const QString notificationsService = QStringLiteral("org.freedesktop.Notifications");

} // namespace

DunstSession::DunstSession() = default;

// dunst ends first, while its display and bus still exist: the members are destroyed only after
// this body has run.
DunstSession::~DunstSession()
{
    stopDunst();
}

bool DunstSession::start()
{
    // Looked up before anything is started, so a missing program leaves nothing to undo.
    for (const char* program : {"dunst", "dunstctl", "busctl", "dbus-send"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty()) {
            m_error =
                QString::fromLatin1(program) + QStringLiteral(" is missing (Debian packages dunst, systemd, dbus-bin)");
            return false;
        }
    }
    if (!m_folder.isValid() || !m_display.start()) {
        m_error = m_display.errorString();
        return false;
    }
    if (!m_bus.start()) {
        m_error = m_bus.errorString();
        return false;
    }
    m_client = m_bus.openConnection();
    return m_client.isConnected();
}

bool DunstSession::startDunst(const QByteArray& settings)
{
    const QString config = m_folder.filePath(QStringLiteral("dunstrc"));
    QFile configFile(config);
    if (!configFile.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    // The section header is written here, so `settings` holds bare "key = value" lines.
    configFile.write("[global]\n" + settings + "\n");
    configFile.close();

    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DISPLAY"), m_display.display());
    // With this variable set, dunst would prefer the machine's Wayland session to the X display
    // given above.
    environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
    m_dunst.setProcessEnvironment(environment);
    // Merged, so that the error message built at the end also holds what dunst wrote to standard
    // error.
    m_dunst.setProcessChannelMode(QProcess::MergedChannels);
    // Runs in the child before exec. The kernel sends the signal when the thread that started
    // dunst ends, so that thread has to outlive it.
    m_dunst.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });

    // Watching begins before dunst starts, so a quick registration is not missed.
    QDBusServiceWatcher watcher(notificationsService, m_client, QDBusServiceWatcher::WatchForRegistration);
    QSignalSpy registered(&watcher, &QDBusServiceWatcher::serviceRegistered);
    m_dunst.start(QStringLiteral("dunst"), {QStringLiteral("-config"), config});
    if (!m_dunst.waitForStarted(waitMs)) {
        m_error = m_dunst.errorString();
        return false;
    }
    const QDeadlineTimer deadline(waitMs);
    // The signal only cuts the 100 ms pause short; the bus itself is asked on each turn. A dunst
    // that exits early ends the loop without using up the deadline.
    while (!m_client.interface()->isServiceRegistered(notificationsService) && m_dunst.state() == QProcess::Running &&
           !deadline.hasExpired())
        registered.wait(100);
    if (m_client.interface()->isServiceRegistered(notificationsService))
        return true;
    m_error = QStringLiteral("dunst did not take ") + notificationsService + QStringLiteral(": ") +
              QString::fromLocal8Bit(m_dunst.readAll());
    return false;
}

void DunstSession::stopDunst()
{
    stopProcess(m_dunst, waitMs);
}

bool DunstSession::closeAll()
{
    return dunstctl({QStringLiteral("close-all")}).has_value();
}

DunstSession::Shown DunstSession::waitForHistory(std::size_t count)
{
    Shown entries;
    const QDeadlineTimer deadline(waitMs);
    // The history is read before the first pause, so a count already reached returns at once. A
    // failed dunstctl counts as an empty history and is tried again; at the deadline the caller
    // gets what there is, possibly fewer than `count`.
    while ((entries = history()).size() < count && !deadline.hasExpired())
        QTest::qWait(100);
    return entries;
}

std::optional<QByteArray> DunstSession::dunstctl(const QStringList& arguments) const
{
    // dunstctl talks to the session bus of the environment, which the private bus has taken over.
    QProcess process;
    process.start(QStringLiteral("dunstctl"), arguments);
    // waitForFinished() is also false when the program could not be started, so that case ends
    // here too.
    if (!process.waitForFinished(waitMs) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        return std::nullopt;
    return process.readAllStandardOutput();
}

DunstSession::Shown DunstSession::history() const
{
    Shown entries;
    const std::optional<QByteArray> output = dunstctl({QStringLiteral("history")});
    if (!output)
        return entries;
    // {"type": "aa{sv}", "data": [[{"summary": {"type": "s", "data": …}, "body": …}, …]]}
    const QJsonArray outer = QJsonDocument::fromJson(*output).object().value(QStringLiteral("data")).toArray();
    // An empty or unreadable reply gives an empty outer array, whose first() is undefined and
    // turns into an empty list.
    const QJsonArray notifications = outer.first().toArray();
    for (const QJsonValue& notification : notifications) {
        const QJsonObject fields = notification.toObject();
        const auto text = [&](const QString& key) {
            return fields.value(key).toObject().value(QStringLiteral("data")).toString().toStdString();
        };
        entries.emplace_back(text(QStringLiteral("summary")), text(QStringLiteral("body")));
    }
    // Ordered by summary, then body, so comparisons do not depend on the order of arrival;
    // duplicates stay.
    std::sort(entries.begin(), entries.end());
    return entries;
}

} // namespace gaugewell::test
