#include "app/StatusItemPresenter.h"

#include "app/MenuBarIcon.h"
#include "platform/StatusItem.h"

namespace gaugewell {

bool StatusItemPresenter::update(const WindowUsage& usage)
{
    if (!m_item)
        return false;
    const UsageState newState = state(usage);
    const std::int64_t wholePercent = usage.wholePercent();
    if (m_lastRenderedState == newState && m_lastRenderedPercent == wholePercent)
        return false;
    m_lastRenderedState = newState;
    m_lastRenderedPercent = wholePercent;
    // The ring gets the unrounded fraction: its own cache rounds to thousandths.
    m_item->setAppearance(MenuBarIcon::render(newState, usage.percentUsed, iconSize), title(newState, wholePercent));
    return true;
}

QString StatusItemPresenter::title(UsageState state, std::int64_t wholePercent)
{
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
