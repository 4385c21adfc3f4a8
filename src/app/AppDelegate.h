#pragma once

#include "app/StatusItemPresenter.h"
#include "engine/UsageEngine.h"
#include "prefs/NotificationManager.h"
#include "prefs/SettingsStore.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QPoint>
#include <QTimer>

#include <chrono>
#include <memory>
#include <optional>

namespace gaugewell {

class ColorSchemeSource;
class DesktopNotifier;
class DesktopShell;
class LoginItem;
class PaletteFollower;
class PointerPressMonitor;
class PopoverPanel;
class QuickViews;
class StatusItem;
class UrlOpener;

/// The desktop services the application runs on; main() picks them for the session.
struct AppServices
{
    DesktopShell& desktop;
    LoginItem& loginItem;
    DesktopNotifier& notifier;
    UrlOpener& urlOpener;
    ColorSchemeSource& colorScheme;
};

/// Owns every long-lived object of the tray application: the engine, the notification manager, the settings, the
/// indicator and the 15-second refresh; and, from the first time one is shown until a while after the last one
/// closed, the Qt Quick views (the panel, the settings and the History window). Main thread only.
class AppDelegate : public QObject
{
    Q_OBJECT

public:
    /// Period of the indicator refresh and the threshold check.
    static constexpr std::chrono::seconds updateInterval{15};
    /// After a press outside closed the panel, an indicator activation this soon at the same place is that press's
    /// own click arriving late (hosts activate on release), not a request to open the panel again.
    static constexpr std::chrono::milliseconds reopenGuardInterval{500};
    static constexpr int reopenGuardDistance = 16;
    /// How long a press seen by the press monitor waits for one of our windows to report it as its own.
    static constexpr std::chrono::milliseconds ownPressGrace{250};
    /// How many of our windows' latest presses are kept to match the monitor's presses with.
    static constexpr int ownPressesKept = 8;
    /// How long the Qt Quick views stay built after the last one closed: an opening within it finds them ready,
    /// a later one builds them again. Then, and as long after launch, the memory the tray at rest does not use is
    /// handed back to the system.
    static constexpr std::chrono::seconds viewsReleaseDelay{60};

    /// Builds the engine, the notification manager and the settings store, in that order; starts nothing.
    /// Note: `services` must outlive the delegate.
    explicit AppDelegate(const AppServices& services, QObject* parent = nullptr);
    ~AppDelegate() override;

    /// The launch sequence: indicator, engine, warning-switch subscription, refresh timer, first drawing. No view
    /// is built before one is shown.
    void applicationDidFinishLaunching();
    /// Stops the engine and cancels the subscription; the process ends right after.
    void applicationWillTerminate();

    /// The indicator's click: closes the panel when shown, else opens it below the indicator.
    void togglePopover(const QPoint& point);
    /// Opens the panel below the indicator (its geometry, else `point` or the last point a host gave, else near the
    /// tray) and starts watching for outside presses.
    void showPopover(std::optional<QPoint> point = std::nullopt);
    void closePopover();
    bool isPopoverShown() const;
    /// Opens the settings window, or brings it to the front.
    void showSettingsWindow();
    /// Opens the usage history window, or brings it to the front.
    void showHistoryWindow();
    /// Redraws the indicator when the state or the whole percent changed.
    void updateStatusItem();

    /// The indicator's title as last drawn; empty before the first drawing.
    QString statusTitle() const { return m_statusTitle; }
    UsageEngine& engine() { return m_engine; }
    SettingsStore& settings() { return m_settings; }
    /// The Qt Quick views while they are built, else null.
    QuickViews* views() const { return m_views.get(); }
    /// The panel while the views are built, else null.
    PopoverPanel* popover() const;
    /// In place of viewsReleaseDelay, so that tests need not wait a minute.
    void setViewsReleaseDelay(std::chrono::milliseconds delay) { m_viewsRelease.setInterval(delay); }
    /// True while a release is due: none of the views is shown, or none has been yet since launch.
    bool isViewsReleasePending() const { return m_viewsRelease.isActive(); }
    /// Follows the desktop's light or dark preference; null before the launch sequence.
    PaletteFollower* palette() const { return m_palette.get(); }

Q_SIGNALS:
    void popoverShownChanged(bool isShown);
    void statusTitleChanged(const QString& title);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QuickViews& ensureViews();
    void releaseViews();
    void releaseViewsUnlessShown();
    void timeFirstFrame(const PopoverPanel& popover, std::chrono::steady_clock::time_point activatedAt, bool isCold);
    void refreshTick();
    void handleOutsidePress(const QPoint& point, quint64 timestamp);
    void closeOnPress(const QPoint& point);
    void handleActivationLoss();
    void noteClosingPress(std::optional<QPoint> point);
    bool isOwnWindowAt(const QPoint& point) const;
    bool isLateClickOfClosingPress(const QPoint& point) const;
    QRect anchorFor(std::optional<QPoint> point) const;
    bool isIndicatorPoint(const QPoint& point) const;
    std::optional<QRect> panelWindowAt(const QPoint& point) const;

    const AppServices& m_services;
    // Declared in the order they are set up; the UI is torn down explicitly before the engine goes.
    std::unique_ptr<PaletteFollower> m_palette;
    std::unique_ptr<StatusItem> m_statusItem;
    std::unique_ptr<QuickViews> m_views;
    std::unique_ptr<PointerPressMonitor> m_eventMonitor;
    UsageEngine m_engine;
    NotificationManager m_notificationManager;
    SettingsStore m_settings;
    QTimer m_updateTimer;
    QMetaObject::Connection m_settingsSubscription;
    StatusItemPresenter m_presenter{nullptr};
    QTimer m_viewsRelease;
    QString m_statusTitle;
    std::optional<QPoint> m_lastActivationPoint;
    std::optional<QPoint> m_closingPressPoint; ///< nullopt with m_sinceClosingPress valid: closed by lost activation
    QElapsedTimer m_sinceClosingPress;
    QList<quint64> m_ownPressTimes; ///< the window system's times of our windows' latest presses
    bool m_hasTerminated = false;
};

} // namespace gaugewell
