#include "app/AppDelegate.h"

#include "app/PanelAnchor.h"
#include "app/PopoverPanel.h"
#include "app/QuickViews.h"
#include "platform/DesktopShell.h"
#include "platform/StatusItem.h"
#include "platform/linux/IdleMemory.h"
#include "views/DesktopActions.h"
#include "views/PaletteFollower.h"

#include <QCoreApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QInputEvent>
#include <QLoggingCategory>
#include <QQuickWindow>
#include <QScreen>

namespace gaugewell {
namespace {

Q_LOGGING_CATEGORY(lcShell, "gaugewell.shell", QtWarningMsg)
// How long the card takes to open, for the footprint benchmark: gaugewell.timing.debug=true in QT_LOGGING_RULES.
Q_LOGGING_CATEGORY(lcTiming, "gaugewell.timing", QtWarningMsg)

long long microsecondsOf(std::chrono::steady_clock::duration duration)
{
    return std::chrono::duration_cast<std::chrono::microseconds>(duration).count();
}

// A tray panel is a thin strip along a screen edge; a window the pointer happens to be over is not.
bool isPanelLike(const QRect& window, const QRect& screen)
{
    return window.height() * 4 <= screen.height() || window.width() * 4 <= screen.width();
}

} // namespace

AppDelegate::AppDelegate(const AppServices& services, QObject* parent)
    : QObject(parent), m_services(services), m_notificationManager(services.notifier), m_settings(services.loginItem)
{
    // Qt::CoarseTimer keeps within 5 % of the interval (0.75 s of 15 s), well inside the 3 s the refresh may
    // drift; VeryCoarseTimer would round to whole seconds, which is coarser than needed.
    m_updateTimer.setTimerType(Qt::CoarseTimer);
    m_updateTimer.setInterval(updateInterval);
    m_viewsRelease.setSingleShot(true);
    m_viewsRelease.setTimerType(Qt::CoarseTimer);
    m_viewsRelease.setInterval(viewsReleaseDelay);
    connect(&m_viewsRelease, &QTimer::timeout, this, &AppDelegate::releaseViews);
}

AppDelegate::~AppDelegate()
{
    // The views read the engine and the settings: they go first.
    m_eventMonitor.reset();
    m_views.reset();
}

PopoverPanel* AppDelegate::popover() const
{
    return m_views ? &m_views->popover() : nullptr;
}

void AppDelegate::applicationDidFinishLaunching()
{
    // No taskbar entry or main window: the only windows are the panel and the settings, and closing the
    // settings window must not end the process.
    QGuiApplication::setQuitOnLastWindowClosed(false);

    // The palette first, so that the first frame of every view is already in the desktop's colours. The ring
    // takes its greys from the palette too, so a change of kind redraws it.
    m_palette = std::make_unique<PaletteFollower>(m_services.colorScheme);
    connect(m_palette.get(), &PaletteFollower::isDarkChanged, this, [this] {
        m_presenter.forgetLastDrawing();
        updateStatusItem();
    });

    m_engine.setSettings(&m_settings);
    m_notificationManager.setNotificationsEnabled(m_settings.notificationsEnabled());

    m_statusItem = m_services.desktop.createStatusItem();
    m_presenter = StatusItemPresenter(m_statusItem.get());
    if (m_statusItem) {
        connect(m_statusItem.get(), &StatusItem::activated, this, &AppDelegate::togglePopover);
        connect(m_statusItem.get(), &StatusItem::showUsageRequested, this, [this] { showPopover(); });
        connect(m_statusItem.get(), &StatusItem::settingsRequested, this, &AppDelegate::showSettingsWindow);
        connect(m_statusItem.get(), &StatusItem::historyRequested, this, &AppDelegate::showHistoryWindow);
        connect(m_statusItem.get(), &StatusItem::quitRequested, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    }

    // Presses in our own windows, to tell them from presses elsewhere: needed only under XWayland, where the
    // pointer's place after a press is unreliable, so other sessions do not filter every event.
    if (m_services.desktop.isNestedInWayland())
        qApp->installEventFilter(this);
    // The engine's first result comes a moment after launch; the indicator shows it then, not a tick later.
    connect(&m_engine, &UsageEngine::usageChanged, this, &AppDelegate::updateStatusItem, Qt::SingleShotConnection);
    m_engine.start();

    m_settingsSubscription = m_settings.subscribeNotificationsEnabled(
        this, [this](bool isEnabled) { m_notificationManager.setNotificationsEnabled(isEnabled); });

    connect(&m_updateTimer, &QTimer::timeout, this, &AppDelegate::refreshTick);
    m_updateTimer.start();

    // Desktop notifications need no permission on Linux: the one-time request has nothing to ask.

    updateStatusItem();
    // Launching ran code and filled heap that the tray at rest does not use again: handed back once it has
    // settled, as after the views' release.
    m_viewsRelease.start();
}

void AppDelegate::applicationWillTerminate()
{
    if (m_hasTerminated)
        return;
    m_hasTerminated = true;
    m_engine.stop();
    if (m_settingsSubscription)
        disconnect(m_settingsSubscription);
}

QuickViews& AppDelegate::ensureViews()
{
    // Whatever shows a view comes here first: a release still due would take the view away as it opens.
    m_viewsRelease.stop();
    if (m_views)
        return *m_views;
    m_views =
        std::make_unique<QuickViews>(m_engine, m_settings, m_services.urlOpener, m_services.desktop.isCompositing());
    const DesktopActions& actions = m_views->actions();
    connect(&actions, &DesktopActions::settingsRequested, this, &AppDelegate::showSettingsWindow);
    connect(&actions, &DesktopActions::historyRequested, this, &AppDelegate::showHistoryWindow);
    connect(&actions, &DesktopActions::quitRequested, qApp, &QCoreApplication::quit, Qt::QueuedConnection);
    connect(&actions, &DesktopActions::panelCloseRequested, this, &AppDelegate::closePopover);
    const PopoverPanel& popover = m_views->popover();
    connect(&popover, &PopoverPanel::shownChanged, this, &AppDelegate::popoverShownChanged);
    connect(&popover, &PopoverPanel::activationLost, this, &AppDelegate::handleActivationLoss, Qt::QueuedConnection);
    connect(m_views.get(), &QuickViews::shownChanged, this, &AppDelegate::releaseViewsUnlessShown);
    return *m_views;
}

void AppDelegate::releaseViewsUnlessShown()
{
    if (m_views && !m_views->isAnyShown())
        m_viewsRelease.start();
}

void AppDelegate::releaseViews()
{
    if (m_views && m_views->isAnyShown())
        return;
    m_views.reset();
    // The windows' end goes out to the window system now: left in the connection's buffer, it would go whenever
    // something next flushed it, maybe a minute later, and wake the tray at rest.
    QGuiApplication::sync();
    // The QML engine and the scenes freed most of the heap, and the code that ran them stays mapped for nothing:
    // both go back to the system, so the tray at rest weighs what it weighed before the first showing.
    IdleMemory::handBack();
}

bool AppDelegate::isPopoverShown() const
{
    return m_views && m_views->popover().isShown();
}

void AppDelegate::togglePopover(const QPoint& point)
{
    if (isLateClickOfClosingPress(point))
        return;
    if (isIndicatorPoint(point))
        m_lastActivationPoint = point;
    if (isPopoverShown())
        closePopover();
    else
        showPopover(point);
}

void AppDelegate::showPopover(std::optional<QPoint> point)
{
    if (!m_statusItem)
        return;
    const auto activatedAt = std::chrono::steady_clock::now();
    const bool isCold = !m_views;
    PopoverPanel& popover = ensureViews().popover();
    if (lcTiming().isDebugEnabled() && !popover.isShown())
        timeFirstFrame(popover, activatedAt, isCold);
    popover.show(anchorFor(point));
    // The panel takes the activation; presses elsewhere still reach their windows, the monitor only copies them.
    m_eventMonitor = m_services.desktop.monitorPointerPresses();
    if (m_eventMonitor)
        connect(m_eventMonitor.get(), &PointerPressMonitor::pressed, this, &AppDelegate::handleOutsidePress);
}

void AppDelegate::timeFirstFrame(const PopoverPanel& popover, std::chrono::steady_clock::time_point activatedAt,
                                 bool isCold)
{
    connect(
        popover.window(), &QQuickWindow::frameSwapped, this,
        [activatedAt, isCold] {
            const auto framedAt = std::chrono::steady_clock::now();
            qCDebug(lcTiming, "card: first frame %lld us after the activation (%s), at %lld us of the monotonic clock",
                    microsecondsOf(framedAt - activatedAt), isCold ? "cold" : "warm",
                    microsecondsOf(framedAt.time_since_epoch()));
        },
        Qt::SingleShotConnection);
}

void AppDelegate::closePopover()
{
    if (auto* const panel = popover())
        panel->close();
    // The monitor may be the one reporting the press that closes the panel: it goes once it has returned.
    if (m_eventMonitor)
        m_eventMonitor.release()->deleteLater();
}

void AppDelegate::handleOutsidePress(const QPoint& point, quint64 timestamp)
{
    if (isOwnWindowAt(point)) {
        qCDebug(lcShell) << "keeping the panel: a press at" << point << "in a window of ours";
        return;
    }
    if (!m_services.desktop.isNestedInWayland()) {
        closeOnPress(point);
        return;
    }
    // Under XWayland the pointer read after a raw press may still be where it last left an X11 window: a press in
    // one of our windows is told by that window's own press event of the same time, which may come a moment
    // before or after. Only that very press counts: one of ours just before a press elsewhere does not.
    QTimer::singleShot(ownPressGrace, this, [this, point, timestamp] {
        if (m_ownPressTimes.contains(timestamp)) {
            qCDebug(lcShell) << "keeping the panel: a window of ours had the press reported at" << point;
            return;
        }
        closeOnPress(point);
    });
}

void AppDelegate::closeOnPress(const QPoint& point)
{
    if (!isPopoverShown())
        return;
    qCDebug(lcShell) << "closing the panel: a press at" << point;
    noteClosingPress(point);
    closePopover();
}

bool AppDelegate::eventFilter(QObject* watched, QEvent* event)
{
    const bool isPress = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::TouchBegin;
    if (isPress && watched->isWindowType()) {
        const quint64 timestamp = static_cast<const QInputEvent*>(event)->timestamp();
        qCDebug(lcShell) << "a press in" << watched << "at" << timestamp;
        m_ownPressTimes.append(timestamp);
        if (m_ownPressTimes.size() > ownPressesKept)
            m_ownPressTimes.removeFirst();
    }
    return QObject::eventFilter(watched, event);
}

void AppDelegate::handleActivationLoss()
{
    // On X11 the press monitor sees every press; there, the activation may also move for reasons of the window
    // manager's own. Under XWayland a press on the shell or a native window shows only as this loss.
    if (!m_services.desktop.isNestedInWayland() || !isPopoverShown())
        return;
    // Another window of ours (the settings) taking the keyboard is no press outside the application.
    if (QGuiApplication::focusWindow())
        return;
    qCDebug(lcShell) << "closing the panel: another window took the activation";
    noteClosingPress(std::nullopt);
    closePopover();
}

void AppDelegate::noteClosingPress(std::optional<QPoint> point)
{
    m_closingPressPoint = point;
    m_sinceClosingPress.start();
}

bool AppDelegate::isOwnWindowAt(const QPoint& point) const
{
    if (m_views && m_views->hasShownViewAt(point))
        return true;
    // An XEmbed icon is a window of ours inside the tray: its own click toggles the panel.
    const auto indicator = m_statusItem ? m_statusItem->geometry() : std::nullopt;
    return indicator && indicator->contains(point);
}

bool AppDelegate::isLateClickOfClosingPress(const QPoint& point) const
{
    if (!m_sinceClosingPress.isValid() || m_sinceClosingPress.elapsed() > reopenGuardInterval.count())
        return false;
    // Closed by a lost activation: the press's place is unknown, and a press on the indicator is the usual cause.
    if (!m_closingPressPoint)
        return true;
    // Some hosts pass (0, 0) for the point; the pointer has not moved since the press in either case.
    const auto isNear = [this](const QPoint& other) {
        return (other - *m_closingPressPoint).manhattanLength() <= reopenGuardDistance;
    };
    return isNear(point) || isNear(QCursor::pos());
}

QRect AppDelegate::anchorFor(std::optional<QPoint> point) const
{
    if (const auto indicator = m_statusItem->geometry())
        return *indicator;
    const QScreen* primary = QGuiApplication::primaryScreen();
    if (!primary)
        return {};
    const std::optional<QPoint> hostPoint = point && isIndicatorPoint(*point) ? point : m_lastActivationPoint;
    if (hostPoint) {
        const QScreen* screen = QGuiApplication::screenAt(*hostPoint);
        return PanelAnchor::aroundPoint(*hostPoint, panelWindowAt(*hostPoint), (screen ? screen : primary)->geometry());
    }
    // The pointer tells nothing here: a menu, a keyboard or a second launch may have asked for the panel.
    return PanelAnchor::nearTray(primary->geometry(), primary->availableGeometry());
}

bool AppDelegate::isIndicatorPoint(const QPoint& point) const
{
    const QScreen* screen = QGuiApplication::primaryScreen();
    return screen && PanelAnchor::isIndicatorPoint(point, screen->virtualGeometry(), panelWindowAt(point).has_value());
}

std::optional<QRect> AppDelegate::panelWindowAt(const QPoint& point) const
{
    const QScreen* screen = QGuiApplication::screenAt(point);
    const auto window = m_services.desktop.topLevelWindowAt(point);
    if (!screen || !window || !isPanelLike(*window, screen->geometry()))
        return std::nullopt;
    return window;
}

void AppDelegate::showSettingsWindow()
{
    ensureViews().showSettingsWindow();
    releaseViewsUnlessShown();
}

void AppDelegate::showHistoryWindow()
{
    ensureViews().showHistoryWindow();
    releaseViewsUnlessShown();
}

void AppDelegate::updateStatusItem()
{
    // The tool tip's cost and countdown move more often than the ring: it is checked on every tick.
    const auto missingLogsDirectory =
        m_engine.hasLogsDirectory() ? std::nullopt : std::optional(m_engine.logsDirectory());
    const auto& block = m_engine.limits().block;
    m_presenter.updateToolTip(m_engine.usage(), m_engine.forecast(), m_settings.costCapUSD(), missingLogsDirectory,
                              block);
    if (!m_presenter.update(m_engine.usage(), block))
        return;
    m_statusTitle = StatusItemPresenter::title(*m_presenter.lastRenderedState(), m_presenter.lastRenderedPercent());
    Q_EMIT statusTitleChanged(m_statusTitle);
}

void AppDelegate::refreshTick()
{
    updateStatusItem();
    // One warning a tick: a threshold notification is seen before a pace warning takes its place.
    if (!m_notificationManager.checkThresholds(m_engine.usage()))
        m_notificationManager.checkPace(m_engine.usage(), m_engine.forecast());
    // The service's own stop has a notification of its own, beside the warnings.
    m_notificationManager.checkLimit(m_engine.limits().block);
}

} // namespace gaugewell
