#pragma once

#include "platform/StatusItem.h"
#include "platform/linux/StatusNotifierTypes.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QTimer>

#include <chrono>

namespace gaugewell {

class DBusMenu;
class StatusNotifierItemAdaptor;

/// The indicator as a StatusNotifierItem (KDE, LXQt, Xfce, waybar, GNOME with the AppIndicator extension):
/// exported at /StatusNotifierItem under a name of its own, with a small com.canonical.dbusmenu menu at /MenuBar,
/// and registered with org.kde.StatusNotifierWatcher whenever a watcher owns that name.
class StatusNotifierItem : public StatusItem
{
    Q_OBJECT

public:
    /// The edge lengths, in pixels, of the images carried in IconPixmap.
    static const QList<int> iconPixelSizes;
    /// The widest title, so that hosts showing the label reserve room for it.
    static QString labelGuide() { return QStringLiteral(" Claude 100%"); }
    /// Entries of the exported menu, by id (4 is the separator).
    enum MenuId { showUsageId = 1, historyId = 2, settingsId = 3, quitId = 5 };

    /// Exports the item on `connection` and registers it with the watcher if there is one.
    explicit StatusNotifierItem(QDBusConnection connection, QObject* parent = nullptr);
    ~StatusNotifierItem() override;

    void setAppearance(const QIcon& icon, const QString& title) override;
    void setToolTip(const QString& title, const QString& body) override;
    /// Hosts never tell where they draw the item.
    std::optional<QRect> geometry() const override { return std::nullopt; }
    bool isShownByHost() const override { return m_isRegistered; }

    /// True when the item's name and objects are on the bus.
    bool isExported() const { return m_isExported; }
    /// The well-known bus name the item owns ("org.kde.StatusNotifierItem-<pid>-<n>").
    QString serviceName() const { return m_serviceName; }

    // The values the D-Bus properties read.
    const SniIconPixmapList& iconPixmaps() const { return m_iconPixmaps; }
    SniToolTip toolTip() const;
    QString label() const { return m_title; }

    /// A watcher that has just taken its name may not have exported its object yet (a restarting panel): a refused
    /// registration is tried again after this, doubling each time, up to registrationAttempts tries in all: about
    /// a minute, for a panel starting on a busy machine.
    static constexpr std::chrono::milliseconds firstRetryInterval{250};
    static constexpr std::chrono::milliseconds longestRetryInterval{4000};
    static constexpr int registrationAttempts = 18;

    /// True when some process owns org.kde.StatusNotifierWatcher on `connection`.
    static bool isWatcherPresent(const QDBusConnection& connection);

Q_SIGNALS:
    /// A watcher accepted the item, or the watcher went away.
    void hostRegistrationChanged(bool isShownByHost);

private:
    friend class StatusNotifierItemAdaptor;

    void startRegistration();
    void registerWithWatcher();
    void handleRefusal(const QString& reason);
    void setRegistered(bool isRegistered);

    QDBusConnection m_connection;
    QString m_serviceName;
    StatusNotifierItemAdaptor* m_adaptor = nullptr;
    DBusMenu* m_menu = nullptr;
    QDBusServiceWatcher m_watcherWatcher;
    QTimer m_retryTimer;
    int m_attempt = 0;
    SniIconPixmapList m_iconPixmaps;
    QString m_title;
    QString m_toolTipTitle;
    QString m_toolTipBody;
    bool m_isExported = false;
    bool m_isRegistered = false;
    bool m_hasAppearance = false;
};

} // namespace gaugewell
