/*
 * Posts notifications through FreedesktopNotifier and checks what arrives at the other end of
 * D-Bus. Most tests run a recording server in this same process on a private session bus; the last
 * one runs a real dunst and reads back its history. Posting is asynchronous: each test waits for
 * one postFinished signal per post, and that wait runs the event loop in which the recording
 * server answers too. Only then are the recorded calls compared with a table of expected ones. Two
 * tests leave out the service or the bus itself and check that posts are reported as not shown,
 * with nothing printed.
 */
#include "platform/linux/FreedesktopNotifier.h"

#include "support/DunstSession.h"
#include "support/PrivateSessionBus.h"
#include "support/XvfbDisplay.h"

#include <QCoreApplication>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QDeadlineTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <sys/prctl.h>
#include <unistd.h>
#include <vector>

namespace gaugewell {
namespace {

using test::PrivateSessionBus;
using test::XvfbDisplay;

// How long a wait may pass without the awaited signal before the test gives up; a passing test
// goes on as soon as the signal comes.
constexpr int waitMs = 30000;

const QString notificationsService = QStringLiteral("org.freedesktop.Notifications");
const QString notificationsPath = QStringLiteral("/org/freedesktop/Notifications");

const QString warningTitle = QString::fromUtf8("Gaugewell \u2014 Approaching Limit");
const QString criticalTitle = QString::fromUtf8("Gaugewell \u2014 Quota Critical");
const QString resetTitle = QString::fromUtf8("Gaugewell \u2014 Window Reset");

// One Notify call as it came off the bus. The fields stand in the order of the method's arguments,
// which the brace initialisation in Notify() relies on.
struct NotifyCall
{
    QString appName;
    uint replacesId;
    QString appIcon;
    QString summary;
    QString body;
    QStringList actions;
    QVariantMap hints;
    int expireTimeout;
};

/// A notification server that records what it is sent and hands out ids the way the protocol says:
/// a fresh one for replaces_id 0, otherwise the one to replace.
class RecordingNotificationServer : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    // The first id must not be 0, which in the protocol stands for "replaces nothing".
    RecordingNotificationServer(QDBusConnection connection, QStringList capabilities, uint firstId)
        : m_connection(std::move(connection)), m_capabilities(std::move(capabilities)), m_nextId(firstId)
    {
    }

    // Registers the object before the name, so a client that sees the name appear can already
    // reach the object behind it. False when either step fails, for instance because another
    // connection owns the name. Only the slots marked Q_SCRIPTABLE are exported.
    bool publish()
    {
        return m_connection.registerObject(notificationsPath, this, QDBusConnection::ExportScriptableSlots) &&
               m_connection.registerService(notificationsService);
    }

    // Undoes publish() in reverse order, name first. The recorded calls stay readable, and the
    // name is free for the next server.
    void withdraw()
    {
        m_connection.unregisterService(notificationsService);
        m_connection.unregisterObject(notificationsPath);
    }

    // The bus's own name for this connection, by which a test can tell which server owns the
    // well-known name.
    QString uniqueName() const { return m_connection.baseService(); }

    std::vector<NotifyCall> calls;
    // Counts the questions, so that tests can see whether the notifier remembers the answer.
    int capabilityQueries = 0;

public Q_SLOTS:
    Q_SCRIPTABLE QStringList GetCapabilities()
    {
        ++capabilityQueries;
        return m_capabilities;
    }

    // The parameter types make up the D-Bus signature clients call, so changing one makes their
    // calls miss this slot.
    Q_SCRIPTABLE uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
                             const QString& body, const QStringList& actions, const QVariantMap& hints,
                             int expireTimeout)
    {
        calls.push_back({appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout});
        // Replacing uses up no number: starting at 41, calls replacing 0, 41 and 0 return 41, 41
        // and 42.
        return replacesId != 0 ? replacesId : m_nextId++;
    }

    Q_SCRIPTABLE void CloseNotification(uint) {}

    // The returned string is the first output argument on the bus; the three references follow it
    // in order.
    Q_SCRIPTABLE QString GetServerInformation(QString& vendor, QString& version, QString& specVersion)
    {
        vendor = QStringLiteral("Gaugewell tests");
        version = QStringLiteral("1");
        specVersion = QStringLiteral("1.2");
        return QStringLiteral("recording server");
    }

private:
    QDBusConnection m_connection;
    QStringList m_capabilities;
    uint m_nextId;
};

