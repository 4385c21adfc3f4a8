#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QUrl>
#include <QVariantMap>

#include <memory>

class QQmlEngine;
class QQuickWindow;

namespace gaugewell {

class DesktopActions;
class HistoryModel;
class PopoverPanel;
class SettingsStore;
class UrlOpener;
class UsageEngine;

/// Everything drawn with Qt Quick: the card, the settings window and the History window, with the QML engine that
/// builds them. The shell makes one when a window is first wanted and drops it whole once none has been shown for a
/// while, so a tray at rest holds no scene graph and no QML engine. Main thread only.
class QuickViews : public QObject
{
    Q_OBJECT

public:
    /// Builds the engine and the card (hidden). With `isCompositing` the card is drawn with room for its shadow.
    /// Note: `engine`, `settings` and `urlOpener` must outlive the views.
    QuickViews(UsageEngine& engine, SettingsStore& settings, UrlOpener& urlOpener, bool isCompositing,
               QObject* parent = nullptr);
    ~QuickViews() override;

    PopoverPanel& popover() const { return *m_popover; }
    /// What the card's rows ask of the shell: settings, history, quit, close.
    DesktopActions& actions() const { return *m_actions; }
    QQmlEngine& qmlEngine() const { return *m_qmlEngine; }

    /// Opens the settings window, or brings it to the front.
    void showSettingsWindow();
    /// Opens the History window, or brings it to the front; the history is read while it is shown.
    void showHistoryWindow();

    /// True while the card or one of the windows is on the screen.
    bool isAnyShown() const;
    /// True when one of the views on the screen covers `point` (global coordinates).
    bool hasShownViewAt(const QPoint& point) const;

Q_SIGNALS:
    /// The card or a window was shown or hidden; `isAnyShown` tells whether one is still on the screen.
    void shownChanged(bool isAnyShown);

private:
    QQuickWindow* createWindow(const QUrl& source, const QVariantMap& properties);
    void noteVisibility();

    UsageEngine& m_engine;
    SettingsStore& m_settings;
    // The actions outlive the engine, whose views reach them as a singleton; the views go before the engine.
    std::unique_ptr<DesktopActions> m_actions;
    std::unique_ptr<QQmlEngine> m_qmlEngine;
    std::unique_ptr<PopoverPanel> m_popover;
    std::unique_ptr<HistoryModel> m_historyModel;
    QPointer<QQuickWindow> m_settingsWindow;
    QPointer<QQuickWindow> m_historyWindow;
    bool m_wasAnyShown = false;
};

} // namespace gaugewell
