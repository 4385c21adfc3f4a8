/*
 * Exercises a tray item from the outside: one connection exports it on a private bus and a second
 * plays the host, reading properties, calling methods and receiving signals. Both ends live in one
 * thread, so calls and waits must keep the event loop running. The first tests cover properties,
 * change signals, activation and the menu. The last two cover registration, once with a real panel
 * and once with a watcher whose object appears late, and both repeat the start to show that the
 * same item registers again.
 */
#include "platform/linux/StatusNotifierItem.h"

#include "platform/linux/DBusMenu.h"
#include "support/PrivateSessionBus.h"
#include "support/TrayHosts.h"
#include "support/XvfbDisplay.h"

#include <QDBusInterface>
#include <QDBusMessage>
#include <QDBusReply>
#include <QImage>
#include <QPainter>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <gtest/gtest.h>

using namespace gaugewell;
using namespace gaugewell::test;

namespace {

// An upper bound in milliseconds, not a delay: calls and waits return as soon as the answer or
// condition is there.
constexpr int waitMs = 30000;
const QString itemInterface = QStringLiteral("org.kde.StatusNotifierItem");
const QString menuInterface = QStringLiteral("com.canonical.dbusmenu");

// Counts the item's change signals as a host receives them.
class SignalRecorder : public QObject
{
    Q_OBJECT

public:
    int newIcon = 0;
    int newToolTip = 0;
    int newStatus = 0;
    QStringList labels;

public Q_SLOTS:
    void onNewIcon() { ++newIcon; }
    void onNewToolTip() { ++newToolTip; }
    void onNewStatus(const QString&) { ++newStatus; }
    // Label and guide are joined into one string, so a single list comparison checks both values
    // and their order, as in " Claude 42%| Claude 100%".
    void onNewLabel(const QString& label, const QString& guide) { labels << label + QLatin1Char('|') + guide; }
};

// A watcher that takes its bus name before it exports its object, as a restarting panel does: until then every
// registration fails with UnknownObject.
class LateWatcher : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")

public:
    // Keeps duplicates and order of arrival, so a comparison with a one-element list also proves
    // that the item registered only once.
    QStringList registered;

public Q_SLOTS:
    // QtDBus exports a slot under its own name, so this spelling is the method name that the item
    // calls on the bus.
    void RegisterStatusNotifierItem(const QString& service) { registered << service; }
};

// Collects the warnings written meanwhile.
class WarningCapture
{
public:
    // The list is set before the handler is installed, so the handler finds it from its first
    // message on. Only one capture may exist at a time, because the pointer is static.
    WarningCapture()
    {
        s_warnings = &m_warnings;
        m_previous = qInstallMessageHandler(&record);
    }
    ~WarningCapture()
    {
        // The previous handler returns first; after that no new message is directed at the list
        // that is about to be destroyed.
        qInstallMessageHandler(m_previous);
        s_warnings = nullptr;
    }
    WarningCapture(const WarningCapture&) = delete;
    WarningCapture& operator=(const WarningCapture&) = delete;

    const QStringList& warnings() const { return m_warnings; }

private:
    // Static because Qt takes a plain function pointer as message handler; the current capture is
    // reached through s_warnings. Debug and info messages are dropped, and what is kept is not
    // passed on to the previous handler.
    static void record(QtMsgType type, const QMessageLogContext&, const QString& message)
    {
        if (s_warnings && type != QtDebugMsg && type != QtInfoMsg)
            s_warnings->append(message);
    }

    static inline QStringList* s_warnings = nullptr;
    QStringList m_warnings;
    QtMessageHandler m_previous = nullptr;
};

// A square icon of one opaque colour, so each pixel's bytes are known.
QIcon solidIcon(const QColor& color)
{
    // Larger than the biggest size the item is expected to offer, 48 pixels. One flat colour stays
    // the same when scaled, so the bytes can be checked at each size.
    QPixmap pixmap(64, 64);
    pixmap.fill(color);
    return QIcon(pixmap);
}

