#include "core/JSONLParser.h"

#include "core/JSONStringScan.h"
#include "core/LineDecode.h"
#include "core/ReplyLineFilter.h"
#include "core/ReplyLineScan.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <optional>
#include <simdjson.h>
#include <sys/stat.h>
#include <unistd.h>

namespace gaugewell {
namespace {

// Lines are decoded where they were read, followed by the buffer's padding.
static_assert(simdjson::SIMDJSON_PADDING >= stringScanPadding);

constexpr std::size_t reservedEntries = 64;
// How far into a line to look for the hint that it is a reply.
constexpr std::size_t assistantHintBytes = 1024;
// A byte-order mark is not JSON, but editors write it; it only ever stands at the start of the file.
constexpr std::string_view byteOrderMark = "\xEF\xBB\xBF";

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Reads `count` digits at `pos`; false when any of them is not a digit.
bool readNumber(std::string_view text, std::size_t pos, std::size_t count, int& value)
{
    if (pos + count > text.size())
        return false;
    value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (!isDigit(text[i]))
            return false;
        value = value * 10 + (text[i] - '0');
    }
    return true;
}

bool hasCharAt(std::string_view text, std::size_t pos, char c)
{
    return pos < text.size() && text[pos] == c;
}

// Calls `visit(line, length)` for each non-empty line of [text, end), the last of which needs no line feed,
// until it returns false; false then. Lines split at line feeds only, so a CR before the LF stays in the
// line, where JSON reads it as white space.
template <typename Visit> bool forEachLine(const char* text, const char* end, Visit visit)
{
    for (const char* start = text; start < end;) {
        const auto* feed = static_cast<const char*>(std::memchr(start, '\n', static_cast<std::size_t>(end - start)));
        const char* lineEnd = feed ? feed : end;
        if (lineEnd > start && !visit(start, static_cast<std::size_t>(lineEnd - start)))
            return false;
        start = lineEnd + 1;
    }
    return true;
}

// How many bytes at the end of `text` start a UTF-8 sequence that they do not finish (0 to 3): what a
// read sees when it lands in the middle of a character being written.
std::size_t unfinishedSequenceLength(const char* text, std::size_t length)
{
    for (std::size_t back = 1; back <= 3 && back <= length; ++back) {
        const auto lead = static_cast<unsigned char>(text[length - back]);
        if ((lead & 0xC0) == 0x80)
            continue; // a continuation byte: the lead is further back
        const std::size_t needed = lead >= 0xF0 && lead <= 0xF4   ? 4
                                   : lead >= 0xE0 && lead <= 0xEF ? 3
                                   : lead >= 0xC2 && lead <= 0xDF ? 2
                                                                  : 0;
        if (needed <= back)
            return 0;
        if (back == 1)
            return 1;
        // The second byte's range depends on the lead (no overlong forms, no surrogates, nothing past U+10FFFF).
        const auto second = static_cast<unsigned char>(text[length - back + 1]);
        const unsigned char low = lead == 0xE0 ? 0xA0 : lead == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = lead == 0xED ? 0x9F : lead == 0xF4 ? 0x8F : 0xBF;
        return second >= low && second <= high ? back : 0;
    }
    return 0;
}

// Where the lines worth reading end. A log being written can end inside a character: its last line, with no
// line feed yet, stops within a UTF-8 sequence. That line could never decode, so it is left out; its other
// bytes must still be valid UTF-8, as everywhere in the file. nullopt when they are not.
std::optional<std::size_t> readableEnd(const char* text, std::size_t length)
{
    const std::size_t unfinished = unfinishedSequenceLength(text, length);
    if (unfinished == 0)
        return length;
    const auto* lastFeed = static_cast<const char*>(::memrchr(text, '\n', length));
    const std::size_t lineStart = lastFeed ? static_cast<std::size_t>(lastFeed - text) + 1 : 0;
    if (!simdjson::validate_utf8(text + lineStart, length - unfinished - lineStart))
        return std::nullopt;
    return lineStart;
}

std::vector<JSONLEntry> decodeLines(const char* text, std::size_t length)
{
    std::vector<JSONLEntry> entries;
    entries.reserve(reservedEntries);
    const auto end = readableEnd(text, length);
    if (!end || !simdjson::validate_utf8(text, *end))
        return entries;
    length = *end;
    if (std::string_view(text, length).starts_with(byteOrderMark)) {
        text += byteOrderMark.size();
        length -= byteOrderMark.size();
    }
    forEachLine(text, text + length, [&](const char* line, std::size_t lineLength) {
        if (auto entry = decodeLine(line, lineLength))
            entries.push_back(std::move(*entry));
        return true;
    });
    return entries;
}

// A regular file open for reading, closed with the object. Only regular files are read: opening a FIFO
// would block the refresh forever.
class RegularFile
{
public:
    RegularFile(int directory, const char* name) : m_fd(::openat(directory, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK))
    {
        if (m_fd < 0 || ::fstat(m_fd, &m_info) != 0 || !S_ISREG(m_info.st_mode))
            close();
    }
    ~RegularFile() { close(); }
    RegularFile(const RegularFile&) = delete;
    RegularFile& operator=(const RegularFile&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    /// The size when opened; a log that grows meanwhile is read up to here.
    std::uint64_t size() const { return static_cast<std::uint64_t>(m_info.st_size); }

    /// The file as opened, before anything is read: which it is and how it looked.
    FileReadMark openedMark() const
    {
        const auto nanoseconds = [](const timespec& time) {
            return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
        };
        FileReadMark mark;
        mark.device = static_cast<std::uint64_t>(m_info.st_dev);
        mark.inode = static_cast<std::uint64_t>(m_info.st_ino);
        mark.size = size();
        mark.modifiedNs = nanoseconds(m_info.st_mtim);
        mark.changedNs = nanoseconds(m_info.st_ctim);
        return mark;
    }

    /// Fills `to` with up to `count` bytes from `offset`; fewer only at the end of the file, nullopt on a read
    /// error.
    std::optional<std::size_t> readAt(std::uint64_t offset, char* to, std::size_t count) const
    {
        std::size_t filled = 0;
        while (filled < count) {
            const ssize_t got = ::pread(m_fd, to + filled, count - filled, static_cast<off_t>(offset + filled));
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                return std::nullopt;
            if (got == 0)
                break; // the file shrank while we read it
            filled += static_cast<std::size_t>(got);
        }
        return filled;
    }

    /// How many of the `limit` bytes from `offset` belong to the line under way, its line feed included, looked
    /// up through `probe`; at least 1.
    std::size_t bytesToLineEnd(std::uint64_t offset, std::uint64_t limit, char* probe, std::size_t probeSize) const
    {
        std::uint64_t counted = 0;
        while (counted < limit) {
            const auto got = readAt(offset + counted, probe,
                                    static_cast<std::size_t>(std::min<std::uint64_t>(probeSize, limit - counted)));
            if (!got || *got == 0)
                break;
            if (const auto* feed = static_cast<const char*>(std::memchr(probe, '\n', *got)))
                return static_cast<std::size_t>(counted) + static_cast<std::size_t>(feed - probe) + 1;
            counted += *got;
        }
        return std::max<std::size_t>(static_cast<std::size_t>(counted), 1);
    }

    /// The digest of the `length` (at most FileReadMark::digestBytes) bytes at `offset`, taken from `bytes` when
    /// they hold them (`bytes` holding the file's bytes from `bytesOffset` to `bytesEnd`), else read. A read that
    /// fails or comes short gives a digest no mark holds.
    std::uint64_t digestAt(std::uint64_t offset, std::size_t length, const char* bytes = nullptr,
                           std::uint64_t bytesOffset = 0, std::uint64_t bytesEnd = 0) const
    {
        if (bytes && offset >= bytesOffset && offset + length <= bytesEnd)
            return byteDigest(bytes + (offset - bytesOffset), length);
        char read[FileReadMark::digestBytes];
        const auto got = readAt(offset, read, length);
        if (!got || *got != length)
            return ~byteDigest(read, 0);
        return byteDigest(read, length);
    }

    /// Whether this is still the file `mark` describes, grown or not: the same device and inode, no smaller, and
    /// both digests of what lies before the mark's line end the same.
    bool continues(const FileReadMark& mark) const
    {
        const FileReadMark now = openedMark();
        if (now.device != mark.device || now.inode != mark.inode || now.size < mark.size || mark.lineEnd > now.size)
            return false;
        const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(FileReadMark::digestBytes, mark.lineEnd));
        return digestAt(0, length) == mark.headDigest && digestAt(mark.lineEnd - length, length) == mark.tailDigest;
    }

private:
    void close()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        m_fd = -1;
    }

