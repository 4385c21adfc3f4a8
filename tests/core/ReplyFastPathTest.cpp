// The quick reply path must give exactly the replies of the strict decode, whatever the lines hold.
#include "LogTreeGenerator.h"
#include "core/JSONLParser.h"
#include "core/ReplyLineFilter.h"
#include "core/ReplyLineScan.h"
#include "core/UsageCalculator.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace gaugewell {
namespace {

namespace fs = std::filesystem;

std::vector<JSONLEntry> strictReplies(const std::vector<JSONLEntry>& entries, TimePoint from = TimePoint::min())
{
    std::vector<JSONLEntry> replies;
    for (const auto& entry : entries) {
        if (JSONLParser::isReply(entry) && *entry.timestamp >= from)
            replies.push_back(entry);
    }
    return replies;
}

TimePoint at(std::string_view timestamp)
{
    return *JSONLParser::parseTimestamp(timestamp);
}

// No bound, and bounds around the time most table lines carry, 10:00:00.250Z.
const TimePoint froms[] = {TimePoint::min(), at("2026-03-01T10:00:00Z"), at("2026-03-01T10:00:00.250Z"),
                           at("2026-03-01T10:00:00.251Z")};

std::string line(std::string_view message, std::string_view rest = R"("timestamp":"2026-03-01T10:00:00.250Z")")
{
    return R"({"type":"assistant","message":)" + std::string(message) + "," + std::string(rest) + "}";
}

const std::string usage = R"("usage":{"input_tokens":3,"output_tokens":20,"cache_creation_input_tokens":100,)"
                          R"("cache_read_input_tokens":4000})";
const std::string reply = line(R"({"role":"assistant","model":"claude-sonnet-4-6",)" + usage + "}");
const std::string bigContent(300'000, 'x'); // longer than one read piece

// Lines that count, lines that do not, and lines the strict decode rejects for reasons the quick look does
// not read; each case alone and all of them in one file must give the strict result.
const std::vector<std::string> adversarialLines = {
    reply,
    line(R"({"role":"user",)" + usage + "}"),
    line(R"({"role":"Assistant",)" + usage + "}"),
    line(R"({"role":"\u0061ssistant",)" + usage + "}"),
    line(R"({"role":"assistan\u0074",)" + usage + "}"),
    line(R"({"\u0072ole":"assistant",)" + usage + "}"),
    line(R"({"role":"user","role":"assistant",)" + usage + "}"),
    line(R"({"role":"assistant","role":"user",)" + usage + "}"),
    line(R"({"role":"assistant","role":null,)" + usage + "}"),
    line(R"({"role":5,"role":"assistant",)" + usage + "}"),
    line(R"({"role":"assistant",)" + usage + R"(,"role":7})"),
    line(R"({"role":"assistant\u0000",)" + usage + "}"),
    line(R"({"role":"assistant","us\u0061ge":{"input_tokens":1}})"),
    line(R"({"role":"assistant","usage":null})"),
    line(R"({"role":"assistant"})"),
    line(R"({"role":"assistant","usage":[1]})"),
    line(R"({"role":"assistant","usage":"none"})"),
    line(R"({"role":"assistant",)" + usage + R"(,"usage":null})"),
    line(R"({"role":"assistant","usage":null,)" + usage + "}"),
    line(R"({"role":"assistant","usage":{"input_tokens":"10"}})"),
    line(R"({"role":"assistant","usage":{"input_tokens":10.5}})"),
    line(R"({"role":"assistant","usage":{"input_tokens":true}})"),
    line(R"({"role":"assistant","usage":{"input_tokens":9223372036854775808}})"),
    line(R"({"role":"assistant","usage":{"input_tokens":1e3,"output_tokens":-4}})"),
    line(R"({"role":"assistant","model":42,)" + usage + "}"),
    line(R"({"role":"assistant","model":null,)" + usage + "}"),
    line(R"({"role":"assistant","content":[{"text":"tru"},tru],)" + usage + "}"),
    line(R"({"role":"assistant","content":{"a" 1},)" + usage + "}"),
    line(R"({"role":"assistant","content":[1e999999],)" + usage + "}"),
    line(R"({"role":"assistant","content":[123456789012345678901234567890],)" + usage + "}"),
    line(R"({"role":"assistant","content":")" + bigContent + R"(",)" + usage + "}"),
    line(R"({"role":"user","content":")" + bigContent + R"("})"),
    line(R"({"role":"assistant","content":")" + std::string(2000, '[') + R"(",)" + usage + "}"),
    line(R"({"role":"assistant","content":)" + std::string(1100, '[') + std::string(1100, ']') + "," + usage + "}"),
    line("null"),
    line(R"("assistant")"),
    line(R"([{"role":"assistant"}])"),
    line(R"({"role":"user"})", R"("message":{"role":"assistant",)" + usage + R"(},"timestamp":"2026-03-01T10:00:00Z")"),
    line(R"({"role":"assistant",)" + usage + "}", R"("message":null,"timestamp":"2026-03-01T10:00:00Z")"),
    line(R"({"role":"assistant",)" + usage + "}", R"("\u006dessage":null,"timestamp":"2026-03-01T10:00:00Z")"),
    line(R"({"role":"assistant",)" + usage + "}", R"("timestamp":null)"),
    line(R"({"role":"assistant",)" + usage + "}", R"("timestamp":1767225600)"),
    line(R"({"role":"assistant",)" + usage + "}", R"("timestamp":"2026-03-01 10:00:00")"),
    line(R"({"role":"assistant",)" + usage + "}", R"("timestamp":"2026-03-01T10:00:00")"),
    line(R"({"role":"assistant",)" + usage + "}", R"("timestamp":"2026-03-01T12:00:00+02:00")"),
    line(R"({"role":"assistant",)" + usage + "}", R"("timestamp":null,"timestamp":"2026-03-01T10:00:00Z")"),
    line(R"({"role":"assistant",)" + usage + "}", R"("timestamp":"2026-03-01T10:00:00Z","timestamp":null)"),
    line(R"({"role":"assistant",)" + usage + "}", R"("ti\u006destamp":"2026-03-01T10:00:00Z")"),
    line(R"({"role":"assistant",)" + usage + "}", R"("timestamp":"\u0032026-03-01T10:00:00.300Z")"),
    line(R"({"role":"assistant",)" + usage + "}", R"("timestamp":"2026-03-01T09:59:59.999999Z")"),
    line(R"({"role":"assistant",)" + usage + "}", R"("timestamp":"2026-03-01T11:00:00.250+01:00")"),
    line(R"({"role":"assistant",)" + usage + "}",
         R"("timestamp":"2026-03-01T10:00:00.300Z","timestamp":"2020-01-01T00:00:00Z")"),
    line(R"({"role":"assistant",)" + usage + "}",
         R"("timestamp":"2020-01-01T00:00:00Z","timestamp":"2026-03-01T10:00:00.300Z")"),
    // What the look at a line's end must not be fooled by.
    line(R"({"role":"assistant",)" + usage + "}") + " \t\r",
    line(R"({"role":"assistant",)" + usage + "}", R"("timestamp" : "2026-03-01T10:00:00.250Z" )"),
    line(R"({"role":"assistant",)" + usage + "}", R"("a":"\\","timestamp":"2026-03-01T10:00:00.250Z")"),
    line(R"({"role":"assistant",)" + usage + "}",
         R"("timestamp":"2026-03-01T10:00:00.300Z","a":{"timestamp":"2020-01-01T00:00:00Z"})"),
    line(R"({"role":"assistant",)" + usage + "}",
         R"("timestamp":"2026-03-01T10:00:00.300Z","a":"\",\"timestamp\":\"2020-01-01T00:00:00Z")"),
    line(R"({"role":"assistant",)" + usage + "}") + "}",
    line(R"({"role":"assistant",)" + usage + "}", R"("type":7,"timestamp":"2026-03-01T10:00:00Z")"),
    R"({"timestamp":"2026-03-01T10:00:00Z","message":{"role":"assistant",)" + usage + "}}",
    R"({"timestamp":"2026-03-01T10:00:00Z","message":{"role":"assistant",)" + usage + "}",
    R"({"timestamp":"2026-03-01T10:00:00Z","message":{"role":"assistant",)" + usage + "}} trailing",
    R"({"timestamp":"2026-03-01T10:00:00Z","message":{"role":"assistant",)" + usage + "}}{}",
    R"({"timestamp":"2026-03-01T10:00:00Z","message":{"role":"assistant",)" + usage + "}}\r",
    R"({"timestamp":"2026-03-01T10:00:00Z","message":{"role":"assistant",)" + usage + "}}\r\r",
    "\xEF\xBB\xBF" + reply,
    "   ",
    "\r",
    "{",
    "}",
    R"({"type":"summary","summary":"done","leafUuid":"x"})",
    // Nowhere the literal text: only the escape can spell the role.
    R"({"timestamp":"2026-03-01T10:00:00Z","message":{"role":"\u0061ssistant",)" + usage + "}}",
    R"({"timestamp":"2026-03-01T10:00:00Z","message":{"role":"assista\u006E\u0074",)" + usage + "}}",
    R"({"timestamp":"2026-03-01T10:00:00Z","message":{"role":"\u0041ssistant",)" + usage + "}}",
    R"({"timestamp":"2026-03-01T10:00:00Z","message":{"role":"\\u0061ssistant",)" + usage + "}}",
    R"({"timestamp":"2026-03-01T10:00:00Z","message":{"role":"user","content":"\u001b[0m\u2019",)" + usage + "}}",
};

// Every proof runs with each line scanner this processor has, made the process's scanner for the test.
class ReplyFastPathTest : public testing::TestWithParam<ReplyLineScanMethod>
{
protected:
    void SetUp() override
    {
        m_usedScanner = useReplyLineScanner(GetParam());
        std::string pattern = (fs::temp_directory_path() / "gaugewell-fastpath-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_folder = pattern;
    }

    void TearDown() override
    {
        useReplyLineScanner(m_usedScanner);
        std::error_code error;
        fs::remove_all(m_folder, error);
    }

    fs::path writeFile(const std::string& name, const std::string& text) const
    {
        const fs::path path = m_folder / name;
        std::ofstream(path, std::ios::binary) << text;
        return path;
    }

    void expectSameReplies(const fs::path& file, JSONLScratch& scratch) const
    {
        const JSONLParser parser;
        const auto entries = parser.parseFile(file);
        for (const TimePoint from : froms)
            EXPECT_EQ(parser.parseFileReplies(file, scratch, from), strictReplies(entries, from));
    }

    // Fresh scratches whose pieces are small enough to split every line, key and character.
    void expectSameRepliesInSmallPieces(const fs::path& file) const
    {
        const JSONLParser parser;
        const auto expected = strictReplies(parser.parseFile(file));
        for (const std::size_t pieceBytes : {3, 4, 7, 64}) {
            SCOPED_TRACE("pieces of " + std::to_string(pieceBytes) + " bytes");
            JSONLScratch fresh(pieceBytes);
            EXPECT_EQ(parser.parseFileReplies(file, fresh), expected);
        }
    }

    fs::path m_folder;
    ReplyLineScanMethod m_usedScanner{};
};

// The quick look must rule out the common lines that cannot count, or the quick path is not quick.
TEST(ReplyLineFilterTest, RulesOutCommonLinesThatCannotCount)
{
    const struct
    {
        std::string line;
        bool mightCount;
    } cases[] = {
        {reply, true},
        {line(R"({"role":"user","content":[{"type":"tool_result","content":")" + bigContent + R"("}]})"), false},
        {line(R"({"role":"assistant","usage":null})"), false},
        {line(R"({"role":"assistant",)" + usage + "}", R"("timestamp":null)"), false},
        {R"({"type":"summary","summary":"done","leafUuid":"x"})", false},
        {R"({"type":"progress","data":{"type":"hook_progress"},"timestamp":"2026-03-01T10:00:00Z"})", false},
        {line(R"({"role":"\u0061ssistant",)" + usage + "}"), true},
        {"{", true},
        {R"({"unclosed":")", true},
    };
    simdjson::ondemand::parser parser;
    for (const auto& each : cases) {
        SCOPED_TRACE(each.line.substr(0, 120));
        const simdjson::padded_string text(each.line);
        EXPECT_EQ(checkReplyLine(parser, text.data(), text.size()), each.mightCount);
    }
    // With a bound, a reply stamped before it is ruled out by its timestamp alone.
    const simdjson::padded_string text(reply);
    EXPECT_TRUE(checkReplyLine(parser, text.data(), text.size(), at("2026-03-01T10:00:00.250Z")));
    EXPECT_FALSE(checkReplyLine(parser, text.data(), text.size(), at("2026-03-01T10:00:00.251Z")));
}

// The look at a line's end, with the bound just after the time of `reply`.
TEST(ReplyLineFilterTest, LooksAtTheLastMemberForATimestampBeforeOrFromTheBound)
{
    const struct
    {
        std::string line;
        LineEnd end;
    } cases[] = {
        {reply, LineEnd::stampedBefore},
        {reply + " \t\r", LineEnd::stampedBefore},
        {R"({"timestamp":"2020-01-01T00:00:00Z"})", LineEnd::stampedBefore},
        {R"({"timestamp":"yesterday"})", LineEnd::stampedBefore}, // the strict decode drops the line
        {R"({"a":"\\","timestamp":"2020-01-01T00:00:00Z"})", LineEnd::stampedBefore},
        {R"({"timestamp":"2026-03-01T10:00:00.300Z"})", LineEnd::stampedFrom},
        {R"({"timestamp" : "2020-01-01T00:00:00Z"})", LineEnd::other},
        {R"({"a":{"timestamp":"2020-01-01T00:00:00Z"}})", LineEnd::other},
        {R"({"ti\u006destamp":"2020-01-01T00:00:00Z"})", LineEnd::other},
        {R"({"timestamp":"\u0032020-01-01T00:00:00Z"})", LineEnd::other},
        {R"({"a":"\",\"timestamp\":\"2020-01-01T00:00:00Z"})", LineEnd::other},
        {R"({"a":"x\"timestamp":"2020-01-01T00:00:00Z"})", LineEnd::other},
        {R"("timestamp":"2020-01-01T00:00:00Z"})", LineEnd::other},
        {R"({"timestamp":"2020-01-01T00:00:00Z"])", LineEnd::other},
        {"}", LineEnd::other},
        {"", LineEnd::other},
    };
    const TimePoint bound = at("2026-03-01T10:00:00.251Z");
    for (const auto& each : cases) {
        SCOPED_TRACE(each.line.substr(0, 120));
        EXPECT_EQ(lookAtLineEnd(each.line.data(), each.line.size(), bound), each.end);
    }
    EXPECT_EQ(lookAtLineEnd(reply.data(), reply.size(), at("2026-03-01T10:00:00.250Z")), LineEnd::stampedFrom);
}

// The same line with a long key in front, so that "assistant" is not among its first bytes and the quick
// look, not the hint, decides.
std::string withLongFirstKey(const std::string& text)
{
    if (!text.starts_with('{'))
        return text;
    return R"({"padding":")" + std::string(1500, 'p') + R"(",)" + text.substr(1);
}

TEST_P(ReplyFastPathTest, EachAdversarialLineGivesTheStrictReplies)
{
    const JSONLParser parser;
    simdjson::ondemand::parser onDemand;
    for (const auto& original : adversarialLines) {
        for (const auto& text : {original, withLongFirstKey(original)}) {
            for (const TimePoint from : froms) {
                SCOPED_TRACE(text.substr(0, 160) + (from == TimePoint::min() ? "" : ", with a bound"));
                const auto expected = strictReplies(parser.parseText(text), from);
                EXPECT_EQ(parser.parseTextReplies(text, from), expected);
                const simdjson::padded_string padded(text);
                if (!checkReplyLine(onDemand, padded.data(), padded.size(), from)) {
                    EXPECT_TRUE(expected.empty());
                }
            }
        }
    }
}

TEST_P(ReplyFastPathTest, AllAdversarialLinesInOneFileGiveTheStrictReplies)
{
    std::string text;
    for (const auto& each : adversarialLines)
        text += each + "\n" + withLongFirstKey(each) + "\n";
    const JSONLParser parser;
    const auto expected = strictReplies(parser.parseText(text));
    EXPECT_GE(expected.size(), 8u); // the table does hold lines that count
    EXPECT_EQ(parser.parseTextReplies(text), expected);
    for (const TimePoint from : froms)
        EXPECT_EQ(parser.parseTextReplies(text, from), strictReplies(parser.parseText(text), from));

    JSONLScratch scratch;
    expectSameReplies(writeFile("all.jsonl", text), scratch);
    expectSameReplies(writeFile("all-crlf.jsonl", text + "\r\n" + reply + "\r\n"), scratch);
    expectSameReplies(writeFile("no-final-feed.jsonl", text + reply), scratch);
    expectSameReplies(writeFile("bom.jsonl", "\xEF\xBB\xBF" + text), scratch);
    expectSameReplies(writeFile("bom-only.jsonl", "\xEF\xBB\xBF"), scratch);

    // The lines of a few KB again, in pieces that split every line, key and character.
    std::string shortLines;
    for (const auto& each : adversarialLines) {
        if (each.size() < 4096)
            shortLines += each + "\n" + withLongFirstKey(each) + "\n";
    }
    expectSameRepliesInSmallPieces(writeFile("short.jsonl", shortLines));
    expectSameRepliesInSmallPieces(writeFile("short-bom-no-final-feed.jsonl", "\xEF\xBB\xBF" + shortLines + reply));
    expectSameRepliesInSmallPieces(m_folder / "bom-only.jsonl");
}

// A byte that is not UTF-8 voids the file even where the quick look skips: inside a line that cannot
// count, inside a key's value it never reads, before or after the text that lets a line be looked at, in a
// blank-looking line, or in the very last byte.
TEST_P(ReplyFastPathTest, InvalidUtf8AnywhereEmptiesTheFile)
{
    const std::vector<std::string> badLines = {
        line(R"({"role":"user","content":"caf)"
             "\xE9"
             R"("})"),
        line(R"({"role":"assistant","content":")"
             "\xF0\x9F\x98"
             R"(",)" +
             usage + "}"),
        line(R"({"role":"user","content":"an assistant, caf)"
             "\xE9"
             R"("})"),
        line(R"({"content":")"
             "\xE9"
             R"(","role":"assistant",)" +
             usage + "}"),
        line(R"({"role":"user","content":")"
             "\xE9"
             R"( \u0061"})"),
        "  \xFF  ",
        "{\"key\":\"\xC0\xAF\"}",
        "{\"unclosed\":\"\xFF",
        R"({"role":"user","content":")" + bigContent + "\xFF\"}",
    };
    const JSONLParser parser;
    JSONLScratch scratch;
    for (std::size_t i = 0; i < badLines.size(); ++i) {
        SCOPED_TRACE("bad line " + std::to_string(i));
        const std::string text = reply + "\n" + badLines[i] + "\n" + reply + "\n";
        ASSERT_TRUE(parser.parseText(text).empty());
        EXPECT_TRUE(parser.parseTextReplies(text).empty());
        EXPECT_TRUE(parser.parseFileReplies(writeFile("bad.jsonl", text), scratch).empty());
        const std::string longFile = text + std::string(600'000, '\n') + reply + "\n" + badLines[i];
        EXPECT_TRUE(parser.parseFileReplies(writeFile("bad-late.jsonl", longFile), scratch).empty());
    }
}

