/*
 * Turns the window's start and end instants into UTC date-times with millisecond precision.
 */
#include "engine/WindowUsageValue.h"

#include <QTimeZone>

namespace gaugewell {
namespace {

QDateTime toDateTime(TimePoint instant)
{
    // Floor rounds towards the past even before the epoch: -0.5 ms becomes -1, where a
    // duration_cast would give 0.
    const auto millis = std::chrono::floor<std::chrono::milliseconds>(instant).time_since_epoch().count();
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
