/*
 * Checks how the parser recognises a usage-limit message in a log line, which kind of limit it
 * reports and when that limit resets. The tests build complete JSON lines, mostly through
 * limitLine, and expectHits sends each through readText and compares the limitHits that come back.
 * One table varies the message's wording, one the structured records and flags around it, and one
 * the reset time with its zone and calendar rules. Expected resets are written as UTC text, so
 * they can be checked by hand against the local time in the message.
 */
#include "core/LimitLine.h"

#include "core/JSONLParser.h"
#include "core/TextFormat.h"

#include <gtest/gtest.h>

namespace gaugewell {
namespace {

// Dereferences the result unchecked, so the text must be a timestamp the parser accepts, zone
// included.
TimePoint at(const char* text)
{
    return *JSONLParser::parseTimestamp(text);
}

// A limit message as the assistant writes it: a synthetic reply with zero usage, the text as its one content block.
std::string limitLine(const std::string& timestamp, const std::string& text,
                      const std::string& flags = R"("isApiErrorMessage":true,"error":"rate_limit")",
                      const std::string& extra = "")
{
    // The pieces are joined without any escaping, so text must already be valid inside a JSON
    // string. The message part ends in a comma, hence flags must hold at least one field and start
    // without a comma, while extra has to bring its own leading comma. Flags come after the
    // message, so the parser meets the text before it knows whether the line is a limit.
    return R"({"type":"assistant","timestamp":")" + timestamp +
           R"(","message":{"role":"assistant","model":"<synthetic>","usage":{"input_tokens":0,"output_tokens":0},)"
           R"("content":[{"type":"text","text":")" +
           text + R"("}]},)" + flags + extra + "}";
}

// One line and what should be read from it. When kind is nullopt, resetsAt is not looked at.
struct HitCase
{
    // Shown in the trace of a failed check, the only thing that tells the cases of a table apart.
    const char* what;
    std::string line;
    std::optional<LimitKind> kind; // nullopt: not a limit line
    const char* resetsAt;          // nullptr: none
};

// Runs a table of cases, one line at a time, so no case can influence the next.
void expectHits(const std::vector<HitCase>& cases)
{
    const JSONLParser parser;
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.what);
        // Read as the refresh reads it, with a window starting long after the line: a limit counts whatever its time.
        const auto hits = parser.readText(testCase.line + "\n", at("2099-01-01T00:00:00Z")).limitHits;
        if (!testCase.kind) {
            EXPECT_TRUE(hits.empty());
            continue;
        }
        // A failed ASSERT returns from this function, so the remaining cases of the table are not
        // run. It has to, because the checks below read the first hit.
        ASSERT_EQ(hits.size(), 1u);
        EXPECT_EQ(hits[0].kind, *testCase.kind);
        if (testCase.resetsAt) {
            ASSERT_TRUE(hits[0].resetsAt);
            // Compared in the formatter's own form, with milliseconds and a Z, so the expected
            // text needs the .000 too.
            EXPECT_EQ(formatISO8601(*hits[0].resetsAt), testCase.resetsAt);
        } else {
            EXPECT_FALSE(hits[0].resetsAt);
        }
    }
}

