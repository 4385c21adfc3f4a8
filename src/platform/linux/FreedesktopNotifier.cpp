#include "platform/linux/FreedesktopNotifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QStringList>
#include <QVariantMap>

#include <utility>

namespace gaugewell {

namespace {

// The freedesktop notification service, protocol version 1.2.
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");

constexpr uchar normalUrgency = 1;
constexpr uchar criticalUrgency = 2;

// Only these three are special in the body markup, which is otherwise plain text.
QString escapedForMarkup(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size());
    for (const QChar character : text) {
        if (character == u'&')
            escaped += QStringLiteral("&amp;");
        else if (character == u'<')
            escaped += QStringLiteral("&lt;");
        else if (character == u'>')
            escaped += QStringLiteral("&gt;");
        else
            escaped += character;
    }
    return escaped;
}

} // namespace

FreedesktopNotifier::FreedesktopNotifier(QDBusConnection connection, QObject* parent)
    : QObject(parent), m_connection(std::move(connection))
{
    if (!m_connection.isConnected())
        return;
    auto* watcher = new QDBusServiceWatcher(service, m_connection, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) { followServer(newOwner); });
}

void FreedesktopNotifier::post(const QString& identifier, const QString& title, const QString& body, bool playsSound)
{
    if (!m_connection.isConnected()) {
        Q_EMIT postFinished(identifier, false);
        return;
    }
    m_queue.push_back({identifier, title, body, playsSound});
    sendNext();
}

void FreedesktopNotifier::sendNext()
{
    if (m_isWaiting || m_queue.empty())
        return;
    if (!m_hasBodyMarkup) {
        askCapabilities();
        return;
    }
    const Request request = std::move(m_queue.front());
    m_queue.pop_front();
    notify(request);
}

void FreedesktopNotifier::askCapabilities()
{
    const QDBusMessage call =
        QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("GetCapabilities"));
    auto* watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(call), this);
    m_isWaiting = true;
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        m_isWaiting = false;
        const QDBusPendingReply<QStringList> reply = *finished;
        if (reply.isError()) {
            // No service (or a broken one): what waits would fail the same way. Ask again at the next post,
            // a daemon may have started by then.
            dropQueue();
            return;
        }
        followServer(reply.reply().service());
        m_hasBodyMarkup = reply.value().contains(QStringLiteral("body-markup"));
        sendNext();
    });
}

void FreedesktopNotifier::notify(const Request& request)
{
    // A server that reads markup would drop or mangle text that looks like tags; one that does not would
    // show the entities literally.
    const QString body = m_hasBodyMarkup.value_or(false) ? escapedForMarkup(request.body) : request.body;
    // Only an id this server returned may be replaced; 0 asks for a new notification.
    const uint replacesId = m_serverIds.value(request.identifier, 0);

    QVariantMap hints;
    // The desktop entry's name without ".desktop": the server finds the application's name, icon and settings there.
    hints.insert(QStringLiteral("desktop-entry"), QStringLiteral("io.github.gaugewell.Gaugewell"));
    hints.insert(
        QStringLiteral("urgency"),
        QVariant::fromValue(request.identifier == QLatin1String("critical") ? criticalUrgency : normalUrgency));
    if (request.playsSound)
        hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
    else
        hints.insert(QStringLiteral("suppress-sound"), true);

    QDBusMessage call = QDBusMessage::createMethodCall(service, path, interface, QStringLiteral("Notify"));
    call << QStringLiteral("Gaugewell") // app_name
         << replacesId                  // replaces_id
         << QStringLiteral("gaugewell") // app_icon
         << request.title               // summary
         << body                        // body
         << QStringList()               // actions
         << hints                       // hints
         << qint32(-1);                 // expire_timeout: the server's default
    auto* watcher = new QDBusPendingCallWatcher(m_connection.asyncCall(call), this);
    m_isWaiting = true;
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, identifier = request.identifier](QDBusPendingCallWatcher* finished) {
                finished->deleteLater();
                m_isWaiting = false;
                const QDBusPendingReply<uint> reply = *finished;
                if (!reply.isError()) {
                    followServer(reply.reply().service());
                    m_serverIds.insert(identifier, reply.value());
                }
                Q_EMIT postFinished(identifier, !reply.isError());
                sendNext();
            });
}

void FreedesktopNotifier::dropQueue()
{
    // Moved out first: a receiver of postFinished may post again.
    const std::deque<Request> dropped = std::exchange(m_queue, {});
    for (const Request& request : dropped)
        Q_EMIT postFinished(request.identifier, false);
}

void FreedesktopNotifier::followServer(const QString& uniqueName)
{
    if (uniqueName == m_serverName)
        return;
    m_serverName = uniqueName;
    m_hasBodyMarkup.reset();
    m_serverIds.clear();
}

} // namespace gaugewell