// Only the last line, with no line feed after it, may stop inside a character, and only with the first bytes
// of a character that could still be finished.
TEST_P(ReplyFastPathTest, OnlyAnUnfinishedCharacterAtTheVeryEndIsForgiven)
{
    const struct
    {
        std::string tail;
        bool isKept;
    } cases[] = {
        {"\xC3", true},
        {"\xE2\x82", true},
        {"\xF0\x9F\x98", true},
        {"\xE0\xA0", true},
        {"\xED\x9F", true},
        {"\xF4\x8F\xBF", true},
        {R"({"timestamp":"2026-03-01T10:00:00Z","message":{"role":"assistant","content":"\xF0)", true},
        {"\xE0\x80", false}, // could only become an overlong form
        {"\xED\xA0", false}, // a surrogate
        {"\xF4\x90", false}, // past U+10FFFF
        {"\xF5\x80", false}, // never a lead byte
        {"\xC0", false},     // never a lead byte
        {"\xC3\x28", false}, // broken, not unfinished
        {"\xF0\x9F\x98\x80\x80", false},
        {"\xFF{\"a\":\"\xC3", false}, // a bad byte earlier in the torn line still voids the file
        {"\xC3\n", false},            // finished by a line feed: plainly broken
        {"\xC3\r\n", false},
    };
    const JSONLParser parser;
    JSONLScratch scratch;
    for (const auto& each : cases) {
        SCOPED_TRACE(testing::PrintToString(each.tail));
        const std::string text = reply + "\n" + each.tail;
        const std::size_t expected = each.isKept ? 1 : 0;
        EXPECT_EQ(parser.parseText(text).size(), expected);
        EXPECT_EQ(parser.parseTextReplies(text).size(), expected);
        expectSameReplies(writeFile("tail.jsonl", text), scratch);
        expectSameRepliesInSmallPieces(m_folder / "tail.jsonl");
    }
}

