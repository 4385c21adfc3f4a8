/*
 * Turns the current usage into the indicator's ring, title and tool tip, and leaves the StatusItem
 * alone when nothing that counts has changed. The ring and title are compared by state and whole
 * percent, the tool tip by its finished texts. The two memories are separate, so the two updates
 * can be called in either order, and forgetting the last drawing does not resend the tool tip.
 */
#include "app/StatusItemPresenter.h"

#include "app/MenuBarIcon.h"
#include "core/LimitText.h"
#include "core/TextFormat.h"
#include "engine/LogDirectoryScan.h"
#include "platform/StatusItem.h"

namespace gaugewell {

bool StatusItemPresenter::update(const WindowUsage& usage, const std::optional<LimitBlock>& block)
{
    if (!m_item)
        return false;
    const UsageState newState = state(usage, block);
    const std::int64_t wholePercent = usage.wholePercent();
    // The remembered state starts empty, which equals no state, so the first call draws, as does
    // the one after forgetLastDrawing().
    if (m_lastRenderedState == newState && m_lastRenderedPercent == wholePercent)
        return false;
    m_lastRenderedState = newState;
    m_lastRenderedPercent = wholePercent;
    // The ring gets the unrounded fraction: its own cache rounds to thousandths.
    m_item->setAppearance(MenuBarIcon::render(newState, usage.percentUsed, iconSize), title(newState, wholePercent));
    return true;
}

bool StatusItemPresenter::updateToolTip(const WindowUsage& usage, const UsageForecast& forecast, double costCapUSD,
                                        const std::optional<std::filesystem::path>& missingLogsDirectory,
                                        const std::optional<LimitBlock>& block)
{
    if (!m_item)
        return false;
    // Both texts are built on each call, because the time until the reset can change while state
    // and percent stay the same.
    auto toolTip = std::pair(title(state(usage, block), usage.wholePercent()),
                             toolTipBody(usage, forecast, costCapUSD, missingLogsDirectory, block));
    if (m_lastToolTip == toolTip)
        return false;
    m_item->setToolTip(toolTip.first, toolTip.second);
    m_lastToolTip = std::move(toolTip);
    return true;
}

QString StatusItemPresenter::toolTipBody(const WindowUsage& usage, const UsageForecast& forecast, double costCapUSD,
                                         const std::optional<std::filesystem::path>& missingLogsDirectory,
                                         const std::optional<LimitBlock>& block)
{
    // A missing folder replaces the whole body, even while a limit block is in force.
    if (missingLogsDirectory)
        return QString::fromStdString(missingLogsNote(*missingLogsDirectory));
    // An idle window may still hold spending from earlier in the five hours: that is worth its cost line.
    QString body = !usage.isActive && usage.costUSD == 0
                       ? QStringLiteral("No activity in the last 5 hours")
                       : QStringLiteral("$%1 of $%2 \u00B7 resets in %3")
                             .arg(QString::fromStdString(formatFixed(usage.costUSD, 2)),
                                  QString::fromStdString(formatFixed(costCapUSD, 2)),
                                  QString::fromStdString(usage.formattedTimeUntilReset()));
    // Nothing is going on while idle and empty, unless the service is what keeps it so.
    const std::string outlook =
        block ? limitBlockText(*block) : (!usage.isActive && usage.costUSD == 0 ? std::string() : forecast.text());
    // A block gets its line even under "No activity in the last 5 hours"; an empty outlook adds no
    // line feed.
    if (!outlook.empty())
        body += QLatin1Char('\n') + QString::fromStdString(outlook);
    return body;
}

QString StatusItemPresenter::title(UsageState state, std::int64_t wholePercent)
{
    // Critical shows "!" in place of the number, while resetting shows the percent like healthy
    // and warning: 42 gives " Claude 42%".
    switch (state) {
    case UsageState::idle:
        return QStringLiteral(" Claude \u2014");
    case UsageState::critical:
        return QStringLiteral(" Claude !");
    case UsageState::healthy:
    case UsageState::warning:
    case UsageState::resetting:
        break;
    }
    return QStringLiteral(" Claude %1%").arg(wholePercent);
}

} // namespace gaugewell