/// Everything written to file descriptors 1 and 2 until finish().
/// Note: assert nothing while capturing, the failure message would be captured too.
class OutputCapture
{
public:
    OutputCapture()
    {
        if (!m_file.open())
            return;
        // Pushes out text buffered earlier, which would otherwise land in the file and count as
        // captured.
        flush();
        // Copies of the original descriptors, kept so that finish() can put them back.
        m_savedOutput = ::dup(STDOUT_FILENO);
        m_savedError = ::dup(STDERR_FILENO);
        ::dup2(m_file.handle(), STDOUT_FILENO);
        ::dup2(m_file.handle(), STDERR_FILENO);
    }
    ~OutputCapture() { finish(); }
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;

    // Restores both descriptors and returns what was written meanwhile. Runs again from the
    // destructor, where it does nothing if a test has already called it.
    QByteArray finish()
    {
        if (m_savedOutput < 0)
            return {};
        // Must come before the descriptors are restored, or text still in the buffers would go to
        // the real output and be missed.
        flush();
        ::dup2(m_savedOutput, STDOUT_FILENO);
        ::dup2(m_savedError, STDERR_FILENO);
        ::close(m_savedOutput);
        ::close(m_savedError);
        // Marks the capture as over, so a second call neither restores nor closes descriptors that
        // may by then belong to something else.
        m_savedOutput = m_savedError = -1;
        // The duplicated descriptors share their offset with the file, so it stands at the end of
        // what was written.
        m_file.seek(0);
        return m_file.readAll();
    }

private:
    static void flush()
    {
        std::cout.flush();
        std::cerr.flush();
        std::fflush(stdout);
        std::fflush(stderr);
    }

    QTemporaryFile m_file;
    int m_savedOutput = -1;
    int m_savedError = -1;
};

// Waits until the spy holds at least `count` signals, counting those that came before the call.
// The time limit starts anew with each signal, so it bounds the silence between two of them, not
// the whole wait.
bool waitForCount(QSignalSpy& spy, qsizetype count)
{
    while (spy.count() < count) {
        if (!spy.wait(waitMs))
            return false;
    }
    return true;
}

// postFinished arguments in order, as (identifier, isShown).
std::vector<std::pair<QString, bool>> finishedPosts(const QSignalSpy& spy)
{
    std::vector<std::pair<QString, bool>> posts;
    for (const QList<QVariant>& arguments : spy)
        posts.emplace_back(arguments.at(0).toString(), arguments.at(1).toBool());
    return posts;
}

// Gives each test its own bus, so no notification server of the desktop can answer or be
// disturbed. The notifier uses one connection and each server another, as separate programs would.
class FreedesktopNotifierTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure here makes GoogleTest skip the test body, so the tests can take a
        // connected client for granted.
        ASSERT_TRUE(m_bus.start()) << m_bus.errorString().toStdString();
        m_client = m_bus.openConnection();
        ASSERT_TRUE(m_client.isConnected()) << m_client.lastError().message().toStdString();
    }

    // Publishes a server on a connection of its own. The reference stays good when more servers
    // are started, because the vector holds pointers and only those move. An earlier server must
    // be withdrawn first, as the name has one owner at a time.
    RecordingNotificationServer& startServer(const QStringList& capabilities, uint firstId = 41)
    {
        m_servers.push_back(
            std::make_unique<RecordingNotificationServer>(m_bus.openConnection(), capabilities, firstId));
        // Not an ASSERT, which can only be used in a function returning void.
        EXPECT_TRUE(m_servers.back()->publish());
        return *m_servers.back();
    }

    // Declared first so that it is destroyed last, after the servers and the client connection
    // that use it.
    PrivateSessionBus m_bus;
    // QDBusConnection has no default constructor; the empty name gives an unconnected placeholder
    // until SetUp() assigns the real one.
    QDBusConnection m_client{QString()};
    std::vector<std::unique_ptr<RecordingNotificationServer>> m_servers;
};

