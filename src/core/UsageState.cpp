#include "core/UsageState.h"

namespace gaugewell {
namespace {

// The toolkit's standard gray and blue, as the common system palette defines them: (142, 142, 147) and
// (0, 122, 255) of 255.
constexpr RGBAColor standardGray{142.0 / 255, 142.0 / 255, 147.0 / 255, 1.0};
constexpr RGBAColor standardBlue{0.0, 122.0 / 255, 1.0, 1.0};
// Secondary label colour as a plain value: a mid gray that reads on light and dark panels alike. The tray
// draws idle with the active palette's secondary text colour where it has one.
constexpr RGBAColor secondaryLabel{0.5, 0.5, 0.5, 0.85};

constexpr RGBAColor healthyGreen{0.2, 0.78, 0.35, 1.0};
constexpr RGBAColor warningOrange{1.0, 0.62, 0.04, 1.0};
constexpr RGBAColor criticalRed{0.95, 0.23, 0.23, 1.0};

} // namespace

UsageState state(const WindowUsage& usage)
{
    if (!usage.isActive)
        return UsageState::idle;
    if (usage.percentUsed < warningThreshold)
        return UsageState::healthy;
    if (usage.percentUsed < criticalThreshold)
        return UsageState::warning;
    return UsageState::critical;
}

UsageState state(const WindowUsage& usage, const std::optional<LimitBlock>& block)
{
    return block ? UsageState::critical : state(usage);
}

RGBAColor color(UsageState state)
{
    switch (state) {
    case UsageState::idle:
        return standardGray;
    case UsageState::healthy:
        return healthyGreen;
    case UsageState::warning:
        return warningOrange;
    case UsageState::critical:
        return criticalRed;
    case UsageState::resetting:
        return standardBlue;
    }
    return standardGray;
}

RGBAColor nsColor(UsageState state)
{
    return state == UsageState::idle ? secondaryLabel : color(state);
}

LinearGradient gradient(UsageState state)
{
    RGBAColor leading = color(state);
    leading.opacity = 0.75;
    return {leading, color(state)};
}

std::string_view stateName(UsageState state)
{
    switch (state) {
    case UsageState::idle:
        return "idle";
    case UsageState::healthy:
        return "healthy";
    case UsageState::warning:
        return "warning";
    case UsageState::critical:
        return "critical";
    case UsageState::resetting:
        return "resetting";
    }
    return "idle";
}

} // namespace gaugewell
