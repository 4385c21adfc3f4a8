#include "app/QuickViews.h"

#include "app/PopoverPanel.h"
#include "engine/UsageEngine.h"
#include "prefs/SettingsStore.h"
#include "views/CardShadow.h"
#include "views/DesktopActions.h"
#include "views/HistoryModel.h"

#include <QLoggingCategory>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>

namespace gaugewell {
namespace {

Q_LOGGING_CATEGORY(lcViews, "gaugewell.views", QtWarningMsg)

const QUrl popoverSource(QStringLiteral("qrc:/qt/qml/Gaugewell/PopoverView.qml"));
const QUrl settingsSource(QStringLiteral("qrc:/qt/qml/Gaugewell/SettingsWindow.qml"));
const QUrl historySource(QStringLiteral("qrc:/qt/qml/Gaugewell/HistoryWindow.qml"));

void bringToFront(QQuickWindow& window)
{
    window.show();
    window.raise();
    window.requestActivate();
}

} // namespace

QuickViews::QuickViews(UsageEngine& engine, SettingsStore& settings, UrlOpener& urlOpener, bool isCompositing,
                       QObject* parent)
    : QObject(parent), m_engine(engine), m_settings(settings), m_actions(std::make_unique<DesktopActions>(&urlOpener)),
      m_qmlEngine(std::make_unique<QQmlEngine>())
{
    m_qmlEngine->addImportPath(QStringLiteral("qrc:/qt/qml"));
    DesktopActions::provide(*m_qmlEngine, *m_actions);

    // A shadow needs a compositor to blend it with what lies below; without one it would show as a dark frame.
    const QVariantMap properties{{QStringLiteral("engine"), QVariant::fromValue<QObject*>(&m_engine)},
                                 {QStringLiteral("shadowMargin"), isCompositing ? CardShadow::extent : 0.0}};
    m_popover = std::make_unique<PopoverPanel>(*m_qmlEngine, popoverSource, properties, isCompositing);
    connect(m_popover.get(), &PopoverPanel::shownChanged, this, &QuickViews::noteVisibility);
    qCDebug(lcViews) << "built the QML engine and the card";
}

QuickViews::~QuickViews()
{
    // Unhooked first: a window going away reports itself hidden, and this object is half gone by then. Every view
    // reads the QML engine, the usage engine or the settings: they go before the QML engine does.
    for (QQuickWindow* window : {m_settingsWindow.data(), m_historyWindow.data()}) {
        if (!window)
            continue;
        window->disconnect(this);
        delete window;
    }
    m_engine.setLimitSuggestionWanted(false);
    m_popover->disconnect(this);
    m_popover.reset();
    m_historyModel.reset();
    m_qmlEngine.reset();
    qCDebug(lcViews) << "released the QML engine, the card and the windows";
}

void QuickViews::showSettingsWindow()
{
    if (!m_settingsWindow) {
        m_settingsWindow =
            createWindow(settingsSource, {{QStringLiteral("settings"), QVariant::fromValue<QObject*>(&m_settings)},
                                          {QStringLiteral("engine"), QVariant::fromValue<QObject*>(&m_engine)}});
        // The cap the limit messages suggest needs older logs read: only while the window shows it.
        if (m_settingsWindow)
            connect(m_settingsWindow, &QWindow::visibleChanged, this,
                    [this](bool isVisible) { m_engine.setLimitSuggestionWanted(isVisible); });
    }
    if (!m_settingsWindow)
        return;
    m_engine.setLimitSuggestionWanted(true);
    bringToFront(*m_settingsWindow);
}

void QuickViews::showHistoryWindow()
{
    if (!m_historyModel) {
        m_historyModel = std::make_unique<HistoryModel>();
        m_historyModel->setEngine(&m_engine);
    }
    if (!m_historyWindow)
        m_historyWindow = createWindow(
            historySource, {{QStringLiteral("model"), QVariant::fromValue<QObject*>(m_historyModel.get())}});
    if (!m_historyWindow)
        return;
    // A window closed and shown again may not report itself shown: the reading starts here.
    m_historyModel->setActive(true);
    bringToFront(*m_historyWindow);
}

bool QuickViews::isAnyShown() const
{
    if (m_popover->isShown())
        return true;
    for (const QQuickWindow* window : {m_settingsWindow.data(), m_historyWindow.data()}) {
        if (window && window->isVisible())
            return true;
    }
    return false;
}

bool QuickViews::hasShownViewAt(const QPoint& point) const
{
    if (m_popover->isShown() && m_popover->geometry().contains(point))
        return true;
    for (const QQuickWindow* window : {m_settingsWindow.data(), m_historyWindow.data()}) {
        if (window && window->isVisible() && window->frameGeometry().contains(point))
            return true;
    }
    return false;
}

QQuickWindow* QuickViews::createWindow(const QUrl& source, const QVariantMap& properties)
{
    QQmlComponent component(m_qmlEngine.get(), source);
    // Qt 6.4 crashes when asked to create from a component that failed to load.
    if (!component.isReady()) {
        qCWarning(lcViews) << "cannot build" << source << component.errorString();
        return nullptr;
    }
    QObject* created = component.createWithInitialProperties(properties);
    auto* const window = qobject_cast<QQuickWindow*>(created);
    if (!window) {
        qCWarning(lcViews) << "cannot build" << source << component.errorString();
        delete created;
        return nullptr;
    }
    connect(window, &QWindow::visibleChanged, this, &QuickViews::noteVisibility);
    return window;
}

void QuickViews::noteVisibility()
{
    const bool isShown = isAnyShown();
    if (isShown == m_wasAnyShown)
        return;
    m_wasAnyShown = isShown;
    Q_EMIT shownChanged(isShown);
}

} // namespace gaugewell