// A session limit or a plain one counts as fiveHour and a weekly one as weekly, while Opus,
// monthly and a bare "Usage limit reached" fall to other. The "limit reached" wording matches in
// any letter case, but "You've hit your" only as written. The mere words "usage limit" are not
// enough, as the server's own rate-limit error shows.
TEST(LimitLineTest, EveryWordingOfTheServicesMessages)
{
    const auto fiveHour = LimitKind::fiveHour;
    const auto weekly = LimitKind::weekly;
    const auto other = LimitKind::other;
    // A reset takes the zone's offset on the day of the reset, not on the day of the line. In the
    // weekly case the line is written at UTC-7, but 8pm on November 3 is at UTC-8, so the reset is
    // 04:00Z the next day and not 03:00Z. The older form carries seconds since 1970 after the bar
    // and needs no zone.
    expectHits({
        // 07:00 in Los Angeles: the next 18:00 there.
        {"session limit",
         limitLine("2025-11-20T15:00:00Z", "You've hit your session limit · resets 6pm (America/Los_Angeles)"),
         fiveHour, "2025-11-21T02:00:00.000Z"},
        {"plain limit", limitLine("2025-06-01T08:00:00Z", "You've hit your limit · resets 12pm (Europe/Berlin)"),
         fiveHour, "2025-06-01T10:00:00.000Z"},
        {"limit reached with minutes",
         limitLine("2025-06-01T17:00:00Z", "Session limit reached · resets 3:50pm (America/New_York)"), fiveHour,
         "2025-06-01T19:50:00.000Z"},
        // November 3 is in standard time again.
        {"weekly",
         limitLine("2025-10-30T12:00:00Z", "You've hit your weekly limit · resets Nov 3 at 8pm (America/Los_Angeles)"),
         weekly, "2025-11-04T04:00:00.000Z"},
        {"Opus", limitLine("2025-06-01T12:00:00Z", "You've hit your Opus limit"), other, nullptr},
        {"monthly", limitLine("2025-06-01T12:00:00Z", "You've hit your org's monthly usage limit"), other, nullptr},
        {"older epoch form", limitLine("2025-06-01T12:00:00Z", "Claude usage limit reached|1783720800"), fiveHour,
         "2026-07-10T22:00:00.000Z"},
        {"any letter case", limitLine("2025-06-01T12:00:00Z", "Weekly LIMIT REACHED · resets Jun 5 at 9am (UTC)"),
         weekly, "2025-06-05T09:00:00.000Z"},
        {"the Kelvin sign lowers to k",
         limitLine("2025-06-01T12:00:00Z", "WEE\u212ALY limit reached · resets Jun 5 at 9am (UTC)"), weekly,
         "2025-06-05T09:00:00.000Z"},
        {"reached without a kind", limitLine("2025-06-01T12:00:00Z", "Usage limit reached"), other, nullptr},
        {"not a usage limit",
         limitLine("2025-06-01T12:00:00Z",
                   "API Error: Server is temporarily limiting requests (not your usage limit) · Rate limited"),
         std::nullopt, nullptr},
        {"You've in another case", limitLine("2025-06-01T12:00:00Z", "you've hit your limit"), std::nullopt, nullptr},
    });
}

