/*
 * Launches the app in a process of its own and checks what its card, settings and history windows
 * offer through AT-SPI: names, roles, states, values and actions. The fixture prepares display,
 * session bus, accessibility bus, usage log and URL recorder before the launch, so the app finds
 * them when it starts. A test then calls openCard, which waits for the seeded 42% before asking
 * for the panel over D-Bus and keeps the window's node in m_card. From there onlyNode picks
 * elements by role and name. The app's effects arrive from another process, so they are polled for
 * with waitUntil.
 */
#include "support/AccessibilityBus.h"
#include "support/AtSpiNode.h"
#include "support/PrivateSessionBus.h"
#include "support/TrayAppTestData.h"
#include "support/TrayHosts.h"
#include "support/XvfbDisplay.h"

#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QDBusMessage>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <csignal>
#include <gtest/gtest.h>
#include <sys/prctl.h>

using namespace gaugewell::test;

namespace {

// Upper limit for slow steps: the launch, the first figures, a window appearing, the history being
// read. The waits are polled, so a generous limit costs time only when something fails.
constexpr int startMs = 60000;
// Upper limit for what an app that is already running does in answer to an action, and for its
// exit.
constexpr int settleMs = 15000;

// Must match the action name the app's buttons expose, as both doAction and keyBinding look it up
// by this text.
const QString pressAction = QStringLiteral("Press");

struct CardText
{
    // Names the text in the failure trace; it is not compared with anything.
    const char* what;
    // A regular expression in UTF-8, matched against a label's accessible name.
    const char* pattern;
};

struct CardRow
{
    const char* name;
    const char* shortcut;
};

// Listed from the top of the card down: the order is compared with that of the buttons, so a new
// or moved row has to change here too.
const CardRow cardRows[] = {
    {"Claude Usage", "Ctrl+O"},
    {"Usage History", "Ctrl+H"},
    {"Settings", "Ctrl+,"},
    {"Quit Gaugewell", "Ctrl+Q"},
};

// Joins the nodes' descriptions into one line for failure messages, so that a failed lookup shows
// what was there instead.
QString describeAll(const QList<AtSpiNode>& nodes)
{
    QStringList lines;
    for (const AtSpiNode& node : nodes)
        lines << node.describe();
    return lines.join(QStringLiteral("; "));
}

/// The real program on a virtual display with the accessibility bus of a session running, its card opened over
/// D-Bus and read as a screen reader reads it: through AT-SPI.
class AccessibilityEndToEndTest : public ::testing::Test
{
protected:
    // A skip or a failed assertion returns from here at once; the test body is then not run, but
    // TearDown still is, possibly with no app started.
    void SetUp() override
    {
        for (const char* program : {"Xvfb", "dbus-daemon"}) {
            if (QStandardPaths::findExecutable(QString::fromLatin1(program)).isEmpty())
                GTEST_SKIP() << program << " is not installed (tools/packages.sh lists the test packages)";
        }
        if (AccessibilityBus::launcherPath().isEmpty())
            GTEST_SKIP() << "at-spi-bus-launcher is not installed (at-spi2-core, in tools/packages.sh)";
        ASSERT_TRUE(m_home.isValid() && m_tools.isValid());
        ASSERT_TRUE(m_display.start()) << m_display.errorString().toStdString();
        ASSERT_TRUE(m_bus.start()) << m_bus.errorString().toStdString();
        // The test's own connection to the private bus, used to see the app take its name and to
        // call its control interface.
        m_client = m_bus.openConnection();
        ASSERT_TRUE(m_client.isConnected());
        ASSERT_TRUE(m_accessibility.start(m_bus.address())) << m_accessibility.errorString().toStdString();
        // The reply has to be in the log before the launch to be part of the first result. Its
        // cost of $5.71 against the $13.60 cap gives 5.71 / 13.60 = 0.42, and an age of one minute
        // is inside the five minutes that count as active.
        ASSERT_NO_FATAL_FAILURE(writeLog(replyLine(QDateTime::currentDateTimeUtc().addSecs(-60), 380800))); // 42 %
        ASSERT_NO_FATAL_FAILURE(writeUrlRecorder());
        ASSERT_NO_FATAL_FAILURE(startApp());
    }

