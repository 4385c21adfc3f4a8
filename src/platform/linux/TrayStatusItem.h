#pragma once

#include "platform/StatusItem.h"

#include <QDBusConnection>
#include <QDBusServiceWatcher>
#include <QTimer>

#include <chrono>
#include <memory>

namespace gaugewell {

/// The indicator on whatever tray the desktop has: a StatusNotifierItem while a StatusNotifierWatcher is on the
/// bus, else an XEmbed tray icon. Moves to a watcher that appears later, and back to XEmbed when the watcher has
/// been gone for a while (a restarting panel comes back sooner and gets the item again).
/// Note: needs a QApplication.
class TrayStatusItem : public StatusItem
{
    Q_OBJECT

public:
    enum class Backend { statusNotifierItem, xembed };

    explicit TrayStatusItem(QDBusConnection connection, QObject* parent = nullptr);
    ~TrayStatusItem() override;

    void setAppearance(const QIcon& icon, const QString& title) override;
    void setToolTip(const QString& title, const QString& body) override;
    std::optional<QRect> geometry() const override;
    bool isShownByHost() const override;

    Backend backend() const { return m_backend; }

    /// How long a vanished watcher may take to come back before the item moves to the XEmbed tray.
    static constexpr std::chrono::milliseconds watcherGraceInterval{3000};

Q_SIGNALS:
    void backendChanged(gaugewell::TrayStatusItem::Backend backend);

private:
    void use(Backend backend);

    QDBusConnection m_connection;
    QDBusServiceWatcher m_watcherWatcher;
    QTimer m_fallbackTimer;
    std::unique_ptr<StatusItem> m_item;
    Backend m_backend = Backend::xembed;
    QIcon m_icon;
    QString m_title;
    QString m_toolTipTitle;
    QString m_toolTipBody;
    bool m_hasAppearance = false;
    bool m_hasToolTip = false;
};

} // namespace gaugewell
