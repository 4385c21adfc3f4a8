#pragma once

#include "core/LimitText.h"
#include "core/UsageBreakdown.h"
#include "core/UsageCalculator.h"
#include "core/UsageForecast.h"
#include "core/UsageLimits.h"
#include "core/UsageState.h"

#include <QDateTime>
#include <QObject>
#include <QString>

namespace gaugewell {

/// A WindowUsage, its forecast and what the limit messages say, as QML sees them: read-only properties, derived
/// values computed by the core.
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
    Q_PROPERTY(bool isLimitReached READ isLimitReached CONSTANT)
    Q_PROPERTY(double suggestedCapUSD READ suggestedCapUSD CONSTANT)
    Q_PROPERTY(QString capSuggestionText READ capSuggestionText CONSTANT)

public:
    WindowUsageValue() = default;
    explicit WindowUsageValue(const WindowUsage& usage, const UsageForecast& forecast = {},
                              std::optional<LeadingProject> leadingProject = std::nullopt,
                              const LimitStatus& limits = {})
        : m_usage(usage), m_forecast(forecast), m_leadingProject(std::move(leadingProject)), m_limits(limits)
    {
    }

    const WindowUsage& usage() const { return m_usage; }
    const UsageForecast& forecast() const { return m_forecast; }
    const LimitStatus& limits() const { return m_limits; }

    double percentUsed() const { return m_usage.percentUsed; }
    double costUSD() const { return m_usage.costUSD; }
    QDateTime windowStart() const;
    QDateTime windowEnd() const;
    double secondsUntilReset() const { return m_usage.secondsUntilReset; }
    bool isActive() const { return m_usage.isActive; }
    /// A UsageState, as its integer value; critical while the service blocks the user.
    int state() const { return static_cast<int>(gaugewell::state(m_usage, m_limits.block)); }
    qint64 wholePercent() const { return m_usage.wholePercent(); }
    QString formattedTimeUntilReset() const { return QString::fromStdString(m_usage.formattedTimeUntilReset()); }
    /// Where the window is going, or while blocked when the service lets the user go on.
    QString forecastText() const
    {
        return QString::fromStdString(m_limits.block ? limitBlockText(*m_limits.block) : m_forecast.text());
    }
    /// The pace reaches the cap in less than an hour, and the window is not there yet.
    bool isCapWithinAnHour() const
    {
        return !m_limits.block && !m_forecast.underCapAt && m_forecast.secondsToCap && *m_forecast.secondsToCap < 3600;
    }
    /// The service has stopped the user until its limit resets.
    bool isLimitReached() const { return m_limits.block.has_value(); }
    /// The cap the last 30 days' 5-hour limit messages suggest, 0 when there is none (or it is not wanted).
    double suggestedCapUSD() const { return m_limits.suggestedCapUSD.value_or(0); }
    /// "The 5-hour limit stopped you at $11.80–$12.40 of usage (3 times since Nov 20)", or empty.
    QString capSuggestionText() const
    {
        return QString::fromStdString(gaugewell::capSuggestionText(m_limits.recentFiveHourHits));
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
    LimitStatus m_limits;
};

} // namespace gaugewell
