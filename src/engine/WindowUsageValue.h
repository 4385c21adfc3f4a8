#pragma once

#include "core/UsageBreakdown.h"
#include "core/UsageCalculator.h"
#include "core/UsageForecast.h"
#include "core/UsageState.h"

#include <QDateTime>
#include <QObject>
#include <QString>

namespace gaugewell {

/// A WindowUsage and its forecast as QML sees them: read-only properties, derived values computed by the core.
class WindowUsageValue
{
    Q_GADGET
    Q_PROPERTY(double percentUsed READ percentUsed CONSTANT)
    Q_PROPERTY(double costUSD READ costUSD CONSTANT)
    Q_PROPERTY(QDateTime windowStart READ windowStart CONSTANT)
    Q_PROPERTY(QDateTime windowEnd READ windowEnd CONSTANT)
    Q_PROPERTY(double secondsUntilReset READ secondsUntilReset CONSTANT)
    Q_PROPERTY(bool isActive READ isActive CONSTANT)
    Q_PROPERTY(int state READ state CONSTANT)
    Q_PROPERTY(qint64 wholePercent READ wholePercent CONSTANT)
    Q_PROPERTY(QString formattedTimeUntilReset READ formattedTimeUntilReset CONSTANT)
    Q_PROPERTY(QString forecastText READ forecastText CONSTANT)
    Q_PROPERTY(bool isCapWithinAnHour READ isCapWithinAnHour CONSTANT)
    Q_PROPERTY(QString leadingProjectText READ leadingProjectText CONSTANT)
    Q_PROPERTY(QString leadingProjectSpokenText READ leadingProjectSpokenText CONSTANT)

public:
    WindowUsageValue() = default;
    explicit WindowUsageValue(const WindowUsage& usage, const UsageForecast& forecast = {},
                              std::optional<LeadingProject> leadingProject = std::nullopt)
        : m_usage(usage), m_forecast(forecast), m_leadingProject(std::move(leadingProject))
    {
    }

    const WindowUsage& usage() const { return m_usage; }
    const UsageForecast& forecast() const { return m_forecast; }

    double percentUsed() const { return m_usage.percentUsed; }
    double costUSD() const { return m_usage.costUSD; }
    QDateTime windowStart() const;
    QDateTime windowEnd() const;
    double secondsUntilReset() const { return m_usage.secondsUntilReset; }
    bool isActive() const { return m_usage.isActive; }
    /// A UsageState, as its integer value.
    int state() const { return static_cast<int>(gaugewell::state(m_usage)); }
    qint64 wholePercent() const { return m_usage.wholePercent(); }
    QString formattedTimeUntilReset() const { return QString::fromStdString(m_usage.formattedTimeUntilReset()); }
    QString forecastText() const { return QString::fromStdString(m_forecast.text()); }
    /// The pace reaches the cap in less than an hour, and the window is not there yet.
    bool isCapWithinAnHour() const
    {
        return !m_forecast.underCapAt && m_forecast.secondsToCap && *m_forecast.secondsToCap < 3600;
    }

    /// "Most now: gaugewell · $2.40/h" while the window holds replies of two or more projects, else empty.
    QString leadingProjectText() const
    {
        return m_leadingProject ? QString::fromStdString(m_leadingProject->text()) : QString();
    }
    QString leadingProjectSpokenText() const
    {
        return m_leadingProject ? QString::fromStdString(m_leadingProject->spokenText()) : QString();
    }

    bool operator==(const WindowUsageValue& other) const = default;

private:
    WindowUsage m_usage = WindowUsage::empty(currentTime());
    UsageForecast m_forecast;
    std::optional<LeadingProject> m_leadingProject;
};

} // namespace gaugewell