TEST(LimitLineTest, StructuredRecordsAndWhatMakesALimitLine)
{
    // The reset goes in unquoted, so a case can pass any JSON number, such as one with a fraction.
    // The type is always quoted, and the case with a numeric type writes its record out by hand.
    const auto rejected = [](const std::string& type, const std::string& resetsAt) {
        return R"({"status":"rejected","resetsAt":)" + resetsAt + R"(,"rateLimitType":")" + type + R"("})";
    };
    // A second way to mark the line: apiError in place of error, with the same flag.
    const std::string newer = R"("isApiErrorMessage":true,"apiError":"usage_limit_reached")";
    // On its own this reads as fiveHour with a reset at 18:00Z on the day of the lines below, so a
    // result that differs must come from the structured record.
    const std::string text = "You've hit your limit · resets 6pm (UTC)";
    // A well-formed record outranks the text: seven_day_opus gives weekly although the text reads
    // as fiveHour. If quotaLimits is an object it is the one consulted, so an empty one yields no
    // hit even beside a usable rate_limit_info, while null gives way to it. A record with a field
    // of the wrong type is set aside for the text, so 1748800000.0 leads to 18:00Z and not
    // 17:46:40Z. Without the flag set to true and an error beside it, even a perfect text is no
    // limit.
    expectHits({
        {"quotaLimits rules kind and reset",
         limitLine("2025-06-01T12:00:00Z", text, newer,
                   R"(,"quotaLimits":)" + rejected("seven_day_opus", "1749600000")),
         LimitKind::weekly, "2025-06-11T00:00:00.000Z"},
        {"five_hour",
         limitLine("2025-06-01T12:00:00Z", "x", newer, R"(,"quotaLimits":)" + rejected("five_hour", "1748800000")),
         LimitKind::fiveHour, "2025-06-01T17:46:40.000Z"},
        {"another type",
         limitLine("2025-06-01T12:00:00Z", text, newer, R"(,"quotaLimits":)" + rejected("opus", "1748800000")),
         LimitKind::other, "2025-06-01T17:46:40.000Z"},
        {"rate_limit_info when quotaLimits is no object",
         limitLine("2025-06-01T12:00:00Z", "Try later", newer,
                   R"(,"quotaLimits":null,"apiErrorParams":{"rate_limit_info":)" + rejected("five_hour", "1748800000") +
                       "}"),
         LimitKind::fiveHour, "2025-06-01T17:46:40.000Z"},
        {"quotaLimits an object without status rules",
         limitLine("2025-06-01T12:00:00Z", "Try later", newer,
                   R"(,"quotaLimits":{},"apiErrorParams":{"rate_limit_info":)" + rejected("five_hour", "1748800000") +
                       "}"),
         std::nullopt, nullptr},
        {"a resetsAt that is no integer leaves the text",
         limitLine("2025-06-01T12:00:00Z", text, newer, R"(,"quotaLimits":)" + rejected("five_hour", "1748800000.0")),
         LimitKind::fiveHour, "2025-06-01T18:00:00.000Z"},
        {"a type that is no text leaves the text",
         limitLine("2025-06-01T12:00:00Z", "You've hit your weekly limit", newer,
                   R"(,"quotaLimits":{"status":"rejected","rateLimitType":7})"),
         LimitKind::weekly, nullptr},
        {"the error is needed", limitLine("2025-06-01T12:00:00Z", text, R"("isApiErrorMessage":true)"), std::nullopt,
         nullptr},
        {"the flag must be true",
         limitLine("2025-06-01T12:00:00Z", text, R"("isApiErrorMessage":"true","error":"rate_limit")"), std::nullopt,
         nullptr},
        {"the last flag wins",
         limitLine("2025-06-01T12:00:00Z", text,
                   R"("isApiErrorMessage":true,"error":"rate_limit","isApiErrorMessage":false)"),
         std::nullopt, nullptr},
        {"a flag spelt with escapes",
         limitLine("2025-06-01T12:00:00Z", text, R"("isApiErr\u006FrMe\u0073sage":true,"error":"rate_limit")"),
         LimitKind::fiveHour, "2025-06-01T18:00:00.000Z"},
        {"content as plain text",
         R"j({"type":"assistant","timestamp":"2025-06-01T12:00:00Z","message":{"content":"You've hit your limit · resets 6pm (UTC)"},)j"
         R"("isApiErrorMessage":true,"error":"rate_limit"})",
         LimitKind::fiveHour, "2025-06-01T18:00:00.000Z"},
        // Nothing in these lines names the assistant: the scan must hand them on for the flag alone.
        {"a line of another type",
         R"j({"type":"system","timestamp":"2025-06-01T12:00:00Z","message":{"content":"You've hit your limit · resets 6pm (UTC)"},)j"
         R"("isApiErrorMessage":true,"error":"rate_limit"})",
         LimitKind::fiveHour, "2025-06-01T18:00:00.000Z"},
        {"a flag with a capital's escape and no type",
         R"j({"timestamp":"2025-06-01T12:00:00Z","message":{"content":"You've hit your limit · resets 6pm (UTC)"},)j"
         R"("is\u0041piErrorMessage":true,"error":"rate_limit"})",
         LimitKind::fiveHour, "2025-06-01T18:00:00.000Z"},
        {"only the first content block",
         R"({"type":"assistant","timestamp":"2025-06-01T12:00:00Z","message":{"content":[{"text":"Oops"},{"text":"You've hit your limit"}]},)"
         R"("isApiErrorMessage":true,"error":"rate_limit"})",
         std::nullopt, nullptr},
        {"no timestamp",
         R"({"type":"assistant","message":{"content":"You've hit your limit"},"isApiErrorMessage":true,"error":"rate_limit"})",
         std::nullopt, nullptr},
        {"a timestamp without zone", limitLine("2025-06-01T12:00:00", text), std::nullopt, nullptr},
        {"not one JSON object", limitLine("2025-06-01T12:00:00Z", text) + "}", std::nullopt, nullptr},
    });
}

