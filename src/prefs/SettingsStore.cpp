#include "prefs/SettingsStore.h"

#include <QLocale>
#include <QVariant>

#include <cmath>
#include <cstdio>
#include <optional>
#include <utility>

namespace gaugewell {
namespace {

// The engine reads the cap from a background job; a lock-free atomic keeps that read wait-free.
static_assert(std::atomic<double>::is_always_lock_free);

QString costCapKey()
{
    return QStringLiteral("costCapUSD");
}

QString notificationsEnabledKey()
{
    return QStringLiteral("notificationsEnabled");
}

QString hasRegisteredKey()
{
    return QStringLiteral("hasRegisteredLaunchAtLogin");
}

// QSettings keeps text: only "true" and "false" are booleans; a value written by this process may
// still be held as a bool.
std::optional<bool> storedBool(const QSettings& settings, const QString& key)
{
    const QVariant value = settings.value(key);
    if (value.typeId() == QMetaType::Bool)
        return value.toBool();
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    const QString text = value.toString();
    if (text == QLatin1String("true"))
        return true;
    if (text == QLatin1String("false"))
        return false;
    return std::nullopt;
}

// The one diagnostic the program writes; the prefix is documented and kept on every platform.
void printLoginItemError(const QString& description)
{
    QString line = description;
    line.replace(u'\n', u' ').replace(u'\r', u' ');
    std::fprintf(stdout, "SMAppService error: %s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

} // namespace

SettingsStore::SettingsStore(LoginItem& loginItem, QObject* parent)
    : QObject(parent), m_loginItem(loginItem), m_settings(QStringLiteral("Gaugewell"), QStringLiteral("Gaugewell"))
{
    // Loading only sets the initial values: nothing is written and the login item is only asked.
    m_launchAtLogin = m_loginItem.isEnabled();
    m_notificationsEnabled = storedBool(m_settings, notificationsEnabledKey()).value_or(true);
    m_costCapUSD.store(storedCostCapUSD(m_settings), std::memory_order_relaxed);
    registerLaunchAtLoginIfNeeded();
}

void SettingsStore::setLaunchAtLogin(bool value)
{
    m_launchAtLogin = value;
    applyLaunchAtLogin();
    Q_EMIT launchAtLoginChanged(value);
    Q_EMIT changed();
}

void SettingsStore::setNotificationsEnabled(bool value)
{
    m_notificationsEnabled = value;
    m_settings.setValue(notificationsEnabledKey(), value);
    m_settings.sync();
    Q_EMIT notificationsEnabledChanged(value);
    Q_EMIT changed();
}

void SettingsStore::setCostCapUSD(double value)
{
    m_costCapUSD.store(value, std::memory_order_relaxed);
    // Shortest round-trip text, so the file reads "25" or "13.5" rather than a serialised variant.
    m_settings.setValue(costCapKey(), QString::number(value, 'g', QLocale::FloatingPointShortest));
    m_settings.sync();
    Q_EMIT costCapUSDChanged(value);
    Q_EMIT changed();
}

QMetaObject::Connection SettingsStore::subscribeLaunchAtLogin(QObject* context, std::function<void(bool)> handler)
{
    return subscribe(&SettingsStore::launchAtLoginChanged, launchAtLogin(), context, std::move(handler));
}

QMetaObject::Connection SettingsStore::subscribeNotificationsEnabled(QObject* context,
                                                                     std::function<void(bool)> handler)
{
    return subscribe(&SettingsStore::notificationsEnabledChanged, notificationsEnabled(), context, std::move(handler));
}

QMetaObject::Connection SettingsStore::subscribeCostCapUSD(QObject* context, std::function<void(double)> handler)
{
    return subscribe(&SettingsStore::costCapUSDChanged, costCapUSD(), context, std::move(handler));
}

double SettingsStore::storedCostCapUSD(const QSettings& settings)
{
    bool isNumber = false;
    const double value = settings.value(costCapKey()).toDouble(&isNumber);
    // "nan" and "inf" convert, but only a finite positive cap gives a meaningful share.
    if (!isNumber || !std::isfinite(value) || value <= 0)
        return defaultCostCapUSD;
    return value;
}

void SettingsStore::registerLaunchAtLoginIfNeeded()
{
    if (storedBool(m_settings, hasRegisteredKey()).value_or(false))
        return;
    // A failure here stays silent: the assignment below tries again and reports it.
    (void)m_loginItem.registerItem();
    m_settings.setValue(hasRegisteredKey(), true);
    m_settings.sync();
    setLaunchAtLogin(true);
}

void SettingsStore::applyLaunchAtLogin()
{
    const auto error = m_launchAtLogin ? m_loginItem.registerItem() : m_loginItem.unregisterItem();
    if (error)
        printLoginItemError(*error);
}

template <typename Value, typename Signal>
QMetaObject::Connection SettingsStore::subscribe(Signal signal, Value current, QObject* context,
                                                 std::function<void(Value)> handler)
{
    if (!context || !handler)
        return {};
    // Connected first, so a value assigned by the handler's first call is delivered too.
    const QMetaObject::Connection connection = connect(this, signal, context, handler);
    handler(current);
    return connection;
}

} // namespace gaugewell
