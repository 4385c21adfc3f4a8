/*
 * Checks how JSONLParser turns log text into entries, from single fields up to whole files. Most
 * tests hand a short text to parseText and look at how many entries come back or what they hold,
 * and two others cover parseFile and the static parseTimestamp. Together they pin down how far a
 * fault spreads: a bad line costs only itself, while invalid UTF-8 costs the whole text. Tables of
 * cases name the current input in a trace, so that a failure in the loop can be told from its
 * neighbours.
 */
#include "core/JSONLParser.h"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>

namespace gaugewell {
namespace {

using namespace std::chrono;

// Builds the expected instants from calendar parts without going through the parser, so a parsing
// mistake can't hide on both sides of a comparison.
TimePoint utc(int y, unsigned mo, unsigned d, int h, int mi, int s, int ms = 0)
{
    return TimePoint{sys_days{year{y} / month{mo} / day{d}}} + hours{h} + minutes{mi} + seconds{s} + milliseconds{ms};
}

// The four counters differ, so that two swapped fields would show. The file test writes this same
// line twice.
const std::string validLine =
    R"({"type":"assistant","timestamp":"2025-06-01T14:03:27.512Z","message":{"role":"assistant",)"
    R"("model":"claude-sonnet-4-6","usage":{"input_tokens":10,"output_tokens":20,)"
    R"("cache_creation_input_tokens":30,"cache_read_input_tokens":40}}})";

TEST(JSONLParserTest, DecodesEveryFieldOfAValidLine)
{
    const auto entries = JSONLParser{}.parseText(validLine);
    ASSERT_EQ(entries.size(), 1u);
    // Compared as a whole entry rather than field by field. The usage values stand in the order
    // input, output, cache creation, cache read.
    const JSONLEntry expected{
        .type = "assistant",
        .timestamp = utc(2025, 6, 1, 14, 3, 27, 512),
        .message =
            MessagePayload{.role = "assistant", .model = "claude-sonnet-4-6", .usage = TokenUsage{10, 20, 30, 40}},
    };
    EXPECT_EQ(entries[0], expected);
}

// One line per case: whether it decodes, as a whole.
TEST(JSONLParserTest, AcceptsOrRejectsEachLineAsAWhole)
{
    // Null counts as absent, and unknown fields are skipped, yet they must still be valid JSON. A
    // known field of the wrong type rejects its whole line instead of being dropped alone. Numbers
    // too large for a double pass in an unknown field but not in a counter, which must be a whole
    // number that fits 64 signed bits: 1e3 passes, while 10.5 and 9223372036854775808 don't.
    const struct
    {
        // Nesting is limited. Counting the outer object, the arrays and the innermost value as
        // levels, 1 + 1022 + 1 = 1024 passes and 1 + 1023 + 1 = 1025 fails. With nothing in the
        // innermost array, 1 + 1023 is 1024 again and passes. Within strings, a surrogate escape
        // is accepted only as a high one followed by a low one.
        std::string line;
        bool decodes;
    } cases[] = {
        {R"({})", true},
        {R"({"unknown":[1,{"deep":true}],"message":{"other":{"x":null}}})", true},
        {R"({"type":null,"timestamp":null,"message":null})", true},
        {R"({"message":{"usage":null,"role":null,"model":null}})", true},
        {R"({"message":{"usage":{"input_tokens":null}}})", true},
        {R"({"message":{"usage":{"input_tokens":10.0,"output_tokens":1e3}}})", true},
        {R"({"message":{"usage":{"input_tokens":-9223372036854775808}}})", true},
        {R"({"message":{"usage":{"input_tokens":9223372036854775807}}})", true},
        {"{}\r", true},
        {"  {} ", true},
        {R"([{}])", false},
        {R"("text")", false},
        {R"(42)", false},
        {R"(null)", false},
        {R"({"type":"assistant")", false},
        {R"({} {})", false},
        {R"({"a":tru})", false},
        {R"({"type":1})", false},
        {R"({"type":["assistant"]})", false},
        {R"({"message":"hello"})", false},
        {R"({"message":[]})", false},
        {R"({"message":{"role":true}})", false},
        {R"({"message":{"model":3}})", false},
        {R"({"message":{"usage":[]}})", false},
        {R"({"message":{"usage":"none"}})", false},
        {R"({"message":{"usage":{"input_tokens":"10"}}})", false},
        {R"({"message":{"usage":{"output_tokens":10.5}}})", false},
        {R"({"message":{"usage":{"cache_read_input_tokens":true}}})", false},
        {R"({"message":{"usage":{"cache_creation_input_tokens":9223372036854775808}}})", false},
        {R"({"message":{"usage":{"input_tokens":18446744073709551615}}})", false},
        {R"({"message":{"usage":{"input_tokens":1e19}}})", false},
        {R"({"message":{"usage":{"input_tokens":-1e19}}})", false},
        {R"({"message":{"usage":{"input_tokens":{}}}})", false},
        {R"({"x":123456789012345678901234567890,"y":[1e400,-1e400,-99999999999999999999]})", true},
        {R"({"message":{"usage":{"input_tokens":123456789012345678901234567890}}})", false},
        {R"({"message":{"usage":{"input_tokens":1e400}}})", false},
        {R"({"message":{"usage":{"input_tokens":-9223372036854775809}}})", false},
        {R"({"x":123456789012345678901234567890,"y":01})", false},
        {R"({"x":123456789012345678901234567890,"y":"\x"})", false},
        {R"({"x":123456789012345678901234567890,"y":1.})", false},
        {R"({"x":123456789012345678901234567890})"
         "\x01",
         false},
        {R"({"x":"\ud83d\ude00 \u00e9 \\ \" \/"})", true},
        {R"({"x":"\ud800"})", false},
        {R"({"x":"\udc00\ud800"})", false},
        {R"({"x":"\u00G0"})", false},
        {R"({"x":"\a"})", false},
        {"{\"x\":\"\x01\"}", false},
        {R"({"x":)" + std::string(1022, '[') + "1" + std::string(1022, ']') + "}", true},
        {R"({"x":)" + std::string(1023, '[') + "1" + std::string(1023, ']') + "}", false},
        {R"({"x":)" + std::string(1023, '[') + std::string(1023, ']') + "}", true}, // an empty array adds no depth
        {R"({"timestamp":12})", false},
        {R"({"timestamp":"2025-06-01 14:03:27"})", false},
        {R"({"timestamp":"yesterday"})", false},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.line);
        // The text has no line feed, so this also relies on a last line counting without one.
        EXPECT_EQ(JSONLParser{}.parseText(testCase.line).size(), testCase.decodes ? 1u : 0u);
    }
}