    int m_fd;
    struct stat m_info
    {
    };
};

std::optional<simdjson::padded_string> readRegularFile(const std::filesystem::path& path)
{
    RegularFile file(AT_FDCWD, path.c_str());
    if (!file.isOpen())
        return std::nullopt;
    const auto size = static_cast<std::size_t>(file.size());
    simdjson::padded_string buffer(size);
    const auto filled = file.readAt(0, buffer.data(), size);
    if (!filled)
        return std::nullopt;
    if (*filled < size)
        return simdjson::padded_string(buffer.data(), *filled);
    return buffer;
}

struct FreeMemory
{
    void operator()(char* block) const { std::free(block); }
};

// Reads land at the same place within a page as their bytes lie in the file.
constexpr std::size_t pageBytes = 4096;

std::size_t roundedUpToPage(std::size_t bytes)
{
    return (bytes + pageBytes - 1) / pageBytes * pageBytes;
}

} // namespace

struct JSONLScratch::Buffers
{
    explicit Buffers(std::size_t pieceBytes) : readPieceBytes(std::max(pieceBytes, byteOrderMark.size())) {}

    const std::size_t readPieceBytes;
    // Page-aligned. The kernel's copy out of the page cache runs at less than half speed on some processors when
    // the destination does not lie at the same place within a page as the file's bytes; reads are placed so.
    std::unique_ptr<char, FreeMemory> block;
    std::size_t capacity = 0;      // the bytes of lines it holds, besides a page of room to align and the padding
    std::unique_ptr<char[]> probe; // readPieceBytes, made when a line first outgrows the buffer
    simdjson::ondemand::parser onDemand;

