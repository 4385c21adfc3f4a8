/*
 * Puts the indicator on one of two tray backends and swaps them as the StatusNotifierWatcher comes
 * and goes. Calls go straight to the current item, whose signals are passed on as this object's
 * own. The last appearance and tool tip are kept here, because a swap destroys the item that held
 * them.
 */
#include "platform/linux/TrayStatusItem.h"

#include "platform/linux/StatusNotifierItem.h"
#include "platform/linux/XEmbedStatusItem.h"

namespace gaugewell {

TrayStatusItem::TrayStatusItem(QDBusConnection connection, QObject* parent)
    : StatusItem(parent), m_connection(std::move(connection))
{
    m_fallbackTimer.setSingleShot(true);
    m_fallbackTimer.setInterval(watcherGraceInterval);
    // The bus is asked again when the grace interval ends, so a watcher that is back by then keeps
    // the item where it is.
    connect(&m_fallbackTimer, &QTimer::timeout, this, [this] {
        if (!StatusNotifierItem::isWatcherPresent(m_connection))
            use(Backend::xembed);
    });

    if (m_connection.isConnected()) {
        m_watcherWatcher.setConnection(m_connection);
        m_watcherWatcher.setWatchMode(QDBusServiceWatcher::WatchForOwnerChange);
        m_watcherWatcher.addWatchedService(QStringLiteral("org.kde.StatusNotifierWatcher"));
        connect(&m_watcherWatcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
                [this](const QString&, const QString&, const QString& newOwner) {
                    // An empty new owner means the name left the bus. A returning watcher cancels
                    // the pending fallback, and use() then keeps an existing StatusNotifierItem,
                    // which registers itself again.
                    if (!newOwner.isEmpty()) {
                        m_fallbackTimer.stop();
                        use(Backend::statusNotifierItem);
                    } else if (m_backend == Backend::statusNotifierItem) {
                        m_fallbackTimer.start();
                    }
                });
    }
    // Checked after the watch is set up, so a watcher starting in between is still reported. This
    // also creates the first item, which the forwarding methods rely on.
    use(StatusNotifierItem::isWatcherPresent(m_connection) ? Backend::statusNotifierItem : Backend::xembed);
}

TrayStatusItem::~TrayStatusItem() = default;

void TrayStatusItem::setAppearance(const QIcon& icon, const QString& title)
{
    m_icon = icon;
    m_title = title;
    m_hasAppearance = true;
    m_item->setAppearance(icon, title);
}

void TrayStatusItem::setToolTip(const QString& title, const QString& body)
{
    m_toolTipTitle = title;
    m_toolTipBody = body;
    m_hasToolTip = true;
    m_item->setToolTip(title, body);
}

std::optional<QRect> TrayStatusItem::geometry() const
{
    return m_item->geometry();
}

bool TrayStatusItem::isShownByHost() const
{
    return m_item->isShownByHost();
}

void TrayStatusItem::use(Backend backend)
{
    // m_backend starts as xembed, so without the test of m_item the first use(Backend::xembed)
    // would return with no item made.
    if (m_item && m_backend == backend)
        return;
    // The old item leaves the tray before the new one enters it, so the two never show at once.
    m_item.reset();
    if (backend == Backend::statusNotifierItem)
        m_item = std::make_unique<StatusNotifierItem>(m_connection);
    else
        m_item = std::make_unique<XEmbedStatusItem>();
    m_backend = backend;
    connect(m_item.get(), &StatusItem::activated, this, &StatusItem::activated);
    connect(m_item.get(), &StatusItem::showUsageRequested, this, &StatusItem::showUsageRequested);
    connect(m_item.get(), &StatusItem::historyRequested, this, &StatusItem::historyRequested);
    connect(m_item.get(), &StatusItem::settingsRequested, this, &StatusItem::settingsRequested);
    connect(m_item.get(), &StatusItem::quitRequested, this, &StatusItem::quitRequested);
    // The new item shows what the old one showed: a move is not a redraw.
    if (m_hasAppearance)
        m_item->setAppearance(m_icon, m_title);
    // Without the flag, an empty tool tip would replace the title that XEmbedStatusItem shows in
    // its place with the application's name.
    if (m_hasToolTip)
        m_item->setToolTip(m_toolTipTitle, m_toolTipBody);
    // Emitted last, so a receiver finds the new item in place and already filled.
    Q_EMIT backendChanged(backend);
}

} // namespace gaugewell
