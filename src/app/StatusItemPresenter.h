#pragma once

#include "core/UsageCalculator.h"
#include "core/UsageForecast.h"
#include "core/UsageLimits.h"
#include "core/UsageState.h"

#include <QString>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <utility>

namespace gaugewell {

class StatusItem;

/// Keeps the indicator's ring and title in step with the usage, redrawing only when the state or the whole
/// percent changed since the last drawing.
class StatusItemPresenter
{
public:
    /// Edge of the ring image, points.
    static constexpr double iconSize = 16.0;

    /// `item` may be null (no indicator): then nothing is drawn.
    explicit StatusItemPresenter(StatusItem* item) : m_item(item) {}

    /// Draws `usage` unless the last drawing showed the same state and whole percent; true when it drew. While the
    /// service blocks the user the state is critical.
    bool update(const WindowUsage& usage, const std::optional<LimitBlock>& block = std::nullopt);

    /// Gives the indicator the tool tip for `usage` when its title or body changed since the last one; true when
    /// it did. `missingLogsDirectory` names the logs folder while it does not exist.
    bool updateToolTip(const WindowUsage& usage, const UsageForecast& forecast, double costCapUSD,
                       const std::optional<std::filesystem::path>& missingLogsDirectory,
                       const std::optional<LimitBlock>& block = std::nullopt);

    /// " Claude 42%" while healthy or warning, " Claude —" while idle, " Claude !" while critical.
    static QString title(UsageState state, std::int64_t wholePercent);
    /// The tool tip's line under the title: "$5.71 of $13.60 · resets in 3h 25m"; "No activity in the last 5
    /// hours" when nothing was spent in the window and nothing is going on; the missing folder's note first of all.
    /// Where the window is going, when that says something, follows on a second line; while the service blocks the
    /// user, when it lets them go on ("Limit reached · resets at 18:00") takes its place.
    static QString toolTipBody(const WindowUsage& usage, const UsageForecast& forecast, double costCapUSD,
                               const std::optional<std::filesystem::path>& missingLogsDirectory,
                               const std::optional<LimitBlock>& block = std::nullopt);

    /// Makes the next update() draw whatever it is given: the ring's colours changed with the palette.
    void forgetLastDrawing()
    {
        m_lastRenderedState.reset();
        m_lastRenderedPercent = -1;
    }

    std::optional<UsageState> lastRenderedState() const { return m_lastRenderedState; }
    std::int64_t lastRenderedPercent() const { return m_lastRenderedPercent; }

private:
    StatusItem* m_item;
    std::optional<UsageState> m_lastRenderedState;
    std::int64_t m_lastRenderedPercent = -1;
    std::optional<std::pair<QString, QString>> m_lastToolTip;
};

} // namespace gaugewell
