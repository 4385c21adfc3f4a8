#pragma once

#include "engine/WindowUsageValue.h"

#include <QObject>

namespace gaugewell {

/// Stands in for the usage engine: one fixed usage, published once.
class PreviewUsageSource : public QObject
{
    Q_OBJECT
    Q_PROPERTY(gaugewell::WindowUsageValue usage READ usage NOTIFY usageChanged)

public:
    explicit PreviewUsageSource(const WindowUsage& usage, const UsageForecast& forecast = {},
                                std::optional<LeadingProject> leadingProject = std::nullopt, QObject* parent = nullptr)
        : QObject(parent), m_usage(usage, forecast, std::move(leadingProject))
    {
    }

    WindowUsageValue usage() const { return m_usage; }

Q_SIGNALS:
    void usageChanged();

private:
    WindowUsageValue m_usage;
};

/// Stands in for the settings store, so that rendering the form never touches the user's settings or
/// autostart entry.
class PreviewSettings : public QObject
{
    Q_OBJECT
    Q_PROPERTY(bool launchAtLogin MEMBER m_launchAtLogin NOTIFY launchAtLoginChanged)
    Q_PROPERTY(bool notificationsEnabled MEMBER m_notificationsEnabled NOTIFY notificationsEnabledChanged)
    Q_PROPERTY(double costCapUSD MEMBER m_costCapUSD NOTIFY costCapUSDChanged)

public:
    using QObject::QObject;

Q_SIGNALS:
    void launchAtLoginChanged();
    void notificationsEnabledChanged();
    void costCapUSDChanged();

private:
    bool m_launchAtLogin = true;
    bool m_notificationsEnabled = true;
    double m_costCapUSD = 13.6;
};

} // namespace gaugewell
