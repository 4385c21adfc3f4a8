/*
 * Checks when the QML engine and its windows exist: built when a view is first shown, kept while
 * one is open, destroyed a short delay after the last closes. The fixture builds a fresh
 * AppDelegate on a private bus for each test and shortens that delay. Tests open and close the
 * card, settings and history windows through the delegate, then look at its pending flag, at a
 * QPointer to the engine and at the application's window list. The pointer must be taken before
 * the release runs, since it tells by turning null that the engine is gone.
 */
#include "app/AppDelegate.h"
#include "app/PopoverPanel.h"
#include "app/QuickViews.h"
#include "fakes/RecordingUrlOpener.h"
#include "platform/linux/FreedesktopNotifier.h"
#include "platform/linux/PortalColorSchemeSource.h"
#include "platform/linux/X11DesktopShell.h"
#include "platform/linux/XdgAutostartLoginItem.h"
#include "support/PrivateSessionBus.h"
#include "support/TemporaryXdgHome.h"
#include "support/TrayHosts.h"

#include <QDir>
#include <QGuiApplication>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>
#include <memory>
#include <optional>

using namespace gaugewell;
using namespace gaugewell::test;

namespace {

using namespace std::chrono_literals;

// An upper limit for waiting, far above the 50 ms release delay, so a slow machine does not fail
// the tests.
constexpr int releaseWaitMs = 10000;

// The Qt Quick windows on the screen or hidden; none while the views are released.
QList<QQuickWindow*> quickWindows()
{
    QList<QQuickWindow*> windows;
    for (QWindow* window : QGuiApplication::allWindows()) {
        // allWindows() also lists windows that are not Qt Quick ones; the cast yields null for
        // those.
        if (auto* const quickWindow = qobject_cast<QQuickWindow*>(window))
            windows.append(quickWindow);
    }
    return windows;
}

// The shown window whose content holds an item named `objectName` ("settingsView", "historyView").
QQuickWindow* shownWindowHolding(const char* objectName)
{
    for (QQuickWindow* window : quickWindows()) {
        // Hidden windows are passed over, so a window that was closed but not yet released does
        // not count as shown.
        if (window->isVisible() && window->findChild<QQuickItem*>(QString::fromLatin1(objectName)))
            return window;
    }
    return nullptr;
}

/// The real delegate with the session's real services, on the offscreen platform and a private bus, reading an
/// empty logs folder; its views are released a moment after the last one closes.
class QuickViewsReleaseTest : public ::testing::Test
{
protected:
    // A failed ASSERT here ends SetUp and skips the test body, but TearDown still runs and may
    // then find no delegate.
    void SetUp() override
    {
        ASSERT_TRUE(m_xdgHome.isValid() && m_logs.isValid());
        ASSERT_TRUE(QDir(m_logs.path()).mkpath(QStringLiteral("projects")));
        // The optional tells a variable that was unset from one that was set but empty, so
        // TearDown can restore either state.
        m_previousConfigDir = qEnvironmentVariableIsSet("CLAUDE_CONFIG_DIR")
                                  ? std::optional<QByteArray>(qgetenv("CLAUDE_CONFIG_DIR"))
                                  : std::nullopt;
        // Set before the delegate exists, so that whatever it reads at construction or launch
        // already points at the empty folder.
        qputenv("CLAUDE_CONFIG_DIR", QFile::encodeName(m_logs.path()));
        ASSERT_TRUE(m_bus.start()) << m_bus.errorString().toStdString();
        m_connection = m_bus.openConnection();
        m_desktop = std::make_unique<X11DesktopShell>(m_connection);
        m_notifier = std::make_unique<FreedesktopNotifier>(m_connection);
        m_colorScheme = std::make_unique<PortalColorSchemeSource>(m_connection);
        m_services.emplace(AppServices{*m_desktop, m_loginItem, *m_notifier, m_urlOpener, *m_colorScheme});
        m_delegate = std::make_unique<AppDelegate>(*m_services);
        // Must come before launching, which schedules a release of its own; set later, that first
        // release could still run on the default delay.
        m_delegate->setViewsReleaseDelay(50ms);
        m_delegate->applicationDidFinishLaunching();
    }

    void TearDown() override
    {
        if (m_delegate)
            m_delegate->applicationWillTerminate();
        // The delegate is destroyed before the variable is put back, so it does not live to see
        // the changed folder.
        m_delegate.reset();
        if (m_previousConfigDir)
            qputenv("CLAUDE_CONFIG_DIR", *m_previousConfigDir);
        else
            qunsetenv("CLAUDE_CONFIG_DIR");
    }

    AppDelegate& delegate() { return *m_delegate; }

    // The QML engine of the views built now.
    QPointer<QQmlEngine> qmlEngine() const { return m_delegate->views() ? &m_delegate->views()->qmlEngine() : nullptr; }

    // A failed ASSERT in here ends this helper, not the calling test, which goes on with its next
    // line.
    void openCardAndWaitForIt()
    {
        delegate().showPopover();
        ASSERT_TRUE(delegate().isPopoverShown());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(delegate().popover()->window()));
        // The item is looked up by its objectName, so renaming "card" in the QML makes this fail.
        const QQuickItem* card =
            delegate().popover()->window()->contentItem()->findChild<QQuickItem*>(QStringLiteral("card"));
        ASSERT_NE(card, nullptr) << "the card was not built";
        EXPECT_GT(card->height(), 0);
    }