// Covers the whole message for each kind of post. The three identifiers differ, so none replaces
// another and each call must carry replaces_id 0.
TEST_F(FreedesktopNotifierTest, SendsTitleBodyAndHintsOfEachKind)
{
    struct Case
    {
        QString identifier;
        QString title;
        QString body;
        bool playsSound;
        // The protocol's levels: 1 is normal, 2 is critical. The post passes no urgency, so the
        // notifier has to derive it.
        uchar urgency;
    };
    const Case cases[] = {
        {QStringLiteral("warning"), warningTitle,
         QStringLiteral("You've used 75% of your 5-hour window. Resets in 2h 14m."), true, 1},
        {QStringLiteral("critical"), criticalTitle,
         QStringLiteral("Quota exhaustion likely soon. Large tasks may fail before reset."), true, 2},
        {QStringLiteral("reset-1750000000"), resetTitle,
         QStringLiteral("Your Claude window has reset. Good to go for another session."), false, 1},
    };
    RecordingNotificationServer& server = startServer({QStringLiteral("body"), QStringLiteral("body-markup")});
    FreedesktopNotifier notifier(m_client);
    QSignalSpy finished(&notifier, &FreedesktopNotifier::postFinished);
    for (const Case& testCase : cases)
        notifier.post(testCase.identifier, testCase.title, testCase.body, testCase.playsSound);
    ASSERT_TRUE(waitForCount(finished, std::size(cases)));
    // Fatal, because the loop below indexes the calls by case.
    ASSERT_EQ(server.calls.size(), std::size(cases));

    for (std::size_t index = 0; index < std::size(cases); ++index) {
        const Case& testCase = cases[index];
        const NotifyCall& call = server.calls[index];
        SCOPED_TRACE(testCase.identifier.toStdString());
        EXPECT_EQ(finishedPosts(finished)[index], std::make_pair(testCase.identifier, true));
        EXPECT_EQ(call.appName, QStringLiteral("Gaugewell"));
        EXPECT_EQ(call.replacesId, 0u);
        EXPECT_EQ(call.appIcon, QStringLiteral("gaugewell"));
        EXPECT_EQ(call.summary, testCase.title);
        // The server reads markup, yet the apostrophe in "You've" must arrive as it is.
        EXPECT_EQ(call.body, testCase.body);
        EXPECT_TRUE(call.actions.isEmpty());
        // In the protocol, -1 leaves the display time to the server.
        EXPECT_EQ(call.expireTimeout, -1);

        EXPECT_EQ(call.hints.value(QStringLiteral("desktop-entry")), QStringLiteral("io.github.gaugewell.Gaugewell"));
        const QVariant urgency = call.hints.value(QStringLiteral("urgency"));
        // The type is checked apart from the value because value<uchar>() would also convert an
        // int, hiding a hint sent with the wrong D-Bus type.
        EXPECT_EQ(urgency.metaType(), QMetaType::fromType<uchar>()) << "urgency must travel as a byte";
        EXPECT_EQ(urgency.value<uchar>(), testCase.urgency);
        if (testCase.playsSound) {
            EXPECT_EQ(call.hints.value(QStringLiteral("sound-name")), QStringLiteral("message-new-instant"));
            EXPECT_FALSE(call.hints.contains(QStringLiteral("suppress-sound")));
        } else {
            EXPECT_EQ(call.hints.value(QStringLiteral("suppress-sound")), QVariant(true));
            EXPECT_FALSE(call.hints.contains(QStringLiteral("sound-name")));
        }
        // Desktop entry, urgency and one of the two sound hints; the exact count catches a hint
        // added without a test.
        EXPECT_EQ(call.hints.size(), 3);
    }
}