TEST_P(ReplyFastPathTest, LinesAcrossReadPiecesAndUnreadableFiles)
{
    JSONLScratch scratch;
    std::string pieces;
    for (int i = 0; i < 40; ++i) {
        pieces += reply + "\n" + std::string(static_cast<std::size_t>(i) * 9973, '\n');
        pieces +=
            line(R"({"role":"user","content":")" + std::string(static_cast<std::size_t>(i) * 12'007, 'y') + R"("})") +
            "\n";
    }
    expectSameReplies(writeFile("pieces.jsonl", pieces), scratch);
    EXPECT_EQ(JSONLParser{}.parseFileReplies(m_folder / "pieces.jsonl", scratch).size(), 40u);
    expectSameReplies(writeFile("empty.jsonl", ""), scratch);
    expectSameReplies(writeFile("feeds.jsonl", "\n\n\n"), scratch);
    fs::create_directory(m_folder / "folder.jsonl");
    expectSameReplies(m_folder / "folder.jsonl", scratch);
    expectSameReplies(m_folder / "missing.jsonl", scratch);
}

// A fresh scratch has no buffer yet: a file with nothing to read must not be the one that writes through it.
TEST_P(ReplyFastPathTest, FirstFileOfAFreshScratchMayHoldNothing)
{
    const fs::path empty = writeFile("empty.jsonl", "");
    fs::create_symlink("/proc/self/status", m_folder / "size-reads-zero.jsonl");
    const fs::path withReply = writeFile("reply.jsonl", reply + "\n");
    const JSONLParser parser;
    for (const std::size_t pieceBytes : {std::size_t{3}, std::size_t{64}, JSONLScratch::defaultReadPieceBytes}) {
        for (const fs::path& first : {empty, m_folder / "size-reads-zero.jsonl"}) {
            SCOPED_TRACE(first.filename().string() + ", pieces of " + std::to_string(pieceBytes));
            JSONLScratch scratch(pieceBytes);
            EXPECT_TRUE(parser.parseFileReplies(first, scratch).empty());
            EXPECT_EQ(parser.parseFileReplies(withReply, scratch).size(), 1u);
        }
    }
}

