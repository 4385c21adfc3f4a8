// The strict decode must accept and reject exactly the lines simdjson's DOM parser does and pick the same values,
// wherever a value stands: in a key it reads, or in one it only checks.
#include "core/LineDecode.h"

#include "DomLineDecode.h"
#include "LogTreeGenerator.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <simdjson.h>
#include <string>
#include <vector>

namespace gaugewell {
namespace {

namespace fs = std::filesystem;

std::optional<JSONLEntry> decode(const std::string& line)
{
    const simdjson::padded_string padded(line);
    return decodeLine(padded.data(), padded.size());
}

void expectSameAsTheDom(const std::string& line)
{
    SCOPED_TRACE(testing::PrintToString(line.substr(0, 200)));
    EXPECT_EQ(decode(line), decodeLineWithDom(line));
}

std::string nested(int levels, const std::string& inner)
{
    return std::string(static_cast<std::size_t>(levels), '[') + inner +
           std::string(static_cast<std::size_t>(levels), ']');
}

// Valid and broken values of every kind.
const std::vector<std::string> values = {
    // Numbers: the grammar, 64-bit integers and their edges, doubles and their range, and numbers of any size.
    "0", "-0", "7", "-12", "01", "-01", "1.", ".5", "+1", "-", "1e", "1e+", "--1", "1.5", "-0.0", "10.0", "1e3", "1E+3",
    "1e-3", "2.5e1", "0.99999999999999999999", "1e19", "-1e19", "999999999999999999", "-999999999999999999",
    "1000000000000000000", "-1000000000000000000", "9223372036854775807", "9223372036854775808", "-9223372036854775808",
    "-9223372036854775809", "9223372036854775807.0", "-9223372036854775808.0", "18446744073709551615",
    "18446744073709551616", "123456789012345678901234567890", "1e400", "-1e400", "1e-400", "-1e-400", "5e-324",
    "2.4703282292062327e-324", "2.4703282292062328e-324", "1.7976931348623158e308", "1.7976931348623159e308",
    "0e99999999999999999999", "1e99999999999999999999", "1e-99999999999999999999",
    "0.000000000000000000000000000000000000000000001e45", std::string(400, '9'), std::string(400, '9') + "e-390",
    "0." + std::string(400, '0') + "1e401", "1 2", "1true", "1\"a\"",
    // Literals.
    "true", "false", "null", "tru", "nul", "truex", "True", "nulll",
    // Strings: escapes, surrogates, control characters.
    R"("")", R"("assistant")", R"("a\"b")", R"("\\")", R"("\/\b\f\n\r\t")", R"("\u0000")", R"("\u00e9\u20AC")",
    R"("\ud83d\ude00")", R"("\ud800")", R"("\udc00")", R"("\ud800\u0041")", R"("\ud800\ud800")", R"("\u00G0")",
    R"("\u12")", R"("\x")", R"("\'")", "\"\x01\"", "\"\x1f\"", "\"\x7f\"", "\"caf\xC3\xA9\"", R"("unclosed)",
    R"("a""b")", "\"" + std::string(100, 'x') + R"(\ud83d\ude00)" + std::string(100, 'y') + "\"",
    R"("2025-06-01T14:03:27.512Z")", R"("2025-06-01T16:03:27+02:00")", R"("2025-06-01T14:03:27")",
    R"("\u0032025-06-01T14:03:27Z")",
    // Containers, empty or not, broken, and nested to the limit and past it (empty ones add no depth).
    "[]", "{}", "[ ]", "{ }", "[1,2]", R"({"a":1})", "[1,]", "[,1]", "[1 2]", R"({"a"})", R"({"a":})", R"({"a":1,})",
    "{1:2}", R"({"a" 1})", "[[[]]]", R"([{"usage":{"input_tokens":"x"}}])", nested(1021, ""), nested(1022, ""),
    nested(1023, ""), nested(1021, "1"), nested(1022, "1"), nested(1023, "1"), nested(1022, "{}"),
    nested(1022, "{\"a\":1}"), nested(1100, ""),
    // Usage objects, for the counters.
    R"({"input_tokens":10,"output_tokens":20,"cache_creation_input_tokens":30,"cache_read_input_tokens":40})",
    R"({"input_tokens":1,"input_tokens":"x"})", R"({"input_tokens":"x","input_tokens":1})",
    R"({"in\u0070ut_tokens":5})", R"({"input_tokens":null})",
    // Ids, speeds and 1-hour writes.
    R"("msg_01Xy")", R"("req_\u0041")", R"("fast")", R"("standard")", "-0", "12", "9223372036854775807",
    "9223372036854775808", "-9223372036854775809", "12.0", "1e2", R"({"ephemeral_1h_input_tokens":5})",
    R"({"ephemeral_5m_input_tokens":5,"ephemeral_1h_input_tokens":7,"ephemeral_1h_input_tokens":"x"})"};

// Where a value may stand: in a key the decode reads, a counter, or a key it only checks; with white space too.
const std::vector<std::pair<std::string, std::string>> places = {
    {R"({"x":)", "}"},
    {R"({"type":)", "}"},
    {R"({"timestamp":)", "}"},
    {R"({"message":)", "}"},
    {R"({"message":{"role":)", "}}"},
    {R"({"message":{"model":)", "}}"},
    {R"({"message":{"usage":)", "}}"},
    {R"({"message":{"usage":{"input_tokens":)", "}}}"},
    {R"({"message":{"usage":{"cache_read_input_tokens":)", R"(,"x":1}},"type":"assistant"})"},
    // Read loosely: another type leaves them absent and never rejects the line.
    {R"({"requestId":)", "}"},
    {R"({"cwd":)", R"(,"message":{"id":"m"}})"},
    {R"({"message":{"id":)", "}}"},
    {R"({"message":{"usage":{"speed":)", "}}}"},
    {R"({"message":{"usage":{"cache_creation":)", "}}}"},
    {R"({"message":{"usage":{"cache_creation":{"ephemeral_1h_input_tokens":)", R"(}}},"requestId":"r"})"},
    {R"({"a":[)", R"(,{"b":2}]})"},
    {" {\t\"type\" : ", " }\r"},
    {"", ""},
    {"\xEF\xBB\xBF{\"type\":", "}"}, // a byte order mark, which only a file's first line may carry
};

TEST(LineDecodeTest, MatchesTheDomDecodeForEveryValueInEveryPlace)
{
    for (const auto& value : values) {
        for (const auto& [before, after] : places)
            expectSameAsTheDom(before + value + after);
    }
    // The same value twice: the last one counts.
    for (const auto& value : values) {
        expectSameAsTheDom(R"({"type":"first","type":)" + value + "}");
        expectSameAsTheDom(R"({"type":)" + value + R"(,"type":"last"})");
        expectSameAsTheDom(R"({"message":{"usage":{"output_tokens":)" + value + R"(}},"message":{"role":"user"}})");
    }
}

TEST(LineDecodeTest, MatchesTheDomDecodeOnKeysWrittenWithEscapes)
{
    for (const std::string line : {
             R"({"t\u0079pe":"a","\u0074imestamp":"2025-06-01T14:03:27Z"})",
             R"({"\u006dessage":{"\u0072ole":"assistant","usage":{"output_\u0074okens":3}}})",
             R"({"type\u0000":1,"typ":1,"types":1,"":1})",
             R"({"\ud83d\ude00":1,"message":{"\"":2}})",
             R"({"ty\pe":"a"})",
         })
        expectSameAsTheDom(line);
}

