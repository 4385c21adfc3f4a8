/*
 * Exercises SettingsStore together with a real XdgAutostartLoginItem inside a temporary home: how
 * stored text is loaded, when values are written, and who is told of a change. The launch switch
 * has two sources, which several tests play against each other: a flag in the settings file
 * records that the first registration took place, while the entry in the autostart directory
 * decides the switch on later launches. A restart is imitated by building another store over the
 * same home, and once by a real child process. Error messages go to standard output, so tests
 * capture it around the calls and check the text afterwards.
 */
#include "prefs/SettingsStore.h"

#include "platform/linux/XdgAutostartLoginItem.h"
#include "support/StandardOutputCapture.h"
#include "support/TemporaryXdgHome.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QSettings>
#include <QSignalSpy>

#include <atomic>
#include <cstdio>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

using namespace gaugewell;
using gaugewell::test::readTextFile;
using gaugewell::test::StandardOutputCapture;
using gaugewell::test::TemporaryXdgHome;
using gaugewell::test::writeTextFile;

namespace {

const QString installedPath = QStringLiteral("/opt/Gaugewell/bin/gaugewell");
// Has to match the suite and test name of the child test further down, or the filter selects
// nothing and the expected line is missing. The DISABLED_ prefix keeps that test out of normal
// runs.
const char* const childProcessTest = "SettingsStoreChildProcess.DISABLED_PrintLoadedSettings";

// Compares whole lines, so "costCapUSD=2" is not found in "costCapUSD=25".
bool hasLine(const QByteArray& text, const QByteArray& line)
{
    return text.split('\n').contains(line);
}

// Opens the settings by organisation and application name, apart from any store. A QSettings can
// be neither copied nor moved; returning it this way builds it directly in the caller.
QSettings freshSettings()
{
    return QSettings(QStringLiteral("Gaugewell"), QStringLiteral("Gaugewell"));
}

class SettingsStoreTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(m_xdg.isValid()); }

    // Declared before the login item, so the temporary home is in place when the item is built and
    // is still there when it is destroyed.
    TemporaryXdgHome m_xdg;
    XdgAutostartLoginItem m_loginItem{installedPath};
};

TEST_F(SettingsStoreTest, FreshInstallUsesDefaultsAndRegistersTheLoginItem)
{
    // Starts before the store is built, because the constructor itself registers the login item
    // and would print a failure. It ends before the first check, so that messages of the test
    // framework are not captured.
    StandardOutputCapture capture;
    SettingsStore store(m_loginItem);
    const QByteArray output = capture.finish();

    EXPECT_TRUE(store.notificationsEnabled());
    EXPECT_DOUBLE_EQ(store.costCapUSD(), 13.6);
    EXPECT_TRUE(store.launchAtLogin());
    EXPECT_TRUE(QFile::exists(m_xdg.autostartEntryPath()));
    EXPECT_TRUE(m_loginItem.isEnabled());
    EXPECT_TRUE(output.isEmpty()) << output.constData();
    const QByteArray settings = readTextFile(m_xdg.settingsFilePath());
    EXPECT_TRUE(hasLine(settings, "hasRegisteredLaunchAtLogin=true")) << settings.constData();
    EXPECT_FALSE(settings.contains("costCapUSD")) << "loading writes nothing but the flag";
    EXPECT_FALSE(settings.contains("notificationsEnabled"));
}

TEST_F(SettingsStoreTest, LaterLaunchesTakeTheSwitchFromTheLoginItemAndRegisterNothing)
{
    {
        // The constructor registers the entry and the next call removes it again, while the flag
        // stays in the file. The second store must respect that flag; otherwise the entry the user
        // switched off would return at each launch.
        SettingsStore firstRun(m_loginItem);
        firstRun.setLaunchAtLogin(false);
    }
    ASSERT_FALSE(QFile::exists(m_xdg.autostartEntryPath()));

    SettingsStore nextRun(m_loginItem);
    EXPECT_FALSE(nextRun.launchAtLogin());
    EXPECT_FALSE(QFile::exists(m_xdg.autostartEntryPath()));

    // Turned back on elsewhere (e.g. the desktop's own settings): seen at the next launch.
    ASSERT_FALSE(m_loginItem.registerItem().has_value());
    // Built anew because the switch is read from the login item on loading; a store that already
    // exists is not expected to notice the change.
    EXPECT_TRUE(SettingsStore(m_loginItem).launchAtLogin());
}

