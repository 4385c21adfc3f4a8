#include "platform/linux/StatusNotifierTypes.h"
#include "support/PrivateSessionBus.h"
#include "support/TrayAppTestData.h"
#include "support/TrayHosts.h"
#include "support/XvfbDisplay.h"

#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusPendingCall>
#include <QDBusReply>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <gtest/gtest.h>
#include <sys/prctl.h>

using namespace gaugewell;
using namespace gaugewell::test;

namespace {

constexpr int startMs = 30000;
// The indicator is redrawn on the 15-second tick; the engine's first result may just miss the first one.
constexpr int redrawMs = 40000;
constexpr int settleMs = 10000;

/// The real program on a virtual display and a private bus, with a home folder holding session logs, dunst as the
/// notification daemon, and one tray host.
class TrayEndToEndTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (const char* program : {"Xvfb", "dbus-daemon", "xdotool", "import", "dunst", "dunstctl", "busctl"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
                GTEST_SKIP() << program << " is not installed (tools/packages.sh lists the test packages)";
        }
        ASSERT_TRUE(m_home.isValid());
        ASSERT_TRUE(m_hostHome.isValid());
        ASSERT_TRUE(m_display.start()) << m_display.errorString().toStdString();
        ASSERT_TRUE(m_bus.start()) << m_bus.errorString().toStdString();
        m_client = m_bus.openConnection();
        ASSERT_TRUE(m_client.isConnected());
        writeLog(replyLine(QDateTime::currentDateTimeUtc().addSecs(-60), 380800)); // 42 %
        startDunst();
    }

    void TearDown() override
    {
        stopApp(m_app);
        m_dunst.stop();
    }

    void writeLog(const QByteArray& lines) { ASSERT_TRUE(appendToProjectLog(m_home.path(), lines)); }