/// One StatusNotifierItem on a private bus, read and driven over D-Bus like a host does.
class StatusNotifierItemTest : public ::testing::Test
{
protected:
    // The order matters: the bus must run before connections open, and QtDBus can send custom
    // structures only once their types are registered, so that comes before the item is exported.
    void SetUp() override
    {
        ASSERT_TRUE(m_bus.start()) << m_bus.errorString().toStdString();
        m_itemConnection = m_bus.openConnection();
        m_host = m_bus.openConnection();
        // Opening a connection returns an object even on failure, so success has to be asked for.
        ASSERT_TRUE(m_itemConnection.isConnected() && m_host.isConnected());
        registerStatusNotifierTypes();
        m_item = std::make_unique<StatusNotifierItem>(m_itemConnection);
        ASSERT_TRUE(m_item->isExported());
    }

    // The item answers from this thread: every call waits with the event loop running (BlockWithGui).
    QVariant property(const QString& path, const QString& interface, const char* name)
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            m_item->serviceName(), path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
        call << interface << QString::fromLatin1(name);
        const QDBusMessage reply = m_host.call(call, QDBus::BlockWithGui, waitMs);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            return {};
        // The reply to Get wraps the value in a variant, which is removed here. Structures and
        // arrays of structures then still need qdbus_cast by the caller. An error or empty reply
        // gives an invalid QVariant instead.
        return reply.arguments().first().value<QDBusVariant>().variant();
    }

    QVariant itemProperty(const char* name)
    {
        return property(QStringLiteral("/StatusNotifierItem"), itemInterface, name);
    }

    // Returns the whole reply, errors included, because the menu test checks error texts as well
    // as results.
    QDBusMessage callMenu(const QString& method, const QVariantList& arguments)
    {
        QDBusMessage call =
            QDBusMessage::createMethodCall(m_item->serviceName(), QStringLiteral("/MenuBar"), menuInterface, method);
        // The C++ type of each argument decides its D-Bus type: 0 is sent as a signed and 0u as an
        // unsigned integer, so callers must write the literals to match the method's signature.
        call.setArguments(arguments);
        return m_host.call(call, QDBus::BlockWithGui, waitMs);
    }

    // Members are destroyed in reverse order: the item goes first, then the connections, and the
    // bus last. Keep the bus at the top.
    PrivateSessionBus m_bus;
    // QDBusConnection has no default constructor, so both connections begin as placeholders that
    // SetUp replaces.
    QDBusConnection m_itemConnection{QString()};
    QDBusConnection m_host{QString()};
    std::unique_ptr<StatusNotifierItem> m_item;
};

} // namespace

TEST_F(StatusNotifierItemTest, PropertiesDescribeTheItemAsHostsExpect)
{
    m_item->setAppearance(solidIcon(QColor(0x11, 0x22, 0x33)), QStringLiteral(" Claude 42%"));

    EXPECT_EQ(itemProperty("Category").toString(), QStringLiteral("ApplicationStatus"));
    EXPECT_EQ(itemProperty("Id").toString(), QStringLiteral("gaugewell"));
    EXPECT_EQ(itemProperty("Title").toString(), QStringLiteral("Gaugewell"));
    EXPECT_EQ(itemProperty("Status").toString(), QStringLiteral("Active"));
    EXPECT_FALSE(itemProperty("ItemIsMenu").toBool());
    EXPECT_EQ(itemProperty("Menu").value<QDBusObjectPath>().path(), QStringLiteral("/MenuBar"));
    EXPECT_EQ(itemProperty("XAyatanaLabel").toString(), QStringLiteral(" Claude 42%"));
    // The guide is the label with 100% in place of the reading, so a host can reserve room for the
    // widest text.
    EXPECT_EQ(itemProperty("XAyatanaLabelGuide").toString(), QStringLiteral(" Claude 100%"));

    // Before a tooltip is set, the title comes from the label without its leading space, and the
    // description is the application's name.
    auto toolTip = qdbus_cast<SniToolTip>(itemProperty("ToolTip"));
    EXPECT_EQ(toolTip.title, QStringLiteral("Claude 42%"));
    EXPECT_EQ(toolTip.description, QStringLiteral("Gaugewell"));
    m_item->setToolTip(QStringLiteral(" Claude 42%"), QStringLiteral("$5.71 of $13.60 \u00B7 resets in 3h 25m"));
    toolTip = qdbus_cast<SniToolTip>(itemProperty("ToolTip"));
    EXPECT_EQ(toolTip.title, QStringLiteral("Claude 42%"));
    EXPECT_EQ(toolTip.description, QStringLiteral("$5.71 of $13.60 \u00B7 resets in 3h 25m"));

    // One image per size, each pixel four bytes A, R, G, B: the protocol's ARGB32 in network byte order.
    const auto pixmaps = qdbus_cast<SniIconPixmapList>(itemProperty("IconPixmap"));
    ASSERT_EQ(pixmaps.size(), 5);
    QList<int> edges;
    for (const SniIconPixmap& pixmap : pixmaps) {
        SCOPED_TRACE(pixmap.width);
        edges << pixmap.width;
        EXPECT_EQ(pixmap.height, pixmap.width);
        // For example, 16 by 16 pixels take 1024 bytes and 48 by 48 take 9216. A shorter array
        // would make the look at the first pixel below meaningless.
        ASSERT_EQ(pixmap.bytes.size(), pixmap.width * pixmap.height * 4);
        EXPECT_EQ(pixmap.bytes.left(4), QByteArray("\xff\x11\x22\x33", 4));
    }
    EXPECT_EQ(edges, (QList<int>{16, 22, 24, 32, 48}));
}