// Every line of a generated log tree: the shapes, sizes and escapes of real logs.
TEST(LineDecodeTest, MatchesTheDomDecodeOnAGeneratedTree)
{
    std::string pattern = (fs::temp_directory_path() / "gaugewell-decode-XXXXXX").string();
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    LogTreeOptions options;
    options.root = pattern;
    options.totalBytes = 6 << 20;
    options.fileCount = 12;
    options.projectCount = 2;
    options.seed = 5;
    options.now = *JSONLParser::parseTimestamp("2026-03-01T12:00:00Z");
    const LogTreeGenerator generator(options);
    ASSERT_TRUE(generator.write());
    std::size_t decoded = 0;
    for (int i = 0; i < generator.fileCount(); ++i) {
        std::ifstream in(generator.filePath(i), std::ios::binary);
        for (std::string line; std::getline(in, line);) {
            if (!simdjson::validate_utf8(line.data(), line.size()))
                continue; // the file with a byte that is not UTF-8: the reading drops it whole
            const auto entry = decode(line);
            ASSERT_EQ(entry, decodeLineWithDom(line)) << line.substr(0, 300);
            decoded += entry ? 1 : 0;
        }
    }
    EXPECT_GT(decoded, 500u);
    std::error_code error;
    fs::remove_all(pattern, error);
}

} // namespace
} // namespace gaugewell
