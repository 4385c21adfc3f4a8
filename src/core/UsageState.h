#pragma once

#include "core/UsageCalculator.h"
#include "core/UsageLimits.h"

#include <string_view>

namespace gaugewell {

/// How the current window reads at a glance; `resetting` is never produced by the classification.
enum class UsageState { idle, healthy, warning, critical, resetting };

inline constexpr double warningThreshold = 0.7;
inline constexpr double criticalThreshold = 0.9;

/// An sRGB colour, components 0…1, with an opacity.
struct RGBAColor
{
    double red = 0;
    double green = 0;
    double blue = 0;
    double opacity = 1;

    bool operator==(const RGBAColor&) const = default;
};

/// A two-stop horizontal gradient from the leading to the trailing edge.
struct LinearGradient
{
    RGBAColor leading;
    RGBAColor trailing;

    bool operator==(const LinearGradient&) const = default;
};

/// idle when inactive; otherwise healthy below 0.7, warning below 0.9, critical from 0.9.
UsageState state(const WindowUsage& usage);

/// critical while the service blocks the user, whatever the cap and the activity; else state(usage).
UsageState state(const WindowUsage& usage, const std::optional<LimitBlock>& block);

/// The state's colour in the views.
RGBAColor color(UsageState state);
/// The state's colour for the tray ring; idle is a secondary-label gray here.
RGBAColor nsColor(UsageState state);
/// The progress bar's fill: the state's colour at 0.75 opacity leading, opaque trailing.
LinearGradient gradient(UsageState state);

/// "idle", "healthy", "warning", "critical" or "resetting".
std::string_view stateName(UsageState state);

} // namespace gaugewell
