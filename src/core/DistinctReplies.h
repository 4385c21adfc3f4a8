#pragma once

#include "core/UsageCalculator.h"

#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace gaugewell {

/// The key of a reply written on several lines: a digest of its message.id and its requestId (or none), so
/// that a held reply costs 16 bytes whatever the ids' length.
ReplyKey replyKey(std::string_view messageId, const std::optional<std::string_view>& requestId);

/// The replies among the lines stamped from `from` to `to` (both included): a line without a key stands for
/// itself; of the lines sharing a key, the one with the most output tokens stands for them all, the first in
/// `lines`' order among equals. Representatives keep their places in `lines`' order, each with the number of
/// lines it stands for in its lineCount.
PricedReplies distinctReplies(std::span<const PricedReply> lines, TimePoint from, TimePoint to);

/// Orders `replies` by time, oldest first, keeping the order they had among those stamped alike.
void sortByTime(PricedReplies& replies);

/// The lines a set of replies stands for.
std::size_t lineCountOf(std::span<const PricedReply> replies);

} // namespace gaugewell
