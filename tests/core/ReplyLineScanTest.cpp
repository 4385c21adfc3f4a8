// The scan that lets a line skip the parsers must find every line holding a text a reply needs, with its exact
// bounds, and check every byte for UTF-8 like the strict decode.
#include "core/ReplyLineScan.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <simdjson.h>
#include <string>
#include <vector>

namespace gaugewell {
namespace {

struct VisitedLine
{
    std::size_t start;
    std::size_t length;
    std::size_t token;

    bool operator==(const VisitedLine&) const = default;
};

void PrintTo(const VisitedLine& line, std::ostream* out)
{
    *out << "{" << line.start << ", " << line.length << ", token " << line.token << "}";
}

struct ScanResult
{
    std::vector<VisitedLine> lines;
    bool isUtf8;
};

// Every scanner this processor runs, each on the same cases.
class ReplyLineScanTest : public testing::TestWithParam<ReplyLineScanMethod>
{
protected:
    ScanResult scan(const std::string& text, std::size_t length) const
    {
        ScanResult result;
        result.isUtf8 =
            GetParam().scan(text.data(), text.data() + length, [&](const char* line, std::size_t size, const char* token) {
                result.lines.push_back({static_cast<std::size_t>(line - text.data()), size,
                                        static_cast<std::size_t>(token - text.data())});
            });
        return result;
    }

