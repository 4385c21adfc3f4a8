/*
 * Turns calls from QML into signals for the shell, except for the usage page, which goes straight
 * to the UrlOpener. provide() leaves a pointer to the shell's instance on the engine and create()
 * picks it up there when QML first needs the singleton, so provide() has to run before that.
 */
#include "views/DesktopActions.h"

#include "platform/UrlOpener.h"

#include <QJSEngine>
#include <QQmlEngine>

namespace gaugewell {
namespace {

// The engine carries the shell's instance, so that each engine (app, tests) finds its own.
constexpr char providedActionsKey[] = "gaugewell.desktopActions";

} // namespace

DesktopActions::DesktopActions(UrlOpener* urlOpener, QObject* parent) : QObject(parent), m_urlOpener(urlOpener) {}

QUrl DesktopActions::usagePageUrl()
{
    QUrl url;
    url.setScheme(QStringLiteral("https"));
    url.setHost(QStringLiteral("claude.ai"));
    url.setPath(QStringLiteral("/settings/usage"));
    return url;
}

void DesktopActions::provide(QQmlEngine& engine, DesktopActions& actions)
{
    engine.setProperty(providedActionsKey, QVariant::fromValue<QObject*>(&actions));
}

DesktopActions* DesktopActions::create(QQmlEngine* engine, QJSEngine* scriptEngine)
{
    Q_UNUSED(scriptEngine)
    if (engine) {
        if (auto* provided = qobject_cast<DesktopActions*>(engine->property(providedActionsKey).value<QObject*>())) {
            // Without this the engine would take the shell's object for its own and could delete
            // it.
            QJSEngine::setObjectOwnership(provided, QJSEngine::CppOwnership);
            return provided;
        }
    }
    // This instance belongs to the engine; with a null opener, openUsagePage() does nothing.
    return new DesktopActions(nullptr);
}

void DesktopActions::openUsagePage()
{
    const QUrl url = usagePageUrl();
    if (m_urlOpener && url.isValid())
        m_urlOpener->open(url);
}

void DesktopActions::openSettings()
{
    Q_EMIT settingsRequested();
}

void DesktopActions::openHistory()
{
    Q_EMIT historyRequested();
}

void DesktopActions::quit()
{
    Q_EMIT quitRequested();
}

void DesktopActions::closePanel()
{
    Q_EMIT panelCloseRequested();
}

} // namespace gaugewell
