#pragma once

#include <QObject>
#include <QUrl>
#include <QtQml/qqmlregistration.h>

class QJSEngine;
class QQmlEngine;

namespace gaugewell {

class UrlOpener;

/// What the popover's action rows do. The shell owns one, hands it to its QML engine with provide() and
/// answers settingsRequested and quitRequested.
class DesktopActions : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    /// `urlOpener` may be null (nothing opens); it must outlive this object.
    /// Note: not default-constructible on purpose, so that QML gets its instance from create().
    explicit DesktopActions(UrlOpener* urlOpener, QObject* parent = nullptr);

    /// The service's web usage page.
    static QUrl usagePageUrl();

    /// Makes `actions` the DesktopActions singleton of `engine`; call before the first view is loaded.
    /// Note: `actions` must outlive the engine's views.
    static void provide(QQmlEngine& engine, DesktopActions& actions);
    /// Called by QML: the provided instance, or a new one that opens nothing when none was provided.
    static DesktopActions* create(QQmlEngine* engine, QJSEngine* scriptEngine);

    /// Opens the usage page in the default browser; the result is not looked at.
    Q_INVOKABLE void openUsagePage();
    /// Asks the shell to open or raise the settings window and bring it to the front.
    Q_INVOKABLE void openSettings();
    /// Asks the shell to open or raise the usage history window and bring it to the front.
    Q_INVOKABLE void openHistory();
    /// Asks the shell to quit.
    Q_INVOKABLE void quit();
    /// Asks the shell to close the usage panel (the card's Esc).
    Q_INVOKABLE void closePanel();

Q_SIGNALS:
    void settingsRequested();
    void historyRequested();
    void quitRequested();
    void panelCloseRequested();

private:
    UrlOpener* m_urlOpener;
};

} // namespace gaugewell