TEST_F(StatusNotifierItemTest, ChangeSignalsGoOutOncePerDrawingOnly)
{
    // The recorder is subscribed through the host's connection before the first change, since
    // D-Bus does not repeat signals to those who subscribe later.
    SignalRecorder recorder;
    const QString service = m_item->serviceName();
    const QString path = QStringLiteral("/StatusNotifierItem");
    ASSERT_TRUE(m_host.connect(service, path, itemInterface, QStringLiteral("NewIcon"), &recorder, SLOT(onNewIcon())));
    ASSERT_TRUE(
        m_host.connect(service, path, itemInterface, QStringLiteral("NewToolTip"), &recorder, SLOT(onNewToolTip())));
    ASSERT_TRUE(m_host.connect(service, path, itemInterface, QStringLiteral("NewStatus"), &recorder,
                               SLOT(onNewStatus(QString))));
    ASSERT_TRUE(m_host.connect(service, path, itemInterface, QStringLiteral("XAyatanaNewLabel"), &recorder,
                               SLOT(onNewLabel(QString, QString))));

    m_item->setAppearance(solidIcon(Qt::green), QStringLiteral(" Claude 42%"));
    m_item->setAppearance(solidIcon(Qt::red), QStringLiteral(" Claude !"));
    // Reading the properties, as a host does after each signal, sends nothing.
    itemProperty("IconPixmap");
    itemProperty("ToolTip");
    EXPECT_TRUE(waitUntil([&] { return recorder.labels.size() >= 2; }, waitMs));
    // The second label only shows that the expected signals are on their way. The extra wait lets
    // surplus ones arrive, so the exact counts below can catch them.
    QTest::qWait(300);
    EXPECT_EQ(recorder.newIcon, 2);
    EXPECT_EQ(recorder.newToolTip, 2);
    EXPECT_EQ(recorder.newStatus, 1) << "the status only goes from nothing shown to Active";
    // The guide stays at 100% even when the label shows "!" instead of a number, so the reserved
    // width does not change.
    EXPECT_EQ(recorder.labels,
              (QStringList{QStringLiteral(" Claude 42%| Claude 100%"), QStringLiteral(" Claude !| Claude 100%")}));
}

TEST_F(StatusNotifierItemTest, EveryActivationReportsItsPoint)
{
    // One spy serves the three methods; takeFirst empties it after each, so the next method starts
    // from zero.
    QSignalSpy activated(m_item.get(), &StatusItem::activated);
    for (const char* method : {"Activate", "SecondaryActivate", "ContextMenu"}) {
        SCOPED_TRACE(method);
        QDBusMessage call = QDBusMessage::createMethodCall(m_item->serviceName(), QStringLiteral("/StatusNotifierItem"),
                                                           itemInterface, QString::fromLatin1(method));
        call << 1200 << 14;
        EXPECT_EQ(m_host.call(call, QDBus::BlockWithGui, waitMs).type(), QDBusMessage::ReplyMessage);
        // The signal may already have come while the call was blocking. QSignalSpy::wait sees only
        // new signals, so the count is checked first, or a signal already received would be waited
        // for in vain.
        ASSERT_TRUE(activated.count() > 0 || activated.wait(waitMs));
        EXPECT_EQ(activated.takeFirst().at(0).toPoint(), QPoint(1200, 14));
    }
}