TEST_F(SettingsStoreTest, StoredTextIsReadByTheStoresRules)
{
    struct Case
    {
        const char* costCap;              // nullptr: key missing
        const char* notificationsEnabled; // nullptr: key missing
        const char* hasRegistered;
        double expectedCostCap;
        bool expectedNotificationsEnabled;
        // Whether loading must register the login item. The home starts without an entry, so this
        // is also the expected value of launchAtLogin.
        bool registers;
    };
    // A cost cap counts only if it is a finite number above zero; otherwise 13.6 is used.
    // Notifications are off only for the exact text "false", so "FALSE", "no", "0"-like or empty
    // text leaves them on. The flag is the other way round: only "true" counts as registered, and
    // "yes" or "1" lead to a new registration.
    const Case cases[] = {
        {"yes", "yes", "true", 13.6, true, false},   {"0", "1", "true", 13.6, true, false},
        {"-5", "false", "true", 13.6, false, false}, {"nan", nullptr, "true", 13.6, true, false},
        {"inf", "true", "true", 13.6, true, false},  {"-inf", "FALSE", "true", 13.6, true, false},
        {"", "", "true", 13.6, true, false},         {"25", "false", "true", 25, false, false},
        {"13.5", "no", "yes", 13.5, true, true},     {nullptr, "false", "1", 13.6, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "costCapUSD=" << (c.costCap ? c.costCap : "(missing)")
                     << " notificationsEnabled=" << (c.notificationsEnabled ? c.notificationsEnabled : "(missing)")
                     << " hasRegisteredLaunchAtLogin=" << c.hasRegistered);
        // Takes the place of the fixture's home for this case. The entry is expected here although
        // m_loginItem was built earlier, so the item has to work out its path when it is used.
        TemporaryXdgHome xdg;
        QByteArray text = QByteArray("[General]\nhasRegisteredLaunchAtLogin=") + c.hasRegistered + '\n';
        if (c.costCap)
            text += QByteArray("costCapUSD=") + c.costCap + '\n';
        if (c.notificationsEnabled)
            text += QByteArray("notificationsEnabled=") + c.notificationsEnabled + '\n';
        ASSERT_TRUE(writeTextFile(xdg.settingsFilePath(), text));

        {
            // The store is gone before the file is examined, so anything it might write up to its
            // end is part of the comparison.
            SettingsStore store(m_loginItem);
            EXPECT_DOUBLE_EQ(store.costCapUSD(), c.expectedCostCap);
            EXPECT_EQ(store.notificationsEnabled(), c.expectedNotificationsEnabled);
            EXPECT_EQ(store.launchAtLogin(), c.registers);
            // The static function must follow the same rules for a reader that has settings but no
            // store.
            EXPECT_DOUBLE_EQ(SettingsStore::storedCostCapUSD(freshSettings()), c.expectedCostCap);
        }
        EXPECT_EQ(QFile::exists(xdg.autostartEntryPath()), c.registers);
        if (c.registers) {
            // After registering, the flag is rewritten as "true", so text such as "yes" does not
            // cause another registration next time.
            EXPECT_EQ(freshSettings().value(QStringLiteral("hasRegisteredLaunchAtLogin")).toString(),
                      QStringLiteral("true"));
        } else {
            EXPECT_EQ(readTextFile(xdg.settingsFilePath()), text) << "a bad value is replaced in memory only";
        }
    }
}