// A counter written with a fraction or an exponent counts by the double nearest to it.
TEST(JSONLParserTest, ReadsCountersByTheNearestDouble)
{
    // Rounding comes before the test for a whole number, so 0.99999999999999999999 becomes 1 and
    // is accepted, and 1e-400 sinks to 0. Plain integers have to be read exactly instead: the
    // double nearest to 9223372036854775807 is one higher and would no longer fit. The lowest
    // value is a power of two, which a double holds exactly, so it survives even with a fraction.
    const struct
    {
        std::string number;
        std::int64_t value;
    } cases[] = {
        {"10.0", 10},
        {"1e3", 1000},
        {"-0", 0},
        {"-0.0", 0},
        {"1e-400", 0},
        {"0.99999999999999999999", 1},
        {"9223372036854775807", INT64_MAX},
        {"-9223372036854775808.0", INT64_MIN},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.number);
        const auto entries =
            JSONLParser{}.parseText(R"({"message":{"usage":{"output_tokens":)" + testCase.number + "}}}");
        // Stops the test here when the line was rejected, since the next check reads the first
        // entry.
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].message->usage->outputTokens, testCase.value);
    }
}

// An explicit null and a missing key must look alike, and neither may turn into an empty string or
// a zero, which would pass for a real value.
TEST(JSONLParserTest, AbsentFieldsStayAbsent)
{
    const auto entries =
        JSONLParser{}.parseText(R"({"timestamp":null,"message":{"model":"m","usage":{"input_tokens":10}}})"
                                "\n"
                                R"({"type":"user"})");
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_FALSE(entries[0].timestamp);
    EXPECT_FALSE(entries[0].type);
    EXPECT_FALSE(entries[0].message->role);
    // The parentheses keep the preprocessor from splitting the braced list at its commas into
    // further macro arguments.
    EXPECT_EQ(entries[0].message->usage, (TokenUsage{10, std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_FALSE(entries[1].message);
}

TEST(JSONLParserTest, KeepsGoodLinesInFileOrderAroundBadOnes)
{
    // Blank lines lead the text and separate b from c, and the broken line sits between a and b.
    // None of them yields an entry or stops the reading.
    const std::string text = "\n\n" + std::string(R"({"type":"a"})") + "\n" + R"({"type": broken)" + "\n" +
                             R"({"type":"b"})" + "\n\n" + R"({"type":"c"})"; // no final line feed
    const auto entries = JSONLParser{}.parseText(text);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[0].type, "a");
    EXPECT_EQ(entries[1].type, "b");
    EXPECT_EQ(entries[2].type, "c");
}

TEST(JSONLParserTest, EmptyOrBlankTextYieldsNothing)
{
    EXPECT_TRUE(JSONLParser{}.parseText("").empty());
    EXPECT_TRUE(JSONLParser{}.parseText("\n\n\n").empty());
}

TEST(JSONLParserTest, CarriageReturnLineFeedFilesAreAccepted)
{
    // Splitting at the line feed leaves a carriage return at the end of each line, which has to
    // pass as white space. The final line feed starts no third entry.
    EXPECT_EQ(JSONLParser{}.parseText("{\"type\":\"a\"}\r\n{\"type\":\"b\"}\r\n").size(), 2u);
}

TEST(JSONLParserTest, InvalidUTF8AnywhereEmptiesTheWholeFile)
{
    // The byte 0xFF occurs nowhere in UTF-8. It stands in the middle line, yet the good lines
    // before and after it are lost too, unlike with a line that is merely broken JSON.
    const std::string text = "{\"type\":\"a\"}\n{\"type\":\"\xff\"}\n{\"type\":\"c\"}\n";
    EXPECT_TRUE(JSONLParser{}.parseText(text).empty());
    // Valid multi-byte text and escapes are fine.
    EXPECT_EQ(JSONLParser{}.parseText("{\"type\":\"caf\xc3\xa9 \\u00e9 \\ud83d\\ude00\"}").size(), 1u);
}

TEST(JSONLParserTest, EscapedKeysAndValuesAreMatchedAfterUnescaping)
{
    const auto entries = JSONLParser{}.parseText(R"({"t\u0079pe":"x","message":{"role":"\u0061ssistant"}})");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].type, "x");
    EXPECT_EQ(entries[0].message->role, "assistant");
}

