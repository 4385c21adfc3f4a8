#pragma once

#include "core/Time.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gaugewell {

/// The token counters under "message"."usage".
struct TokenUsage
{
    std::optional<std::int64_t> inputTokens;
    std::optional<std::int64_t> outputTokens;
    std::optional<std::int64_t> cacheCreationInputTokens;
    std::optional<std::int64_t> cacheReadInputTokens;

    bool operator==(const TokenUsage&) const = default;
};

/// The object under "message".
struct MessagePayload
{
    std::optional<std::string> role;
    std::optional<std::string> model;
    std::optional<TokenUsage> usage;

    bool operator==(const MessagePayload&) const = default;
};

/// One decoded session-log line.
struct JSONLEntry
{
    std::optional<std::string> type;
    std::optional<TimePoint> timestamp;
    std::optional<MessagePayload> message;

    bool operator==(const JSONLEntry&) const = default;
};

/// Decodes session-log files strictly: a line that breaks any decoding rule is dropped whole.
/// Holds no mutable state, so one parser may serve several threads at once.
class JSONLParser
{
public:
    /// The entries of every line of the file that decodes, in file order; empty when the file cannot be
    /// read, is not a regular file, or is not valid UTF-8 anywhere.
    std::vector<JSONLEntry> parseFile(const std::filesystem::path& file) const;

    /// The same rules applied to text already in memory.
    std::vector<JSONLEntry> parseText(std::string_view text) const;

    /// An internet date-time with or without fractional seconds ("2025-06-01T14:03:27.512Z",
    /// "2025-06-01T14:03:27+02:00"); the zone is required and the offset applied.
    /// Note: thread-safe and allocation-free.
    static std::optional<TimePoint> parseTimestamp(std::string_view text);
};

} // namespace gaugewell
