// Differential target: the bytes of one log file, read by the refresh's reader from a real file at several
// piece sizes, must give exactly the replies and costs of the strict decode of every line, and that decode exactly
// what simdjson's DOM parser gives; and exactly the limit messages of the strict decode of every line.
#include "DomLineDecode.h"
#include "core/JSONLParser.h"
#include "core/LimitLine.h"
#include "core/LineDecode.h"
#include "core/UsageCalculator.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <simdjson.h>
#include <string>
#include <string_view>
#include <sys/mman.h>
#include <unistd.h>
#include <vector>

using namespace gaugewell;

namespace {

// An in-memory file with a path, so each input goes through open, fstat and pread like a log on disk.
class MemoryFile
{
public:
    MemoryFile()
        : m_fd(::memfd_create("gaugewell-fuzz-log", MFD_CLOEXEC)), m_path("/proc/self/fd/" + std::to_string(m_fd))
    {
        if (m_fd < 0)
            std::abort();
    }

    const std::string& write(std::string_view bytes)
    {
        if (::ftruncate(m_fd, 0) != 0 ||
            ::pwrite(m_fd, bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size()))
            std::abort();
        return m_path;
    }

private:
    int m_fd;
    std::string m_path;
};

struct Priced
{
    std::vector<JSONLEntry> replies;
    std::vector<PricedReply> costs;
    bool operator==(const Priced& other) const
    {
        if (replies != other.replies || costs.size() != other.costs.size())
            return false;
        for (std::size_t i = 0; i < costs.size(); ++i) {
            // Bitwise: the same reply must cost exactly the same.
            if (costs[i].timestamp != other.costs[i].timestamp || costs[i].key != other.costs[i].key ||
                costs[i].outputTokens != other.costs[i].outputTokens ||
                std::string_view(reinterpret_cast<const char*>(&costs[i].costUSD), sizeof(double)) !=
                    std::string_view(reinterpret_cast<const char*>(&other.costs[i].costUSD), sizeof(double)))
                return false;
        }
        return true;
    }
};

void add(Priced& to, const JSONLEntry& entry)
{
    to.replies.push_back(entry);
    if (const auto reply = UsageCalculator::pricedReply(entry))
        to.costs.push_back(*reply);
}

Priced strictReplies(const std::vector<JSONLEntry>& entries)
{
    Priced priced;
    for (const auto& entry : entries) {
        if (JSONLParser::isReply(entry))
            add(priced, entry);
    }
    return priced;
}

Priced readReplies(const JSONLParser& parser, const std::string& path, JSONLScratch& scratch)
{
    Priced priced;
    if (!parser.visitFileReplies(path, scratch, [&](const JSONLEntry& entry) { add(priced, entry); }))
        return {};
    return priced;
}

std::vector<LimitHit> readLimitHits(const JSONLParser& parser, const std::string& path, JSONLScratch& scratch)
{
    std::vector<LimitHit> hits;
    if (!parser.visitFileReplies(
            path, scratch, [](const JSONLEntry&) {}, TimePoint::min(),
            [&](const LimitHit& hit) { hits.push_back(hit); }))
        return {};
    return hits;
}

// For a file valid UTF-8 throughout: each line decoded strictly on its own, which the scan must not pass over.
std::vector<LimitHit> strictLimitHits(std::string_view bytes)
{
    std::vector<LimitHit> hits;
    if (bytes.starts_with("\xEF\xBB\xBF"))
        bytes.remove_prefix(3);
    while (!bytes.empty()) {
        const std::string_view line = bytes.substr(0, bytes.find('\n'));
        bytes.remove_prefix(std::min(bytes.size(), line.size() + 1));
        const simdjson::padded_string padded(line);
        if (const auto fields = decodeLimitLine(padded.data(), padded.size()))
            if (const auto hit = fields->hit())
                hits.push_back(*hit);
    }
    return hits;
}

void check(bool condition)
{
    if (!condition)
        std::abort();
}

// Each line of valid UTF-8 (the reading checks the whole file; the strict decode is handed nothing else).
void checkEachLineAgainstTheDom(std::string_view bytes)
{
    if (bytes.starts_with("\xEF\xBB\xBF"))
        bytes.remove_prefix(3);
    while (!bytes.empty()) {
        const std::string_view line = bytes.substr(0, bytes.find('\n'));
        bytes.remove_prefix(std::min(bytes.size(), line.size() + 1));
        if (!simdjson::validate_utf8(line.data(), line.size()))
            continue;
        const simdjson::padded_string padded(line);
        check(decodeLine(padded.data(), padded.size()) == decodeLineWithDom(line));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static MemoryFile file;
    // Two scratches live across inputs, as in a scan of many files: one with small pieces, one with the
    // refresh's. A third starts fresh each time, with pieces of 3 to 64 bytes, one size per input (reads of a
    // few bytes are what makes this target slow).
    static JSONLScratch reusedSmallPieces(5);
    static JSONLScratch reusedRefreshPieces;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const std::string& path = file.write(bytes);

    checkEachLineAgainstTheDom(bytes);
    const JSONLParser parser;
    const auto entries = parser.parseText(bytes);
    check(parser.parseFile(path) == entries);
    const Priced expected = strictReplies(entries);
    check(parser.parseTextReplies(bytes) == expected.replies);
    check(readReplies(parser, path, reusedSmallPieces) == expected);
    check(readReplies(parser, path, reusedRefreshPieces) == expected);
    JSONLScratch fresh(3 + std::hash<std::string_view>{}(bytes) % 62);
    check(readReplies(parser, path, fresh) == expected);

    // With a refresh's bound, around the time the seeds carry: exactly the replies stamped from it on.
    static const TimePoint from = *JSONLParser::parseTimestamp("2026-03-01T10:00:00Z");
    std::vector<JSONLEntry> recent;
    for (const auto& reply : expected.replies) {
        if (*reply.timestamp >= from)
            recent.push_back(reply);
    }
    check(parser.parseTextReplies(bytes, from) == recent);
    check(parser.parseFileReplies(path, reusedSmallPieces, from) == recent);

    // Limit messages whatever their time, the same at every piece size; for a file of valid UTF-8, those of the
    // strict decode of each line handed on (one with a byte that is not UTF-8 has none).
    const auto hits = parser.readText(bytes).limitHits;
    check(readLimitHits(parser, path, reusedSmallPieces) == hits);
    check(readLimitHits(parser, path, fresh) == hits);
    if (simdjson::validate_utf8(bytes.data(), bytes.size()))
        check(strictLimitHits(bytes) == hits);
    return 0;
}