    // Room for `bytes` of lines; the `kept` bytes at `carried` move to the start of a new block, and `carried`
    // with them. False when memory runs out (a line of gigabytes), which only costs that file.
    bool reserve(std::size_t bytes, const char*& carried, std::size_t kept)
    {
        if (block && bytes <= capacity)
            return true;
        void* larger = nullptr;
        if (::posix_memalign(&larger, pageBytes, bytes + pageBytes + simdjson::SIMDJSON_PADDING) != 0)
            return false;
        if (kept > 0)
            std::memcpy(larger, carried, kept);
        carried = static_cast<const char*>(larger);
        block.reset(static_cast<char*>(larger));
        capacity = bytes;
        return true;
    }

    // A line longer than the buffer grows it once, to the line's length looked up ahead, rather than step by
    // step (which would copy it again and again) or by doubling (which would hold up to twice the line).
    bool growForLine(const RegularFile& file, std::uint64_t offset, std::uint64_t left, const char*& carried,
                     std::size_t kept)
    {
        if (!probe)
            probe.reset(new (std::nothrow) char[readPieceBytes]);
        if (!probe)
            return false;
        return reserve(kept + file.bytesToLineEnd(offset, left, probe.get(), readPieceBytes), carried, kept);
    }

    // Where the bytes read from `offset` go, the `kept` bytes of the line under way just before them.
    char* destination(std::uint64_t offset, std::size_t kept) const
    {
        const auto within = static_cast<std::size_t>(offset % pageBytes);
        return block.get() + within + (kept > within ? roundedUpToPage(kept - within) : 0);
    }

    // How much to read into `to` from `offset`: a piece, ending where a page of the file does.
    std::size_t pieceAt(std::uint64_t offset, const char* to) const
    {
        const auto within = static_cast<std::size_t>(offset % pageBytes);
        const std::size_t piece = readPieceBytes >= pageBytes ? readPieceBytes - within : readPieceBytes;
        return std::min(piece, static_cast<std::size_t>(block.get() + capacity + pageBytes - to));
    }
};

JSONLScratch::JSONLScratch(std::size_t readPieceBytes) : m_buffers(std::make_unique<Buffers>(readPieceBytes)) {}

JSONLScratch::~JSONLScratch() = default;

namespace {

// Only a hint: the line's first token, found by the scan, is the string "assistant" among its first bytes.
bool namesAssistantEarly(const char* line, const char* token, const char* lineEnd)
{
    constexpr std::string_view closed = R"(assistant")";
    return token > line && static_cast<std::size_t>(token - line) < assistantHintBytes && token[-1] == '"' &&
           std::string_view(token, static_cast<std::size_t>(lineEnd - token)).starts_with(closed);
}