TEST_F(StatusNotifierItemTest, MenuOffersShowHistorySettingsAndQuit)
{
    // Asks for the layout from the root, id 0, with no depth limit (-1) and no filter on
    // properties. The reply holds a revision number and then the layout.
    const QDBusMessage layoutReply = callMenu(QStringLiteral("GetLayout"), {0, -1, QStringList()});
    ASSERT_EQ(layoutReply.type(), QDBusMessage::ReplyMessage) << layoutReply.errorMessage().toStdString();
    ASSERT_EQ(layoutReply.arguments().size(), 2);
    DBusMenuLayoutItem root;
    // The nested layout arrives still marshalled, as a QDBusArgument, and is unpacked by the
    // stream operator.
    layoutReply.arguments().at(1).value<QDBusArgument>() >> root;
    EXPECT_EQ(root.properties.value(QStringLiteral("children-display")).toString(), QStringLiteral("submenu"));
    QStringList labels;
    for (const DBusMenuLayoutItem& child : root.children) {
        // A separator is recognised by its type, not by a label, and stands as "-" in the list so
        // that its position is checked too.
        labels << (child.properties.value(QStringLiteral("type")).toString() == QStringLiteral("separator")
                       ? QStringLiteral("-")
                       : child.properties.value(QStringLiteral("label")).toString());
    }
    EXPECT_EQ(labels,
              (QStringList{QStringLiteral("Show Usage"), QStringLiteral("Usage History"), QStringLiteral("Settings…"),
                           QStringLiteral("-"), QStringLiteral("Quit Gaugewell")}));

    EXPECT_EQ(property(QStringLiteral("/MenuBar"), menuInterface, "Version").toUInt(), 3u);

    struct Case
    {
        int id;
        QSignalSpy* spy;
    };
    QSignalSpy show(m_item.get(), &StatusItem::showUsageRequested);
    QSignalSpy history(m_item.get(), &StatusItem::historyRequested);
    QSignalSpy settings(m_item.get(), &StatusItem::settingsRequested);
    QSignalSpy quit(m_item.get(), &StatusItem::quitRequested);
    // The ids follow the positions in the list above: the separator takes 4, which is why Quit is
    // 5.
    for (const Case& c : {Case{1, &show}, Case{2, &history}, Case{3, &settings}, Case{5, &quit}}) {
        SCOPED_TRACE(c.id);
        // The arguments are the item's id, the kind of event, a data variant and a timestamp; the
        // last two are sent as zero.
        const QDBusMessage reply = callMenu(
            QStringLiteral("Event"), {c.id, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
        EXPECT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        EXPECT_TRUE(c.spy->count() == 1 || c.spy->wait(waitMs));
    }
    // Hover events and the separator do nothing; an unknown id is an error.
    callMenu(QStringLiteral("Event"), {1, QStringLiteral("hovered"), QVariant::fromValue(QDBusVariant(0)), 0u});
    callMenu(QStringLiteral("Event"), {4, QStringLiteral("clicked"), QVariant::fromValue(QDBusVariant(0)), 0u});
    // Four is one request from each of the clicked entries above; the hover and the separator must
    // add none.
    EXPECT_EQ(show.count() + history.count() + settings.count() + quit.count(), 4);
    // A missing item and a property an existing item lacks are different errors.
    const QDBusMessage unknownItem = callMenu(QStringLiteral("GetProperty"), {9, QStringLiteral("label")});
    EXPECT_EQ(unknownItem.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(unknownItem.errorMessage(), QStringLiteral("No menu item with id 9"));
    const QDBusMessage unknownProperty = callMenu(QStringLiteral("GetProperty"), {1, QStringLiteral("icon-name")});
    EXPECT_EQ(unknownProperty.type(), QDBusMessage::ErrorMessage);
    EXPECT_EQ(unknownProperty.errorMessage(), QStringLiteral("Menu item 1 has no property 'icon-name'"));
    // The counterpart to the errors: a property the item does have comes back as a single value.
    EXPECT_EQ(callMenu(QStringLiteral("GetProperty"), {1, QStringLiteral("label")}).arguments().size(), 1);
}

// Uses a real panel as watcher and host. The item exists before the panel starts and stays the
// same object through both starts, so it has to notice the watcher's arrival by itself each time.
TEST_F(StatusNotifierItemTest, RegistersWithAWatcherThatStartsLaterAndAgainAfterItRestarts)
{
    if (QStandardPaths::findExecutable(QStringLiteral("lxqt-panel")).isEmpty() ||
        QStandardPaths::findExecutable(QStringLiteral("Xvfb")).isEmpty())
        GTEST_SKIP() << "lxqt-panel or Xvfb is not installed (Debian packages lxqt-panel, xvfb)";
    XvfbDisplay display;
    ASSERT_TRUE(display.start()) << display.errorString().toStdString();
    QTemporaryDir home;
    ASSERT_TRUE(home.isValid());
    m_item->setAppearance(solidIcon(Qt::green), QStringLiteral(" Claude 42%"));
    EXPECT_FALSE(m_item->isShownByHost());

    // A new interface object is made for each query, because the watcher comes and goes and
    // QDBusInterface looks at its remote object when constructed. With no watcher running, the
    // result is an empty list.
    const auto registeredItems = [&] {
        QDBusInterface watcher(QStringLiteral("org.kde.StatusNotifierWatcher"),
                               QStringLiteral("/StatusNotifierWatcher"),
                               QStringLiteral("org.kde.StatusNotifierWatcher"), m_host);
        return watcher.property("RegisteredStatusNotifierItems").toStringList();
    };
    // The panel lists an item as the unique bus name of its connection followed directly by the
    // object path.
    const QString expected = m_itemConnection.baseService() + QStringLiteral("/StatusNotifierItem");
    for (int start = 1; start <= 2; ++start) {
        SCOPED_TRACE(start);
        DesktopProcess panel;
        ASSERT_TRUE(startLxqtPanel(panel, display.display(), m_bus.address(), home.path()))
            << panel.errorString().toStdString();
        // Both sides must agree: the watcher lists the item, and the item itself knows that a host
        // shows it.
        EXPECT_TRUE(waitUntil([&] { return registeredItems().contains(expected) && m_item->isShownByHost(); }, waitMs))
            << registeredItems().join(QLatin1Char(' ')).toStdString() << panel.output().toStdString();
        panel.stop();
        // The item must first see the panel leave; otherwise the next pass could succeed on the
        // state left from this one.
        EXPECT_TRUE(waitUntil([&] { return !m_item->isShownByHost(); }, waitMs));
    }
}

TEST_F(StatusNotifierItemTest, RegistersQuietlyWithAWatcherThatExportsItsObjectLate)
{
    // Declared first, so it is destroyed last and also records warnings written while the
    // watcher's connection is closed.
    const WarningCapture capture;
    QDBusConnection watcherConnection = m_bus.openConnection();
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round);
        // A new watcher each round starts with an empty list, so the comparison below counts this
        // round's registrations alone.
        LateWatcher watcher;
        ASSERT_TRUE(watcherConnection.registerService(QStringLiteral("org.kde.StatusNotifierWatcher")));
        // The item's first tries meet a name without an object.
        QTest::qWait(1500);
        // Owning the name is not enough: until a registration succeeds, the item must not count as
        // shown.
        EXPECT_FALSE(m_item->isShownByHost());
        // Only now can a retry succeed. The slots are exported under the interface named in the
        // class's Q_CLASSINFO.
        ASSERT_TRUE(watcherConnection.registerObject(QStringLiteral("/StatusNotifierWatcher"), &watcher,
                                                     QDBusConnection::ExportAllSlots));
        EXPECT_TRUE(waitUntil([&] { return m_item->isShownByHost(); }, waitMs));
        // Despite the repeated tries, exactly one registration arrives. The item passes its unique
        // bus name without a path.
        EXPECT_EQ(watcher.registered, QStringList{m_itemConnection.baseService()});
        // The watcher restarts: it leaves, and its next start meets the same retries.
        watcherConnection.unregisterObject(QStringLiteral("/StatusNotifierWatcher"));
        watcherConnection.unregisterService(QStringLiteral("org.kde.StatusNotifierWatcher"));
        // Waiting for the item to notice the departure lets the next round begin unshown, as its
        // first check requires.
        EXPECT_TRUE(waitUntil([&] { return !m_item->isShownByHost(); }, waitMs));
    }
    // The failed tries of both rounds are expected, so they must not leave warnings in the log.
    EXPECT_TRUE(capture.warnings().isEmpty()) << capture.warnings().join(QLatin1Char('\n')).toStdString();
}

#include "StatusNotifierItemTest.moc"
