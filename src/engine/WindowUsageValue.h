#pragma once

#include "core/UsageCalculator.h"
#include "core/UsageState.h"

#include <QDateTime>
#include <QObject>
#include <QString>

namespace gaugewell {

/// A WindowUsage as QML sees it: read-only properties, derived values computed by the core.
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

public:
    WindowUsageValue() = default;
    explicit WindowUsageValue(const WindowUsage& usage) : m_usage(usage) {}

    const WindowUsage& usage() const { return m_usage; }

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

    bool operator==(const WindowUsageValue& other) const { return m_usage == other.m_usage; }

private:
    WindowUsage m_usage = WindowUsage::empty(currentTime());
};

} // namespace gaugewell