// A time without a date means its next occurrence in the named zone strictly after the line, and a
// dated one means that date in the zone's current year, or the next year once it has passed. A
// reset that can't be read costs only the reset: the limit itself is still reported.
TEST(LimitLineTest, ResetTimesInEachZoneForm)
{
    // Fixes the wording to the plain limit, so the cases vary only in the line's instant and the
    // reset phrase. The phrase must include the zone in parentheses.
    const auto limit = [](const char* timestamp, const std::string& resets) {
        return limitLine(timestamp, "You've hit your limit · resets " + resets);
    };
    const auto fiveHour = LimitKind::fiveHour;
    // The two forms part ways on a skipped hour. Undated, 2:30am on March 8 doesn't exist and the
    // search moves on to March 9 at UTC-7, 09:30Z. Dated, the day is fixed, so 2:30 is taken at
    // the standard UTC-8, giving 10:30Z. On the repeated hour, 08:45Z is 1:45 daylight time, so
    // the first 1:30 is over and the second, at UTC-8, is 09:30Z. At 02:00Z on January 1 it is
    // still 2025 in Los Angeles; going by the UTC year would put December 31 a year late.
    expectHits({
        // 23:30 in Berlin: 1am is tomorrow there, still June 1 in UTC.
        {"across midnight", limit("2025-06-01T21:30:00Z", "1am (Europe/Berlin)"), fiveHour, "2025-06-01T23:00:00.000Z"},
        {"12am is midnight", limit("2025-06-01T10:00:00Z", "12am (UTC)"), fiveHour, "2025-06-02T00:00:00.000Z"},
        {"12pm is noon", limit("2025-06-01T10:00:00Z", "12pm (UTC)"), fiveHour, "2025-06-01T12:00:00.000Z"},
        {"the same time is not after the line", limit("2025-06-01T18:00:00Z", "6pm (UTC)"), fiveHour,
         "2025-06-02T18:00:00.000Z"},
        {"a half-hour zone", limit("2025-06-01T00:00:00Z", "9pm (Asia/Kolkata)"), fiveHour, "2025-06-01T15:30:00.000Z"},
        // 00:00 in Los Angeles on the night that skips 2:00–3:00: the next 2:30 is a day later, in daylight time.
        {"a skipped hour is passed over", limit("2026-03-08T08:00:00Z", "2:30am (America/Los_Angeles)"), fiveHour,
         "2026-03-09T09:30:00.000Z"},
        // 1:45 daylight time on the night that repeats 1:00–2:00: the next 1:30 is the standard one.
        {"a repeated hour", limit("2025-11-02T08:45:00Z", "1:30am (America/Los_Angeles)"), fiveHour,
         "2025-11-02T09:30:00.000Z"},
        {"the dated form on a skipped hour", limit("2026-03-01T00:00:00Z", "Mar 8 at 2:30am (America/Los_Angeles)"),
         fiveHour, "2026-03-08T10:30:00.000Z"},
        {"New Year: that date is past this year", limit("2025-12-31T20:00:00Z", "Jan 1 at 12am (America/Los_Angeles)"),
         fiveHour, "2026-01-01T08:00:00.000Z"},
        // Already 2026 in UTC, still 2025 in Los Angeles.
        {"the year is the zone's", limit("2026-01-01T02:00:00Z", "Dec 31 at 11pm (America/Los_Angeles)"), fiveHour,
         "2026-01-01T07:00:00.000Z"},
        {"past the zone file's table: its rule", limit("2090-07-01T12:00:00Z", "6pm (America/Los_Angeles)"), fiveHour,
         "2090-07-02T01:00:00.000Z"},
        {"the first match anywhere",
         limitLine("2025-06-01T10:00:00Z", "Limit reached, resets 11am (UTC), resets 1pm (UTC)"), LimitKind::other,
         "2025-06-01T11:00:00.000Z"},
        {"unknown zone", limit("2025-06-01T10:00:00Z", "6pm (Mars/Olympus_Mons)"), fiveHour, nullptr},
        {"no path through the zone", limit("2025-06-01T10:00:00Z", "6pm (../../../etc/UTC)"), fiveHour, nullptr},
        {"upper-case PM", limit("2025-06-01T10:00:00Z", "6PM (UTC)"), fiveHour, nullptr},
        {"no such hour", limit("2025-06-01T10:00:00Z", "13pm (UTC)"), fiveHour, nullptr},
        {"no such date", limit("2025-06-01T10:00:00Z", "Feb 30 at 1pm (UTC)"), fiveHour, nullptr},
    });
}

} // namespace
} // namespace gaugewell
