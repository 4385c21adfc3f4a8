#include "app/AppDelegate.h"
#include "platform/linux/StatusNotifierTypes.h"
#include "support/ColorChecks.h"
#include "support/DesktopSession.h"
#include "support/ProcessStop.h"
#include "support/TrayAppTestData.h"
#include "support/TrayHosts.h"

#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/prctl.h>

using namespace gaugewell;
using namespace gaugewell::test;

namespace {

constexpr int startMs = 60000;
constexpr int settleMs = 15000;
// The first drawing follows the engine's first result; the tick would come only 15 s after launch.
constexpr qint64 firstFiguresLimitMs = 12000;
// A change reaches the indicator at the next 15-second tick (plus its tolerance, the log watch and the debounce).
constexpr qint64 changeLimitMs = 15000 + 3000 + 2000;
constexpr int waitChangeMs = 40000;

const QColor healthyGreen = QColor::fromRgbF(0.2f, 0.78f, 0.35f);

void appendLog(const QString& home, const QByteArray& lines)
{
    const QString folder = home + QStringLiteral("/.claude/projects/p");
    QDir().mkpath(folder);
    QFile log(folder + QStringLiteral("/a.jsonl"));
    if (log.open(QIODevice::Append))
        log.write(lines);
}

// The bounding box of the pixels near `color` in `area`.
QRect boxOfColor(const QImage& image, const QColor& color, const QRect& area)
{
    QRect box;
    const QRect bounded = area.intersected(image.rect());
    for (int y = bounded.top(); y <= bounded.bottom(); ++y) {
        for (int x = bounded.left(); x <= bounded.right(); ++x) {
            if (isNearColor(image.pixelColor(x, y), color))
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

// The ring of a 42 % arc (twelve o'clock clockwise to five o'clock): its bounding box starts at the centre's x and
// at the ring's top, and is as wide as the radius.
struct Ring
{
    QPoint centre;
    int radius = 0;
};

Ring ringOfArc(const QRect& arc)
{
    const int radius = std::max(arc.width() - 1, 1);
    return {QPoint(arc.left(), arc.top() + radius), radius};
}

// The strongest contrast between the bar (the ring's empty centre) and the stroke around `onStroke`.
double strokeContrast(const QImage& image, const QPoint& centre, const QPoint& onStroke)
{
    const QColor bar = image.pixelColor(centre);
    double best = 1.0;
    for (int dy = -1; dy <= 1; ++dy) {
        for (int dx = -1; dx <= 1; ++dx)
            best = std::max(best, contrastRatio(image.pixelColor(onStroke + QPoint(dx, dy)), bar));
    }
    return best;
}

std::string hostTestName(const ::testing::TestParamInfo<const char*>& host)
{
    return QString::fromLatin1(host.param).remove(QLatin1Char('-')).toStdString();
}

// A folder of the build tree for one run of the current test: its logs and screenshots, kept when it fails.
QString newLogFolder()
{
    const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
    const QString name =
        QStringLiteral("%1.%2").arg(QString::fromLatin1(test->test_suite_name()), QString::fromLatin1(test->name()));
    const QString folder = QStringLiteral(GAUGEWELL_BINARY_DIR "/tests/desktop-logs/%1-%2")
                               .arg(QString(name).replace(QLatin1Char('/'), QLatin1Char('_')),
                                    QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz")));
    QDir().mkpath(folder);
    return folder;
}

/// The real program on a real desktop with its tray host, driven by the host's own gestures.
class DesktopEndToEndTest : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        m_logFolder = newLogFolder();
        m_logTrace.emplace(__FILE__, __LINE__,
                           "the app's and the desktop's logs and a screenshot are kept in " +
                               m_logFolder.toStdString());
        m_desktop = std::make_unique<DesktopSession>(QString::fromLatin1(GetParam()), m_logFolder);
        const QStringList missing = m_desktop->missingPrograms();
        if (!missing.isEmpty())
            GTEST_SKIP() << "not installed: " << missing.join(QLatin1Char(' ')).toStdString()
                         << " (tools/packages.sh lists the desktop packages)";
        ASSERT_TRUE(m_home.isValid() && m_idleHome.isValid());
        registerStatusNotifierTypes();
        ASSERT_TRUE(m_desktop->start()) << m_desktop->errorString().toStdString();
    }

    void TearDown() override
    {
        const bool isKept = HasFailure();
        if (isKept && m_desktop)
            m_desktop->saveScreenshot(m_logFolder + QStringLiteral("/at-failure.png"));
        stopApp();
        m_otherApp.kill();
        m_otherApp.waitForFinished(settleMs);
        if (m_desktop)
            m_desktop->stop();
        m_logTrace.reset();
        if (!isKept)
            QDir(m_logFolder).removeRecursively();
    }

    // Everything the app has written so far.
    std::string appLog() const
    {
        QFile log(m_logFolder + QStringLiteral("/app.log"));
        return log.open(QIODevice::ReadOnly) ? log.readAll().toStdString() : std::string();
    }

    void startApp(const QString& home)
    {
        ASSERT_TRUE(m_desktop->handOver(home));
        QProcessEnvironment environment = m_desktop->clientEnvironment(home);
        // Why the panel opened or closed, for the failure messages.
        environment.insert(QStringLiteral("QT_LOGGING_RULES"),
                           QStringLiteral("gaugewell.shell.debug=true;gaugewell.panel.debug=true"));
        environment.insert(QStringLiteral("QT_MESSAGE_PATTERN"),
                           QStringLiteral("%{time process} %{if-category}%{category}: %{endif}%{message}"));
        m_app.setProcessEnvironment(environment);
        m_app.setProcessChannelMode(QProcess::MergedChannels);
        m_app.setStandardOutputFile(m_logFolder + QStringLiteral("/app.log"));
        m_app.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        const QStringList command = m_desktop->clientCommand(QStringLiteral(GAUGEWELL_APP));
        m_launch.start();
        m_app.start(command.first(), command.mid(1));
        ASSERT_TRUE(m_app.waitForStarted(startMs)) << m_app.errorString().toStdString();
    }

    void stopApp() { stopProcess(m_app, settleMs); }

    // Our item's bus name, "org.kde.StatusNotifierItem-<pid>-<n>", once it is on the bus.
    QString itemService()
    {
        const QString prefix = QStringLiteral("org.kde.StatusNotifierItem-%1-").arg(m_app.processId());
        const QStringList names = m_desktop->bus().interface()->registeredServiceNames().value();
        for (const QString& name : names) {
            if (name.startsWith(prefix))
                return name;
        }
        return {};
    }

    QVariant itemProperty(const char* name)
    {
        QDBusInterface item(itemService(), QStringLiteral("/StatusNotifierItem"),
                            QStringLiteral("org.kde.StatusNotifierItem"), m_desktop->bus());
        return item.property(name);
    }

    bool isRegisteredWithWatcher()
    {
        const QString service = itemService();
        QDBusInterface watcher(watcherService, QStringLiteral("/StatusNotifierWatcher"), watcherService,
                               m_desktop->bus());
        const QStringList items = watcher.property("RegisteredStatusNotifierItems").toStringList();
        if (service.isEmpty())
            return false;
        // Hosts list the name the item registered by, which is the unique one, with the path after '/' or '@'.
        const QString owner = m_desktop->bus().interface()->serviceOwner(service).value();
        return std::any_of(items.cbegin(), items.cend(), [&](const QString& item) {
            return item == owner || item.startsWith(owner + QLatin1Char('/')) ||
                   item.startsWith(owner + QLatin1Char('@'));
        });
    }

    // GNOME's indicators in the top bar: [{x, y, w, h, label}].
    QJsonArray shellTrayItems()
    {
        const auto items = m_desktop->evalInShell(QStringLiteral(
            "(() => { const M = imports.ui.main; const r = [];"
            " for (const [k, a] of Object.entries(M.panel.statusArea)) {"
            " if (!k.startsWith('appindicator-')) continue;"
            " const [x, y] = a.get_transformed_position(); const [w, h] = a.get_transformed_size();"
            " const labels = []; const walk = n => { if (n.text !== undefined && n.visible) labels.push(n.text);"
            " n.get_children().forEach(walk); }; walk(a);"
            " r.push({x: Math.round(x), y: Math.round(y), w: Math.round(w), h: Math.round(h), label: "
            "labels.join('|')}); }"
            " return r; })()"));
        return items ? items->toArray() : QJsonArray();
    }

    // The title where the host shows it: beside the ring on GNOME, else the tool tip's title.
    QString shownTitle()
    {
        if (m_desktop->isGnome()) {
            const QJsonArray items = shellTrayItems();
            return items.isEmpty() ? QString() : items.first().toObject().value(QStringLiteral("label")).toString();
        }
        return itemProperty("XAyatanaLabel").toString();
    }

    // The indicator's rectangle: from the shell on GNOME, else the ring's green on the screen's top or bottom strip.
    QRect findIndicator()
    {
        if (m_desktop->isGnome()) {
            const QJsonArray items = shellTrayItems();
            if (items.isEmpty())
                return {};
            const QJsonObject item = items.first().toObject();
            return QRect(item.value(QStringLiteral("x")).toInt(), item.value(QStringLiteral("y")).toInt(),
                         item.value(QStringLiteral("w")).toInt(), item.value(QStringLiteral("h")).toInt());
        }
        const QRect arc = findArc(m_desktop->screenshot());
        if (arc.isEmpty())
            return {};
        const Ring ring = ringOfArc(arc);
        return QRect(ring.centre - QPoint(ring.radius + 2, ring.radius + 2),
                     QSize(2 * ring.radius + 5, 2 * ring.radius + 5));
    }

    static QRect findArc(const QImage& screen)
    {
        if (screen.isNull())
            return {};
        QRect arc = boxOfColor(screen, healthyGreen, QRect(0, 0, screen.width(), 48));
        if (arc.isEmpty())
            arc = boxOfColor(screen, healthyGreen, QRect(0, screen.height() - 60, screen.width(), 60));
        return arc;
    }

    bool isPanelVisible()
    {
        QDBusInterface control(controlService, controlPath, controlService, m_desktop->bus());
        return control.property("PanelVisible").toBool();
    }

    QRect panelRect()
    {
        const QList<QRect> windows = m_desktop->x11WindowsNamed(QStringLiteral("Gaugewell"));
        return windows.isEmpty() ? QRect() : windows.first();
    }

    // The panel hangs right below a top bar's indicator (or right above a bottom bar's), across from it.
    void expectPanelBy(const QRect& indicator, const char* how)
    {
        SCOPED_TRACE(how);
        QRect window;
        ASSERT_TRUE(waitUntil([&] { return isPanelVisible() && !(window = panelRect()).isEmpty(); }, settleMs))
            << "the panel did not open";
        // Shown on the X server is not yet on the screen: a press before GNOME shows the card would reach nothing.
        if (m_desktop->isGnome()) {
            ASSERT_TRUE(waitUntil([&] { return isShownByShell(QStringLiteral("Gaugewell")); }, settleMs))
                << "GNOME does not show the card";
        }
        // Where a compositor runs, the window leaves room for the card's shadow around the 280-point card.
        const int margin = (window.width() - 280) / 2;
        const QRect panel = window.marginsRemoved(QMargins(margin, margin, margin, margin));
        const auto describe = [](const QRect& r) {
            return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
        };
        SCOPED_TRACE("panel " + describe(panel) + ", indicator " + describe(indicator));
        m_placements << QStringLiteral("%1: %2").arg(QString::fromLatin1(how), QString::fromStdString(describe(panel)));
        EXPECT_GE(margin, 0);
        EXPECT_GE(indicator.center().x(), panel.left() - 48);
        EXPECT_LE(indicator.center().x(), panel.right() + 48);
        const bool isTopBar = indicator.center().y() < 400;
        if (isTopBar) {
            EXPECT_GE(panel.top(), indicator.bottom() - 4);
            EXPECT_LE(panel.top(), indicator.bottom() + 48);
        } else {
            EXPECT_LE(panel.bottom(), indicator.top() + 4);
            EXPECT_GE(panel.bottom(), indicator.top() - 48);
        }
    }

    // Under XWayland a press on the bare desktop or the shell reaches no X11 client, and the compositor keeps the
    // keyboard where it was: there the press goes to another application's window, once the compositor shows it.
    // nullopt when that window did not come.
    std::optional<QPoint> elsewhere()
    {
        if (!m_desktop->isNested())
            return QPoint(400, 450);
        if (m_otherApp.state() == QProcess::NotRunning) {
            const QStringList command = m_desktop->clientCommand(QStringLiteral("xmessage"));
            m_otherApp.setProcessEnvironment(m_desktop->clientEnvironment(m_home.path()));
            m_otherApp.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
            m_otherApp.start(command.first(), command.mid(1) + QStringList{QStringLiteral("-geometry"),
                                                                           QStringLiteral("300x120+200+450"),
                                                                           QStringLiteral("another application")});
        }
        QList<QRect> windows;
        if (!waitUntil([&] { return !(windows = m_desktop->x11WindowsNamed(QStringLiteral("xmessage"))).isEmpty(); },
                       startMs))
            return std::nullopt;
        // Mapped on the X server is not yet on the screen: GNOME shows a new window a moment later, growing it from
        // a speck, and a press before that reaches nothing.
        if (m_desktop->isGnome() && !waitUntil([&] { return isShownByShell(QStringLiteral("xmessage")); }, startMs))
            return std::nullopt;
        return windows.first().center();
    }

    // GNOME only: the shell shows the window titled `title` at its full size, its opening animation over.
    bool isShownByShell(const QString& title)
    {
        const auto shown = m_desktop->evalInShell(
            QStringLiteral("(() => { const M = imports.ui.main; return global.get_window_actors().some(a =>"
                           " a.meta_window.get_title() === '%1' && a.visible && !M.wm._mapping.has(a)"
                           " && a.opacity === 255 && a.scale_x === 1 && a.scale_y === 1); })()")
                .arg(title));
        return shown && shown->toBool();
    }

    // The app tells in its log what it made of every press it saw while the panel was open.
    qsizetype pressDecisions() const
    {
        const QString log = QString::fromStdString(appLog());
        return log.count(QStringLiteral("keeping the panel:")) + log.count(QStringLiteral("closing the panel:"));
    }

    void pressInsideKeepsThePanel()
    {
        const QRect panel = panelRect();
        ASSERT_FALSE(panel.isEmpty());
        const qsizetype decisionsBefore = pressDecisions();
        ASSERT_TRUE(m_desktop->click(panel.center()));
        // The press monitor sees every press on an X11 window: the panel stays or goes once the app has decided.
        ASSERT_TRUE(waitUntil([&] { return pressDecisions() > decisionsBefore; }, settleMs))
            << "the app said nothing of the press inside the panel: " << appLog();
        EXPECT_TRUE(isPanelVisible()) << "a press inside the panel closed it: " << appLog();
    }

    void pressElsewhereCloses()
    {
        const std::optional<QPoint> point = elsewhere();
        ASSERT_TRUE(point.has_value()) << "another application's window did not show";
        ASSERT_TRUE(m_desktop->click(*point));
        ASSERT_TRUE(waitUntil([&] { return !isPanelVisible(); }, settleMs))
            << "a press elsewhere left the panel open: " << appLog();
        // An activation of the indicator this soon after the press that closed the panel counts as that press's
        // own click (AppDelegate::reopenGuardInterval); the app measures it from the closing, which came earlier.
        QTest::qWait(2 * AppDelegate::reopenGuardInterval.count());
    }

    // "Show Usage" in the host's menu: GNOME's own menu, opened by a click; elsewhere the call the host's menu makes.
    void chooseShowUsage(const QRect& indicator)
    {
        if (!m_desktop->isGnome()) {
            QDBusMessage call =
                QDBusMessage::createMethodCall(itemService(), QStringLiteral("/MenuBar"),
                                               QStringLiteral("com.canonical.dbusmenu"), QStringLiteral("Event"));
            call << 1 << QStringLiteral("clicked") << QVariant::fromValue(QDBusVariant(0)) << 0u;
            ASSERT_EQ(m_desktop->bus().call(call).type(), QDBusMessage::ReplyMessage);
            return;
        }
        ASSERT_TRUE(m_desktop->click(indicator.center()));
        std::optional<QPoint> at;
        ASSERT_TRUE(waitUntil([&] { return (at = showUsageEntry()).has_value(); }, settleMs))
            << "GNOME's menu with \"Show Usage\" did not open; clicked " << indicator.center().x() << ","
            << indicator.center().y() << ", items now "
            << QJsonDocument(shellTrayItems()).toJson(QJsonDocument::Compact).toStdString();
        ASSERT_TRUE(m_desktop->click(*at));
    }

    // The centre of "Show Usage" in GNOME's open menu of the indicator, once the menu takes presses: it ignores them
    // until its opening animation is over, however long a busy machine makes that.
    std::optional<QPoint> showUsageEntry()
    {
        const auto entry = m_desktop->evalInShell(QStringLiteral(
            "(() => { const M = imports.ui.main;"
            " for (const [k, a] of Object.entries(M.panel.statusArea)) {"
            " if (!k.startsWith('appindicator-') || !a.menu.isOpen || a.menu._boxPointer._muteInput) continue;"
            " for (const item of a.menu._getMenuItems()) {"
            " if (item.label && item.label.text === 'Show Usage' && item.visible) {"
            " const [x, y] = item.get_transformed_position(); const [w, h] = item.get_transformed_size();"
            " return {x: Math.round(x + w / 2), y: Math.round(y + h / 2)}; } } }"
            " return null; })()"));
        if (!entry || !entry->isObject())
            return std::nullopt;
        const QJsonObject at = entry->toObject();
        return QPoint(at.value(QStringLiteral("x")).toInt(), at.value(QStringLiteral("y")).toInt());
    }

    QString m_logFolder;
    std::optional<::testing::ScopedTrace> m_logTrace;
    std::unique_ptr<DesktopSession> m_desktop;
    QTemporaryDir m_home;
    QTemporaryDir m_idleHome;
    QProcess m_app;
    QProcess m_otherApp;
    QElapsedTimer m_launch;
    QStringList m_placements;
};

} // namespace

TEST_P(DesktopEndToEndTest, ItemTitlePanelAndRingOnTheHost)
{
    const QString host = m_desktop->host();
    appendLog(m_home.path(), replyLine(QDateTime::currentDateTimeUtc().addSecs(-60), 380800)); // 42 %, active
    startApp(m_home.path());

    // The item appears, and carries the real figures right after launch, not at the first tick.
    ASSERT_TRUE(waitUntil([&] { return isRegisteredWithWatcher(); }, startMs))
        << "the watcher does not list the item: " << appLog();
    ASSERT_TRUE(waitUntil([&] { return shownTitle().contains(QStringLiteral("Claude 42%")); }, startMs))
        << "title: " << shownTitle().toStdString();
    const qint64 firstFiguresMs = m_launch.elapsed();
    EXPECT_LT(firstFiguresMs, firstFiguresLimitMs);
    if (!m_desktop->isGnome()) {
        EXPECT_EQ(qdbus_cast<SniToolTip>(itemProperty("ToolTip")).title, QStringLiteral("Claude 42%"));
    }

    // The bar lays the item out again once its title arrives: the place counts once it holds for a second.
    QRect indicator;
    ASSERT_TRUE(waitUntil(
        [&] {
            const QRect seen = findIndicator();
            const bool settled = !seen.isEmpty() && seen == indicator;
            indicator = seen;
            if (!settled)
                QTest::qWait(1000);
            return settled;
        },
        settleMs))
        << "no ring on the bar";

    // The track shows on this bar: the ring's nine o'clock (track only at 42 %) against its empty centre.
    const QImage screen = m_desktop->screenshot();
    const QRect arc = findArc(screen);
    if (!arc.isEmpty()) {
        const Ring ring = ringOfArc(arc);
        const double trackContrast = strokeContrast(screen, ring.centre, ring.centre - QPoint(ring.radius, 0));
        RecordProperty("trackContrast", QString::number(trackContrast, 'f', 2).toStdString());
        EXPECT_GE(trackContrast, 1.8) << "bar " << screen.pixelColor(ring.centre).name().toStdString();
    }

    // "Show Usage" before any click: nothing tells the indicator's place but the bar.
    ASSERT_NO_FATAL_FAILURE(chooseShowUsage(indicator));
    ASSERT_NO_FATAL_FAILURE(expectPanelBy(indicator, "Show Usage"));
    m_desktop->saveScreenshot(screenshotFolder() + QStringLiteral("/desktop-%1.png").arg(host));
    ASSERT_NO_FATAL_FAILURE(pressElsewhereCloses());

    // The host's own gesture: a double click on GNOME (a single one opens the menu), else a click.
    ASSERT_TRUE(m_desktop->click(indicator.center(), 1, m_desktop->isGnome() ? 2 : 1));
    ASSERT_NO_FATAL_FAILURE(expectPanelBy(indicator, "click"));
    ASSERT_NO_FATAL_FAILURE(pressInsideKeepsThePanel());
    ASSERT_NO_FATAL_FAILURE(pressElsewhereCloses());
    if (m_desktop->isGnome()) {
        ASSERT_TRUE(m_desktop->click(indicator.center(), 2));
        ASSERT_NO_FATAL_FAILURE(expectPanelBy(indicator, "middle button"));
        ASSERT_NO_FATAL_FAILURE(pressElsewhereCloses());
    }
    EXPECT_FALSE(isPanelVisible());
    RecordProperty("firstFiguresMs", static_cast<int>(firstFiguresMs));
    RecordProperty("placements", m_placements.join(QStringLiteral("; ")).toStdString());
    std::printf("[ %s ] first figures after %lld ms; %s\n", GetParam(), static_cast<long long>(firstFiguresMs),
                qPrintable(m_placements.join(QStringLiteral("; "))));
}

TEST_P(DesktopEndToEndTest, IdleRingShowsAndAChangeReachesTheTitleWithinATick)
{
    // Idle: the last reply ten minutes ago, 42 % of the cap in the window.
    appendLog(m_idleHome.path(), replyLine(QDateTime::currentDateTimeUtc().addSecs(-600), 380800));
    startApp(m_idleHome.path());
    ASSERT_TRUE(waitUntil([&] { return isRegisteredWithWatcher(); }, startMs)) << appLog();
    ASSERT_TRUE(waitUntil([&] { return shownTitle().contains(QStringLiteral("Claude \u2014")); }, startMs))
        << "title: " << shownTitle().toStdString();
    // The engine's first result (idle, 42 %) is drawn a moment after launch with the same title.
    QTest::qWait(5000);
    const QImage idleScreen = m_desktop->screenshot();
    // GNOME widens the indicator with its title: the ring keeps its place from the indicator's left edge.
    const QRect idleIndicator = m_desktop->isGnome() ? findIndicator() : QRect();

    // A reply now: the window turns active, and the title follows within a tick.
    QElapsedTimer sinceChange;
    sinceChange.start();
    appendLog(m_idleHome.path(), replyLine(QDateTime::currentDateTimeUtc(), 1000));
    ASSERT_TRUE(waitUntil([&] { return shownTitle().contains(QStringLiteral("Claude 42%")); }, waitChangeMs))
        << "title: " << shownTitle().toStdString();
    const qint64 changeMs = sinceChange.elapsed();
    EXPECT_LT(changeMs, changeLimitMs);
    RecordProperty("changeMs", static_cast<int>(changeMs));

    // The ring now shows where it is; on the idle screen its arc (three o'clock) and its track (nine o'clock)
    // stand out from the bar.
    QRect arc;
    ASSERT_TRUE(waitUntil([&] { return !(arc = findArc(m_desktop->screenshot())).isEmpty(); }, settleMs));
    Ring ring = ringOfArc(arc);
    if (m_desktop->isGnome())
        ring.centre += idleIndicator.topLeft() - findIndicator().topLeft();
    const double idleContrast = strokeContrast(idleScreen, ring.centre, ring.centre + QPoint(ring.radius, 0));
    const double trackContrast = strokeContrast(idleScreen, ring.centre, ring.centre - QPoint(ring.radius, 0));
    const std::string bar = idleScreen.pixelColor(ring.centre).name().toStdString();
    EXPECT_GE(idleContrast, 2.5) << "bar " << bar;
    EXPECT_GE(trackContrast, 1.8) << "bar " << bar;
    m_desktop->saveScreenshot(screenshotFolder() + QStringLiteral("/desktop-%1-active.png").arg(m_desktop->host()));
    idleScreen.save(screenshotFolder() + QStringLiteral("/desktop-%1-idle.png").arg(m_desktop->host()));
    std::printf("[ %s ] bar %s: idle ring contrast %.2f, track %.2f\n", GetParam(), bar.c_str(), idleContrast,
                trackContrast);
    std::printf("[ %s ] title changed %lld ms after the log\n", GetParam(), static_cast<long long>(changeMs));
}

INSTANTIATE_TEST_SUITE_P(Hosts, DesktopEndToEndTest,
                         ::testing::Values("xfce", "gnome-wayland", "gnome-x11", "sway-waybar", "plasma",
                                           "gtk-sni-tray"),
                         hostTestName);

namespace {

/// Hosts whose recipe can restart the tray: gtk-sni-tray takes its watcher name a moment before it exports the
/// watcher's object, so the first registrations after its start are refused.
class TrayHostRestartTest : public DesktopEndToEndTest
{
};

} // namespace

TEST_P(TrayHostRestartTest, ItemComesBackAfterTheTrayHostRestarts)
{
    appendLog(m_home.path(), replyLine(QDateTime::currentDateTimeUtc().addSecs(-60), 380800));
    startApp(m_home.path());
    ASSERT_TRUE(waitUntil([&] { return isRegisteredWithWatcher(); }, startMs)) << appLog();
    for (int restart = 1; restart <= 2; ++restart) {
        SCOPED_TRACE(restart);
        ASSERT_TRUE(m_desktop->restartTrayHost()) << "the tray host did not come back";
        EXPECT_TRUE(waitUntil([&] { return isRegisteredWithWatcher(); }, startMs))
            << "the item did not come back: " << appLog();
        EXPECT_TRUE(waitUntil([&] { return !findArc(m_desktop->screenshot()).isEmpty(); }, settleMs))
            << "the ring is not on the bar";
    }
    m_desktop->saveScreenshot(screenshotFolder() + QStringLiteral("/desktop-%1-restarted.png").arg(m_desktop->host()));
    // Expected retries say nothing.
    stopApp();
    const std::string output = appLog();
    EXPECT_EQ(output.find("refused"), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(Hosts, TrayHostRestartTest, ::testing::Values("gtk-sni-tray"), hostTestName);
