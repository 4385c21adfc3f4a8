#pragma once

#include "platform/LoginItem.h"

#include <QObject>
#include <QSettings>

#include <atomic>
#include <functional>

namespace gaugewell {

/// The three user settings, persisted in QSettings ("Gaugewell"/"Gaugewell", user scope) on every
/// assignment; keeps the login item in step with launchAtLogin. Main thread only, except costCapUSD().
class SettingsStore : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool launchAtLogin READ launchAtLogin WRITE setLaunchAtLogin NOTIFY launchAtLoginChanged)
    Q_PROPERTY(bool notificationsEnabled READ notificationsEnabled WRITE setNotificationsEnabled NOTIFY
                   notificationsEnabledChanged)
    Q_PROPERTY(double costCapUSD READ costCapUSD WRITE setCostCapUSD NOTIFY costCapUSDChanged)

public:
    static constexpr double defaultCostCapUSD = 13.6;

    /// Loads the settings and reads the login item's status; on the first run registers the login item.
    /// Note: `loginItem` must outlive the store.
    explicit SettingsStore(LoginItem& loginItem, QObject* parent = nullptr);

    bool launchAtLogin() const { return m_launchAtLogin; }
    /// Registers or unregisters the login item, also when the value is unchanged; a failure is printed on
    /// standard output and the property keeps the assigned value.
    void setLaunchAtLogin(bool value);

    bool notificationsEnabled() const { return m_notificationsEnabled; }
    void setNotificationsEnabled(bool value);

    /// US dollars; safe to call from any thread.
    double costCapUSD() const { return m_costCapUSD.load(std::memory_order_relaxed); }
    /// Stored as given, unvalidated.
    void setCostCapUSD(double value);

    /// Value streams: `handler` gets the current value at once, then every assigned value, on the
    /// assigning thread, until `context` is destroyed or the connection is disconnected.
    QMetaObject::Connection subscribeLaunchAtLogin(QObject* context, std::function<void(bool)> handler);
    QMetaObject::Connection subscribeNotificationsEnabled(QObject* context, std::function<void(bool)> handler);
    QMetaObject::Connection subscribeCostCapUSD(QObject* context, std::function<void(double)> handler);

    /// The cost cap stored in `settings` by the store's reading rule: defaultCostCapUSD unless the stored
    /// text is a finite number greater than 0.
    static double storedCostCapUSD(const QSettings& settings);

Q_SIGNALS:
    /// Once per assignment of any property, after the value is stored.
    void changed();
    /// On every assignment, also when the value is equal.
    void launchAtLoginChanged(bool value);
    void notificationsEnabledChanged(bool value);
    void costCapUSDChanged(double value);

private:
    void registerLaunchAtLoginIfNeeded();
    void applyLaunchAtLogin();

    template <typename Value, typename Signal>
    QMetaObject::Connection subscribe(Signal signal, Value current, QObject* context,
                                      std::function<void(Value)> handler);

    LoginItem& m_loginItem;
    QSettings m_settings;
    bool m_launchAtLogin = false;
    bool m_notificationsEnabled = true;
    std::atomic<double> m_costCapUSD{defaultCostCapUSD};
};

} // namespace gaugewell