// Holds at the top level and inside the message, where another field stands between the two roles.
TEST(JSONLParserTest, TheLastOfRepeatedKeysWins)
{
    const auto entries = JSONLParser{}.parseText(
        R"({"type":"first","type":"last","message":{"role":"user","usage":{"input_tokens":1},"role":"assistant"}})");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].type, "last");
    EXPECT_EQ(entries[0].message->role, "assistant");
    // A repeated key is judged by its last value only.
    EXPECT_EQ(JSONLParser{}.parseText(R"({"type":1,"type":"ok"})").size(), 1u);
    // The reverse order fails: the earlier good value does not rescue the line.
    EXPECT_TRUE(JSONLParser{}.parseText(R"({"type":"ok","type":1})").empty());
}

TEST(JSONLParserTest, ByteOrderMarkAtTheStartIsSkipped)
{
    // Both entries are expected. Were the mark left in place, the first line would not begin with
    // an object.
    EXPECT_EQ(JSONLParser{}.parseText("\xEF\xBB\xBF{\"type\":\"a\"}\n{\"type\":\"b\"}").size(), 2u);
}

TEST(JSONLParserTest, ParseFileReadsRegularFilesOnly)
{
    const auto folder = std::filesystem::temp_directory_path() / "gaugewell-parser-test";
    // Clears what an interrupted run may have left behind.
    std::filesystem::remove_all(folder);
    // A directory with a log's name, to show that the extension alone doesn't make a path
    // readable.
    std::filesystem::create_directories(folder / "dir.jsonl");
    // The unnamed stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is parsed.
    std::ofstream(folder / "log.jsonl") << validLine << "\n" << validLine;

    const JSONLParser parser;
    EXPECT_EQ(parser.parseFile(folder / "log.jsonl").size(), 2u);
    EXPECT_TRUE(parser.parseFile(folder / "dir.jsonl").empty());
    EXPECT_TRUE(parser.parseFile(folder / "missing.jsonl").empty());
    std::filesystem::remove_all(folder);
}