    // All three must hold at once: the engine object destroyed, the delegate without views and no
    // Qt Quick window left. Checking views() alone would miss an engine or window that something
    // else keeps alive.
    bool waitForRelease(const QPointer<QQmlEngine>& engine)
    {
        return waitUntil([&] { return engine.isNull() && !delegate().views() && quickWindows().isEmpty(); },
                         releaseWaitMs);
    }

private:
    // Members are destroyed in reverse order: the delegate before the services it was given, those
    // before the connection, and the connection before the bus. Keep this order when adding one.
    TemporaryXdgHome m_xdgHome;
    QTemporaryDir m_logs;
    std::optional<QByteArray> m_previousConfigDir;
    PrivateSessionBus m_bus;
    // QDBusConnection has no default constructor, so the member needs a name here; SetUp assigns
    // the private bus's connection.
    QDBusConnection m_connection{QString()};
    std::unique_ptr<X11DesktopShell> m_desktop;
    XdgAutostartLoginItem m_loginItem;
    std::unique_ptr<FreedesktopNotifier> m_notifier;
    RecordingUrlOpener m_urlOpener;
    std::unique_ptr<PortalColorSchemeSource> m_colorScheme;
    // Optional because it is built from objects that exist only once SetUp has made them.
    std::optional<AppServices> m_services;
    std::unique_ptr<AppDelegate> m_delegate;
};

} // namespace

TEST_F(QuickViewsReleaseTest, NoQmlEngineUntilTheCardIsShownAndNoneOnceItHasBeenClosedAWhile)
{
    EXPECT_EQ(delegate().views(), nullptr);
    EXPECT_TRUE(quickWindows().isEmpty()) << "a Qt Quick window exists before any view was shown";
    EXPECT_FALSE(delegate().statusTitle().isEmpty()) << "the indicator is drawn without the views";

    openCardAndWaitForIt();
    // Taken while the card is open; after the release views() is null and there would be no engine
    // to ask for.
    const QPointer<QQmlEngine> engine = qmlEngine();
    ASSERT_FALSE(engine.isNull());
    EXPECT_FALSE(delegate().isViewsReleasePending()) << "a release is due while the card is shown";

    delegate().closePopover();
    EXPECT_TRUE(delegate().isViewsReleasePending());
    ASSERT_TRUE(waitForRelease(engine)) << "the QML engine or a window outlived the release";

    // Built again from nothing, the card opens as the first time.
    openCardAndWaitForIt();
    EXPECT_NE(qmlEngine(), nullptr);
    delegate().closePopover();
    EXPECT_TRUE(waitForRelease(qmlEngine()));
}

// Launching is followed by a release of its own, which builds nothing and leaves the card to open as usual.
TEST_F(QuickViewsReleaseTest, TheTraySettlesAfterLaunchWithoutViewsAndTheCardStillOpens)
{
    // The launch release has to run out first; otherwise its pending flag could be mistaken for
    // one caused by the card.
    ASSERT_TRUE(waitUntil([&] { return !delegate().isViewsReleasePending(); }, releaseWaitMs));
    EXPECT_EQ(delegate().views(), nullptr);
    EXPECT_TRUE(quickWindows().isEmpty());

    openCardAndWaitForIt();
    delegate().closePopover();
    EXPECT_TRUE(waitForRelease(qmlEngine()));
}

// Follows the pending flag through overlapping views: the card closes under an open settings
// window (no release), settings closes (release due), history opens (release called off), history
// closes (due again, and this time it runs).
TEST_F(QuickViewsReleaseTest, ViewsStayWhileAnyOfThemIsShown)
{
    openCardAndWaitForIt();
    const QPointer<QQmlEngine> engine = qmlEngine();
    delegate().showSettingsWindow();
    QQuickWindow* settings = shownWindowHolding("settingsView");
    ASSERT_NE(settings, nullptr);

    delegate().closePopover();
    EXPECT_FALSE(delegate().isViewsReleasePending()) << "the settings window is still shown";
    settings->close();
    EXPECT_TRUE(delegate().isViewsReleasePending());

    // No events are processed between the close and this call, so the 50 ms release cannot slip in
    // and the same engine must still be there.
    delegate().showHistoryWindow();
    EXPECT_FALSE(delegate().isViewsReleasePending()) << "the History window is shown";
    QQuickWindow* history = shownWindowHolding("historyView");
    ASSERT_NE(history, nullptr);
    EXPECT_EQ(qmlEngine(), engine) << "the views were built again while they were still there";
    history->close();
    EXPECT_TRUE(delegate().isViewsReleasePending());
    ASSERT_TRUE(waitForRelease(engine));
    EXPECT_FALSE(delegate().engine().history().has_value()) << "the history is still read with its window gone";

    // Each window opens again from views built anew.
    delegate().showSettingsWindow();
    EXPECT_NE(shownWindowHolding("settingsView"), nullptr);
    delegate().showHistoryWindow();
    EXPECT_NE(shownWindowHolding("historyView"), nullptr);
}

// A release falls due the moment the card closes; an opening before it runs keeps the views and the card stays.
TEST_F(QuickViewsReleaseTest, AnOpeningBeforeTheReleaseRunsKeepsTheViews)
{
    // With no delay the release is due on the next pass of the event loop, the tightest race with
    // a reopening.
    delegate().setViewsReleaseDelay(0ms);
    openCardAndWaitForIt();
    const QPointer<QQmlEngine> engine = qmlEngine();
    delegate().closePopover();
    ASSERT_TRUE(delegate().isViewsReleasePending());

    delegate().showPopover();
    EXPECT_FALSE(delegate().isViewsReleasePending());
    // A due release would run here.
    QCoreApplication::sendPostedEvents();
    // Posted events and expired timers are both handled by now, so a release that was not called
    // off would have destroyed the engine.
    QCoreApplication::processEvents();
    EXPECT_FALSE(engine.isNull());
    EXPECT_TRUE(delegate().isPopoverShown());
    EXPECT_TRUE(QTest::qWaitForWindowExposed(delegate().popover()->window()));
}