// The notifier must remember an id per identifier and not just the last one: the closing posts go
// back to 41 and 42 although other notifications came in between. The two resets carry different
// numbers in their identifiers and so stay separate notifications.
TEST_F(FreedesktopNotifierTest, ReplacesOnlyWithTheIdTheServerReturnedForTheSameIdentifier)
{
    struct Case
    {
        QString identifier;
        uint expectedReplacesId;
    };
    // The server numbers new notifications 41, 42, … and keeps the number of a replaced one.
    const Case cases[] = {
        {QStringLiteral("warning"), 0},          // → 41
        {QStringLiteral("warning"), 41},         // → 41
        {QStringLiteral("critical"), 0},         // → 42
        {QStringLiteral("reset-1750000000"), 0}, // → 43
        {QStringLiteral("reset-1750018000"), 0}, // → 44
        {QStringLiteral("warning"), 41},         {QStringLiteral("critical"), 42},
    };
    RecordingNotificationServer& server = startServer({QStringLiteral("body")});
    FreedesktopNotifier notifier(m_client);
    QSignalSpy finished(&notifier, &FreedesktopNotifier::postFinished);
    // All at once: each waits for the answer to the one before.
    for (const Case& testCase : cases)
        notifier.post(testCase.identifier, QStringLiteral("title"), QStringLiteral("body"), true);
    // Waiting for all answers also proves that queued posts are sent in turn: the second warning
    // can only name 41 once the first has been answered.
    ASSERT_TRUE(waitForCount(finished, std::size(cases)));
    ASSERT_EQ(server.calls.size(), std::size(cases));
    for (std::size_t index = 0; index < std::size(cases); ++index) {
        SCOPED_TRACE("post " + std::to_string(index) + ": " + cases[index].identifier.toStdString());
        EXPECT_EQ(server.calls[index].replacesId, cases[index].expectedReplacesId);
    }
}

// Escaping must follow what the server says it can do: a markup server would misread a bare `<`,
// while a plain one would show `&lt;` literally. Each case has a new notifier, so nothing
// remembered from the case before can decide the outcome.
TEST_F(FreedesktopNotifierTest, EscapesTheBodyOnlyForAServerThatReadsMarkup)
{
    struct Case
    {
        const char* name;
        QStringList capabilities;
        // In the markup case the ampersand shows the order too: escaping it after `<` would give
        // `&amp;lt;5`.
        QString expectedBody;
    };
    const QString title = QStringLiteral("Costs <b> & more");
    const QString body = QStringLiteral("Costs <5 & rising > fast");
    const Case cases[] = {
        {"body-markup",
         {QStringLiteral("body"), QStringLiteral("body-markup"), QStringLiteral("actions")},
         QStringLiteral("Costs &lt;5 &amp; rising &gt; fast")},
        {"plain text", {QStringLiteral("body"), QStringLiteral("body-hyperlinks")}, body},
        {"no capabilities", {}, body},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        RecordingNotificationServer& server = startServer(testCase.capabilities);
        {
            FreedesktopNotifier notifier(m_client);
            QSignalSpy finished(&notifier, &FreedesktopNotifier::postFinished);
            notifier.post(QStringLiteral("warning"), title, body, true);
            // A second post shows that the remembered capabilities are applied like fresh ones,
            // and that they are not asked for again.
            notifier.post(QStringLiteral("critical"), title, body, true);
            ASSERT_TRUE(waitForCount(finished, 2));
        }
        // Frees the name for the next case's server. This one stays in the fixture, so its records
        // can still be read below.
        server.withdraw();
        ASSERT_EQ(server.calls.size(), 2u);
        EXPECT_EQ(server.capabilityQueries, 1) << "asked once, then remembered";
        for (const NotifyCall& call : server.calls) {
            EXPECT_EQ(call.summary, title) << "the summary is never markup";
            EXPECT_EQ(call.body, testCase.expectedBody);
        }
    }
}