// An offset is taken away from the written time to reach UTC: 16:03:27+02:00 is 14:03:27Z, and
// 00:30 on January 1 at +01:00 falls on December 31 of the year before. The fraction may have one
// digit or nine, and a lone nanosecond is dropped. A zone is required, its offset needs the colon,
// fields have fixed widths, the date must exist, and nothing may stand before or after.
TEST(JSONLParserTest, ParsesBothTimestampFormsAndAppliesTheOffset)
{
    const struct
    {
        std::string text;
        std::optional<TimePoint> instant;
    } cases[] = {
        {"2025-06-01T14:03:27.512Z", utc(2025, 6, 1, 14, 3, 27, 512)},
        {"2025-06-01T14:03:27Z", utc(2025, 6, 1, 14, 3, 27)},
        {"2025-06-01T14:03:27.5Z", utc(2025, 6, 1, 14, 3, 27, 500)},
        {"2025-06-01T14:03:27.000000001Z", utc(2025, 6, 1, 14, 3, 27)},
        {"2025-06-01T14:03:27.123456Z", utc(2025, 6, 1, 14, 3, 27) + microseconds{123456}},
        {"2025-06-01T16:03:27+02:00", utc(2025, 6, 1, 14, 3, 27)},
        {"2025-06-01T09:33:27.512-04:30", utc(2025, 6, 1, 14, 3, 27, 512)},
        {"2025-01-01T00:30:00+01:00", utc(2024, 12, 31, 23, 30, 0)},
        {"2024-02-29T23:59:59Z", utc(2024, 2, 29, 23, 59, 59)},
        {"2025-06-01T14:03:27", std::nullopt},
        {"2025-06-01 14:03:27Z", std::nullopt},
        {"2025-06-01T14:03:27.Z", std::nullopt},
        {"2025-06-01T14:03:27+0200", std::nullopt},
        {"2025-06-01T14:03Z", std::nullopt},
        {"2025-6-01T14:03:27Z", std::nullopt},
        {"2025-02-29T14:03:27Z", std::nullopt},
        {"2025-13-01T14:03:27Z", std::nullopt},
        {"2025-06-01T24:00:00Z", std::nullopt},
        {"2025-06-01T14:60:00Z", std::nullopt},
        {"2025-06-01T14:03:27Zjunk", std::nullopt},
        {" 2025-06-01T14:03:27Z", std::nullopt},
        {"2025-06-01", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.text);
        EXPECT_EQ(JSONLParser::parseTimestamp(testCase.text), testCase.instant);
    }
}

} // namespace
} // namespace gaugewell
