// The search that lets a line skip the parsers must find every text a reply needs, at every place.
#include "core/ReplyTokenSearch.h"

#include <gtest/gtest.h>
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
            const char* found = findReplyToken(text.data(), text.data() + text.size());
            EXPECT_EQ(found, each.isToken ? text.data() + offset : text.data() + text.size());
            // Cut short inside the token: not found, and nothing read past the end.
            if (each.isToken) {
                EXPECT_EQ(findReplyToken(text.data(), text.data() + offset + 4), text.data() + offset + 4);
            }
        }
    }
}

} // namespace
} // namespace gaugewell
