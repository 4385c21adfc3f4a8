#include "engine/WindowUsageValue.h"

namespace gaugewell {
namespace {

QDateTime toDateTime(TimePoint instant)
{
    const auto millis = std::chrono::floor<std::chrono::milliseconds>(instant).time_since_epoch().count();
    return QDateTime::fromMSecsSinceEpoch(millis, Qt::UTC);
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
