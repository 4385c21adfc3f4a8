#include "prefs/NotificationManager.h"

#include "core/LimitText.h"
#include "core/TextFormat.h"
#include "core/UsageCalculator.h"
#include "core/UsageForecast.h"
#include "core/UsageState.h"
#include "platform/DesktopNotifier.h"

#include <QString>

#include <chrono>
#include <utility>

namespace gaugewell {

namespace {

constexpr double resetFromAbove = 0.1;
constexpr double resetToBelow = 0.05;

// The pace warns when the cap is this near, and again only once it has been farther than the re-arm distance:
// a pace that wavers around 30 minutes does not warn at every refresh.
constexpr double paceWarningSeconds = 30 * 60;
constexpr double paceRearmSeconds = 60 * 60;

const std::string warningKey = "warning";
const std::string criticalKey = "critical";
// Each limit line's notification takes the place of the one before.
const std::string limitKey = "limit";

} // namespace

NotificationManager::NotificationManager(DesktopNotifier& notifier, Clock clock)
    : m_notifier(notifier), m_clock(std::move(clock))
{
}

bool NotificationManager::checkThresholds(const WindowUsage& usage)
{
    const double percent = usage.percentUsed;
    const double previous = m_lastKnownPercent;
    m_lastKnownPercent = percent;

    // A reset is only recognised from two consecutive readings, and only matters once something was sent.
    bool hasPosted = false;
    if (previous > resetFromAbove && percent < resetToBelow && !m_firedThresholds.empty()) {
        m_firedThresholds.clear();
        if (m_notificationsEnabled) {
            postReset();
            hasPosted = true;
        }
    }
    if (!m_notificationsEnabled)
        return hasPosted;

    if (percent >= criticalThreshold && !m_firedThresholds.contains(criticalKey)) {
        postCritical();
        // Dropping "warning" lets the next reading send the warning again with the current figure.
        m_firedThresholds.insert(criticalKey);
        m_firedThresholds.erase(warningKey);
        return true;
    }
    if (percent >= warningThreshold && !m_firedThresholds.contains(warningKey)) {
        postWarning(usage);
        m_firedThresholds.insert(warningKey);
        return true;
    }
    return hasPosted;
}

void NotificationManager::checkPace(const WindowUsage& usage, const UsageForecast& forecast)
{
    if (usage.costUSD == 0 || !forecast.secondsToCap || *forecast.secondsToCap > paceRearmSeconds)
        m_hasWarnedOfPace = false;
    if (!m_notificationsEnabled || m_hasWarnedOfPace || !usage.isActive || usage.percentUsed >= criticalThreshold)
        return;
    if (!forecast.secondsToCap || *forecast.secondsToCap > paceWarningSeconds)
        return;
    postPaceWarning(forecast);
    m_hasWarnedOfPace = true;
}

bool NotificationManager::checkLimit(const std::optional<LimitBlock>& block)
{
    if (!block || !m_notificationsEnabled || m_lastLimitTold == block->reachedAt)
        return false;
    postLimit(*block);
    m_lastLimitTold = block->reachedAt;
    return true;
}

void NotificationManager::postLimit(const LimitBlock& block)
{
    const QString title = block.kind == LimitKind::weekly ? QStringLiteral("Gaugewell — Weekly Limit Reached")
                                                          : QStringLiteral("Gaugewell — Limit Reached");
    m_notifier.post(QString::fromStdString(limitKey), title, QString::fromStdString(limitNotificationText(block)),
                    true);
}

void NotificationManager::postReset()
{
    const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(m_clock().time_since_epoch()).count();
    m_notifier.post(QStringLiteral("reset-") + QString::number(seconds), QStringLiteral("Gaugewell — Window Reset"),
                    QStringLiteral("Your Claude window has reset. Good to go for another session."), false);
}

void NotificationManager::postCritical()
{
    m_notifier.post(QString::fromStdString(criticalKey), QStringLiteral("Gaugewell — Quota Critical"),
                    QStringLiteral("Quota exhaustion likely soon. Large tasks may fail before reset."), true);
}

void NotificationManager::postWarning(const WindowUsage& usage)
{
    const QString body =
        QStringLiteral("You've used %1% of your 5-hour window. Resets in %2.")
            .arg(QString::number(usage.wholePercent()), QString::fromStdString(usage.formattedTimeUntilReset()));
    m_notifier.post(QString::fromStdString(warningKey), QStringLiteral("Gaugewell — Approaching Limit"), body, true);
}

void NotificationManager::postPaceWarning(const UsageForecast& forecast)
{
    // Shares the warning's identifier, so it takes the place of a warning still on screen.
    const QString body = QStringLiteral("At this pace you reach your $%1 cap in %2")
                             .arg(QString::fromStdString(formatFixed(forecast.costCapUSD, 2)),
                                  QString::fromStdString(formatCountdown(*forecast.secondsToCap)));
    m_notifier.post(QString::fromStdString(warningKey), QStringLiteral("Gaugewell — Fast Pace"), body, true);
}

} // namespace gaugewell