// What a line must hold to be handed on, and the parser of the quick look.
struct ReplyReading
{
    simdjson::ondemand::parser& onDemand;
    TimePoint from;                    // replies stamped earlier are not wanted
    const LimitHitVisitor* onLimitHit; // limit messages of any time, when wanted
};

// A limit line stops the user whenever it was written, so it is looked for before a line's time can rule it out.
void collectLimitHit(const ReplyReading& reading, const char* line, std::size_t length)
{
    if (!reading.onLimitHit)
        return;
    const auto fields = decodeLimitLine(line, length);
    if (!fields)
        return;
    if (const auto hit = fields->hit())
        (*reading.onLimitHit)(*hit);
}

// Hands on the reply a line holds, if any, and the limit message when the scan saw a sign of one. `token` is the
// first text in it that a reply needs, if any. While every reply is wanted, a line that names "assistant" near its
// start is most likely one: decoding it at once saves the quick look, which would only let it through. With a
// `from`, a look at the line's end, or else the quick look's reading of the timestamp, rules out the many older
// replies; a line whose end shows it stamped from `from` on is taken as if every reply were wanted. Either way the
// strict decode has the last word.
template <typename OnReply>
void collectReply(const ReplyReading& reading, const char* line, std::size_t length, const char* token,
                  bool mayHoldLimitFlag, const OnReply& onReply)
{
    if (mayHoldLimitFlag)
        collectLimitHit(reading, line, length);
    if (!token)
        return;
    const bool isBounded = reading.from != TimePoint::min();
    const LineEnd end = isBounded ? lookAtLineEnd(line, length, reading.from) : LineEnd::other;
    if (end == LineEnd::stampedBefore)
        return;
    const bool isTimeWanted = !isBounded || end == LineEnd::stampedFrom;
    const bool isWorthALook = !isTimeWanted || !namesAssistantEarly(line, token, line + length);
    if (isWorthALook && !checkReplyLine(reading.onDemand, line, length, reading.from))
        return;
    const auto entry = decodeLine(line, length);
    if (entry && JSONLParser::isReply(*entry) && *entry->timestamp >= reading.from)
        onReply(*entry);
}

// Hands on the replies among the lines of [text, end), the last of which needs no line feed; false when a
// byte is not valid UTF-8, which voids the whole file. One pass checks every byte for UTF-8 and finds the lines
// that hold a text a reply needs; only those are looked at further. The bytes after `end` must be readable
// padding.
template <typename OnReply>
bool collectReplyLines(const ReplyReading& reading, const char* text, const char* end, const OnReply& onReply)
{
    return scanReplyLines(text, end, [&](const char* line, std::size_t length, const char* token, bool mayHoldFlag) {
        collectReply(reading, line, length, token, mayHoldFlag, onReply);
    });
}

} // namespace

bool JSONLParser::visitFileReplies(const std::filesystem::path& path, JSONLScratch& scratch,
                                   const std::function<void(const JSONLEntry&)>& onReply, TimePoint from,
                                   const LimitHitVisitor& onLimitHit) const
{
    return visitFileReplies(AT_FDCWD, path.c_str(), scratch, onReply, from, onLimitHit);
}

bool JSONLParser::visitFileReplies(int directory, const char* name, JSONLScratch& scratch,
                                   const std::function<void(const JSONLEntry&)>& onReply, TimePoint from,
                                   const LimitHitVisitor& onLimitHit) const
{
    return readFileReplies(directory, name, scratch, onReply, onLimitHit, nullptr, from).verdict == FileVerdict::counts;
}

namespace {

// The bytes of the file a read holds at its end: the last piece with the line carried into it.
struct HeldBytes
{
    const char* data = nullptr;
    std::uint64_t offset = 0; // of data[0] in the file
    std::uint64_t end = 0;
};

// The mark a read leaves, its digests taken of the bytes before `lineEnd`: from what the read holds where it can,
// else read again. `head` is the first bytes' digest when already known.
FileReadMark finishedMark(const RegularFile& file, FileReadMark mark, std::uint64_t lineEnd, bool isVoid,
                          std::optional<std::uint64_t> head, const HeldBytes& held)
{
    const auto length = static_cast<std::size_t>(std::min<std::uint64_t>(FileReadMark::digestBytes, lineEnd));
    mark.lineEnd = lineEnd;
    mark.isVoid = isVoid;
    mark.headDigest = head ? *head : file.digestAt(0, length, held.data, held.offset, held.end);
    mark.tailDigest = file.digestAt(lineEnd - length, length, held.data, held.offset, held.end);
    return mark;
}

} // namespace