    void TearDown() override
    {
        // The test that quits the app arrives here with the process already ended. Waiting after
        // the kill reaps the child before its QProcess is destroyed.
        if (m_app.state() != QProcess::NotRunning) {
            m_app.kill();
            m_app.waitForFinished(settleMs);
        }
        m_accessibility.stop();
    }

    // A failed ASSERT leaves just the helper it stands in, so callers wrap such helpers in
    // ASSERT_NO_FATAL_FAILURE to stop as well.
    void writeLog(const QByteArray& lines) { ASSERT_TRUE(appendToProjectLog(m_home.path(), lines)); }

    // An xdg-open that writes down the address it was given, in place of a browser.
    void writeUrlRecorder()
    {
        QFile script(m_tools.filePath(QStringLiteral("xdg-open")));
        ASSERT_TRUE(script.open(QIODevice::WriteOnly));
        // The script finds its own folder from $0 and appends there, so several openings leave one
        // line each in the file that openedUrls reads.
        script.write("#!/bin/sh\necho \"$1\" >> \"$(dirname \"$0\")/opened\"\n");
        script.close();
        // A newly created file is not executable, and the PATH lookup would pass over it without
        // this.
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    QByteArray openedUrls() const
    {
        QFile opened(m_tools.filePath(QStringLiteral("opened")));
        // Until something has been opened the file does not exist; that reads as empty, so the
        // function can be polled from the start.
        return opened.open(QIODevice::ReadOnly) ? opened.readAll() : QByteArray();
    }

    void startApp()
    {
        QProcessEnvironment environment = desktopEnvironment(m_display.display(), m_bus.address(), m_home.path());
        // Qt Quick then draws without OpenGL, so the virtual display needs no graphics driver.
        environment.insert(QStringLiteral("QT_QUICK_BACKEND"), QStringLiteral("software"));
        // What a screen reader's start turns on: Qt then shows its accessible tree on the accessibility bus.
        environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
        // The recorder's folder goes first so that its xdg-open is found before an installed one;
        // the rest of the path stays for other programs.
        environment.insert(QStringLiteral("PATH"),
                           m_tools.path() + QLatin1Char(':') + environment.value(QStringLiteral("PATH")));
        m_app.setProcessEnvironment(environment);
        // Error output joins standard output, so the readAll in the failure message below shows
        // both.
        m_app.setProcessChannelMode(QProcess::MergedChannels);
        // Runs in the child between fork and exec: the kernel kills the app if the test process
        // dies before TearDown can.
        m_app.setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGKILL); });
        m_app.start(QStringLiteral(GAUGEWELL_APP), {});
        ASSERT_TRUE(m_app.waitForStarted(startMs)) << m_app.errorString().toStdString();
        // A started process is not yet reachable; owning the bus name is the sign that calls to
        // the control interface have a receiver.
        ASSERT_TRUE(
            waitUntil([&] { return m_client.interface()->isServiceRegistered(controlService).value(); }, startMs))
            << "gaugewell did not take its bus name: " << m_app.readAll().toStdString();
    }

    // May be called again within a test: it then replaces m_card with the node of the window
    // showing at that moment.
    void openCard()
    {
        // The figures come with the engine's first result, a moment after launch; the title shows them too.
        ASSERT_TRUE(waitUntil([&] { return title().contains(QStringLiteral("42%")); }, startMs))
            << "title: " << title().toStdString();
        const QDBusMessage reply = m_client.call(
            QDBusMessage::createMethodCall(controlService, controlPath, controlService, QStringLiteral("ShowPanel")));
        // The call blocks until it is answered, and a D-Bus error comes back as a message of
        // another type, whose text is reported.
        ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
        ASSERT_NO_FATAL_FAILURE(m_card = showingFrame(QStringLiteral("Gaugewell")));
    }

    QString title()
    {
        // If the property cannot be read, the variant is invalid and turns into an empty string,
        // so a poll simply goes on.
        QDBusInterface control(controlService, controlPath, controlService, m_client);
        return control.property("Title").toString();
    }

    // The showing window named `name` among the application's, once the application has registered.
    AtSpiNode showingFrame(const QString& name)
    {
        // Carries the match out of the predicate, since waitUntil itself reports just whether it
        // came true.
        std::optional<AtSpiNode> found;
        const auto isFound = [&] {
            // The tree is walked from the registry root at every poll, because the application or
            // its window may register between two polls. Applications are the root's children, and
            // windows are theirs.
            for (const AtSpiNode& application : AtSpiNode::registryRoot(m_accessibility.bus()).children()) {
                for (const AtSpiNode& window : application.children()) {
                    if (window.name() == name && window.hasState(AtSpiNode::Showing)) {
                        found = window;
                        return true;
                    }
                }
            }
            return false;
        };
        // Running out of time records a failure without ending the test; the caller then gets a
        // placeholder node built from empty strings.
        EXPECT_TRUE(waitUntil(isFound, startMs)) << "no showing window '" << name.toStdString() << "' on the bus";
        return found.value_or(AtSpiNode(m_accessibility.bus(), QString(), QString()));
    }

    QStringList showingFrameNames() const
    {
        QStringList names;
        for (const AtSpiNode& application : AtSpiNode::registryRoot(m_accessibility.bus()).children()) {
            for (const AtSpiNode& window : application.children()) {
                if (window.hasState(AtSpiNode::Showing))
                    names << window.name();
            }
        }
        return names;
    }

    // The one node of `role` named `name` below `root`.
    static std::optional<AtSpiNode> onlyNode(const AtSpiNode& root, const QString& role, const QString& name)
    {
        QList<AtSpiNode> matches;
        for (const AtSpiNode& node : root.descendants()) {
            if (node.roleName() == role && node.name() == name)
                matches << node;
        }
        // No match and several matches both give nullopt: two buttons named "Settings" fail the
        // caller just as a missing one does.
        return matches.size() == 1 ? std::optional(matches.first()) : std::nullopt;
    }

    // Members are destroyed in reverse order, so the app's process goes before the buses and the
    // display it uses, and the folders it writes to go last.
    QTemporaryDir m_home;
    QTemporaryDir m_tools;
    XvfbDisplay m_display;
    PrivateSessionBus m_bus;
    // QDBusConnection has no default constructor; this unconnected one holds the place until SetUp
    // opens the real connection.
    QDBusConnection m_client{QString()};
    AccessibilityBus m_accessibility;
    QProcess m_app;
    // A placeholder until openCard succeeds, so tests call that before they read it.
    AtSpiNode m_card{QDBusConnection(QString()), QString(), QString()};
};

} // namespace

