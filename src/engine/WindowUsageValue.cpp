#include "engine/WindowUsageValue.h"

#include <QTimeZone>

namespace gaugewell {
namespace {

QDateTime toDateTime(TimePoint instant)
{
    const auto millis = std::chrono::floor<std::chrono::milliseconds>(instant).time_since_epoch().count();
    // A time zone rather than a Qt::TimeSpec: Qt 6.8 deprecates the latter, and utc() exists in 6.4 as well.
    return QDateTime::fromMSecsSinceEpoch(millis, QTimeZone::utc());
}

} // namespace

QDateTime WindowUsageValue::windowStart() const
{
    return toDateTime(m_usage.windowStart);
}

QDateTime WindowUsageValue::windowEnd() const
{
    return toDateTime(m_usage.windowEnd);
}

} // namespace gaugewell
