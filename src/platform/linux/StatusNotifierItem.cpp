#include "platform/linux/StatusNotifierItem.h"

#include "platform/linux/DBusMenu.h"

#include <QCoreApplication>
#include <QDBusAbstractAdaptor>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QLoggingCategory>

#include <algorithm>

namespace gaugewell {
namespace {

Q_LOGGING_CATEGORY(lcStatusNotifier, "gaugewell.tray.sni", QtWarningMsg)

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString itemPath = QStringLiteral("/StatusNotifierItem");
const QString menuPath = QStringLiteral("/MenuBar");

QString applicationName()
{
    return QStringLiteral("Gaugewell");
}

} // namespace

const QList<int> StatusNotifierItem::iconPixelSizes{16, 22, 24, 32, 48};

// org.kde.StatusNotifierItem with the Ayatana label extension, as the hosts read it. Properties are read on
// demand; the New* signals tell the host to read them again.
class StatusNotifierItemAdaptor : public QDBusAbstractAdaptor
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierItem")
    Q_PROPERTY(QString Category READ category)
    Q_PROPERTY(QString Id READ id)
    Q_PROPERTY(QString Title READ title)
    Q_PROPERTY(QString Status READ status)
    Q_PROPERTY(int WindowId READ windowId)
    Q_PROPERTY(QString IconThemePath READ emptyText)
    Q_PROPERTY(QDBusObjectPath Menu READ menu)
    Q_PROPERTY(bool ItemIsMenu READ itemIsMenu)
    Q_PROPERTY(QString IconName READ emptyText)
    Q_PROPERTY(gaugewell::SniIconPixmapList IconPixmap READ iconPixmap)
    Q_PROPERTY(QString OverlayIconName READ emptyText)
    Q_PROPERTY(gaugewell::SniIconPixmapList OverlayIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionIconName READ emptyText)
    Q_PROPERTY(gaugewell::SniIconPixmapList AttentionIconPixmap READ noPixmaps)
    Q_PROPERTY(QString AttentionMovieName READ emptyText)
    Q_PROPERTY(gaugewell::SniToolTip ToolTip READ toolTip)
    Q_PROPERTY(QString XAyatanaLabel READ label)
    Q_PROPERTY(QString XAyatanaLabelGuide READ labelGuide)

public:
    explicit StatusNotifierItemAdaptor(StatusNotifierItem* item) : QDBusAbstractAdaptor(item), m_item(item) {}

    QString category() const { return QStringLiteral("ApplicationStatus"); }
    QString id() const { return QStringLiteral("gaugewell"); }
    QString title() const { return applicationName(); }
    QString status() const { return QStringLiteral("Active"); }
    int windowId() const { return 0; }
    QString emptyText() const { return {}; }
    QDBusObjectPath menu() const { return QDBusObjectPath(menuPath); }
    // False: a left click is an activation, not a request for the menu.
    bool itemIsMenu() const { return false; }
    SniIconPixmapList iconPixmap() const { return m_item->iconPixmaps(); }
    SniIconPixmapList noPixmaps() const { return {}; }
    SniToolTip toolTip() const { return m_item->toolTip(); }
    QString label() const { return m_item->label(); }
    QString labelGuide() const { return StatusNotifierItem::labelGuide(); }

public Q_SLOTS:
    void Activate(int x, int y) { Q_EMIT m_item->activated(QPoint(x, y)); }
    // Middle click on most hosts: toggles like the primary button, as every button of the indicator does.
    void SecondaryActivate(int x, int y) { Q_EMIT m_item->activated(QPoint(x, y)); }
    // Only hosts that do not show the exported menu themselves call this; the panel carries the same actions.
    void ContextMenu(int x, int y) { Q_EMIT m_item->activated(QPoint(x, y)); }
    void Scroll(int delta, const QString& orientation)
    {
        Q_UNUSED(delta)
        Q_UNUSED(orientation)
    }

Q_SIGNALS:
    void NewTitle();
    void NewIcon();
    void NewAttentionIcon();
    void NewOverlayIcon();
    void NewToolTip();
    void NewStatus(const QString& status);
    void XAyatanaNewLabel(const QString& label, const QString& guide);

private:
    StatusNotifierItem* m_item;
};

