#pragma once

#include "core/Time.h"
#include "core/UsageCalculator.h"

#include <chrono>
#include <optional>
#include <span>
#include <string>

namespace gaugewell {

/// The pace takes the replies of the last 30 minutes.
inline constexpr std::chrono::seconds paceInterval{1800};

/// Where the window goes if the recent pace holds and nothing else is spent: the window keeps losing replies
/// as they turn 18000 s old while the pace adds to it.
struct UsageForecast
{
    TimePoint madeAt{};                  ///< the `now` it was computed for
    double costCapUSD = 0;               ///< the cap it was computed against
    double pacePerHourUSD = 0;           ///< 0 while the window is not active
    std::optional<double> secondsToCap;  ///< active only: how soon the window reaches the cap (0 when it has)
    std::optional<double> peakPercent;   ///< active and the cap out of reach: the highest share of the cap ahead
    std::optional<TimePoint> peakAt;     ///< the earliest instant of that peak
    std::optional<TimePoint> underCapAt; ///< at or over the cap: when the window drops below it with no further use

    bool operator==(const UsageForecast&) const = default;

    /// "Cap in 1h 10m at this pace", "Peaks at 84% at this pace", "Under the cap again in 35m", or empty.
    std::string text() const;
};

/// The forecast for the replies `UsageCalculator::calculate` counts at `now`. Stateless, safe from any thread.
UsageForecast forecastUsage(std::span<const PricedReply> replies, TimePoint now, double costCapUSD);

/// How long the pace of `replies` (those counted at `now`) is measured over: from the earliest of them stamped at
/// or after now − paceInterval until now, but never less than 300 s; nullopt when none is that recent.
std::optional<TimePoint::duration> paceSpan(std::span<const PricedReply> replies, TimePoint now);

} // namespace gaugewell