// A read can land in the middle of a character the assistant is writing. Every cut of a file whose lines
// are full of two-, three- and four-byte characters gives the replies of its finished lines.
TEST_P(ReplyFastPathTest, EveryCutOfAFileBeingWrittenKeepsItsFinishedLines)
{
    const std::string accented = line(R"({"role":"assistant","content":"été ✓ 😀 é",)" + usage + "}");
    const std::string full =
        accented + "\n" + line(R"({"role":"user","content":"€€€ 😀"})") + "\n" + accented + "\n" + accented + "\n";
    const JSONLParser parser;
    std::size_t lastCount = 0;
    for (std::size_t cut = 0; cut <= full.size(); ++cut) {
        SCOPED_TRACE("cut after " + std::to_string(cut) + " bytes");
        const std::string text = full.substr(0, cut);
        const auto strict = strictReplies(parser.parseText(text));
        // Finished lines always count; the unfinished one only once it is whole JSON.
        const auto finished = strictReplies(parser.parseText(text.substr(0, text.rfind('\n') + 1)));
        ASSERT_GE(strict.size(), finished.size());
        EXPECT_TRUE(std::equal(finished.begin(), finished.end(), strict.begin()));
        EXPECT_GE(strict.size(), lastCount);
        lastCount = strict.size();
        EXPECT_EQ(parser.parseTextReplies(text), strict);
        expectSameRepliesInSmallPieces(writeFile("growing.jsonl", text));
    }
    EXPECT_EQ(lastCount, 3u);
}

