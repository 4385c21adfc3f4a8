#pragma once

#include "core/JSONLParser.h"
#include "core/LargeArrays.h"
#include "core/Time.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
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
    bool isActive = false;      ///< a counted reply is at most 300 s old
    std::size_t replyCount = 0; ///< replies counted, each once however many lines it was written on
    std::size_t lineCount = 0;  ///< the lines those replies came from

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

class PriceTable;

/// A digest of the ids that one reply repeats on each of its lines.
struct ReplyKey
{
    std::uint64_t high = 0;
    std::uint64_t low = 0;

    bool operator==(const ReplyKey&) const = default;
};

/// Model texts a reply names "<synthetic>" when the assistant wrote the line itself, not a model.
inline constexpr std::string_view syntheticModel = "<synthetic>";

/// A counted kind of line reduced to what the figures need: an assistant reply with usage and a time.
struct PricedReply
{
    TimePoint timestamp;
    double costUSD = 0;
    std::int64_t outputTokens = 0; ///< absent counts as 0
    std::optional<ReplyKey> key{}; ///< lines that share one are one reply
    std::uint32_t file = 0;        ///< the log file it was read from, by its place in the reading
    std::uint32_t model = 0;       ///< its model text, by its place in the reading's texts
    std::uint32_t cwd = 0;         ///< its "cwd", likewise
    bool isFromModel = true;       ///< its model is not syntheticModel
    std::uint32_t lineCount = 1;   ///< the lines it stands for, once distinctReplies has chosen it

    bool operator==(const PricedReply&) const = default;
};

/// Lines or replies of a whole reading, which may run to many megabytes.
using PricedReplies = LargeArray<PricedReply>;

/// Computes the usage of the 5-hour window ending at `now`, counting each reply once however many lines it was
/// written on. Stateless, safe from any thread.
class UsageCalculator
{
public:
    WindowUsage calculate(const std::vector<JSONLEntry>& entries, TimePoint now, double costCapUSD) const;

    /// The same result from lines already reduced by pricedReply, in reading order.
    WindowUsage calculate(std::span<const PricedReply> lines, TimePoint now, double costCapUSD) const;

    /// The line an entry stands for when it can count at all (timestamp, assistant role, usage), priced by its
    /// model with `prices` (the built-in table when null), with its key; nullopt otherwise. Whether it falls
    /// inside a window, and which line of a key counts, is decided by calculate.
    static std::optional<PricedReply> pricedReply(const JSONLEntry& entry, const PriceTable* prices = nullptr);
};

} // namespace gaugewell
