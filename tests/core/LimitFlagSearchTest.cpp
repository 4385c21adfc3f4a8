#include "core/LimitFlagSearch.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace gaugewell {
namespace {

// Every place in lines of every length around the search's blocks, by every search the processor has: the flag or a
// letter escape is found wherever it stands, and nothing outside the line is read (the line is copied to a buffer of
// its own size).
TEST(LimitFlagSearchTest, FindsTheFlagOrALetterEscapeAnywhere)
{
    const struct
    {
        std::string piece;
        bool mayHold;
    } cases[] = {
        {R"("isApiErrorMessage":true)", true},
        {"ApiErrorMessage", true},
        {"ApiErrorMessag", false},
        {"ApiErrorMassage", false},
        {R"(\u0041)", true},
        {R"(\u004D)", true},
        {R"(\u0059)", true},
        {R"(\u006f)", true},
        {R"(\u007a)", true},
        {R"(\u003c)", false},
        {R"(\u001b)", false},
        {R"(\u00e9)", false},
        {R"(\\u0)", false},
        {R"(isApiError Message)", false},
    };
    for (const auto& testCase : cases) {
        for (std::size_t before = 0; before < 150; before += 7) {
            for (const std::size_t after : {0, 1, 9, 70}) {
                SCOPED_TRACE(testCase.piece + " after " + std::to_string(before) + ", then " + std::to_string(after));
                const std::string line = std::string(before, 'x') + testCase.piece + std::string(after, 'A');
                const auto copy = std::make_unique<char[]>(line.size());
                line.copy(copy.get(), line.size());
                for (const LimitFlagSearch search : availableLimitFlagSearches())
                    EXPECT_EQ(search(copy.get(), line.size()), testCase.mayHold);
            }
        }
    }
}

} // namespace
} // namespace gaugewell
