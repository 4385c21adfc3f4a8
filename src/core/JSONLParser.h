#pragma once

#include "core/FileReadMark.h"
#include "core/LimitHit.h"
#include "core/Time.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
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
    /// "cache_creation"."ephemeral_1h_input_tokens" when that is a JSON integer; read loosely, like isFast.
    std::optional<std::int64_t> cacheCreation1hInputTokens{};
    /// "speed" is the text "fast".
    bool isFast = false;

    bool operator==(const TokenUsage&) const = default;
};

/// The object under "message".
struct MessagePayload
{
    /// "id" when it is text; a value of another type reads as absent and never refuses the line.
    std::optional<std::string> id{};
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
    /// "requestId" and "cwd" when they are text, read loosely as MessagePayload::id is.
    std::optional<std::string> requestId{};
    std::optional<std::string> cwd{};

    bool operator==(const JSONLEntry&) const = default;
};

/// Called with each limit message a read finds.
using LimitHitVisitor = std::function<void(const LimitHit&)>;

/// What the reader finds in a text: the replies of parseTextReplies, and every limit message whatever its time.
struct TextReading
{
    std::vector<JSONLEntry> replies;
    std::vector<LimitHit> limitHits;
};

/// Working memory that one thread reuses from file to file (read buffer, JSON parsers), so that a scan of
/// many files does not pay for fresh memory each time. Released with the object.
class JSONLScratch
{
public:
    /// Small enough to stay in the core's cache between reading a piece and parsing it.
    static constexpr std::size_t defaultReadPieceBytes = 256 << 10;

    /// Files are read `readPieceBytes` at a time (at least 3, so that a byte-order mark is never split).
    explicit JSONLScratch(std::size_t readPieceBytes = defaultReadPieceBytes);
    ~JSONLScratch();
    JSONLScratch(const JSONLScratch&) = delete;
    JSONLScratch& operator=(const JSONLScratch&) = delete;

private:
    friend class JSONLParser;
    struct Buffers;
    std::unique_ptr<Buffers> m_buffers;
};

/// How one read of a log file ended.
enum class FileVerdict {
    unreadable, ///< not opened, not a regular file, or a read failed
    voided,     ///< a byte that is not UTF-8: the file contributes nothing
    counts,     ///< every reply it holds was handed over
};

/// What readFileReplies found besides the replies.
struct FileRead
{
    FileVerdict verdict = FileVerdict::unreadable;
    /// It went on from the mark it was given rather than from the start.
    bool isResumed = false;
    /// For the next read; of no use when unreadable.
    FileReadMark mark{};
};

/// Decodes session-log files strictly: a line that breaks any decoding rule is dropped whole.
/// Holds no mutable state, so one parser may serve several threads at once.
class JSONLParser
{
public:
    /// The entries of every line of the file that decodes, in file order; empty when the file cannot be
    /// read, is not a regular file, or is not valid UTF-8 anywhere. A last line without a line feed that
    /// stops inside a UTF-8 sequence is one still being written: it is left out and the rest is read.
    std::vector<JSONLEntry> parseFile(const std::filesystem::path& file) const;

    /// The same rules applied to text already in memory.
    std::vector<JSONLEntry> parseText(std::string_view text) const;

    /// Hands `onReply` exactly the entries of parseFile that can count as replies (a timestamp, a message with
    /// role "assistant" and usage) and are stamped at or after `from`, in file order, each as soon as it is
    /// decoded. A quick look at a few keys rules most other lines out without decoding them; every line it
    /// cannot rule out is decoded strictly. A refresh passes the start of its window as `from`: replies older
    /// than that, most of a long history, are then ruled out by their timestamp alone.
    /// The file is read in pieces, so memory follows the longest line rather than the file's size. False when
    /// the file contributes nothing after all (unreadable, or a byte that is not UTF-8 after some replies were
    /// handed over): the caller drops what it got from this file.
    /// In the same pass, `onLimitHit` (when given) gets every limit message of the file, whatever its time (see
    /// LimitLine::hit), among the lines the scan hands on (the assistant's messages name "assistant"); a quick search
    /// for the message's flag rules out the other lines.
    /// Note: a scratch serves one call at a time; give each thread its own.
    bool visitFileReplies(const std::filesystem::path& file, JSONLScratch& scratch,
                          const std::function<void(const JSONLEntry&)>& onReply, TimePoint from = TimePoint::min(),
                          const LimitHitVisitor& onLimitHit = {}) const;

    /// visitFileReplies for the file `name` in the open directory `directory`, which spares the kernel the walk
    /// along a long path.
    bool visitFileReplies(int directory, const char* name, JSONLScratch& scratch,
                          const std::function<void(const JSONLEntry&)>& onReply, TimePoint from = TimePoint::min(),
                          const LimitHitVisitor& onLimitHit = {}) const;

    /// visitFileReplies that keeps what the next read of the same file needs. With a `resume` mark, when the file
    /// is still the one it describes (same device and inode, no smaller, both digests the same), the read goes on
    /// from the mark's line end and hands over only the replies after it; a void file is then not read at all.
    /// Otherwise, or without a mark, it reads from the start. `onTailStart` is called once every line ended by a
    /// line feed has been handed over, before the last line when that has none: a read resuming from the mark
    /// reads that line again, since it may have grown. `onLimitHit` as for visitFileReplies.
    FileRead readFileReplies(int directory, const char* name, JSONLScratch& scratch,
                             const std::function<void(const JSONLEntry&)>& onReply, const LimitHitVisitor& onLimitHit,
                             const std::function<void()>& onTailStart, TimePoint from = TimePoint::min(),
                             const FileReadMark* resume = nullptr) const;

    /// The replies of visitFileReplies as one list.
    std::vector<JSONLEntry> parseFileReplies(const std::filesystem::path& file, JSONLScratch& scratch,
                                             TimePoint from = TimePoint::min()) const;

    /// parseFileReplies for text already in memory.
    std::vector<JSONLEntry> parseTextReplies(std::string_view text, TimePoint from = TimePoint::min()) const;

    /// The replies and limit messages visitFileReplies finds, for text already in memory; nothing at all when a
    /// byte is not UTF-8.
    TextReading readText(std::string_view text, TimePoint from = TimePoint::min()) const;

    /// Whether an entry can count as a reply: timestamp, message, role "assistant" and usage all present.
    static bool isReply(const JSONLEntry& entry);

    /// An internet date-time with or without fractional seconds ("2025-06-01T14:03:27.512Z",
    /// "2025-06-01T14:03:27+02:00"); the zone is required and the offset applied.
    /// Note: thread-safe and allocation-free.
    static std::optional<TimePoint> parseTimestamp(std::string_view text);
};

} // namespace gaugewell