    void startDunst()
    {
        QFile config(m_hostHome.filePath(QStringLiteral("dunstrc")));
        ASSERT_TRUE(config.open(QIODevice::WriteOnly));
        config.write("[global]\nmonitor = 0\n");
        config.close();
        ASSERT_TRUE(m_dunst.start(QStringLiteral("dunst"), {QStringLiteral("-config"), config.fileName()},
                                  desktopEnvironment(m_display.display(), m_bus.address(), m_hostHome.path())))
            << m_dunst.errorString().toStdString();
        ASSERT_TRUE(waitUntil(
            [&] { return m_client.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")); },
            startMs))
            << "dunst did not start: " << m_dunst.output().toStdString();
    }

    QProcessEnvironment appEnvironment() const
    {
        QProcessEnvironment environment = desktopEnvironment(m_display.display(), m_bus.address(), m_home.path());
        environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        return environment;
    }

    void startApp(QProcess& app)
    {
        app.setProcessEnvironment(appEnvironment());
        app.setProcessChannelMode(QProcess::MergedChannels);
        app.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        app.start(QStringLiteral(GAUGEWELL_APP), {});
        ASSERT_TRUE(app.waitForStarted(startMs)) << app.errorString().toStdString();
        ASSERT_TRUE(
            waitUntil([&] { return m_client.interface()->isServiceRegistered(controlService).value(); }, startMs))
            << "gaugewell did not take its bus name: " << app.readAll().toStdString();
    }

    static void stopApp(QProcess& app)
    {
        if (app.state() == QProcess::NotRunning)
            return;
        app.kill();
        app.waitForFinished(settleMs);
    }

    QVariant control(const QString& property)
    {
        QDBusInterface interface(controlService, controlPath, controlService, m_client);
        return interface.property(property.toLatin1().constData());
    }

    bool isPanelVisible() { return control(QStringLiteral("PanelVisible")).toBool(); }

    // The rectangle of the visible panel window, or an empty one.
    QRect panelRect()
    {
        const QList<QRect> windows = windowsNamed(m_display.display(), QStringLiteral("Gaugewell"));
        return windows.isEmpty() ? QRect() : windows.first();
    }

    // The ring's green on the screen's top strip: where the host draws the indicator.
    std::optional<QPoint> findIndicator()
    {
        const QImage screen = grabScreen(m_display.display());
        return findColor(screen, QColor::fromRgbF(0.2f, 0.78f, 0.35f), QRect(0, 0, screen.width(), 40));
    }

    std::optional<QPoint> waitForIndicator()
    {
        std::optional<QPoint> found;
        waitUntil([&] { return (found = findIndicator()).has_value(); }, redrawMs);
        return found;
    }

    // dunst's history as text, empty when it cannot be read.
    QByteArray notificationHistory()
    {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_bus.address());
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral("dunstctl"), {QStringLiteral("history")});
        if (!process.waitForFinished(settleMs))
            return {};
        return process.readAllStandardOutput();
    }

    void clickAndWaitForPanel(const QPoint& point, bool isShownAfter)
    {
        ASSERT_TRUE(clickAt(m_display.display(), point));
        EXPECT_TRUE(waitUntil([&] { return isPanelVisible() == isShownAfter; }, settleMs))
            << "after a click at " << point.x() << "," << point.y() << " the panel should be "
            << (isShownAfter ? "shown" : "closed");
    }

    // The checks both hosts share, once the indicator is at `indicator`.
    void checkPanelAndNotifications(const QPoint& indicator, const QString& hostName)
    {
        SCOPED_TRACE(hostName.toStdString());
        // A click on the indicator opens the panel below it.
        clickAndWaitForPanel(indicator, true);
        QRect panel;
        ASSERT_TRUE(waitUntil([&] { return !(panel = panelRect()).isEmpty(); }, settleMs));
        EXPECT_GT(panel.top(), indicator.y());
        EXPECT_LE(panel.left(), indicator.x() + 16);
        EXPECT_GE(panel.right(), indicator.x() - 16);
        EXPECT_EQ(panel.width(), 280);
        saveScreenshot(m_display.display(), screenshotFolder() + QStringLiteral("/tray-%1-panel.png").arg(hostName));

        // A click inside the panel leaves it open; one on the desktop closes it.
        ASSERT_TRUE(clickAt(m_display.display(), panel.center()));
        QTest::qWait(1000);
        EXPECT_TRUE(isPanelVisible()) << "a click inside the panel closed it";
        clickAndWaitForPanel(QPoint(200, 600), false);

        // A click on the indicator while the panel is open closes it, and it stays closed.
        clickAndWaitForPanel(indicator, true);
        clickAndWaitForPanel(indicator, false);
        QTest::qWait(1500);
        EXPECT_FALSE(isPanelVisible()) << "the closing click opened the panel again";

        // A log written past 70 % warns within a refresh tick; at its pace, the pace warning follows a tick later.
        writeLog(replyLine(QDateTime::currentDateTimeUtc(), 300000)); // + 33 %
        EXPECT_TRUE(waitUntil([&] { return notificationHistory().contains("Approaching Limit"); }, redrawMs))
            << notificationHistory().toStdString();

        // A second launch opens the first one's panel and ends at once.
        QProcess second;
        second.setProcessEnvironment(appEnvironment());
        second.start(QStringLiteral(GAUGEWELL_APP), {});
        ASSERT_TRUE(second.waitForFinished(startMs));
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(second.exitCode(), 0);
        EXPECT_TRUE(waitUntil([&] { return isPanelVisible(); }, settleMs));
        saveScreenshot(m_display.display(), screenshotFolder() + QStringLiteral("/tray-%1-warning.png").arg(hostName));
    }

    // SIGTERM runs the orderly stop and ends with status 0.
    void checkTermination()
    {
        ASSERT_EQ(m_app.state(), QProcess::Running) << m_app.readAll().toStdString();
        ::kill(static_cast<pid_t>(m_app.processId()), SIGTERM);
        ASSERT_TRUE(m_app.waitForFinished(startMs));
        EXPECT_EQ(m_app.exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(m_app.exitCode(), 0);
    }

    // The items org.kde.StatusNotifierWatcher lists ("service/path").
    QStringList registeredItems()
    {
        QDBusInterface watcher(watcherService, QStringLiteral("/StatusNotifierWatcher"), watcherService, m_client);
        return watcher.property("RegisteredStatusNotifierItems").toStringList();
    }

    // The first item the watcher lists, once there is one; empty when none came in time.
    QString waitForFirstItem()
    {
        QString item;
        waitUntil(
            [&] {
                const QStringList items = registeredItems();
                item = items.isEmpty() ? QString() : items.first();
                return !item.isEmpty();
            },
            startMs);
        return item;
    }

    QTemporaryDir m_home;
    QTemporaryDir m_hostHome;
    XvfbDisplay m_display;
    PrivateSessionBus m_bus;
    QDBusConnection m_client{QString()};
    DesktopProcess m_dunst;
    DesktopProcess m_host;
    QProcess m_app;
};

} // namespace

