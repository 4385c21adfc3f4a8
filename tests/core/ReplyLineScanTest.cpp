// The scan that lets a line skip the parsers must find every line holding a text a reply or a limit message needs,
// with its exact bounds, and check every byte for UTF-8 like the strict decode.
#include "core/ReplyLineScan.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <random>
#include <simdjson.h>
#include <string>
#include <vector>

namespace gaugewell {
namespace {

constexpr std::size_t noToken = std::string::npos;

struct VisitedLine
{
    std::size_t start;
    std::size_t length;
    std::size_t token; // of a reply
    bool mayHoldFlag;

    bool operator==(const VisitedLine&) const = default;
};

void PrintTo(const VisitedLine& line, std::ostream* out)
{
    *out << "{" << line.start << ", " << line.length << ", token " << line.token << ", flag " << line.mayHoldFlag
         << "}";
}

// What the scan must hand on, by a plain split at line feeds and a search of each line.
std::vector<VisitedLine> expectedLines(std::string_view text)
{
    std::vector<VisitedLine> expected;
    for (std::size_t start = 0; start < text.size();) {
        const std::size_t feed = std::min(text.find('\n', start), text.size());
        const std::string_view line = text.substr(start, feed - start);
        const std::size_t token = std::min({line.find("assistant"), line.find(R"(\u006)"), line.find(R"(\u007)")});
        const bool mayHoldFlag = std::min({line.find("ApiErrorMessage"), line.find(R"(\u004)"), line.find(R"(\u005)"),
                                           line.find(R"(\u006)"), line.find(R"(\u007)")}) != std::string_view::npos;
        if (token != std::string_view::npos || mayHoldFlag)
            expected.push_back(
                {start, feed - start, token == std::string_view::npos ? noToken : start + token, mayHoldFlag});
        start = feed + 1;
    }
    return expected;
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
        result.isUtf8 = GetParam().scan(
            text.data(), text.data() + length,
            [&](const char* line, std::size_t size, const char* token, bool mayHoldFlag) {
                result.lines.push_back({static_cast<std::size_t>(line - text.data()), size,
                                        token ? static_cast<std::size_t>(token - text.data()) : noToken, mayHoldFlag});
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
        bool isReplyToken;
        bool isFlag;
    } cases[] = {
        {"assistant", true, false},
        {R"(\u0061)", true, true},
        {R"(\u0073)", true, true},
        {R"(\u0069)", true, true},
        {R"(\u0074)", true, true},
        {R"(\u006e)", true, true},
        {R"(\u006E)", true, true},
        {R"(\u007f)", true, true},
        {R"(\u007a)", true, true},
        {"ApiErrorMessage", false, true},
        {R"("isApiErrorMessage":true)", false, true},
        {R"(\u0041)", false, true},
        {R"(\u004D)", false, true},
        {R"(\u0059)", false, true},
        {"assistan", false, false},
        {"Assistant", false, false},
        {"ASSISTANT", false, false},
        {"a ssistant", false, false},
        {"as      t", false, false},
        {"assistan\xC3\xA9", false, false},
        {"ApiErrorMessag", false, false},
        {"ApiErrorMassage", false, false},
        {"isApiError Message", false, false},
        {"A       M", false, false},
        {R"(\u003c)", false, false},
        {R"(\u001b)", false, false},
        {R"(\u00e9)", false, false},
        {R"(\u2019)", false, false},
        {R"(\U0061)", false, false},
        {R"(\u00)", false, false},
        {R"(\u0161)", false, false},
        {R"(\ u0061)", false, false},
        {R"(\n  67)", false, false},
        {R"(\n  45)", false, false},
        {R"(\u0 07)", false, false},
        {R"(\\u0)", false, false},
    };
    // Long enough for several vector blocks and the tail after them.
    constexpr std::size_t length = 300;
    for (const auto& each : cases) {
        for (std::size_t offset = 0; offset + each.text.size() <= length; ++offset) {
            SCOPED_TRACE(each.text + " at " + std::to_string(offset));
            std::string text(length, 'x');
            text.replace(offset, each.text.size(), each.text);
            const auto found = scan(text).lines;
            if (each.isReplyToken || each.isFlag) {
                const std::size_t token = each.isReplyToken ? offset : noToken;
                EXPECT_EQ(found, (std::vector<VisitedLine>{{0, length, token, each.isFlag}}));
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
    // Either kind, in either order, more than once, or both in one escape.
    const std::string tokens[] = {"assistant", R"(\u0061)", R"(\u007E)", "ApiErrorMessage", R"(\u0041)"};
    std::mt19937 random(7);
    for (int round = 0; round < 400; ++round) {
        std::string text;
        for (int line = 1 + static_cast<int>(random() % 12); line > 0; --line) {
            std::string body(random() % 160, 'y');
            for (int each = static_cast<int>(random() % 3); each > 0; --each) {
                const std::string& word = tokens[random() % std::size(tokens)];
                if (body.size() >= word.size())
                    body.replace(random() % (body.size() - word.size() + 1), word.size(), word);
            }
            text += body;
            if (line > 1 || random() % 2 == 0)
                text += '\n';
        }
        SCOPED_TRACE("round " + std::to_string(round));
        const auto result = scan(text);
        EXPECT_TRUE(result.isUtf8);
        EXPECT_EQ(result.lines, expectedLines(text));
    }
}

// Random text of the letters that matter, line feeds, pieces of tokens and of UTF-8 sequences, valid or not: the
// verdict is that of simdjson's check of the whole text, and for valid text the lines are those a plain split
// at line feeds gives.
TEST_P(ReplyLineScanTest, AgreesWithASplitAndSimdjsonOnRandomText)
{
    // The letters that matter, line feeds and tokens; then valid sequences; then sequences that are not valid.
    std::vector<std::string> pieces = {"a",  "s", "t", "i", "n", "x", "A",  "M",
                                       "\\", "u", "0", "4", "6", "7", "\n", "\n"};
    pieces.insert(pieces.end(), {"assistant", R"(\u006)", R"(\u007)", "ApiErrorMessage", R"(\u004)"});
    pieces.insert(pieces.end(), {"\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80"});
    const std::size_t validPieces = pieces.size();
    pieces.insert(pieces.end(), {"\xC3", "\xA9", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE0\x9F\xBF", "\xFF"});
    std::mt19937 random(11);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const auto length = random() % 400;
        // Every other text valid, so that the lines are compared too.
        const std::size_t kinds = round % 2 == 0 ? pieces.size() : validPieces;
        while (text.size() < length)
            text += pieces[random() % kinds];
        SCOPED_TRACE("round " + std::to_string(round) + ": " + testing::PrintToString(text));
        const auto result = scan(text);
        const bool isValid = simdjson::validate_utf8(text.data(), text.size());
        ASSERT_EQ(result.isUtf8, isValid);
        if (!isValid)
            continue;
        ASSERT_EQ(result.lines, expectedLines(text));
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

// Stand-ins for scanners: only their identity matters to the choice. Their bodies differ, so that no compiler
// or linker folds them into one.
bool scanAsAvx512(const char* text, const char* end, const ReplyLineVisitor&)
{
    return text < end;
}

bool scanAsAvx2(const char* text, const char* end, const ReplyLineVisitor&)
{
    return text > end;
}

bool scanPlainly(const char* text, const char* end, const ReplyLineVisitor&)
{
    return text == end;
}

// GAUGEWELL_FORCE_SCANNER names a scanner; one the processor has is used, anything else leaves the automatic
// choice (the fastest) with one line naming the variable. The variable itself is read once per process, so the
// choice is tested on its value.
TEST(ReplyLineScannerChoiceTest, TheNamedScannerIfTheProcessorHasItElseTheFastestWithOneLine)
{
    const std::vector<ReplyLineScanMethod> all = {
        {"avx512", scanAsAvx512}, {"avx2", scanAsAvx2}, {"plain", scanPlainly}};
    const std::vector<ReplyLineScanMethod> withoutAvx512 = {all[1], all[2]};
    const std::vector<ReplyLineScanMethod> plainOnly = {all[2]}; // an ARM64 processor, or an x86-64 without AVX2
    const struct
    {
        const char* forced;
        const std::vector<ReplyLineScanMethod>& available;
        ReplyLineScanner chosen;
        std::string complaint; // empty when the value is followed or absent
    } cases[] = {
        {nullptr, all, scanAsAvx512, ""},
        {"", all, scanAsAvx512, ""},
        {"avx512", all, scanAsAvx512, ""},
        {"avx2", all, scanAsAvx2, ""},
        {"plain", all, scanPlainly, ""},
        {nullptr, withoutAvx512, scanAsAvx2, ""},
        {"plain", withoutAvx512, scanPlainly, ""},
        {"avx512", withoutAvx512, scanAsAvx2,
         "GAUGEWELL_FORCE_SCANNER=avx512: this processor cannot run that scanner; using the automatic choice, avx2"},
        {"avx2", plainOnly, scanPlainly,
         "GAUGEWELL_FORCE_SCANNER=avx2: this processor cannot run that scanner; using the automatic choice, plain"},
        {"AVX2", all, scanAsAvx512,
         "GAUGEWELL_FORCE_SCANNER=AVX2: no such scanner (avx512, avx2, plain); using the automatic choice, avx512"},
        {"plain ", withoutAvx512, scanAsAvx2,
         "GAUGEWELL_FORCE_SCANNER=plain : no such scanner (avx512, avx2, plain); using the automatic choice, avx2"},
        {"sse2", plainOnly, scanPlainly,
         "GAUGEWELL_FORCE_SCANNER=sse2: no such scanner (avx512, avx2, plain); using the automatic choice, plain"},
        // Still one line, whatever the value holds.
        {"avx2\nplain", all, scanAsAvx512,
         "GAUGEWELL_FORCE_SCANNER=avx2?plain: no such scanner (avx512, avx2, plain); using the automatic choice, "
         "avx512"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(testing::PrintToString(each.forced ? each.forced : "(unset)"));
        const auto choice = chooseReplyLineScanner(each.forced, each.available);
        EXPECT_EQ(choice.method.scan, each.chosen);
        EXPECT_EQ(choice.complaint, each.complaint);
    }
    const auto longValue = chooseReplyLineScanner(std::string(500, 'x').c_str(), all);
    EXPECT_LT(longValue.complaint.size(), 200U);
    EXPECT_EQ(longValue.complaint.find('\n'), std::string::npos);
}

// The scanners this processor has are named for the variable, fastest first, the plain one always last; the one
// in use is among them, and the tests and the benchmark can swap it.
TEST(ReplyLineScannerChoiceTest, EveryProcessorHasThePlainScannerAndTheOneInUse)
{
    const auto available = availableReplyLineScanners();
    ASSERT_FALSE(available.empty());
    EXPECT_EQ(available.back().name, "plain");
    std::vector<std::string_view> names;
    for (const auto& method : available)
        names.push_back(method.name);
    const std::vector<std::string_view> order = {"avx512", "avx2", "plain"};
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end(), [&](std::string_view a, std::string_view b) {
        return std::find(order.begin(), order.end(), a) < std::find(order.begin(), order.end(), b);
    }));
    const ReplyLineScanMethod inUse = replyLineScanner();
    EXPECT_NE(std::find_if(available.begin(), available.end(),
                           [&](const ReplyLineScanMethod& method) { return method.scan == inUse.scan; }),
              available.end());
    const ReplyLineScanMethod replaced = useReplyLineScanner(available.back());
    EXPECT_EQ(replaced.scan, inUse.scan);
    EXPECT_EQ(replyLineScanner().name, "plain");
    useReplyLineScanner(replaced);
    EXPECT_EQ(replyLineScanner().scan, inUse.scan);
}

INSTANTIATE_TEST_SUITE_P(Scanners, ReplyLineScanTest, testing::ValuesIn(availableReplyLineScanners()),
                         [](const testing::TestParamInfo<ReplyLineScanMethod>& scanner) {
                             return std::string(scanner.param.name);
                         });

} // namespace
} // namespace gaugewell