    ScanResult scan(const std::string& text) const { return scan(text, text.size()); }
};

TEST_P(ReplyLineScanTest, FindsEachTokenAtEveryOffsetAndNoNearMiss)
{
    const struct
    {
        std::string text;
        bool isToken;
    } cases[] = {
        {"assistant", true},  {R"(\u0061)", true},   {R"(\u0073)", true},  {R"(\u0069)", true},   {R"(\u0074)", true},
        {R"(\u006e)", true},  {R"(\u006E)", true},   {R"(\u007f)", true},  {"assistan", false},   {"Assistant", false},
        {"ASSISTANT", false}, {"a ssistant", false}, {R"(\u0041)", false}, {R"(\u001b)", false},  {R"(\u2019)", false},
        {R"(\U0061)", false}, {R"(\u00)", false},    {R"(\u0161)", false}, {R"(\ u0061)", false},
    };
    // Long enough for several vector blocks and the tail after them.
    constexpr std::size_t length = 300;
    for (const auto& each : cases) {
        for (std::size_t offset = 0; offset + each.text.size() <= length; ++offset) {
            SCOPED_TRACE(each.text + " at " + std::to_string(offset));
            std::string text(length, 'x');
            text.replace(offset, each.text.size(), each.text);
            const auto found = scan(text).lines;
            if (each.isToken) {
                EXPECT_EQ(found, (std::vector<VisitedLine>{{0, length, offset}}));
                // Cut short inside the token: not found, and nothing read past the end.
                EXPECT_TRUE(scan(text, offset + 4).lines.empty());
            } else {
                EXPECT_TRUE(found.empty());
            }
        }
    }
}

// Lines of every length around the vector blocks, with and without tokens at every place: the lines handed on and
// their bounds are those a plain split at line feeds gives.
TEST_P(ReplyLineScanTest, HandsOnExactlyTheLinesWithATokenWithTheirBounds)
{
    const std::string tokens[] = {"assistant", R"(\u0061)", R"(\u007E)"};
    // Any fourth hex digit makes an escape a token, and overlapping words may leave one behind.
    const auto firstToken = [](const std::string& line) {
        return std::min({line.find("assistant"), line.find(R"(\u006)"), line.find(R"(\u007)")});
    };
    std::mt19937 random(7);
    for (int round = 0; round < 400; ++round) {
        std::string text;
        for (int line = 1 + static_cast<int>(random() % 12); line > 0; --line) {
            std::string body(random() % 160, 'y');
            for (int each = static_cast<int>(random() % 3); each > 0; --each) {
                const std::string& word = tokens[random() % 3];
                if (body.size() >= word.size())
                    body.replace(random() % (body.size() - word.size() + 1), word.size(), word);
            }
            text += body;
            if (line > 1 || random() % 2 == 0)
                text += '\n';
        }
        std::vector<VisitedLine> expected;
        for (std::size_t start = 0; start < text.size();) {
            const std::size_t feed = std::min(text.find('\n', start), text.size());
            if (const std::size_t token = firstToken(text.substr(start, feed - start)); token != std::string::npos)
                expected.push_back({start, feed - start, start + token});
            start = feed + 1;
        }
        SCOPED_TRACE("round " + std::to_string(round));
        const auto result = scan(text);
        EXPECT_TRUE(result.isUtf8);
        EXPECT_EQ(result.lines, expected);
    }
}

// The UTF-8 check that rides along must agree with the whole-file check of the strict decode for every kind of
// sequence, wherever it falls against the vector blocks, the end of the range, a line feed and a token.
TEST_P(ReplyLineScanTest, ChecksUtf8LikeTheStrictDecode)
{
    const struct
    {
        std::string bytes;
        bool isValid;
    } cases[] = {
        {"\xC3\xA9", true},
        {"\xE2\x82\xAC", true},
        {"\xF0\x9F\x98\x80", true},
        {"\xF4\x8F\xBF\xBF", true},
        {"\xED\x9F\xBF", true},
        {"\xEE\x80\x80", true},
        {"\xC2\x80\xDF\xBF\xE0\xA0\x80\xEF\xBF\xBF\xF0\x90\x80\x80", true},
        {"\x80", false},             // a lone continuation
        {"\xC3\xA9\xA9", false},     // one continuation too many
        {"\xC3", false},             // unfinished
        {"\xE2\x82", false},         // unfinished
        {"\xF0\x9F\x98", false},     // unfinished
        {"\xC3x", false},            // a lead followed by ASCII
        {"\xC3\n", false},           // a lead followed by a line feed
        {"\xC0\xAF", false},         // overlong, two bytes
        {"\xC1\xBF", false},         // overlong, two bytes
        {"\xE0\x9F\xBF", false},     // overlong, three bytes
        {"\xF0\x8F\xBF\xBF", false}, // overlong, four bytes
        {"\xED\xA0\x80", false},     // a surrogate
        {"\xED\xBF\xBF", false},     // a surrogate
        {"\xF4\x90\x80\x80", false}, // past U+10FFFF
        {"\xF5\x80\x80\x80", false}, // never a lead
        {"\xF8\x88\x80\x80\x80", false},
        {"\xFF", false},
        {"\xFE", false},
    };
    constexpr std::size_t length = 200;
    for (const auto& each : cases) {
        ASSERT_EQ(simdjson::validate_utf8(each.bytes.data(), each.bytes.size()), each.isValid);
        for (std::size_t offset = 0; offset + each.bytes.size() <= length; ++offset) {
            SCOPED_TRACE(testing::PrintToString(each.bytes) + " at " + std::to_string(offset));
            std::string text(length, 'x');
            text.replace(offset, each.bytes.size(), each.bytes);
            EXPECT_EQ(scan(text).isUtf8, each.isValid);
            // Cut short just after the sequence: it ends the range, and no byte after it is read.
            EXPECT_EQ(scan(text, offset + each.bytes.size()).isUtf8, each.isValid);
            // In a line passed over, before a line with a token: still seen.
            if (offset + each.bytes.size() + 10 > length)
                continue;
            text.replace(offset + each.bytes.size(), 10, "\nassistant");
            const auto withToken = scan(text);
            EXPECT_EQ(withToken.isUtf8, each.isValid);
            if (each.isValid) {
                EXPECT_EQ(withToken.lines.size(), 1U);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Scanners, ReplyLineScanTest, testing::ValuesIn(availableReplyLineScanners()),
                         [](const testing::TestParamInfo<ReplyLineScanMethod>& scanner) {
                             return std::string(scanner.param.name);
                         });

} // namespace
} // namespace gaugewell
