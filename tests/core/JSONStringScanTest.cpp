// Every way of finding a string's end must agree with the rules of JSON read one byte at a time, wherever the
// string's escapes fall against the blocks the vector code reads, and never look past the line's end.
#include "core/JSONStringScan.h"

#include <cstring>
#include <gtest/gtest.h>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace gaugewell {
namespace {

std::optional<int> hexUnit(std::string_view text, std::size_t at)
{
    if (at + 4 > text.size())
        return std::nullopt;
    int unit = 0;
    for (std::size_t i = at; i < at + 4; ++i) {
        const char c = text[i];
        const int digit = c >= '0' && c <= '9'   ? c - '0'
                          : c >= 'a' && c <= 'f' ? c - 'a' + 10
                          : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                 : -1;
        if (digit < 0)
            return std::nullopt;
        unit = unit * 16 + digit;
    }
    return unit;
}

struct ExpectedEnd
{
    std::optional<std::size_t> closingQuote;
    bool hasEscapes = false;
};

// The rules one byte at a time, as a JSON reader unescaping the string applies them.
ExpectedEnd referenceEnd(std::string_view text)
{
    bool hasEscapes = false;
    for (std::size_t at = 0; at < text.size(); ++at) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (c == '"')
            return {at, hasEscapes};
        if (c < 0x20)
            return {};
        if (c != '\\')
            continue;
        hasEscapes = true;
        if (++at == text.size())
            return {};
        if (std::strchr("\"\\/bfnrt", text[at]) && text[at] != '\0')
            continue;
        const auto unit = text[at] == 'u' ? hexUnit(text, at + 1) : std::nullopt;
        if (!unit || (*unit >= 0xDC00 && *unit <= 0xDFFF))
            return {};
        at += 4;
        if (*unit < 0xD800 || *unit > 0xDBFF)
            continue;
        const auto low = text.substr(at + 1, 2) == "\\u" ? hexUnit(text, at + 3) : std::nullopt;
        if (!low || *low < 0xDC00 || *low > 0xDFFF)
            return {};
        at += 6;
    }
    return {};
}

// The finders block by block, and findStringEnd with its look at the first bytes.
std::vector<StringEndFinder> everyFinder()
{
    auto finders = availableStringEndFinders();
    finders.push_back([](const char* text, const char* end) { return findStringEnd(text, end); });
    return finders;
}

class JSONStringScanTest : public testing::TestWithParam<StringEndFinder>
{
protected:
    // `text` followed by readable bytes that would end the string, or break it, were they read as its own.
    void expectReferenceEnd(const std::string& text) const
    {
        std::string buffer = text + std::string(stringScanPadding, '"');
        for (std::size_t i = text.size() + 1; i < buffer.size(); i += 3)
            buffer[i] = '\\';
        const auto [closingQuote, hasEscapes] = GetParam()(buffer.data(), buffer.data() + text.size());
        const auto expected = referenceEnd(text);
        SCOPED_TRACE(testing::PrintToString(text));
        ASSERT_EQ(closingQuote != nullptr, expected.closingQuote.has_value());
        if (closingQuote) {
            EXPECT_EQ(static_cast<std::size_t>(closingQuote - buffer.data()), *expected.closingQuote);
            EXPECT_EQ(hasEscapes, expected.hasEscapes);
        }
    }
};

// Each piece at every place across the first two blocks, so that escapes and surrogate pairs are cut by a block's
// end at every point.
TEST_P(JSONStringScanTest, AgreesWithTheRulesWhereverAnEscapeFalls)
{
    const std::string pieces[] = {
        R"(\")",
        R"(\\)",
        R"(\\\")",
        R"(\/)",
        R"(\n)",
        R"(\u00e9)",
        R"(\u00E9)",
        R"(\uD83D\uDE00)",
        R"(\ud83d\ude00)",
        R"(\ud83d)",
        R"(\ude00)",
        R"(\ud83d\u0041)",
        R"(\ud83d\\ude00)",
        R"(\ud83dx)",
        R"(\u12)",
        R"(\u00g0)",
        R"(\x)",
        R"(\')",
        "\x1f",
        "\x01",
        "\x7f",
        "\xC3\xA9",
        R"(\)",
        R"(\ud83d\ud83d)",
        R"(\udbff\udfff)",
        R"(\uDBFF\uDC00)",
    };
    for (const auto& piece : pieces) {
        for (std::size_t offset = 0; offset < 140; ++offset) {
            const std::string before(offset, 'a');
            expectReferenceEnd(before + piece + "bc\"");
            expectReferenceEnd(before + piece); // the line ends inside the string
            expectReferenceEnd(before + piece + std::string(70, 'b') + "\"");
        }
    }
}

TEST_P(JSONStringScanTest, AgreesWithTheRulesOnRandomStrings)
{
    const std::string alphabet[] = {"a",       "b",       "u",       "d",   "D",    "8",        "c",
                                    "F",       "0",       "\"",      "\\",  "\\\\", "\\\"",     "\\u",
                                    "\\ud83d", "\\udc00", "\\u00e9", "\\n", "\x01", "\xC3\xA9", " "};
    std::mt19937 random(7);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const auto pieces = random() % 90;
        for (std::size_t i = 0; i < pieces; ++i) {
            // Mostly plain letters, so that strings often run past a block before they end.
            const auto pick = random() % 40;
            text += pick < 20 ? alphabet[0] : alphabet[pick % std::size(alphabet)];
        }
        expectReferenceEnd(text);
    }
}

TEST_P(JSONStringScanTest, AStringCutByTheLineEndHasNoEnd)
{
    for (const std::string& text :
         std::vector<std::string>{"", "abc", std::string(64, 'a'), std::string(200, 'a'), std::string(63, 'a') + "\\"})
        expectReferenceEnd(text);
}

INSTANTIATE_TEST_SUITE_P(EveryFinder, JSONStringScanTest, testing::ValuesIn(everyFinder()));

TEST(JSONStringScanTest, UnescapesToUtf8)
{
    const struct
    {
        std::string text;
        std::string plain;
    } cases[] = {
        {"plain", "plain"},
        {R"(a\nb\tc\rd\be\ff)", "a\nb\tc\rd\be\ff"},
        {R"(\"\\\/)", "\"\\/"},
        {R"(\u0041\u00e9\u20AC)", "A\xC3\xA9\xE2\x82\xAC"},
        {R"(\ud83d\ude00!)", "\xF0\x9F\x98\x80!"},
        {R"(\udbff\udfff)", "\xF4\x8F\xBF\xBF"},
        {R"(x\u0000y)", std::string("x\0y", 3)},
        {"caf\xC3\xA9", "caf\xC3\xA9"},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.text);
        EXPECT_EQ(unescapeString(each.text), each.plain);
    }
}

} // namespace
} // namespace gaugewell