TEST_P(ReplyFastPathTest, GeneratedTreeGivesTheStrictReplies)
{
    LogTreeOptions options;
    options.root = m_folder;
    options.totalBytes = 12 << 20;
    options.fileCount = 24;
    options.projectCount = 3;
    options.seed = 11;
    options.now = *JSONLParser::parseTimestamp("2026-03-01T12:00:00Z");
    const LogTreeGenerator generator(options);
    ASSERT_TRUE(generator.write());

    const JSONLParser parser;
    JSONLScratch scratch;
    // A refresh's bound: the tree holds a few sessions within the last 5 hours.
    const TimePoint windowStart = options.now - windowLength;
    std::size_t replies = 0;
    std::size_t recentReplies = 0;
    int emptiedFiles = 0;
    for (int i = 0; i < generator.fileCount(); ++i) {
        const fs::path file = generator.filePath(i);
        SCOPED_TRACE(file.string());
        const auto entries = parser.parseFile(file);
        const auto expected = strictReplies(entries);
        EXPECT_EQ(parser.parseFileReplies(file, scratch), expected);
        const auto recent = strictReplies(entries, windowStart);
        EXPECT_EQ(parser.parseFileReplies(file, scratch, windowStart), recent);
        replies += expected.size();
        recentReplies += recent.size();
        emptiedFiles += expected.empty() && fs::file_size(file) > 0 ? 1 : 0;
    }
    EXPECT_GT(replies, 500u);
    EXPECT_GT(recentReplies, 0u);
    EXPECT_LT(recentReplies, replies);
    EXPECT_GE(emptiedFiles, 1); // the file with a byte that is not UTF-8
}

INSTANTIATE_TEST_SUITE_P(Scanners, ReplyFastPathTest, testing::ValuesIn(availableReplyLineScanners()),
                         [](const testing::TestParamInfo<ReplyLineScanMethod>& scanner) {
                             return std::string(scanner.param.name);
                         });

} // namespace
} // namespace gaugewell