TEST_F(TrayEndToEndTest, StatusNotifierItemOnLxqtPanel)
{
    if (QStandardPaths::findExecutable(QStringLiteral("lxqt-panel")).isEmpty())
        GTEST_SKIP() << "lxqt-panel is not installed (Debian package lxqt-panel)";
    ASSERT_TRUE(startLxqtPanel(m_host, m_display.display(), m_bus.address(), m_hostHome.path()))
        << m_host.errorString().toStdString();
    ASSERT_TRUE(waitUntil([&] { return m_client.interface()->isServiceRegistered(watcherService).value(); }, startMs))
        << "lxqt-panel did not start its watcher: " << m_host.output().toStdString();
    startApp(m_app);

    // The watcher lists the item; its label and tool tip carry the title once the usage is drawn.
    registerStatusNotifierTypes();
    const QString item = waitForFirstItem();
    ASSERT_FALSE(item.isEmpty());
    const QString itemService = item.section(QLatin1Char('/'), 0, 0);
    QDBusInterface sni(itemService, QStringLiteral("/StatusNotifierItem"), QStringLiteral("org.kde.StatusNotifierItem"),
                       m_client);
    EXPECT_TRUE(
        waitUntil([&] { return sni.property("XAyatanaLabel").toString() == QStringLiteral(" Claude 42%"); }, redrawMs))
        << sni.property("XAyatanaLabel").toString().toStdString();
    EXPECT_EQ(control(QStringLiteral("Title")).toString(), QStringLiteral(" Claude 42%"));
    const auto toolTip = qdbus_cast<SniToolTip>(sni.property("ToolTip"));
    EXPECT_EQ(toolTip.title, QStringLiteral("Claude 42%"));

    const std::optional<QPoint> indicator = waitForIndicator();
    ASSERT_TRUE(indicator) << "no ring on the panel";
    saveScreenshot(m_display.display(), screenshotFolder() + QStringLiteral("/tray-lxqt-item.png"));
    checkPanelAndNotifications(*indicator, QStringLiteral("lxqt"));
    checkTermination();
}

TEST_F(TrayEndToEndTest, XEmbedIconOnTrayerThenMovesToAWatcherThatAppears)
{
    for (const char* program : {"trayer", "lxqt-panel"}) {
        if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
            GTEST_SKIP() << program << " is not installed (Debian packages trayer, lxqt-panel)";
    }
    // Gaugewell first, the tray a moment later, as when autostart beats the panel.
    startApp(m_app);
    ASSERT_TRUE(startTrayer(m_host, m_display.display(), m_bus.address(), m_hostHome.path()))
        << m_host.errorString().toStdString();
    EXPECT_TRUE(waitUntil([&] { return control(QStringLiteral("Title")).toString() == QStringLiteral(" Claude 42%"); },
                          redrawMs));
    const std::optional<QPoint> indicator = waitForIndicator();
    ASSERT_TRUE(indicator) << "no ring in the tray";
    saveScreenshot(m_display.display(), screenshotFolder() + QStringLiteral("/tray-trayer-item.png"));
    checkPanelAndNotifications(*indicator, QStringLiteral("trayer"));

    // A StatusNotifierWatcher that appears later gets the item.
    DesktopProcess panel;
    ASSERT_TRUE(startLxqtPanel(panel, m_display.display(), m_bus.address(), m_hostHome.path()))
        << panel.errorString().toStdString();
    EXPECT_TRUE(waitUntil([&] { return !registeredItems().isEmpty(); }, startMs))
        << "the item did not move to the watcher: " << panel.output().toStdString();
    checkTermination();
}

