#include "core/TextFormat.h"

#include <clocale>
#include <gtest/gtest.h>

namespace gaugewell {
namespace {

TEST(TextFormatTest, FixedDecimalsIgnoreTheLocale)
{
    // A locale with a decimal comma, where the machine has one; the result must not change.
    std::setlocale(LC_ALL, "de_DE.UTF-8");
    EXPECT_EQ(formatFixed(123.456, 2), "123.46");
    EXPECT_EQ(formatFixed(13.6, 2), "13.60");
    EXPECT_EQ(formatFixed(1234567.0, 2), "1234567.00");
    EXPECT_EQ(formatFixed(0.0, 2), "0.00");
    std::setlocale(LC_ALL, "C");
}

TEST(TextFormatTest, RoundTripAndInstants)
{
    EXPECT_EQ(formatRoundTrip(0.1), "0.1");
    EXPECT_EQ(std::stod(formatRoundTrip(0.1 + 0.2)), 0.1 + 0.2);
    using namespace std::chrono;
    const TimePoint instant =
        TimePoint{sys_days{year{2025} / 6 / 1}} + hours{14} + minutes{3} + seconds{27} + microseconds{512999};
    EXPECT_EQ(formatISO8601(instant), "2025-06-01T14:03:27.512Z");
}

TEST(TextFormatTest, QuotesAnyTextAsJSON)
{
    EXPECT_EQ(quoteJSON("a\"b\\c/d"), R"("a\"b\\c/d")");
    EXPECT_EQ(quoteJSON("tab\tline\ncr\r\x01\x1f"), R"("tab\tline\ncr\r\u0001\u001f")");
    EXPECT_EQ(quoteJSON("ünï €"), "\"ünï €\"");
}

} // namespace
} // namespace gaugewell
