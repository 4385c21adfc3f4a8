#pragma once

#include "core/Time.h"
#include "core/UsageLimits.h"

#include <functional>
#include <optional>
#include <set>
#include <string>

namespace gaugewell {

class DesktopNotifier;
struct UsageForecast;
struct WindowUsage;

/// Turns usage readings into the warning, critical and reset notifications of a 5-hour window, each sent once,
/// and forecasts into a pace warning when the cap comes near at the current pace.
/// Note: main thread only; the notifier must outlive the manager.
class NotificationManager
{
public:
    using Clock = std::function<TimePoint()>;

    explicit NotificationManager(DesktopNotifier& notifier, Clock clock = currentTime);

    /// Posts whatever the reading calls for and remembers it until the window resets; true when it posted.
    bool checkThresholds(const WindowUsage& usage);

    /// Warns once when, active and below 90 %, the pace would reach the cap within 30 minutes; warns again
    /// only after the cap has gone more than an hour away (or out of reach) or the window has emptied. A reading
    /// that has just posted a threshold notification is passed over, so that one is seen before this replaces it.
    void checkPace(const WindowUsage& usage, const UsageForecast& forecast);

    /// Posts one notification for each limit line that blocks the user ("The 5-hour limit is reached: it resets at
    /// 18:00"), when it first blocks, and remembers it; true when it posted. While notifications are off nothing is
    /// posted or remembered, so a block still on when they are turned on again is told then.
    bool checkLimit(const std::optional<LimitBlock>& block);

    bool notificationsEnabled() const { return m_notificationsEnabled; }
    /// While off nothing is posted and nothing is recorded; a reset still forgets what was sent.
    void setNotificationsEnabled(bool enabled) { m_notificationsEnabled = enabled; }

    /// Keys of what was sent in the current window: "warning", "critical".
    const std::set<std::string>& firedThresholds() const { return m_firedThresholds; }
    /// percentUsed of the previous check.
    double lastKnownPercent() const { return m_lastKnownPercent; }

private:
    void postReset();
    void postCritical();
    void postWarning(const WindowUsage& usage);
    void postPaceWarning(const UsageForecast& forecast);
    void postLimit(const LimitBlock& block);

    DesktopNotifier& m_notifier;
    Clock m_clock;
    std::set<std::string> m_firedThresholds;
    double m_lastKnownPercent = 0.0;
    bool m_hasWarnedOfPace = false;
    std::optional<TimePoint> m_lastLimitTold; ///< the reachedAt of the last block posted
    bool m_notificationsEnabled = true;
};

} // namespace gaugewell