// Ids and capabilities belong to one server process. After a change of owner, an old id could name
// an unrelated notification and old capabilities could leave markup unescaped, so both must be
// fetched anew.
TEST_F(FreedesktopNotifierTest, ForgetsTheIdsAndCapabilitiesOfAServerThatWentAway)
{
    RecordingNotificationServer& first = startServer({QStringLiteral("body")});
    FreedesktopNotifier notifier(m_client);
    QSignalSpy finished(&notifier, &FreedesktopNotifier::postFinished);
    notifier.post(QStringLiteral("warning"), QStringLiteral("title"), QStringLiteral("one & two"), true);
    ASSERT_TRUE(waitForCount(finished, 1));
    ASSERT_EQ(first.calls.size(), 1u);

    // The notifier hears of the change through the same connection as this watcher.
    QDBusServiceWatcher watcher(notificationsService, m_client, QDBusServiceWatcher::WatchForOwnerChange);
    QSignalSpy ownerChanged(&watcher, &QDBusServiceWatcher::serviceOwnerChanged);
    first.withdraw();
    // Differs from the first in both respects under test: it numbers from 7 instead of 41, and it
    // reads markup.
    RecordingNotificationServer& second = startServer({QStringLiteral("body"), QStringLiteral("body-markup")}, 7);
    // The signal's third argument is the new owner. Withdrawing the first server also reports a
    // change, with an empty owner, so a count of signals would not tell that the second has taken
    // over.
    const auto secondOwns = [&] {
        return !ownerChanged.isEmpty() && ownerChanged.last().at(2).toString() == second.uniqueName();
    };
    while (!secondOwns() && ownerChanged.wait(waitMs)) {
    }
    ASSERT_TRUE(secondOwns());
    // Delivers what is still queued, so the notifier has handled the change before the next post.
    QCoreApplication::processEvents();

    notifier.post(QStringLiteral("warning"), QStringLiteral("title"), QStringLiteral("one & two"), true);
    notifier.post(QStringLiteral("warning"), QStringLiteral("title"), QStringLiteral("one & two"), true);
    ASSERT_TRUE(waitForCount(finished, 3));
    ASSERT_EQ(second.calls.size(), 2u);
    EXPECT_EQ(second.calls[0].replacesId, 0u) << "41 belongs to the server that left";
    // The id is learned again from the new server: the first post got 7 back, and the second asks
    // to replace it.
    EXPECT_EQ(second.calls[1].replacesId, 7u);
    EXPECT_EQ(second.capabilityQueries, 1);
    EXPECT_EQ(second.calls[0].body, QStringLiteral("one &amp; two"));
}

// A missing server must be an ordinary outcome: each post still finishes, reported as not shown,
// and the same notifier works once a server appears.
TEST_F(FreedesktopNotifierTest, WithoutAServiceNothingIsPostedOrPrintedAndALaterServiceWorks)
{
    FreedesktopNotifier notifier(m_client);
    QSignalSpy finished(&notifier, &FreedesktopNotifier::postFinished);
    OutputCapture capture;
    notifier.post(QStringLiteral("warning"), QStringLiteral("title"), QStringLiteral("body"), true);
    notifier.post(QStringLiteral("reset-1750000000"), QStringLiteral("title"), QStringLiteral("body"), false);
    // Kept in a variable and asserted after finish(), so that a failure message reaches the real
    // output.
    const bool hasFinished = waitForCount(finished, 2);
    const QByteArray printed = capture.finish();
    ASSERT_TRUE(hasFinished);
    EXPECT_EQ(finishedPosts(finished),
              (std::vector<std::pair<QString, bool>>{{QStringLiteral("warning"), false},
                                                     {QStringLiteral("reset-1750000000"), false}}));
    // Covers both streams, so a warning logged to standard error would fail the test as well.
    EXPECT_EQ(printed.toStdString(), "");

    RecordingNotificationServer& server = startServer({QStringLiteral("body")});
    notifier.post(QStringLiteral("critical"), criticalTitle, QStringLiteral("body"), true);
    ASSERT_TRUE(waitForCount(finished, 3));
    EXPECT_EQ(finishedPosts(finished).back(), std::make_pair(QStringLiteral("critical"), true));
    ASSERT_EQ(server.calls.size(), 1u) << "what failed before is not sent late";
    EXPECT_EQ(server.calls[0].summary, criticalTitle);
}