TEST_F(AccessibilityEndToEndTest, CardReadsItsFiguresWithTheirWords)
{
    ASSERT_NO_FATAL_FAILURE(openCard());
    // The anchors make a pattern cover the whole name: "^Active$" does not accept "Active now".
    // Cost and percentage are fixed by the seeded reply, while countdown and forecast depend on
    // the time of the run and are matched by their form.
    const CardText texts[] = {
        {"percentage", "^42% of the cap used$"},
        {"cost", "^\\$5\\.71 \u00B7 5-hour window$"},
        {"countdown", "^\\d+h \\d+m until reset$"},
        {"state", "^Active$"},
        {"guidance", "^Safe to start medium tasks$"},
        {"forecast", "^(Cap in .+ at this pace|Peaks at \\d+% at this pace|Under the cap again in .+)$"},
    };

    // Collected once, so that the patterns are checked against the same reading of the card.
    QList<AtSpiNode> labels;
    for (const AtSpiNode& node : m_card.descendants()) {
        if (node.roleName() == QStringLiteral("label"))
            labels << node;
    }
    for (const CardText& text : texts) {
        SCOPED_TRACE(text.what);
        const QRegularExpression pattern(QString::fromUtf8(text.pattern));
        const auto matches = std::count_if(labels.cbegin(), labels.cend(), [&](const AtSpiNode& label) {
            return pattern.match(label.name()).hasMatch();
        });
        // Exactly one: a text that is missing fails, and so does one that is read out twice.
        EXPECT_EQ(matches, 1) << "labels: " << describeAll(labels).toStdString();
    }
    // The state says what it stands for.
    const auto state = onlyNode(m_card, QStringLiteral("label"), QStringLiteral("Active"));
    ASSERT_TRUE(state.has_value());
    EXPECT_EQ(state->description().toStdString(), "Replies in the last 5 minutes");
}

