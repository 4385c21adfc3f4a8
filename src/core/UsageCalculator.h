#pragma once

#include "core/JSONLParser.h"
#include "core/Time.h"

#include <chrono>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace gaugewell {

/// Length of the look-back window, and the age at which a counted reply stops counting.
inline constexpr std::chrono::seconds windowLength{18000};
/// A counted reply at most this old makes the window active.
inline constexpr std::chrono::seconds recentActivityInterval{300};

/// The result of one window calculation.
struct WindowUsage
{
    double percentUsed = 0;  ///< cost ÷ cap as a fraction, never above 1.0
    double costUSD = 0;      ///< summed cost of the counted replies, not capped
    TimePoint windowStart{}; ///< now − 18000 s
    TimePoint windowEnd{};   ///< now
    double secondsUntilReset = 0;
    bool isActive = false; ///< a counted reply is at most 300 s old

    bool operator==(const WindowUsage&) const = default;

    /// The usage not yet computed: nothing counted, both window ends at `madeAt`.
    static WindowUsage empty(TimePoint madeAt);

    /// secondsUntilReset as "4h 0m", "59m" or "<1m".
    std::string formattedTimeUntilReset() const;

    /// percentUsed × 100 truncated toward zero (0.29 gives 28).
    std::int64_t wholePercent() const;
};

/// A share of the cap × 100 truncated toward zero (0.29 gives 28).
std::int64_t truncatedPercent(double share);

/// A counted kind of entry reduced to what the window needs: an assistant reply with usage and a time.
struct PricedReply
{
    TimePoint timestamp;
    double costUSD;
};

/// Computes the usage of the 5-hour window ending at `now`. Stateless, safe from any thread.
class UsageCalculator
{
public:
    WindowUsage calculate(const std::vector<JSONLEntry>& entries, TimePoint now, double costCapUSD) const;

    /// The same result from entries already reduced by pricedReply, in the same order.
    WindowUsage calculate(std::span<const PricedReply> replies, TimePoint now, double costCapUSD) const;

    /// The reply an entry stands for when it can count at all (timestamp, assistant role, usage), priced
    /// by its model; nullopt otherwise. Whether it falls inside a window is decided by calculate.
    static std::optional<PricedReply> pricedReply(const JSONLEntry& entry);
};

} // namespace gaugewell