FileRead JSONLParser::readFileReplies(int directory, const char* name, JSONLScratch& scratch,
                                      const std::function<void(const JSONLEntry&)>& onReply,
                                      const LimitHitVisitor& onLimitHit, const std::function<void()>& onTailStart,
                                      TimePoint from, const FileReadMark* resume) const
{
    FileRead result;
    RegularFile file(directory, name);
    if (!file.isOpen())
        return result;
    result.mark = file.openedMark();
    std::uint64_t start = 0;
    std::optional<std::uint64_t> head;
    if (resume && file.continues(*resume)) {
        result.isResumed = true;
        if (resume->isVoid) {
            result.verdict = FileVerdict::voided;
            result.mark.lineEnd = resume->lineEnd;
            result.mark.headDigest = resume->headDigest;
            result.mark.tailDigest = resume->tailDigest;
            result.mark.isVoid = true;
            return result;
        }
        start = resume->lineEnd;
        if (start >= FileReadMark::digestBytes)
            head = resume->headDigest;
    }
    JSONLScratch::Buffers& buffers = *scratch.m_buffers;
    const char* carried = nullptr; // the start of a line whose end is not read yet
    std::size_t kept = 0;
    if (!buffers.reserve(buffers.readPieceBytes, carried, kept))
        return result;
    const ReplyReading reading{buffers.onDemand, from, onLimitHit ? &onLimitHit : nullptr};
    std::uint64_t offset = start; // of the next byte to read
    std::uint64_t left = file.size() > start ? file.size() - start : 0;
    std::uint64_t lineEnd = start;
    HeldBytes held;
    const auto voided = [&] {
        result.verdict = FileVerdict::voided;
        result.mark = finishedMark(file, result.mark, held.end, true, head, held);
        return result;
    };
    for (bool isFirstPiece = true;; isFirstPiece = false) {
        // The page of room to align may have let the line under way grow past the capacity.
        if (kept >= buffers.capacity && !buffers.growForLine(file, offset, left, carried, kept))
            return result;
        char* const to = buffers.destination(offset, kept);
        char* const data = to - kept;
        if (kept > 0 && data != carried)
            std::memmove(data, carried, kept);
        const std::size_t wanted = static_cast<std::size_t>(std::min<std::uint64_t>(left, buffers.pieceAt(offset, to)));
        const auto got = file.readAt(offset, to, wanted);
        if (!got)
            return result;
        offset += *got;
        left -= *got;
        const bool isLastPiece = left == 0 || *got < wanted;
        char* const end = to + *got;
        std::memset(end, 0, simdjson::SIMDJSON_PADDING);
        held = {data, offset - static_cast<std::uint64_t>(end - data), offset};
        const char* begin = data;
        if (isFirstPiece && start == 0 &&
            std::string_view(data, static_cast<std::size_t>(end - data)).starts_with(byteOrderMark))
            begin += byteOrderMark.size();
        // Only whole lines are looked at; the rest waits for the next piece. The carried part has no line feed.
        const char* const searched = isFirstPiece ? begin : to;
        const auto* lastFeed =
            static_cast<const char*>(::memrchr(searched, '\n', static_cast<std::size_t>(end - searched)));
        const char* const complete = lastFeed ? lastFeed + 1 : begin;
        if (!collectReplyLines(reading, begin, complete, onReply))
            return voided();
        if (lastFeed)
            lineEnd = offset - static_cast<std::uint64_t>(end - complete);
        if (isFirstPiece && start == 0 && lineEnd >= FileReadMark::digestBytes)
            head = byteDigest(data, FileReadMark::digestBytes);
        if (!isLastPiece) {
            carried = complete;
            kept = static_cast<std::size_t>(end - complete);
            continue;
        }
        // The last line has no line feed: it is read again from its start by a read resuming from the mark.
        if (onTailStart)
            onTailStart();
        const auto readable = readableEnd(complete, static_cast<std::size_t>(end - complete));
        if (!readable || !collectReplyLines(reading, complete, complete + *readable, onReply))
            return voided();
        result.verdict = FileVerdict::counts;
        result.mark = finishedMark(file, result.mark, lineEnd, false, head, held);
        return result;
    }
}