TEST_F(AccessibilityEndToEndTest, EachRowIsAButtonWithItsShortcutInTheCardsOrder)
{
    ASSERT_NO_FATAL_FAILURE(openCard());
    // Kept in the order descendants gives them. Comparing the whole list with rowsInOrder at the
    // end also catches an extra button that cardRows does not know.
    QStringList buttonsInOrder;
    for (const AtSpiNode& node : m_card.descendants()) {
        if (node.roleName() == QStringLiteral("push button"))
            buttonsInOrder << node.name();
    }
    QStringList rowsInOrder;
    for (const CardRow& row : cardRows) {
        SCOPED_TRACE(row.name);
        rowsInOrder << QString::fromUtf8(row.name);
        const auto button = onlyNode(m_card, QStringLiteral("push button"), QString::fromUtf8(row.name));
        ASSERT_TRUE(button.has_value()) << "buttons: " << buttonsInOrder.join(QStringLiteral(", ")).toStdString();
        // The substitute text equals no shortcut, so a button without the action fails with a
        // readable reason.
        EXPECT_EQ(button->keyBinding(pressAction).value_or(QStringLiteral("(no Press action)")).toStdString(),
                  row.shortcut)
            << "actions: " << button->actionNames().join(QStringLiteral(", ")).toStdString();
        EXPECT_TRUE(button->hasState(AtSpiNode::Focusable));
        EXPECT_TRUE(button->hasState(AtSpiNode::Showing));
    }
    // Read, and reached by Tab, from the top of the card down.
    EXPECT_EQ(buttonsInOrder, rowsInOrder);
}