namespace {

// Sockets the process holds: its X connections among them.
int openSockets(qint64 pid)
{
    const QDir descriptors(QStringLiteral("/proc/%1/fd").arg(pid));
    int sockets = 0;
    for (const QFileInfo& entry : descriptors.entryInfoList(QDir::System | QDir::NoDotAndDotDot)) {
        if (entry.symLinkTarget().contains(QLatin1String("socket:")))
            ++sockets;
    }
    return sockets;
}

} // namespace

// Any peer on the bus may activate the item in a burst: each opened panel watches presses, and none of
// them may cost an X connection of its own, or the X server runs out of clients.
TEST_F(TrayEndToEndTest, ABurstOfActivationsOpensNoXConnections)
{
    if (QStandardPaths::findExecutable(QStringLiteral("lxqt-panel")).isEmpty())
        GTEST_SKIP() << "lxqt-panel is not installed (Debian package lxqt-panel)";
    ASSERT_TRUE(startLxqtPanel(m_host, m_display.display(), m_bus.address(), m_hostHome.path()))
        << m_host.errorString().toStdString();
    ASSERT_TRUE(waitUntil([&] { return m_client.interface()->isServiceRegistered(watcherService).value(); }, startMs));
    startApp(m_app);
    const QString item = waitForFirstItem();
    ASSERT_FALSE(item.isEmpty());
    QDBusInterface sni(item.section(QLatin1Char('/'), 0, 0), QStringLiteral("/StatusNotifierItem"),
                       QStringLiteral("org.kde.StatusNotifierItem"), m_client);
    const qint64 pid = m_app.processId();

    // One activation opens the panel and its press watch; a second closes it.
    for (const bool isShownAfter : {true, false}) {
        sni.call(QStringLiteral("Activate"), 0, 0);
        ASSERT_TRUE(waitUntil([&] { return isPanelVisible() == isShownAfter; }, settleMs));
    }
    const int socketsBefore = openSockets(pid);

    for (int i = 0; i < 1000; ++i)
        sni.call(QDBus::NoBlock, QStringLiteral("Activate"), 0, 0);
    // Calls are handled in order: once this one is answered, the burst has been.
    QDBusMessage ask = QDBusMessage::createMethodCall(
        controlService, controlPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    ask << controlService << QStringLiteral("Title");
    const QDBusPendingCall answer = m_client.asyncCall(ask, redrawMs);
    int mostSockets = 0;
    ASSERT_TRUE(waitUntil(
        [&] {
            mostSockets = std::max(mostSockets, openSockets(pid));
            return answer.isFinished();
        },
        redrawMs));
    mostSockets = std::max(mostSockets, openSockets(pid));
    EXPECT_LE(mostSockets, socketsBefore + 1);
    EXPECT_FALSE(isPanelVisible());
    EXPECT_TRUE(runX11Tool(m_display.display(), QStringLiteral("xdotool"), {QStringLiteral("getmouselocation")}))
        << "the X server takes no more clients";
    checkTermination();
}

TEST(TrayWithoutSession, SaysSoOnOneLineAndExitsWithStatus1)
{
    QProcess app;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
        environment.remove(QString::fromLatin1(name));
    app.setProcessEnvironment(environment);
    app.start(QStringLiteral(GAUGEWELL_APP), {});
    ASSERT_TRUE(app.waitForFinished(startMs));
    EXPECT_EQ(app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(app.exitCode(), 1);
    const QByteArray error = app.readAllStandardError();
    EXPECT_EQ(error.count('\n'), 1) << error.toStdString();
    EXPECT_TRUE(error.contains("graphical session")) << error.toStdString();
    EXPECT_TRUE(error.contains("gaugewell-cli status")) << error.toStdString();
    EXPECT_TRUE(app.readAllStandardOutput().isEmpty());
}
