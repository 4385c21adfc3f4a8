#pragma once

#include "platform/DesktopNotifier.h"

#include <QDBusConnection>
#include <QHash>
#include <QObject>
#include <QString>

#include <deque>
#include <optional>

namespace gaugewell {

/// Desktop notifications through the org.freedesktop.Notifications service on a D-Bus bus.
/// Posts go out one at a time in order, so that the server's capabilities are known before the first one
/// and the id the server gave a notification is known before the next one with the same identifier.
/// Without a bus or a notification service nothing is shown and nothing is reported.
/// Note: main thread only.
class FreedesktopNotifier : public QObject, public DesktopNotifier
{
    Q_OBJECT

public:
    explicit FreedesktopNotifier(QDBusConnection connection = QDBusConnection::sessionBus(), QObject* parent = nullptr);

    void post(const QString& identifier, const QString& title, const QString& body, bool playsSound) override;

Q_SIGNALS:
    /// A post was answered by the server (isShown) or given up (no bus, no service, an error reply).
    void postFinished(const QString& identifier, bool isShown);

private:
    struct Request
    {
        QString identifier;
        QString title;
        QString body;
        bool playsSound;
    };

    void sendNext();
    void askCapabilities();
    void notify(const Request& request);
    void dropQueue();
    /// Ids and capabilities belong to one server process; another one must not receive them.
    void followServer(const QString& uniqueName);

    QDBusConnection m_connection;
    std::deque<Request> m_queue;
    bool m_isWaiting = false;
    QString m_serverName;                ///< unique bus name of the server the two fields below came from
    std::optional<bool> m_hasBodyMarkup; ///< unknown until the server answered GetCapabilities
    QHash<QString, uint> m_serverIds;    ///< identifier → the id the server returned for it
};

} // namespace gaugewell