// Needs no fixture, since the point is a connection that was never made. The notifier must still
// report the post as not shown.
TEST(FreedesktopNotifierWithoutBusTest, NothingIsPostedOrPrinted)
{
    const QString name = QStringLiteral("gaugewell-test-no-bus");
    // The socket path does not exist, so connecting fails at once and leaves an unconnected object
    // under this name.
    QDBusConnection noBus = QDBusConnection::connectToBus(QStringLiteral("unix:path=/nonexistent/bus"), name);
    ASSERT_FALSE(noBus.isConnected());
    {
        OutputCapture capture;
        FreedesktopNotifier notifier(noBus);
        QSignalSpy finished(&notifier, &FreedesktopNotifier::postFinished);
        notifier.post(QStringLiteral("warning"), QStringLiteral("title"), QStringLiteral("body"), true);
        // One pass of the event loop must be enough for postFinished, whether it is emitted
        // directly or queued; there is no server to wait for.
        QCoreApplication::processEvents();
        const QByteArray printed = capture.finish();
        EXPECT_EQ(finishedPosts(finished), (std::vector<std::pair<QString, bool>>{{QStringLiteral("warning"), false}}));
        EXPECT_EQ(printed.toStdString(), "");
    }
    // Qt keeps connections by name, so it is released here, after the block above has destroyed
    // the notifier that used it.
    QDBusConnection::disconnectFromBus(name);
}

using Shown = test::DunstSession::Shown;

// Runs the notifier against dunst itself, as a check that a real server takes the messages the way
// the recording one does.
class DunstTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_dunst.start()) << m_dunst.errorString().toStdString(); }

    // A function of its own so that each case can choose its settings. Its ASSERT leaves only this
    // function, so callers must wrap it in ASSERT_NO_FATAL_FAILURE to stop as well.
    void startDunst(const QByteArray& settings)
    {
        ASSERT_TRUE(m_dunst.startDunst(settings)) << m_dunst.errorString().toStdString();
    }

    test::DunstSession m_dunst;
};

// Four posts must leave three notifications, as the second warning takes the place of the first.
// Running under both markup settings shows that the body is escaped only where dunst interprets
// it.
TEST_F(DunstTest, ShowsTheNotificationsAndReplacesTheWarning)
{
    const QString firstWarning = QStringLiteral("You've used 71% of your 5-hour window. Resets in 2h 14m.");
    const QString secondWarning = QStringLiteral("You've used 95% of your 5-hour window. Resets in 1h 2m.");
    const QString criticalBody = QStringLiteral("Quota exhaustion likely soon. Large tasks may fail before reset.");
    // The one body with markup characters, so it alone differs between the two settings.
    const QString resetBody = QStringLiteral("Good to go <again> & again.");
    struct Case
    {
        QByteArray settings;
        std::string resetBodyShown;
    };
    // dunst's history keeps the body as it was received.
    const Case cases[] = {
        {"markup = full", "Good to go &lt;again&gt; &amp; again."},
        {"markup = no", resetBody.toStdString()},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.settings.toStdString());
        ASSERT_NO_FATAL_FAILURE(startDunst(testCase.settings));

        FreedesktopNotifier notifier(m_dunst.client());
        QSignalSpy finished(&notifier, &FreedesktopNotifier::postFinished);
        notifier.post(QStringLiteral("warning"), warningTitle, firstWarning, true);
        notifier.post(QStringLiteral("critical"), criticalTitle, criticalBody, true);
        notifier.post(QStringLiteral("warning"), warningTitle, secondWarning, true);
        notifier.post(QStringLiteral("reset-1750000000"), resetTitle, resetBody, false);
        // dunst must have answered every post before anything is closed, or a late one would be
        // missing from the history.
        ASSERT_TRUE(waitForCount(finished, 4));
        for (const auto& [identifier, isShown] : finishedPosts(finished))
            EXPECT_TRUE(isShown) << identifier.toStdString();

        // History holds what was closed; a replaced notification is gone rather than closed.
        ASSERT_TRUE(m_dunst.closeAll());
        // Three, not four: the 71% warning was replaced by the 95% one and must not turn up.
        const Shown entries = m_dunst.waitForHistory(3);

        Shown expected{
            {warningTitle.toStdString(), secondWarning.toStdString()},
            {criticalTitle.toStdString(), criticalBody.toStdString()},
            {resetTitle.toStdString(), testCase.resetBodyShown},
        };
        // The list above is in posting order; sorting it lets the comparison ignore the order in
        // which notifications were closed.
        std::sort(expected.begin(), expected.end());
        EXPECT_EQ(entries, expected);
        // Ends this instance so that the next case can start one with its own settings and an
        // empty history.
        m_dunst.stopDunst();
    }
}

} // namespace
} // namespace gaugewell

#include "FreedesktopNotifierTest.moc"