TEST_F(AccessibilityEndToEndTest, EachRowRunsFromItsAccessibleAction)
{
    ASSERT_NO_FATAL_FAILURE(openCard());
    // Looks the button up in m_card at the moment of the call, so it follows a card reopened in
    // between. A missing button and a refused action both give false.
    const auto press = [&](const char* name) {
        const auto button = onlyNode(m_card, QStringLiteral("push button"), QString::fromUtf8(name));
        return button && button->doAction(pressAction);
    };

    ASSERT_TRUE(press("Claude Usage"));
    // The app starts the recorder as a separate process, so the line may reach the file some time
    // after the action has returned.
    EXPECT_TRUE(waitUntil([&] { return openedUrls().contains("https://claude.ai/settings/usage"); }, settleMs))
        << "opened: " << openedUrls().toStdString();

    ASSERT_TRUE(press("Settings"));
    showingFrame(QStringLiteral("Gaugewell Settings"));

    // Opens the card anew and renews m_card, so the next press does not rely on a node read before
    // another window was opened.
    ASSERT_NO_FATAL_FAILURE(openCard());
    ASSERT_TRUE(press("Usage History"));
    showingFrame(QStringLiteral("Gaugewell Usage History"));

    ASSERT_NO_FATAL_FAILURE(openCard());
    // Comes last because it ends the process the other presses need.
    ASSERT_TRUE(press("Quit Gaugewell"));
    EXPECT_TRUE(m_app.waitForFinished(settleMs)) << "the app is still running after Quit";
    // Tells a regular exit from a crash, which QProcess reports as CrashExit.
    EXPECT_EQ(m_app.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(m_app.exitCode(), 0);
}

TEST_F(AccessibilityEndToEndTest, SettingsShowTheCapWithItsRangeAndStepAndTheSwitchesWithTheirStates)
{
    ASSERT_NO_FATAL_FAILURE(openCard());
    const auto settingsRow = onlyNode(m_card, QStringLiteral("push button"), QStringLiteral("Settings"));
    // The lookup is tested first, so a missing row fails the assertion instead of dereferencing an
    // empty optional.
    ASSERT_TRUE(settingsRow && settingsRow->doAction(pressAction));
    AtSpiNode settings = showingFrame(QStringLiteral("Gaugewell Settings"));

    const auto cap = onlyNode(settings, QStringLiteral("slider"), QStringLiteral("Session cost cap"));
    ASSERT_TRUE(cap.has_value()) << describeAll(settings.descendants()).toStdString();
    // Steps of 0.5 from 5.0 reach 13.5 and 14.0 but not 13.6, so this also fails if the slider
    // rounds its value to a step.
    EXPECT_EQ(cap->value("CurrentValue"), 13.6);
    EXPECT_EQ(cap->value("MinimumValue"), 5.0);
    EXPECT_EQ(cap->value("MaximumValue"), 50.0);
    EXPECT_EQ(cap->value("MinimumIncrement"), 0.5);
    // The description carries the amount as words with two decimals, where the bare value is 13.6.
    EXPECT_EQ(cap->description().toStdString(), "$13.60 / session");

    // Qt 6.4 has no switch role: a switch is a check box, checked while it is on. Both are on in a new home.
    for (const char* name : {"Enable usage warnings", "Launch at login"}) {
        SCOPED_TRACE(name);
        const auto toggle = onlyNode(settings, QStringLiteral("check box"), QString::fromUtf8(name));
        ASSERT_TRUE(toggle.has_value()) << describeAll(settings.descendants()).toStdString();
        EXPECT_TRUE(toggle->hasState(AtSpiNode::Checked));
        EXPECT_TRUE(toggle->hasState(AtSpiNode::Focusable));
    }
}

TEST_F(AccessibilityEndToEndTest, ASwitchTurnedByItsAccessibleActionKeepsTheSetting)
{
    ASSERT_NO_FATAL_FAILURE(openCard());
    const auto settingsRow = onlyNode(m_card, QStringLiteral("push button"), QStringLiteral("Settings"));
    ASSERT_TRUE(settingsRow && settingsRow->doAction(pressAction));
    const AtSpiNode settings = showingFrame(QStringLiteral("Gaugewell Settings"));
    const auto warnings = onlyNode(settings, QStringLiteral("check box"), QStringLiteral("Enable usage warnings"));
    ASSERT_TRUE(warnings.has_value()) << describeAll(settings.descendants()).toStdString();
    // The loop below relies on this start: Toggle can be expected to turn the switch off only if
    // it is on.
    ASSERT_TRUE(warnings->hasState(AtSpiNode::Checked));

    // Each action a check box offers for it turns it: off, then on again, and the settings file follows.
    const QString file = m_home.filePath(QStringLiteral(".config/Gaugewell/Gaugewell.conf"));
    // Builds a new QSettings for each poll to pick up what the app's process has written. The
    // value is compared as text because a missing key reads as an empty string, which matches
    // neither "true" nor "false"; as a bool it would pass for false.
    const auto stored = [&] {
        const QSettings written(file, QSettings::IniFormat);
        return written.value(QStringLiteral("notificationsEnabled")).toString();
    };
    // The order matters, as both actions flip the switch: from on, Toggle leads to off and
    // "false", then Press back to on and "true".
    for (const auto& [action, isOn] : {std::pair{"Toggle", false}, std::pair{"Press", true}}) {
        SCOPED_TRACE(action);
        ASSERT_TRUE(warnings->doAction(QString::fromLatin1(action)))
            << "actions: " << warnings->actionNames().join(QStringLiteral(", ")).toStdString();
        // The state on the bus and the file are waited for separately, since they need not change
        // at the same moment.
        EXPECT_TRUE(waitUntil([&] { return warnings->hasState(AtSpiNode::Checked) == isOn; }, settleMs));
        EXPECT_TRUE(waitUntil([&] { return stored() == QLatin1String(isOn ? "true" : "false"); }, settleMs))
            << "stored: " << stored().toStdString();
    }
}

TEST_F(AccessibilityEndToEndTest, HistoryReadsItsChartAsASummaryAndItsDaysInWords)
{
    ASSERT_NO_FATAL_FAILURE(openCard());
    const auto historyRow = onlyNode(m_card, QStringLiteral("push button"), QStringLiteral("Usage History"));
    ASSERT_TRUE(historyRow && historyRow->doAction(pressAction));
    const AtSpiNode history = showingFrame(QStringLiteral("Gaugewell Usage History"));

    // The history is read in the background: the summary names the peak once it is there.
    const QRegularExpression summary(
        QStringLiteral("^Last 24 hours: the window peaked at 42% of the \\$13\\.60 cap, on \\w{3} \\d{2}:\\d{2}; "
                       "none at 90 % or more; none at the cap\\.$"));
    // Lives outside the predicate so that the failure message and the checks after the wait can
    // use the last node found.
    std::optional<AtSpiNode> chart;
    const bool isRead = waitUntil(
        [&] {
            // Looked up again at each poll, and accepted once its description has the full
            // summary; the chart may be there before its figures are.
            chart = onlyNode(history, QStringLiteral("chart"), QStringLiteral("Window over time"));
            return chart && summary.match(chart->description()).hasMatch();
        },
        startMs);
    ASSERT_TRUE(isRead) << describeAll(history.descendants()).toStdString()
                        << (chart ? " / chart: " + chart->description().toStdString() : std::string());
    EXPECT_TRUE(chart->hasState(AtSpiNode::Focusable));
    // The same summary is on the page, for those who read it by line.
    EXPECT_TRUE(onlyNode(history, QStringLiteral("label"), chart->description()).has_value());

    // A sentence for each of the last seven days: today's with its cost and peak, the quiet ones short.
    QStringList days;
    // Matches the start of a day's sentence, such as "Monday Jan 5: ", which sets these labels
    // apart from the page's others.
    const QRegularExpression day(QStringLiteral("^[A-Z][a-z]+day [A-Z][a-z]{2} \\d{1,2}: "));
    for (const AtSpiNode& node : history.descendants()) {
        if (node.roleName() == QStringLiteral("label") && day.match(node.name()).hasMatch())
            days << node.name();
    }
    const std::string heard = days.join(QStringLiteral(" | ")).toStdString();
    // Stops here on a wrong number, since the two counts below add up to seven: one day with the
    // cost and six without.
    ASSERT_EQ(days.size(), 7) << heard;
    // The reply's day spent it; a reply a minute before midnight leaves today with its peak and no cost.
    const QRegularExpression spent(QStringLiteral(": \\$5\\.71 spent, the window peaked at 42% at \\d{2}:\\d{2}$"));
    // For a reply at 23:59:30 read just after midnight, yesterday has the $5.71, today reads
    // "$0.00 spent" with the peak, and five days read "nothing spent": still one and six. In an
    // ordinary run today has the cost and the other six spent nothing.
    const QRegularExpression quiet(
        QStringLiteral(": (nothing spent|\\$0\\.00 spent, the window peaked at 42% at \\d{2}:\\d{2})$"));
    EXPECT_EQ(days.filter(spent).size(), 1) << heard;
    EXPECT_EQ(days.filter(quiet).size(), 6) << heard;

    // Where the money went: its switch (check boxes in Qt 6.4, as the span's are), checked while chosen, and the
    // window's one project as a list of one bar, read in words.
    for (const char* option : {"Projects", "Models"}) {
        const auto button = onlyNode(history, QStringLiteral("check box"), QString::fromLatin1(option));
        ASSERT_TRUE(button.has_value()) << option << ": " << describeAll(history.descendants()).toStdString();
        // Covers both switches with one comparison: Projects has to be checked and Models
        // unchecked.
        EXPECT_EQ(button->hasState(AtSpiNode::Checked), option == std::string("Projects")) << option;
        EXPECT_TRUE(button->hasState(AtSpiNode::Focusable)) << option;
    }
    EXPECT_TRUE(onlyNode(history, QStringLiteral("list"), QStringLiteral("This window, by project")).has_value());
    // The seeded reply is the window's whole spending, so its project p has the full $5.71 and a
    // share of 100 %.
    EXPECT_TRUE(
        onlyNode(history, QStringLiteral("label"), QStringLiteral("p: $5.71, 100 % of this window")).has_value());
}
