// The search that lets a line skip the parsers must find every text a reply needs, at every place.
#include "core/ReplyTokenSearch.h"

#include <gtest/gtest.h>
#include <simdjson.h>
#include <string>

namespace gaugewell {
namespace {

TEST(ReplyTokenSearchTest, FindsEachTokenAtEveryOffsetAndNoNearMiss)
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
            const char* found = scanForReplyToken(text.data(), text.data() + text.size()).token;
            EXPECT_EQ(found, each.isToken ? text.data() + offset : text.data() + text.size());
            // Cut short inside the token: not found, and nothing read past the end.
            if (each.isToken) {
                EXPECT_EQ(scanForReplyToken(text.data(), text.data() + offset + 4).token, text.data() + offset + 4);
            }
        }
    }
}

// The UTF-8 check that rides along must agree with the whole-file check of the strict decode for every kind of
// sequence, wherever it falls against the vector blocks, the end of the range and a token.
TEST(ReplyTokenSearchTest, ChecksUtf8LikeTheStrictDecode)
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
            const auto scan = scanForReplyToken(text.data(), text.data() + text.size());
            EXPECT_EQ(scan.token, text.data() + text.size());
            EXPECT_EQ(scan.isUtf8, each.isValid);
            // Cut short just after the sequence: it ends the range, and no byte after it is read.
            const char* cut = text.data() + offset + each.bytes.size();
            EXPECT_EQ(scanForReplyToken(text.data(), cut).isUtf8, each.isValid);
            // A token right after the sequence: the bytes before it are vouched for.
            if (offset + each.bytes.size() + 9 > length)
                continue;
            text.replace(offset + each.bytes.size(), 9, "assistant");
            const auto toToken = scanForReplyToken(text.data(), text.data() + text.size());
            EXPECT_EQ(toToken.token, cut);
            EXPECT_EQ(toToken.isUtf8, each.isValid);
        }
    }
}

} // namespace
} // namespace gaugewell
