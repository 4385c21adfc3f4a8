#pragma once

#include "core/UsageCalculator.h"
#include "core/UsageState.h"

#include <QString>

#include <cstdint>
#include <optional>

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

    /// Draws `usage` unless the last drawing showed the same state and whole percent; true when it drew.
    bool update(const WindowUsage& usage);

    /// " Claude 42%" while healthy or warning, " Claude —" while idle, " Claude !" while critical.
    static QString title(UsageState state, std::int64_t wholePercent);

    std::optional<UsageState> lastRenderedState() const { return m_lastRenderedState; }
    std::int64_t lastRenderedPercent() const { return m_lastRenderedPercent; }

private:
    StatusItem* m_item;
    std::optional<UsageState> m_lastRenderedState;
    std::int64_t m_lastRenderedPercent = -1;
};

} // namespace gaugewell