StatusNotifierItem::StatusNotifierItem(QDBusConnection connection, QObject* parent)
    : StatusItem(parent), m_connection(std::move(connection))
{
    static int itemCount = 0;
    registerStatusNotifierTypes();
    m_serviceName =
        QStringLiteral("org.kde.StatusNotifierItem-%1-%2").arg(QCoreApplication::applicationPid()).arg(++itemCount);
    m_adaptor = new StatusNotifierItemAdaptor(this);
    m_menu = new DBusMenu({QStringLiteral("Show Usage"), QStringLiteral("Usage History"), QStringLiteral("Settings…"),
                           QString(), QStringLiteral("Quit Gaugewell")},
                          this);
    connect(m_menu, &DBusMenu::clicked, this, [this](int id) {
        switch (id) {
        case showUsageId:
            Q_EMIT showUsageRequested();
            break;
        case historyId:
            Q_EMIT historyRequested();
            break;
        case settingsId:
            Q_EMIT settingsRequested();
            break;
        case quitId:
            Q_EMIT quitRequested();
            break;
        default:
            break;
        }
    });

    if (!m_connection.isConnected())
        return;
    m_isExported = m_connection.registerObject(itemPath, this, QDBusConnection::ExportAdaptors) &&
                   m_menu->exportOn(m_connection, menuPath) && m_connection.registerService(m_serviceName);
    if (!m_isExported) {
        qCWarning(lcStatusNotifier) << "cannot export the status item:" << m_connection.lastError().message();
        return;
    }

    m_retryTimer.setSingleShot(true);
    connect(&m_retryTimer, &QTimer::timeout, this, &StatusNotifierItem::registerWithWatcher);
    // A watcher that starts later (autostart often beats the panel) or restarts gets the item again.
    m_watcherWatcher.setConnection(m_connection);
    m_watcherWatcher.setWatchMode(QDBusServiceWatcher::WatchForOwnerChange);
    m_watcherWatcher.addWatchedService(watcherService);
    connect(&m_watcherWatcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString&, const QString&, const QString& newOwner) {
                if (newOwner.isEmpty()) {
                    m_retryTimer.stop();
                    setRegistered(false);
                } else {
                    startRegistration();
                }
            });
    if (isWatcherPresent(m_connection))
        startRegistration();
}

StatusNotifierItem::~StatusNotifierItem()
{
    if (m_isExported) {
        m_connection.unregisterService(m_serviceName);
        m_connection.unregisterObject(itemPath);
    }
}

void StatusNotifierItem::setAppearance(const QIcon& icon, const QString& title)
{
    m_iconPixmaps = sniIconPixmaps(icon, iconPixelSizes);
    m_title = title;
    Q_EMIT m_adaptor->NewIcon();
    Q_EMIT m_adaptor->NewToolTip();
    Q_EMIT m_adaptor->XAyatanaNewLabel(m_title, labelGuide());
    if (!m_hasAppearance) {
        // Until the first drawing the item had nothing to show; some hosts hide it until told otherwise.
        m_hasAppearance = true;
        Q_EMIT m_adaptor->NewStatus(m_adaptor->status());
    }
}

void StatusNotifierItem::setToolTip(const QString& title, const QString& body)
{
    m_toolTipTitle = title;
    m_toolTipBody = body;
    Q_EMIT m_adaptor->NewToolTip();
}

SniToolTip StatusNotifierItem::toolTip() const
{
    // Hosts that show only one line show the tool tip's title, so the title carries the usage; until a tool tip
    // is given, the indicator's title stands in for it over the application's name.
    const QString title = (m_toolTipTitle.isEmpty() ? m_title : m_toolTipTitle).trimmed();
    if (title.isEmpty())
        return {QString(), {}, applicationName(), QString()};
    return {QString(), {}, title, m_toolTipBody.isEmpty() ? applicationName() : m_toolTipBody};
}

bool StatusNotifierItem::isWatcherPresent(const QDBusConnection& connection)
{
    if (!connection.isConnected() || !connection.interface())
        return false;
    return connection.interface()->isServiceRegistered(watcherService).value();
}

void StatusNotifierItem::startRegistration()
{
    m_retryTimer.stop();
    m_attempt = 0;
    registerWithWatcher();
}

void StatusNotifierItem::registerWithWatcher()
{
    ++m_attempt;
    QDBusMessage call = QDBusMessage::createMethodCall(watcherService, QStringLiteral("/StatusNotifierWatcher"),
                                                       watcherService, QStringLiteral("RegisterStatusNotifierItem"));
    // Registered by the connection's unique name, not the well-known one: GNOME's indicator extension (Debian 12)
    // watches a well-known name separately from its proxy, and when the item answers quickly the two race and drop
    // the item a second after showing it, for the rest of the session.
    call << m_connection.baseService();
    auto* pending = new QDBusPendingCallWatcher(m_connection.asyncCall(call), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
        finished->deleteLater();
        if (finished->isError()) {
            const QDBusError error = finished->error();
            handleRefusal(error.message().isEmpty() ? error.name() : error.message());
            return;
        }
        setRegistered(true);
    });
}

void StatusNotifierItem::handleRefusal(const QString& reason)
{
    setRegistered(false);
    // The watcher left meanwhile: its return starts a new round.
    if (!isWatcherPresent(m_connection))
        return;
    if (m_attempt >= registrationAttempts) {
        qCWarning(lcStatusNotifier).nospace()
            << "the watcher refused the item " << m_attempt << " times; the last answer: " << reason;
        return;
    }
    // A refusal right after the watcher appeared is the usual start-up order of a panel: try again quietly.
    const auto interval = std::min(firstRetryInterval * (1 << (m_attempt - 1)), longestRetryInterval);
    m_retryTimer.start(interval);
}

void StatusNotifierItem::setRegistered(bool isRegistered)
{
    if (m_isRegistered == isRegistered)
        return;
    m_isRegistered = isRegistered;
    Q_EMIT hostRegistrationChanged(isRegistered);
}

} // namespace gaugewell

#include "StatusNotifierItem.moc"