TEST_F(SettingsStoreTest, AssignmentsAreWrittenAtOnceAndLoadedByTheNextProcess)
{
    SettingsStore store(m_loginItem);
    store.setCostCapUSD(25);
    store.setNotificationsEnabled(false);

    // Read while the store still exists, so a value held back until its destruction would be
    // missing here.
    const QByteArray settings = readTextFile(m_xdg.settingsFilePath());
    EXPECT_TRUE(hasLine(settings, "costCapUSD=25")) << settings.constData();
    EXPECT_TRUE(hasLine(settings, "notificationsEnabled=false")) << settings.constData();

    {
        SettingsStore nextRun(m_loginItem);
        EXPECT_DOUBLE_EQ(nextRun.costCapUSD(), 25);
        EXPECT_FALSE(nextRun.notificationsEnabled());
        EXPECT_TRUE(nextRun.launchAtLogin());
    }

    // A new process finds the file through XDG_CONFIG_HOME alone, without the path set by the fixture.
    QProcess child;
    // Runs this same test program again, limited to the one disabled test. The child inherits the
    // environment and so the temporary home.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_also_run_disabled_tests"),
                 QStringLiteral("--gtest_filter=") + QLatin1String(childProcessTest)});
    ASSERT_TRUE(child.waitForFinished(60'000)) << child.errorString().toStdString();
    const QByteArray output = child.readAllStandardOutput();
    EXPECT_EQ(child.exitCode(), 0) << output.constData() << child.readAllStandardError().constData();
    // The child also prints the framework's own lines, so the expected one is searched for among
    // them.
    EXPECT_TRUE(hasLine(output, "loaded costCapUSD=25 notificationsEnabled=false launchAtLogin=true"))
        << output.constData();
}

// Runs in the child process and does not use the fixture: a fixture would set up another temporary
// home, and the values stored by the parent would not be found.
TEST(SettingsStoreChildProcess, DISABLED_PrintLoadedSettings)
{
    XdgAutostartLoginItem loginItem(installedPath);
    const SettingsStore store(loginItem);
    // The %g format prints 25 without decimals, as the parent expects it.
    std::printf("loaded costCapUSD=%g notificationsEnabled=%s launchAtLogin=%s\n", store.costCapUSD(),
                store.notificationsEnabled() ? "true" : "false", store.launchAtLogin() ? "true" : "false");
    std::fflush(stdout);
}

TEST_F(SettingsStoreTest, EveryAssignmentIsAnnouncedAfterTheValueIsStored)
{
    SettingsStore store(m_loginItem);
    QSignalSpy changed(&store, &SettingsStore::changed);
    QSignalSpy costCapChanged(&store, &SettingsStore::costCapUSDChanged);
    QSignalSpy notificationsChanged(&store, &SettingsStore::notificationsEnabledChanged);
    QSignalSpy launchChanged(&store, &SettingsStore::launchAtLoginChanged);
    std::vector<double> capSeenByChangeHandler;
    QObject context;
    // Reads the value from inside the handler, which shows whether the store was already updated
    // when the signal went out.
    QObject::connect(&store, &SettingsStore::changed, &context,
                     [&] { capSeenByChangeHandler.push_back(store.costCapUSD()); });

    // 13.6 is already the current value. Assigning it again must still be announced, as must the
    // repeated 20 and the repeated true.
    store.setCostCapUSD(13.6);
    store.setCostCapUSD(20);
    store.setCostCapUSD(20);
    store.setNotificationsEnabled(true);
    store.setNotificationsEnabled(true);
    store.setLaunchAtLogin(true);

    // Three cost cap assignments, two for notifications and one for launch at login.
    EXPECT_EQ(changed.count(), 6);
    ASSERT_EQ(costCapChanged.count(), 3);
    EXPECT_EQ(costCapChanged.at(2).at(0).toDouble(), 20.0);
    EXPECT_EQ(notificationsChanged.count(), 2);
    EXPECT_EQ(launchChanged.count(), 1);
    // One value for each of the six signals. The last three 20s come from the other two settings,
    // during which the cap stays as it was.
    EXPECT_EQ(capSeenByChangeHandler, (std::vector<double>{13.6, 20, 20, 20, 20, 20}));
}

TEST_F(SettingsStoreTest, AssigningTheCurrentLaunchValueAppliesItAgain)
{
    SettingsStore store(m_loginItem);
    ASSERT_TRUE(store.launchAtLogin());
    // Removes the entry without the store's knowledge, so its switch still says true while nothing
    // is registered.
    ASSERT_TRUE(QFile::remove(m_xdg.autostartEntryPath()));

    StandardOutputCapture capture;
    // A setter that returned early for an unchanged value would leave the entry missing.
    store.setLaunchAtLogin(true);
    // Results are kept in variables and checked after the capture has ended, since a failure
    // reported now would land in the captured text.
    const bool isRegisteredAgain = QFile::exists(m_xdg.autostartEntryPath());
    store.setLaunchAtLogin(false);
    // The opposite case: the store holds false while an entry exists, and assigning false once
    // more has to remove it.
    const bool isRegisteredBehindItsBack = !m_loginItem.registerItem().has_value();
    store.setLaunchAtLogin(false);
    const QByteArray output = capture.finish();

    EXPECT_TRUE(isRegisteredAgain);
    ASSERT_TRUE(isRegisteredBehindItsBack);
    EXPECT_FALSE(QFile::exists(m_xdg.autostartEntryPath()));
    EXPECT_TRUE(output.isEmpty()) << output.constData();
}

TEST_F(SettingsStoreTest, ValueStreamsDeliverTheCurrentValueThenEachAssignment)
{
    SettingsStore store(m_loginItem);
    // Held by pointer so that it can be destroyed in the middle of the test, which must end the
    // subscriptions tied to it.
    auto context = std::make_unique<QObject>();
    std::vector<bool> warnings;
    std::vector<double> caps;
    std::vector<bool> launches;
    store.subscribeNotificationsEnabled(context.get(), [&](bool value) { warnings.push_back(value); });
    const auto capConnection = store.subscribeCostCapUSD(context.get(), [&](double value) { caps.push_back(value); });
    store.subscribeLaunchAtLogin(context.get(), [&](bool value) { launches.push_back(value); });
    // The current value has arrived by the time the subscribe call returns, without an event loop
    // running.
    EXPECT_EQ(warnings, std::vector<bool>{true});
    EXPECT_EQ(caps, std::vector<double>{13.6});
    EXPECT_EQ(launches, std::vector<bool>{true});

    // The second, equal assignment is delivered as well, hence two false values in the list.
    store.setNotificationsEnabled(false);
    store.setNotificationsEnabled(false);
    store.setCostCapUSD(7.5);
    store.setLaunchAtLogin(false);
    EXPECT_EQ(warnings, (std::vector<bool>{true, false, false}));
    EXPECT_EQ(caps, (std::vector<double>{13.6, 7.5}));
    EXPECT_EQ(launches, (std::vector<bool>{true, false}));

    // Ends one subscription by its connection while its context lives on; the cap list then stays
    // at two values.
    QObject::disconnect(capConnection);
    store.setCostCapUSD(8);
    EXPECT_EQ(caps.size(), 2U);

    // Ends the remaining two. Their lists must not grow with the assignments that follow.
    context.reset();
    store.setNotificationsEnabled(true);
    store.setLaunchAtLogin(true);
    EXPECT_EQ(warnings.size(), 3U) << "the subscription ends with its context";
    EXPECT_EQ(launches.size(), 2U);
}

TEST_F(SettingsStoreTest, CostCapCanBeReadFromAnotherThreadDuringAssignments)
{
    SettingsStore store(m_loginItem);
    std::atomic<bool> isDone{false};
    // Counted here and checked in the main thread after the reader has been joined.
    std::atomic<int> unexpectedReads{0};
    std::thread reader([&] {
        while (!isDone.load()) {
            const double value = store.costCapUSD();
            // Comparing doubles exactly is right here, because the values are stored and read
            // without any arithmetic. Anything except the default and the two assigned values
            // would be a half-written read.
            if (value != 13.6 && value != 10.0 && value != 20.0)
                ++unexpectedReads;
        }
    });
    // Even rounds set 10 and odd ones 20; the last round is 49, so the final value is 20.
    for (int i = 0; i < 50; ++i)
        store.setCostCapUSD(i % 2 == 0 ? 10.0 : 20.0);
    isDone = true;
    reader.join();

    EXPECT_EQ(unexpectedReads.load(), 0);
    EXPECT_DOUBLE_EQ(store.costCapUSD(), 20.0);
}

TEST_F(SettingsStoreTest, FailedFirstRegistrationIsPrintedOnceAndNotRetriedLater)
{
    // A regular file where the autostart directory belongs makes the registration in the
    // constructor fail.
    ASSERT_TRUE(writeTextFile(m_xdg.configHome() + QStringLiteral("/autostart"), "not a directory"));

    StandardOutputCapture capture;
    // An optional lets the first store be destroyed by hand before the next one is built.
    std::optional<SettingsStore> store(std::in_place, m_loginItem);
    const QByteArray output = capture.finish();

    EXPECT_TRUE(output.startsWith("SMAppService error: Cannot create the autostart directory ")) << output.constData();
    EXPECT_EQ(output.count('\n'), 1) << output.constData();
    EXPECT_TRUE(output.endsWith('\n'));
    // The first store keeps the switch on although the registration failed, and the flag is set
    // all the same, so later launches do not try again. The next store asks the login item, finds
    // no entry and shows false without printing anything.
    EXPECT_TRUE(store->launchAtLogin());
    EXPECT_EQ(freshSettings().value(QStringLiteral("hasRegisteredLaunchAtLogin")).toString(), QStringLiteral("true"));
    store.reset();

    StandardOutputCapture nextCapture;
    const SettingsStore nextRun(m_loginItem);
    const QByteArray nextOutput = nextCapture.finish();
    EXPECT_TRUE(nextOutput.isEmpty()) << nextOutput.constData();
    EXPECT_FALSE(nextRun.launchAtLogin());
}

TEST_F(SettingsStoreTest, FailedChangeIsPrintedAndTheSwitchKeepsTheUsersChoice)
{
    // With the flag already set, the constructor does not try to register, so the failures come
    // only from the assignments below.
    ASSERT_TRUE(writeTextFile(m_xdg.settingsFilePath(), "[General]\nhasRegisteredLaunchAtLogin=true\n"));
    // A directory where the entry belongs can neither be replaced nor removed, even by root.
    ASSERT_TRUE(writeTextFile(m_xdg.autostartEntryPath() + QStringLiteral("/keep"), "x"));
    SettingsStore store(m_loginItem);
    QSignalSpy changed(&store, &SettingsStore::changed);

    struct Case
    {
        bool value;
        QByteArray expectedStart;
    };
    // The paths are converted to the bytes of a file name, as they are compared with raw captured
    // output. Switching on fails while writing the entry, switching off while removing it.
    const Case cases[] = {
        {true, "SMAppService error: Cannot write " + QFile::encodeName(m_xdg.autostartEntryPath())},
        {false, "SMAppService error: Cannot remove " + QFile::encodeName(m_xdg.autostartEntryPath())},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        StandardOutputCapture capture;
        store.setLaunchAtLogin(c.value);
        const QByteArray output = capture.finish();

        EXPECT_TRUE(output.startsWith(c.expectedStart)) << output.constData();
        EXPECT_EQ(output.count('\n'), 1) << output.constData();
        // The switch takes the assigned value even though the login item could not follow.
        EXPECT_EQ(store.launchAtLogin(), c.value);
    }
    // A failed change is announced too, once for each assignment.
    EXPECT_EQ(changed.count(), 2);
}

} // namespace