std::vector<JSONLEntry> JSONLParser::parseFileReplies(const std::filesystem::path& file, JSONLScratch& scratch,
                                                      TimePoint from) const
{
    std::vector<JSONLEntry> replies;
    if (!visitFileReplies(
            file, scratch, [&](const JSONLEntry& reply) { replies.push_back(reply); }, from))
        return {};
    return replies;
}

TextReading JSONLParser::readText(std::string_view text, TimePoint from) const
{
    if (text.starts_with(byteOrderMark))
        text.remove_prefix(byteOrderMark.size());
    const simdjson::padded_string buffer(text);
    const auto end = readableEnd(buffer.data(), buffer.size());
    if (!end)
        return {};
    JSONLScratch scratch;
    TextReading reading;
    const LimitHitVisitor onLimitHit = [&](const LimitHit& hit) { reading.limitHits.push_back(hit); };
    if (!collectReplyLines({scratch.m_buffers->onDemand, from, &onLimitHit}, buffer.data(), buffer.data() + *end,
                           [&](const JSONLEntry& reply) { reading.replies.push_back(reply); }))
        return {};
    return reading;
}

std::vector<JSONLEntry> JSONLParser::parseTextReplies(std::string_view text, TimePoint from) const
{
    return readText(text, from).replies;
}

bool JSONLParser::isReply(const JSONLEntry& entry)
{
    return entry.timestamp && entry.message && entry.message->role == "assistant" && entry.message->usage;
}

std::vector<JSONLEntry> JSONLParser::parseFile(const std::filesystem::path& file) const
{
    auto buffer = readRegularFile(file);
    if (!buffer)
        return {};
    return decodeLines(buffer->data(), buffer->size());
}

std::vector<JSONLEntry> JSONLParser::parseText(std::string_view text) const
{
    const simdjson::padded_string buffer(text);
    return decodeLines(buffer.data(), buffer.size());
}

std::optional<TimePoint> JSONLParser::parseTimestamp(std::string_view text)
{
    using namespace std::chrono;
    // YYYY-MM-DDTHH:MM:SS, then an optional fraction, then Z or ±HH:MM.
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    if (!readNumber(text, 0, 4, year) || !hasCharAt(text, 4, '-') || !readNumber(text, 5, 2, month) ||
        !hasCharAt(text, 7, '-') || !readNumber(text, 8, 2, day) || !hasCharAt(text, 10, 'T') ||
        !readNumber(text, 11, 2, hour) || !hasCharAt(text, 13, ':') || !readNumber(text, 14, 2, minute) ||
        !hasCharAt(text, 16, ':') || !readNumber(text, 17, 2, second))
        return std::nullopt;
    const year_month_day date{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                              std::chrono::day{static_cast<unsigned>(day)}};
    if (!date.ok() || hour > 23 || minute > 59 || second > 59)
        return std::nullopt;

    std::size_t pos = 19;
    microseconds fraction{0};
    if (hasCharAt(text, pos, '.')) {
        ++pos;
        const std::size_t firstDigit = pos;
        std::int64_t micros = 0;
        for (; pos < text.size() && isDigit(text[pos]); ++pos) {
            if (pos - firstDigit < 6)
                micros = micros * 10 + (text[pos] - '0');
        }
        const std::size_t digits = pos - firstDigit;
        if (digits == 0)
            return std::nullopt;
        for (std::size_t i = digits; i < 6; ++i)
            micros *= 10;
        fraction = microseconds{micros};
    }

    minutes offset{0};
    if (hasCharAt(text, pos, 'Z')) {
        ++pos;
    } else if (hasCharAt(text, pos, '+') || hasCharAt(text, pos, '-')) {
        const bool isNegative = text[pos] == '-';
        int offsetHours = 0, offsetMinutes = 0;
        if (!readNumber(text, pos + 1, 2, offsetHours) || !hasCharAt(text, pos + 3, ':') ||
            !readNumber(text, pos + 4, 2, offsetMinutes) || offsetHours > 23 || offsetMinutes > 59)
            return std::nullopt;
        offset = hours{offsetHours} + minutes{offsetMinutes};
        if (isNegative)
            offset = -offset;
        pos += 6;
    } else {
        return std::nullopt;
    }
    if (pos != text.size())
        return std::nullopt;

    return TimePoint{sys_days{date}} + hours{hour} + minutes{minute} + seconds{second} + fraction - offset;
}

} // namespace gaugewell
