/*
 * Runs the built command-line program as a child process and compares its exit status and printed
 * text with expected values, mostly character by character. Each fixture test gets a temporary
 * home folder, fills it with session logs, a price file or settings, and hands that folder to the
 * command through environment variables. The report time is nearly always fixed with --at, so
 * ages, windows and forecasts come out the same on any day. Expected amounts follow from token
 * counts in the logs times a price per million, so a changed price or rounding rule shows up in
 * many strings at once. One last test skips the process and calls the option parser directly.
 */
#include "cli/CliOptions.h"
#include "core/JSONLParser.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <sys/wait.h>

namespace gaugewell {
namespace {

namespace fs = std::filesystem;

// What one finished run of the command left behind. Because both streams are merged, a test that
// demands an exact output also demands that no unexpected note or error was printed.
struct CliRun
{
    // 0 to 255 as the shell reports it, or -1 if the shell did not exit normally.
    int exitCode;
    std::string output; // standard output and standard error together
};

// Runs the real command with HOME at `home`, CLAUDE_CONFIG_DIR as given (empty unless told) and the time zone
// given (UTC unless told); arguments are fixed strings of these tests, quoted by hand.
CliRun runCli(const fs::path& home, const std::string& arguments, const std::string& claudeConfigDir = {},
              const std::string& timeZone = "UTC")
{
    // The assignments stand before the program name, so they hold for this one command and leave
    // the test process alone. XDG_CONFIG_HOME is set too, because a value inherited from the
    // machine running the tests would otherwise point the command at real settings. GAUGEWELL_CLI
    // has to be a string literal, as it is joined to its neighbours by the compiler. The single
    // quotes keep spaces in paths together, but a path must not itself contain a single quote.
    const std::string command = "HOME='" + home.string() + "' XDG_CONFIG_HOME='" + (home / ".config").string() +
                                "' CLAUDE_CONFIG_DIR='" + claudeConfigDir + "' TZ='" + timeZone +
                                "' '" GAUGEWELL_CLI "' " + arguments + " 2>&1";
    // popen reads standard output alone; the 2>&1 at the end of the command is what brings error
    // text into the same pipe.
    FILE* pipe = ::popen(command.c_str(), "r");
    std::string output;
    std::array<char, 4096> buffer{};
    // fread returns 0 at the end of the stream, which ends the loop. Appending by length rather
    // than as a C string keeps any zero byte the command might print.
    while (const std::size_t got = std::fread(buffer.data(), 1, buffer.size(), pipe))
        output.append(buffer.data(), got);
    // The pipe is drained before this call: a child with more to print than the pipe holds would
    // otherwise be cut off. pclose waits for the child and returns a wait status, not the exit
    // code, hence the macros below.
    const int status = ::pclose(pipe);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

// Gives each test its own home folder. GoogleTest builds a new fixture object per test, so logs
// and settings written by one test cannot reach another, and tests may run in any order or side by
// side.
class GaugewellCliTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp overwrites the six X characters in place with a unique suffix, so it needs this
        // writable string and not the temporary path. The folder exists when it returns.
        std::string pattern = (fs::temp_directory_path() / "gaugewell-cli-XXXXXX").string();
        m_home = ::mkdtemp(pattern.data());
    }
    // remove_all deletes symbolic links themselves and does not follow them, so the links some
    // tests make to a system file or to another project do no harm here.
    void TearDown() override { fs::remove_all(m_home); }

    // Writes a session log under the default logs folder. The first folder of `relative` is the
    // project and the file name without its extension is the session: "p/a.jsonl" is reported as
    // project "p", session "a". An existing file is replaced, not extended, so a log of several
    // lines has to be passed in one call.
    void writeLog(const std::string& relative, const std::string& text)
    {
        const fs::path file = m_home / ".claude" / "projects" / relative;
        fs::create_directories(file.parent_path());
        // The stream is a temporary that closes at the end of this statement, so the text is on
        // disk before a test starts the command.
        std::ofstream(file) << text;
    }

    // Replaces the user's price file. It lies below the folder that runCli passes as
    // XDG_CONFIG_HOME; the two paths have to stay in step.
    void writePrices(const std::string& text)
    {
        const fs::path file = m_home / ".config" / "Gaugewell" / "prices.json";
        fs::create_directories(file.parent_path());
        std::ofstream(file) << text;
    }

    // Root of everything the command may read in a test; it is valid between SetUp and TearDown.
    fs::path m_home;
};

// 1,000,000 output tokens of the default model cost $15.
std::string reply(const std::string& timestamp, const std::string& model = "claude-sonnet-4-6",
                  const std::string& outputTokens = "1000000")
{
    // The token count goes in without quotes, as a JSON number, and the closing newline lets calls
    // be joined with + into a log. The line carries no message or request id, so two replies are
    // counted as two even if they look alike.
    return R"({"type":"assistant","timestamp":")" + timestamp + R"(","message":{"role":"assistant","model":")" + model +
           R"(","usage":{"output_tokens":)" + outputTokens + "}}}\n";
}

// The 10:00 reply is exactly 5 hours old: it counts, and leaves at once, so the haiku reply's pace ($5 over the
// shortest span, 5 minutes) takes (40 − 5) × 60 s to reach the cap.
TEST_F(GaugewellCliTest, PrintsTheWindowAndItsForecastAsJSON)
{
    // One line of each kind: a reply on the window's edge, text that is not JSON and is skipped, a
    // time with an offset (16:58 at +02:00 is 14:58 UTC), and a reply one millisecond too old. The
    // two that count cost $15 and $5, the haiku model being priced at $5 per million output
    // tokens.
    writeLog("p/a.jsonl", reply("2025-06-01T10:00:00.000Z") + "{broken\n" +
                              reply("2025-06-01T16:58:00+02:00", "claude-haiku-4-5-20251001") +
                              reply("2025-06-01T09:59:59.999Z"));
    const CliRun run = runCli(m_home, "status --json --at 2025-06-01T15:00:00Z --cap 40");
    EXPECT_EQ(run.exitCode, 0);
    // The whole object is compared, so member names, their order and the number format are fixed
    // here. $20 of $40 gives 0.5, and the oldest reply leaves at this very moment, so the reset is
    // 0 seconds away and reads "<1m". The breakdowns put the larger cost first, with shares of 15
    // / 20 = 0.75 and 5 / 20 = 0.25.
    EXPECT_EQ(run.output, R"({"percentUsed":0.5,"costUSD":20,"costCapUSD":40,)"
                          R"("windowStart":"2025-06-01T10:00:00.000Z","windowEnd":"2025-06-01T15:00:00.000Z",)"
                          R"("secondsUntilReset":0,"isActive":true,"state":"healthy","wholePercent":50,)"
                          R"("resetsIn":"<1m","forecast":{"pacePerHourUSD":60,"secondsToCap":2100,)"
                          R"("peakPercent":null,"peakAt":null,"underCapAt":null},"replyCount":2,"lineCount":2,)"
                          R"("byProject":[{"project":"p","name":"p","costUSD":20,"replyCount":2,"share":1,)"
                          R"("pacePerHourUSD":60}],"bySession":[{"project":"p","session":"a","costUSD":20,)"
                          R"("replyCount":2,"share":1,"pacePerHourUSD":60}],"byModel":[)"
                          R"({"model":"claude-sonnet-4-6","costUSD":15,"replyCount":1,"share":0.75},)"
                          R"({"model":"claude-haiku-4-5-20251001","costUSD":5,"replyCount":1,"share":0.25}],)"
                          R"("limit":null,"suggestedCapUSD":null})"
                          "\n");
    // With $400 the cap is out of reach, so a peak is forecast instead. The $5 left after 15:00
    // grows by $1 a minute for 298 minutes, until the 14:58 reply turns 5 hours old at 19:58:
    // $303, and 303 / 400 = 0.7575.
    const CliRun peak = runCli(m_home, "status --json --at 2025-06-01T15:00:00Z --cap 400");
    EXPECT_NE(peak.output.find(R"("forecast":{"pacePerHourUSD":60,"secondsToCap":null,"peakPercent":0.7575,)"
                               R"("peakAt":"2025-06-01T19:58:00.000Z","underCapAt":null})"),
              std::string::npos)
        << peak.output;
    // $20 is already above a cap of $10, so secondsToCap is 0 and the forecast names the moment of
    // falling below it. That is at once, because the $15 reply leaves at 15:00 and $5 remains.
    const CliRun over = runCli(m_home, "status --json --at 2025-06-01T15:00:00Z --cap 10");
    EXPECT_NE(over.output.find(R"("forecast":{"pacePerHourUSD":60,"secondsToCap":0,"peakPercent":null,)"
                               R"("peakAt":null,"underCapAt":"2025-06-01T15:00:00.000Z"})"),
              std::string::npos)
        << over.output;
}

// A session as the assistant writes it today (tests/fixtures/today): two replies on three and two lines, with
// their thinking, text and tool calls, every cache write for an hour, and an error line the assistant wrote itself.
TEST_F(GaugewellCliTest, CountsEachReplyOfTodaysFormatOnce)
{
    // The recursive copy creates "projects" itself but not the folder above it, so that one has to
    // exist first.
    fs::create_directories(m_home / ".claude");
    fs::copy(fs::path(GAUGEWELL_FIXTURES) / "today", m_home / ".claude" / "projects", fs::copy_options::recursive);
    const CliRun run = runCli(m_home, "status --json --at 2026-12-17T10:30:00Z --cap 10");
    EXPECT_EQ(run.exitCode, 0);
    // 3 input, 420 output, 12,000 one-hour writes and 15,000 reads of Opus 4.7; then 5, 96, 800 and 27,000.
    EXPECT_NE(run.output.find(R"("costUSD":0.16194000000000003,)"), std::string::npos) << run.output;
    // The three replies are the two real ones and the error line; the six lines are 3 + 2 + 1. At
    // $5, $25, $10 and $0.50 per million, the first reply costs $0.138015 and the second
    // $0.023925, together $0.16194. The trailing digits come from adding doubles and are printed
    // as they are. Counting the cost once per line instead of once per reply would give a larger
    // sum.
    EXPECT_NE(run.output.find(R"("replyCount":3,"lineCount":6,"byProject":[{"project":"-home-dana-src-gaugewell",)"
                              R"("name":"gaugewell","costUSD":0.16194000000000003,"replyCount":3,)"),
              std::string::npos)
        << run.output;
    // The line the assistant wrote itself still counts as a reply under its own model name, but at
    // no cost and with a share of 0.
    EXPECT_NE(run.output.find(R"({"model":"<synthetic>","costUSD":0,"replyCount":1,"share":0}],"limit":null,)"),
              std::string::npos)
        << run.output;
    // The history reads the same log by another command and has to agree on both counts.
    const CliRun history = runCli(m_home, "history --json --days 1 --at 2026-12-17T10:30:00Z --cap 10");
    EXPECT_NE(history.output.find(R"("replyCount":3,"lineCount":6,)"), std::string::npos) << history.output;
}

// The reply costs $25, and the expected texts below differ by the cap and by how old the reply is
// at the time asked for.
TEST_F(GaugewellCliTest, PrintsHumanAndWaybarLines)
{
    writeLog("p/a.jsonl", reply("2025-06-01T14:00:00Z", "claude-opus-4-7"));
    // One hour after its last reply the session is idle, so no pace is given. $25 is well above
    // $13.60, yet the percentage stops at 100. With a single reply in the window, the reset and
    // the return under the cap are the same moment, 19:00.
    EXPECT_EQ(runCli(m_home, "status --at 2025-06-01T15:00:00Z").output,
              "100% · $25.00 of $13.60 · resets in 4h 0m · idle · Under the cap again in 4h 0m\n");
    // The reply is 4 minutes old, but the pace is taken over at least 5: $25 in 5 minutes is $300
    // an hour. The remaining $975 then lasts 3.25 hours, less than the 4h 56m until the reply
    // leaves, so the cap is forecast. 2.5% is shown as 2%, rounded down.
    EXPECT_EQ(runCli(m_home, "status --at 2025-06-01T14:04:00Z --cap 1000").output,
              "2% · $25.00 of $1000.00 · resets in 4h 56m · active · Cap in 3h 15m at this pace\n");
    // At $300 an hour $4975 would take over 16 hours, but the reply leaves after 4h 56m. By then
    // the sum is 25 + 300 × 4.93 = $1505, which is 30% of $5000.
    EXPECT_EQ(runCli(m_home, "status --at 2025-06-01T14:04:00Z --cap 5000").output,
              "0% · $25.00 of $5000.00 · resets in 4h 56m · active · Peaks at 30% at this pace\n");
    // The option without a command word works as a status report. The \n sequences lie in raw
    // strings, so they are JSON escapes inside the tooltip, and the real line break comes once, at
    // the end. The remaining $75 at $300 an hour takes 15 minutes.
    EXPECT_EQ(runCli(m_home, "--waybar --at 2025-06-01T14:04:00Z --cap 100").output,
              R"({"text":"25%","tooltip":"Claude usage: $25.00 of $100.00\nResets in 4h 56m\nState: healthy\n)"
              R"(Cap in 15m at this pace\np · $25.00 · 100%",)"
              R"("class":"healthy","percentage":25})"
              "\n");
}

TEST_F(GaugewellCliTest, MissingLogsDirectoryIsAnEmptyWindowWithANote)
{
    // The note goes to standard error, ahead of the report.
    const CliRun run = runCli(m_home, "status --at 2025-06-01T15:00:00Z");
    // Missing logs are normal before the first session, so the exit status stays 0 and the report
    // is still printed.
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "No session logs in ~/.claude/projects yet\n0% · $0.00 of $13.60 · resets in 5h 0m · idle\n");
    // This folder is never created, so the note has to name the configured place and not the
    // default one, with the home folder shortened to "~".
    const CliRun json = runCli(m_home, "status --json --at 2025-06-01T15:00:00Z", (m_home / "elsewhere").string());
    EXPECT_EQ(json.exitCode, 0);
    // rfind with position 0 can match at the very start alone, which makes it a "begins with"
    // test. It is used this way throughout. Here it shows that the JSON follows the note directly.
    EXPECT_EQ(json.output.rfind("No session logs in ~/elsewhere/projects yet\n{", 0), 0u) << json.output;

    // An empty logs directory exists: nothing to explain.
    fs::create_directories(m_home / ".claude" / "projects");
    // Exact equality is what proves the note is gone: any extra line would make the texts differ.
    EXPECT_EQ(runCli(m_home, "status --at 2025-06-01T15:00:00Z").output,
              "0% · $0.00 of $13.60 · resets in 5h 0m · idle\n");
}

TEST_F(GaugewellCliTest, ReadsTheProjectsOfCLAUDE_CONFIG_DIROnly)
{
    // $2.25 in the home folder's logs, $15 in the moved configuration's.
    writeLog("p/a.jsonl", reply("2025-06-01T14:00:00Z", "claude-sonnet-4-6", "150000"));
    // writeLog is not used here, because it writes below .claude and this configuration lies
    // elsewhere.
    const fs::path moved = m_home / "work-account";
    fs::create_directories(moved / "projects" / "q");
    std::ofstream(moved / "projects" / "q" / "b.jsonl") << reply("2025-06-01T14:00:00Z");
    // The three possible mistakes can be told apart by amount: the wrong folder shows the other
    // case's cost, and reading both would show $17.25.
    const struct
    {
        std::string claudeConfigDir;
        std::string cost;
    } cases[] = {{moved.string(), "$15.00"}, {"", "$2.25"}};
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.claudeConfigDir);
        const CliRun run = runCli(m_home, "status --at 2025-06-01T15:00:00Z --cap 100", testCase.claudeConfigDir);
        EXPECT_EQ(run.exitCode, 0);
        // The text around the amount ties it to the money spent; the cap follows the word "of" and
        // cannot match.
        EXPECT_NE(run.output.find("· " + testCase.cost + " of"), std::string::npos) << run.output;
    }
}

TEST_F(GaugewellCliTest, UsesTheCapStoredBySettingsReadOnly)
{
    // Usable values are shown with two decimals. Zero, a negative number, "nan" and plain words
    // are no caps, and each falls back to the default of $13.60 without stopping the command.
    const struct
    {
        const char* stored;
        const char* shown;
    } cases[] = {{"30", "$30.00"}, {"12.5", "$12.50"}, {"0", "$13.60"},
                 {"-5", "$13.60"}, {"nan", "$13.60"},  {"lots", "$13.60"}};
    const fs::path settingsFile = m_home / ".config" / "Gaugewell" / "Gaugewell.conf";
    fs::create_directories(settingsFile.parent_path());
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.stored);
        const std::string contents = std::string("[General]\ncostCapUSD=") + testCase.stored + "\n";
        // Opening the stream truncates the file, so each round holds exactly one stored value.
        std::ofstream(settingsFile) << contents;
        const CliRun run = runCli(m_home, "status --at 2025-06-01T15:00:00Z");
        EXPECT_NE(run.output.find(std::string("of ") + testCase.shown), std::string::npos) << run.output;
        // The file is read back and compared as a whole, since a program that rewrites its
        // settings on exit could reorder or normalise them without changing the cap.
        std::ifstream file(settingsFile);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(file), {}), contents);
    }
    // The file still holds "lots" from the last round, so $7.00 can come from the option alone.
    EXPECT_NE(runCli(m_home, "status --cap 7 --at 2025-06-01T15:00:00Z").output.find("of $7.00"), std::string::npos);
}

// Each line of the table is one faulty command line. A bad value is expected back in quotes, so
// the user sees what was read, while a missing value or an option that does not fit the command is
// reported by the option's name.
TEST_F(GaugewellCliTest, RejectsBadInputWithOneLineAndStatusTwo)
{
    const struct
    {
        // Passed to the shell as it stands, so the spaces separate arguments.
        std::string arguments;
        // Text the error message has to contain; the rest of the wording is left open. Some rows
        // fail through a combination: 90 days and March 1 of year 1 are each valid, but together
        // they reach back before year 1. Likewise 04:59:59.999 on the first day would start its
        // window one millisecond too early, and 23:00 at -01:00 on the last day is already the
        // year 10000 in UTC.
        std::string mentions;
    } cases[] = {
        {"--frobnicate", "'--frobnicate'"},
        {"report", "'report'"},
        {"--at yesterday", "'yesterday'"},
        {"--at 2025-06-01T15:00:00", "'2025-06-01T15:00:00'"},
        {"--at", "--at"},
        {"--cap 0", "'0'"},
        {"--cap -3", "'-3'"},
        {"--cap abc", "'abc'"},
        {"--cap nan", "'nan'"},
        {"--cap inf", "'inf'"},
        {"--cap 5x", "'5x'"},
        {"--json --waybar", "--waybar"},
        {"watch --at 2025-06-01T15:00:00Z", "--at"},
        {"history --days 0", "'0'"},
        {"history --days 91", "'91'"},
        {"history --days 7.5", "'7.5'"},
        {"history --days", "--days"},
        {"status --days 3", "--days"},
        {"history --waybar", "--waybar"},
        {"prices --waybar", "--waybar"},
        {"prices --at 2025-06-01T15:00:00Z", "--at"},
        {"prices --cap 20", "--cap"},
        {"prices --days 3", "--days"},
        {"history --days 90 --at 0001-03-01T00:00:00Z", "--at"},
        {"--by", "--by"},
        {"status --by repository", "'repository'"},
        {"--by project --by model", "--by"},
        {"watch --by project", "--by"},
        {"--waybar --by project", "--by"},
        {"history --by session", "session"},
        {"prices --by project", "--by"},
        {"limits --days 91", "'91'"},
        {"limits --waybar", "--waybar"},
        // The report's dates have four-digit years from 0001: the window must fit them.
        {"--at 0000-01-01T00:00:00Z", "'0000-01-01T00:00:00Z'"},
        {"--at 0001-01-01T04:59:59.999Z", "'0001-01-01T04:59:59.999Z'"},
        {"--at 9999-12-31T23:00:00-01:00", "'9999-12-31T23:00:00-01:00'"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.arguments);
        const CliRun run = runCli(m_home, testCase.arguments);
        EXPECT_EQ(run.exitCode, 2);
        EXPECT_NE(run.output.find(testCase.mentions), std::string::npos) << run.output;
        // With both streams merged, a single line break also rules out a report or a usage text
        // printed beside the message.
        EXPECT_EQ(std::count(run.output.begin(), run.output.end(), '\n'), 1) << run.output;
    }
}

// One million output tokens of a model the built-in table does not know, and of one it does.
TEST_F(GaugewellCliTest, EveryCommandPricesByThePricesFileAndTellsAFaultOnce)
{
    // The first model name ends in a date, and the price file below names the model without it, so
    // this also checks that such a name finds its entry. Without an entry it costs the default
    // $15; claude-opus-4-7 costs $25.
    writeLog("p/a.jsonl", reply("2025-06-01T14:00:00Z", "claude-opus-6-20270101") +
                              reply("2025-06-01T14:30:00Z", "claude-opus-4-7"));
    // This note gives the full path, unlike the one about missing logs, which shortens the home
    // folder.
    const std::string notePrefix = "Prices file " + (m_home / ".config" / "Gaugewell" / "prices.json").string();
    const struct
    {
        const char* name;
        // No value means that no file is written at all.
        std::optional<std::string> prices;
        // The expected sums are 15 + 25 = 40 from the built-in table, 35 + 2 = 37 with both models
        // in the file, and 5 + 25 = 30 with a new default, which leaves known models alone. A file
        // with a fault is dropped whole and gives 40 again.
        std::string costUSD;
        // What has to stand before the JSON, including its line break; left empty where nothing is
        // to be told.
        std::string note;
    } cases[] = {
        {"no file", std::nullopt, "40", ""},
        {"a model added, one replaced",
         R"({"models": {"claude-opus-6": {"input": 7, "output": 35}, "claude-opus-4-7": {"input": 1, "output": 2}}})",
         "37", ""},
        {"a new default", R"({"default": {"input": 1, "output": 5}})", "30", ""},
        {"ignored", "{\"models\": {\n\"claude-opus-6\": {\"output\": 35}}}", "40",
         notePrefix + " ignored: line 2: \"input\" is missing\n"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Clears the previous round's price file, which the case without a file would otherwise
        // still find.
        fs::remove_all(m_home / ".config");
        if (testCase.prices)
            writePrices(*testCase.prices);
        const CliRun status = runCli(m_home, "status --json --at 2025-06-01T15:00:00Z --cap 100");
        EXPECT_EQ(status.exitCode, 0);
        // The note has to be followed at once by the opening brace, so printing it twice fails,
        // and so does printing any note where none is expected.
        EXPECT_EQ(status.output.rfind(testCase.note + "{", 0), 0u) << status.output;
        EXPECT_NE(status.output.find(R"("costUSD":)" + testCase.costUSD + ","), std::string::npos) << status.output;
        // Both replies fall on the one day asked for, so the history's cost equals the window's.
        const CliRun history = runCli(m_home, "history --json --days 1 --at 2025-06-01T15:00:00Z --cap 100");
        EXPECT_EQ(history.output.rfind(testCase.note + "{", 0), 0u) << history.output;
        EXPECT_NE(history.output.find(R"("costUSD":)" + testCase.costUSD + ","), std::string::npos) << history.output;
    }
}

TEST_F(GaugewellCliTest, PricesPrintsTheEffectiveTableAndTheFilesState)
{
    const std::string path = (m_home / ".config" / "Gaugewell" / "prices.json").string();
    // The cache prices of this entry stand in fixed ratios to its input price: 1.25 times for 5
    // minutes, 2 times for an hour and 0.1 times for reads, so 5 gives 6.25, 10 and 0.5.
    const std::string opus47 = R"({"model":"claude-opus-4-7","input":5,"output":25,"cacheWrite5m":6.25,)"
                               R"("cacheWrite1h":10,"cacheRead":0.5,"fastInput":30,"fastOutput":150,)"
                               R"("upperTier":null,"source":"built-in"})";
    // An entry with a second price level for prompts above 100,000 tokens. The same ratios hold
    // inside that level: an input price of 0.5 gives 0.625, 1 and 0.05. Prices for fast replies
    // are null where the model has none.
    const std::string haiku55 = R"({"model":"claude-haiku-5-5","input":0.1,"output":0.5,"cacheWrite5m":0.125,)"
                                R"("cacheWrite1h":0.2,"cacheRead":0.01,"fastInput":null,"fastOutput":null,)"
                                R"("upperTier":{"promptTokensAbove":100000,"input":0.5,"output":2.5,)"
                                R"("cacheWrite5m":0.625,"cacheWrite1h":1,"cacheRead":0.05},"source":"built-in"})";
    const CliRun none = runCli(m_home, "prices --json");
    EXPECT_EQ(none.exitCode, 0);
    // Even without a file the path is given, so a user can see where one would be read from.
    EXPECT_EQ(none.output.rfind(R"({"file":{"path":")" + path +
                                    R"(","state":"none","reason":null},"models":[)"
                                    R"({"model":"claude-3-5-haiku","input":0.8,)",
                                0),
              0u)
        << none.output;
    EXPECT_NE(none.output.find(opus47), std::string::npos) << none.output;
    EXPECT_NE(none.output.find(haiku55), std::string::npos) << none.output;
    // The default entry has no model name and closes the report, which the final brace and line
    // break pin down.
    EXPECT_NE(none.output.find(R"(],"default":{"input":3,"output":15,"cacheWrite5m":3.75,"cacheWrite1h":6,)"
                               R"("cacheRead":0.3,"fastInput":null,"fastOutput":null,"upperTier":null,)"
                               R"("source":"built-in"}})"
                               "\n"),
              std::string::npos)
        << none.output;

    // cacheRead is given and differs from the 0.70 that a tenth of the input price would make, so
    // the test can tell a stated price from a derived one. The cache writes are left out and have
    // to be filled in.
    writePrices(R"({"models": {"claude-opus-6": {"input": 7, "output": 35, "cacheRead": 0.7125,)"
                R"( "fastInput": 14, "fastOutput": 70}}, "default": {"input": 4, "output": 8}})");
    const CliRun used = runCli(m_home, "prices --json");
    EXPECT_NE(used.output.find(R"("state":"used","reason":null})"), std::string::npos) << used.output;
    // The missing writes are derived from the input price of 7: 7 × 1.25 = 8.75 and 7 × 2 = 14.
    // "source" tells that the entry comes from the file.
    EXPECT_NE(used.output.find(R"({"model":"claude-opus-6","input":7,"output":35,"cacheWrite5m":8.75,)"
                               R"("cacheWrite1h":14,"cacheRead":0.7125,"fastInput":14,"fastOutput":70,)"
                               R"("upperTier":null,"source":"file"})"),
              std::string::npos)
        << used.output;
    // A file adds to the built-in table and does not replace it: a model it does not name keeps
    // its price.
    EXPECT_NE(used.output.find(opus47), std::string::npos) << used.output;
    // The same ratios fill in the file's default: 4 gives 5, 8 and 0.4.
    EXPECT_NE(used.output.find(R"("default":{"input":4,"output":8,"cacheWrite5m":5,"cacheWrite1h":8,"cacheRead":0.4,)"
                               R"("fastInput":null,"fastOutput":null,"upperTier":null,"source":"file"}})"),
              std::string::npos)
        << used.output;
    const CliRun table = runCli(m_home, "prices");
    EXPECT_EQ(table.output.rfind("Prices file " + path + ": used\nUS dollars per million tokens:\n", 0), 0u)
        << table.output;
    // The line breaks at both ends pin a whole line with its column widths. Prices have at least
    // two decimals and more where the value needs them, as in 8.75 and 0.7125.
    EXPECT_NE(table.output.find("\nclaude-opus-6                   7.00   35.00      8.75     14.00  0.7125    "
                                "14.00     70.00  prices file\n"),
              std::string::npos)
        << table.output;
    // The second price level is printed as an indented line of its own. The match stops after the
    // cache read price, so what follows on that line is left open.
    EXPECT_NE(table.output.find("\n  prompts over 100,000 tokens   0.50    2.50     0.625      1.00    0.05"),
              std::string::npos)
        << table.output;

    // The report tells of an ignored file itself, on standard output only.
    writePrices("{\"models\": {\"claude-opus-6\": {\"input\": -7, \"output\": 35}}}");
    const CliRun ignored = runCli(m_home, "prices --json");
    // The match begins at the first character, so a separate note ahead of the JSON would fail
    // here. The status and history commands do print one, because their reports have no place for
    // the file's state.
    EXPECT_EQ(ignored.output.rfind(R"({"file":{"path":")" + path +
                                       R"(","state":"ignored","reason":"line 1: \"input\" is negative"},)",
                                   0),
              0u)
        << ignored.output;
    // Nothing of a refused file may reach the table, not even the entry's name.
    EXPECT_EQ(ignored.output.find("claude-opus-6"), std::string::npos) << ignored.output;
    EXPECT_EQ(runCli(m_home, "prices")
                  .output.rfind("Prices file " + path +
                                    R"(: ignored, line 1: "input" is negative; the built-in )"
                                    "prices apply\n",
                                0),
              0u);
}

TEST_F(GaugewellCliTest, WindowsAtTheEdgesOfTheYearsPrintAsISO8601)
{
    // Five hours before this time is exactly the first moment of year 1, the earliest window that
    // is accepted; one millisecond less is refused in the table of bad input.
    const CliRun earliest = runCli(m_home, "status --json --at 0001-01-01T05:00:00Z");
    EXPECT_EQ(earliest.exitCode, 0);
    EXPECT_NE(earliest.output.find(R"("windowStart":"0001-01-01T00:00:00.000Z")"), std::string::npos)
        << earliest.output;
    const CliRun latest = runCli(m_home, "status --json --at 9999-12-31T23:59:59.999999Z");
    EXPECT_EQ(latest.exitCode, 0);
    // The microseconds are cut off, not rounded: rounding up would give the year 10000, which does
    // not fit four digits.
    EXPECT_NE(latest.output.find(R"("windowEnd":"9999-12-31T23:59:59.999Z")"), std::string::npos) << latest.output;
}

// A new session's log is empty until its first line: as the first file of a scan it must not end the command.
TEST_F(GaugewellCliTest, AnEmptyFirstLogIsReadAsNothing)
{
    // The file name starts with 0, so in name order it comes ahead of the log that holds the
    // reply.
    writeLog("a/0-new-session.jsonl", "");
    writeLog("a/1.jsonl", reply("2025-06-01T14:00:00Z"));
    fs::create_directories(m_home / ".claude" / "projects" / "0");
    // This system file reports a size of 0 but has text when read, so a size taken beforehand does
    // not tell how much will come. Its lines are no log lines and must add nothing to the cost.
    // The folder name "0" puts it ahead of "a" in name order.
    fs::create_symlink("/proc/self/status", m_home / ".claude" / "projects" / "0" / "size-reads-zero.jsonl");
    const CliRun run = runCli(m_home, "status --at 2025-06-01T15:00:00Z --cap 30");
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "50% · $15.00 of $30.00 · resets in 4h 0m · idle\n");
}

// A project linked to another of the same logs directory is the same logs, counted once.
TEST_F(GaugewellCliTest, ALinkedProjectIsCountedOnce)
{
    writeLog("a/s.jsonl", reply("2025-06-01T14:00:00Z"));
    // If the link were followed as a project of its own, the sum would be $30 of $30 and the line
    // would show 100%.
    fs::create_directory_symlink(m_home / ".claude" / "projects" / "a", m_home / ".claude" / "projects" / "b");
    EXPECT_EQ(runCli(m_home, "status --at 2025-06-01T15:00:00Z --cap 30").output,
              "50% · $15.00 of $30.00 · resets in 4h 0m · idle\n");
}

// June 1: $15 at 09:00 and $3 at 13:00 UTC, together from 13:00 to 14:00; June 2: $6 at 02:00 UTC.
TEST_F(GaugewellCliTest, PrintsTheHistoryByLocalDay)
{
    // The replies cost $15, $3, $6 and $15. The last one is dated one second after the time asked
    // for and must not appear, otherwise June 2 would show $21.
    writeLog("p/a.jsonl", reply("2025-06-01T09:00:00Z") + reply("2025-06-01T13:00:00Z", "claude-sonnet-4-6", "200000") +
                              reply("2025-06-02T02:00:00Z", "claude-sonnet-4-6", "400000") +
                              reply("2025-06-02T12:00:01Z"));
    const CliRun table = runCli(m_home, "history --days 2 --at 2025-06-02T12:00:00Z --cap 20");
    EXPECT_EQ(table.exitCode, 0);
    // A day's cost is what was spent on it, while its peak is the fullest 5-hour window. On June 1
    // both replies share a window from 13:00 until the first turns 5 hours old at 14:00: $18 of
    // $20 is 90% for one hour. A window that is exactly at 90% counts. By 02:00 on June 2 those
    // replies are gone, leaving $6 or 30%.
    EXPECT_EQ(table.output, "Date        Cost      Peak          ≥ 90 %    At cap    Peak of $20.00\n"
                            "2025-06-01  $18.00    90% at 13:00  1h 0m     –         ██████████████████\n"
                            "2025-06-02  $6.00     30% at 02:00  –         –         ██████\n");

    // The same day as in the table, with the hour given as 3600 seconds and the peak as an instant
    // in UTC.
    const std::string day1 = R"({"date":"2025-06-01","costUSD":18,"peakCostUSD":18,"peakPercent":0.9,)"
                             R"("peakAt":"2025-06-01T13:00:00.000Z","secondsAtOrAbove90":3600,"secondsAtCap":0,)"
                             R"("replyCount":2,"lineCount":2,"limitHits":[]})";
    const CliRun json = runCli(m_home, "history --json --days 2 --at 2025-06-02T12:00:00Z --cap 20");
    EXPECT_EQ(json.output, R"({"costCapUSD":20,"days":[)" + day1 +
                               R"(,{"date":"2025-06-02","costUSD":6,"peakCostUSD":6,"peakPercent":0.3,)"
                               R"("peakAt":"2025-06-02T02:00:00.000Z","secondsAtOrAbove90":0,"secondsAtCap":0,)"
                               R"("replyCount":1,"lineCount":1,"limitHits":[]}]})"
                               "\n");

    // In Tokyo (UTC+9) every reply falls on June 1 or 2 differently: 18:00, 22:00, 11:00 local.
    const CliRun tokyo = runCli(m_home, "history --json --days 2 --at 2025-06-02T12:00:00Z --cap 20", {}, "Asia/Tokyo");
    EXPECT_NE(tokyo.output.find(R"({"date":"2025-06-01","costUSD":18,)"), std::string::npos) << tokyo.output;
    EXPECT_NE(tokyo.output.find(R"({"date":"2025-06-02","costUSD":6,)"), std::string::npos) << tokyo.output;
    // Honolulu is 10 hours behind UTC, so the 09:00 reply falls at 23:00 on May 31 and the $15
    // moves to that day.
    const CliRun honolulu = runCli(m_home, "history --json --at 2025-06-02T12:00:00Z --cap 20", {}, "Pacific/Honolulu");
    EXPECT_NE(honolulu.output.find(R"({"date":"2025-05-31","costUSD":15,)"), std::string::npos) << honolulu.output;
    // One brace opens the report and one opens each of the seven days. This works because the days
    // hold no limit hits, which would open braces of their own.
    EXPECT_EQ(std::count(honolulu.output.begin(), honolulu.output.end(), '{'), 8) << "7 days by default";
}

// Four projects: a reply copied into another project's log (a fork) belongs where its longer line lies; a project
// is named by the cwd of its newest reply; a line without a model has none.
class GaugewellCliBreakdownTest : public GaugewellCliTest
{
protected:
    // The base class has to run first, since it creates the home folder that writeLog uses. The
    // costs are $3 in s1, $1.50 in s2, $0.50 in notes, $1.50 in scratch and $0.05 in zz, together
    // $6.55, plus $1.50 in notes from the day before.
    void SetUp() override
    {
        GaugewellCliTest::SetUp();
        // The second line has the same message and request ids as one in the notes project. There
        // it has 20,000 tokens against 10,000 here, so the copy there wins, and s1 keeps one reply
        // of $3.
        writeLog("-home-me-src-gaugewell/s1.jsonl",
                 line("2025-06-01T12:00:00Z", R"("model":"claude-sonnet-4-6",)", "200000", "/tmp/old") +
                     line("2025-06-01T14:55:00Z", R"("model":"claude-opus-4-7","id":"m1",)", "10000",
                          "/home/me/src/gaugewell", R"("requestId":"r1",)"));
        writeLog("-home-me-src-gaugewell/s2.jsonl",
                 line("2025-06-01T14:58:00Z", R"("model":"claude-sonnet-4-6",)", "100000", "/home/me/src/gaugewell"));
        // The newer line's folder is a Windows path, whose last part is still found as the name.
        // The backslashes are doubled because the text is JSON, and the "&" serves the tooltip
        // test. The older line lies outside the window and matters to the history alone.
        writeLog("notes/n.jsonl", line("2025-05-31T20:00:00Z", R"("model":"claude-sonnet-4-6",)", "100000", "/x/old") +
                                      line("2025-06-01T14:55:00Z", R"("model":"claude-opus-4-7","id":"m1",)", "20000",
                                           R"(C:\\Users\\me\\Notes & Todo)", R"("requestId":"r1",)"));
        // Without a model the reply is charged at the default price, and without a working folder
        // the project goes by the name of its log folder.
        writeLog("scratch/x.jsonl", line("2025-06-01T10:30:00Z", "", "100000", ""));
        writeLog("zz/y.jsonl", line("2025-06-01T11:00:00Z", R"("model":"claude-haiku-4-5",)", "10000", "/srv/zz"));
    }

    // Builds a reply with a working folder. `model` and `requestId` are pieces of JSON that each
    // end in a comma, or are empty to leave the member out; `model` may carry the message id as
    // well. `cwd` goes in unchanged, so the caller has to escape it for JSON.
    static std::string line(const std::string& timestamp, const std::string& model, const std::string& outputTokens,
                            const std::string& cwd, const std::string& requestId = "")
    {
        return R"({"type":"assistant","timestamp":")" + timestamp + R"(",)" + requestId + R"("cwd":")" + cwd +
               R"(","message":{"role":"assistant",)" + model + R"("usage":{"output_tokens":)" + outputTokens + "}}}\n";
    }
};

TEST_F(GaugewellCliBreakdownTest, StatusJSONBreaksTheWindowDownByProjectSessionAndModel)
{
    // $6.55 in the window; the last half hour's $2 measured over 300 s is $24 an hour.
    const CliRun run = runCli(m_home, "status --json --at 2025-06-01T15:00:00Z --cap 40");
    EXPECT_EQ(run.exitCode, 0);
    // Both replies of the last half hour count: $0.50 at 14:55 and $1.50 at 14:58.
    const std::size_t start = run.output.find(R"(,"forecast":{"pacePerHourUSD":24,)");
    EXPECT_NE(start, std::string::npos) << run.output;
    const std::size_t members = run.output.find(R"("replyCount":5,"lineCount":6,)");
    // A failed search has to end the test here, because the position is used in the arithmetic
    // that follows.
    ASSERT_NE(members, std::string::npos) << run.output;
    // 29 is the length of the text searched for above and has to change with it. From there to the
    // end everything is compared. The project paces of 18, 6, 0 and 0 add up to the window's 24,
    // and five replies come from six lines because the copied reply counts as one.
    EXPECT_EQ(run.output.substr(members + 29),
              R"("byProject":[{"project":"-home-me-src-gaugewell","name":"gaugewell","costUSD":4.5,"replyCount":2,)"
              R"("share":0.6870229007633588,"pacePerHourUSD":18},)"
              R"({"project":"scratch","name":"scratch","costUSD":1.5,"replyCount":1,"share":0.22900763358778625,)"
              R"("pacePerHourUSD":0},)"
              R"({"project":"notes","name":"Notes & Todo","costUSD":0.5,"replyCount":1,)"
              R"("share":0.07633587786259542,"pacePerHourUSD":6},)"
              R"({"project":"zz","name":"zz","costUSD":0.05,"replyCount":1,"share":0.0076335877862595426,)"
              R"("pacePerHourUSD":0}],)"
              R"("bySession":[{"project":"-home-me-src-gaugewell","session":"s1","costUSD":3,"replyCount":1,)"
              R"("share":0.4580152671755725,"pacePerHourUSD":0},)"
              R"({"project":"-home-me-src-gaugewell","session":"s2","costUSD":1.5,"replyCount":1,)"
              R"("share":0.22900763358778625,"pacePerHourUSD":18},)"
              R"({"project":"scratch","session":"x","costUSD":1.5,"replyCount":1,"share":0.22900763358778625,)"
              R"("pacePerHourUSD":0},)"
              R"({"project":"notes","session":"n","costUSD":0.5,"replyCount":1,"share":0.07633587786259542,)"
              R"("pacePerHourUSD":6},)"
              R"({"project":"zz","session":"y","costUSD":0.05,"replyCount":1,"share":0.0076335877862595426,)"
              R"("pacePerHourUSD":0}],)"
              R"("byModel":[{"model":"claude-sonnet-4-6","costUSD":4.5,"replyCount":2,"share":0.6870229007633588},)"
              R"({"model":null,"costUSD":1.5,"replyCount":1,"share":0.22900763358778625},)"
              R"({"model":"claude-opus-4-7","costUSD":0.5,"replyCount":1,"share":0.07633587786259542},)"
              R"({"model":"claude-haiku-4-5","costUSD":0.05,"replyCount":1,"share":0.0076335877862595426}],)"
              R"("limit":null,"suggestedCapUSD":null})"
              "\n");

    // Idle, the paces are 0.
    const CliRun idle = runCli(m_home, "status --json --at 2025-06-01T15:10:00Z --cap 40");
    // Ten minutes later the newest reply is 12 minutes old. The cost is unchanged, as no reply has
    // left the window yet.
    EXPECT_NE(idle.output.find(R"("name":"gaugewell","costUSD":4.5,"replyCount":2,"share":0.6870229007633588,)"
                               R"("pacePerHourUSD":0})"),
              std::string::npos)
        << idle.output;
}

TEST_F(GaugewellCliBreakdownTest, StatusPrintsTheBreakdownAsATableUnderItsLine)
{
    // The forecast allows for replies that leave on the way: the $1.50 of 10:30 is gone after 30
    // minutes, so 26 − 5.05 = $20.95 remains at $24 an hour, or 52 minutes. The next reply to
    // leave, from 11:00, goes after an hour and no longer matters.
    const std::string status = "25% · $6.55 of $26.00 · resets in 30m · active · Cap in 52m at this pace\n";
    const struct
    {
        const char* kind;
        // Shares are rounded down, 68.7% to 68% and 0.76% to 0%, so a column need not add up to
        // 100. Models have no pace column.
        std::string table;
    } cases[] = {
        {"project", "Project       Cost   Share  Pace\n"
                    "gaugewell     $4.50  68%    $18.00/h\n"
                    "scratch       $1.50  22%    $0.00/h\n"
                    "Notes & Todo  $0.50  7%     $6.00/h\n"
                    "zz            $0.05  0%     $0.00/h\n"},
        {"session", "Project       Session  Cost   Share  Pace\n"
                    "gaugewell     s1       $3.00  45%    $0.00/h\n"
                    "gaugewell     s2       $1.50  22%    $18.00/h\n"
                    "scratch       x        $1.50  22%    $0.00/h\n"
                    "Notes & Todo  n        $0.50  7%     $6.00/h\n"
                    "zz            y        $0.05  0%     $0.00/h\n"},
        {"model", "Model              Cost   Share\n"
                  "claude-sonnet-4-6  $4.50  68%\n"
                  "(no model)         $1.50  22%\n"
                  "claude-opus-4-7    $0.50  7%\n"
                  "claude-haiku-4-5   $0.05  0%\n"},
    };
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.kind);
        const CliRun run =
            runCli(m_home, std::string("status --at 2025-06-01T15:00:00Z --cap 26 --by ") + testCase.kind);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.output, status + testCase.table);
    }
    // When idle the table shows a dash for the pace where the JSON gives 0.
    const CliRun idle = runCli(m_home, "status --at 2025-06-01T15:10:00Z --cap 26 --by project");
    EXPECT_EQ(idle.output.rfind("25% · $6.55 of $26.00 · resets in 20m · idle\n"
                                "Project       Cost   Share  Pace\n"
                                "gaugewell     $4.50  68%    –\n",
                                0),
              0u)
        << idle.output;
    // Nothing spent, nothing to break down.
    EXPECT_EQ(runCli(m_home, "status --at 2025-06-02T15:00:00Z --by model").output,
              "0% · $0.00 of $13.60 · resets in 5h 0m · idle\n");
}

TEST_F(GaugewellCliBreakdownTest, TheWaybarTooltipNamesTheTopThreeProjects)
{
    // The tooltip is read as markup, so the "&" in the name has to arrive as an entity. The quote
    // and comma after the third project prove that the fourth, zz, is left out.
    const CliRun run = runCli(m_home, "status --waybar --at 2025-06-01T15:00:00Z --cap 26");
    EXPECT_NE(run.output.find(R"(Cap in 52m at this pace\ngaugewell · $4.50 · 68%\nscratch · $1.50 · 22%\n)"
                              R"(Notes &amp; Todo · $0.50 · 7%",)"),
              std::string::npos)
        << run.output;
}

TEST_F(GaugewellCliBreakdownTest, HistoryBreaksEachDayAndTheSpanDown)
{
    const CliRun table = runCli(m_home, "history --days 2 --by project --at 2025-06-01T15:00:00Z --cap 26");
    EXPECT_EQ(table.exitCode, 0);
    EXPECT_EQ(table.output, "Date        Project       Cost   Share\n"
                            "2025-05-31  old           $1.50  100%\n"
                            "2025-06-01  gaugewell     $4.50  68%\n"
                            "            scratch       $1.50  22%\n"
                            "            Notes & Todo  $0.50  7%\n"
                            "            zz            $0.05  0%\n"
                            "2 days      gaugewell     $4.50  55%\n"
                            "            Notes & Todo  $2.00  24%\n"
                            "            scratch       $1.50  18%\n"
                            "            zz            $0.05  0%\n");
    // A day without replies keeps its line, with a dash for the model and no share, so the dates
    // run on without gaps.
    const CliRun quiet = runCli(m_home, "history --days 3 --by model --at 2025-06-01T15:00:00Z");
    EXPECT_EQ(quiet.output.rfind("Date        Model              Cost   Share\n"
                                 "2025-05-30  –                  $0.00\n"
                                 "2025-05-31  claude-sonnet-4-6  $1.50  100%\n",
                                 0),
              0u)
        << quiet.output;

    const CliRun json = runCli(m_home, "history --json --days 2 --by model --at 2025-06-01T15:00:00Z --cap 26");
    // The peak is $1.50 of the $26 cap, hence 0.0577. With --by, the day gains the breakdown as
    // its last member; without it there is none, as the plain history shows.
    const std::string day1 =
        R"({"date":"2025-05-31","costUSD":1.5,"peakCostUSD":1.5,"peakPercent":0.057692307692307696,)"
        R"("peakAt":"2025-05-31T20:00:00.000Z","secondsAtOrAbove90":0,"secondsAtCap":0,)"
        R"("replyCount":1,"lineCount":1,"limitHits":[],)"
        R"("byModel":[{"model":"claude-sonnet-4-6","costUSD":1.5,"replyCount":1,"share":1}]})";
    EXPECT_EQ(json.output.rfind(R"({"costCapUSD":26,"days":[)" + day1 + ",", 0), 0u) << json.output;
    EXPECT_NE(
        json.output.find(
            R"("replyCount":5,"lineCount":6,"limitHits":[],"byModel":[{"model":"claude-sonnet-4-6","costUSD":4.5,)"),
        std::string::npos)
        << json.output;
    // The breakdown of the whole span follows the list of days. The three sonnet replies cost 3 +
    // 1.50 + 1.50 = $6, and 6 / 8.05 = 0.745.
    EXPECT_NE(json.output.find(R"(}]}],"byModel":[{"model":"claude-sonnet-4-6","costUSD":6,"replyCount":3,)"
                               R"("share":0.7453416149068323},)"),
              std::string::npos)
        << json.output;
    EXPECT_EQ(json.output.find("pacePerHourUSD"), std::string::npos) << "a pace is the window's alone";
}

// A limit message as the assistant writes it, with `fields` after the flags.
std::string limitLine(const std::string& timestamp, const std::string& text, const std::string& fields = "")
{
    // Zero tokens make the line free of cost, so it cannot disturb the sums of the replies around
    // it. `fields` goes in before the last brace and has to begin with a comma.
    return R"({"type":"assistant","timestamp":")" + timestamp +
           R"(","message":{"role":"assistant","model":"<synthetic>","usage":{"input_tokens":0,"output_tokens":0},)"
           R"("content":[{"type":"text","text":")" +
           text + R"("}]},"isApiErrorMessage":true,"error":"rate_limit")" + fields + "}\n";
}

// Three 5-hour limits of November, each after a reply that its block holds ($14.10, $11.25, $12), an Opus limit, one
// from October, a rate limit that is no usage limit, and a limit in a file that a bad byte voids.
TEST_F(GaugewellCliTest, ReportsTheLimitMessagesInEveryZone)
{
    // The messages give the reset in several forms: seconds since 1970, a clock time with a zone,
    // or none. The one of November 18 has it both as text and as a number, and both mean 00:30 UTC
    // on the 19th. The October line stands out of order on purpose of the check: hits have to be
    // found by their time, not by their place in the file.
    writeLog(
        "p/a.jsonl",
        reply("2025-11-02T08:00:00Z", "claude-sonnet-4-6", "940000") +
            limitLine("2025-11-02T09:00:00Z", "Claude usage limit reached|1762084800") +
            reply("2025-11-18T20:00:00Z", "claude-sonnet-4-6", "750000") +
            limitLine("2025-11-18T21:30:00Z", "You've hit your limit · resets 1:30am (Europe/Berlin)",
                      R"(,"quotaLimits":{"status":"rejected","resetsAt":1763512200,"rateLimitType":"five_hour"})") +
            limitLine("2025-10-01T12:00:00Z", "You've hit your limit · resets 5pm (UTC)") +
            reply("2025-11-20T10:00:00Z", "claude-sonnet-4-6", "800000") +
            limitLine("2025-11-20T11:00:00Z", "You've hit your Opus limit") +
            limitLine("2025-11-20T12:00:00Z", "You've hit your session limit · resets 10am (America/New_York)") +
            limitLine("2025-11-20T12:10:00Z", "API Error: Server is temporarily limiting requests (not your "
                                              "usage limit) · Rate limited"));
    // Were this file read, its limit of 12:30 would be the newest one and would show up in the
    // expected texts below.
    writeLog("p/b.jsonl", limitLine("2025-11-20T12:30:00Z", "You've hit your limit · resets 6pm (UTC)") + "\xff\n");

    // 10am in New York is 15:00 UTC in November. The suggested cap of $12 is neither the lowest
    // ($11.25), the highest ($14.10) nor the average ($12.45) of the three 5-hour limits.
    const std::string status = R"("limit":{"kind":"fiveHour","reachedAt":"2025-11-20T12:00:00.000Z",)"
                               R"("resetsAt":"2025-11-20T15:00:00.000Z"},"suggestedCapUSD":12})";
    // A hit's cost is what its window held when the message came. $12 of $10 gives 1.2: unlike the
    // status line, this figure may pass 1. The message about limiting requests for a while is
    // missing here, although it has the same error type.
    const std::string today = R"({"at":"2025-11-20T11:00:00.000Z","kind":"other","resetsAt":null,"costUSD":12,)"
                              R"("percent":1.2},{"at":"2025-11-20T12:00:00.000Z","kind":"fiveHour",)"
                              R"("resetsAt":"2025-11-20T15:00:00.000Z","costUSD":12,"percent":1.2})";
    // Ends in a comma because it is placed ahead of the hits of the 20th.
    const std::string eighteenth = R"({"at":"2025-11-18T21:30:00.000Z","kind":"fiveHour",)"
                                   R"("resetsAt":"2025-11-19T00:30:00.000Z","costUSD":11.25,"percent":1.125},)";
    // The zone of the machine may move the borders between days but no instant, so the status text
    // is the same in all three.
    for (const char* zone : {"UTC", "America/Los_Angeles", "Asia/Tokyo"}) {
        SCOPED_TRACE(zone);
        const CliRun run = runCli(m_home, "status --json --at 2025-11-20T13:00:00Z --cap 10", {}, zone);
        EXPECT_NE(run.output.find(R"("state":"critical")"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(status), std::string::npos) << run.output;
        // Two local days are the 19th and 20th in UTC and Los Angeles; in Tokyo they take in the 18th at 21:30 UTC.
        const CliRun limits = runCli(m_home, "limits --json --days 2 --at 2025-11-20T13:00:00Z --cap 10", {}, zone);
        EXPECT_EQ(limits.output, R"({"hits":[)" + (std::string(zone) == "Asia/Tokyo" ? eighteenth : "") + today +
                                     R"(],"suggestedCapUSD":12})"
                                     "\n");
    }
    // 30 days by default; October's hit needs more, and costs nothing: its block held no reply.
    const CliRun month = runCli(m_home, "limits --json --at 2025-11-20T13:00:00Z --cap 10");
    // Hits are listed oldest first, and November 2 is the earliest within 30 days of the 20th.
    EXPECT_EQ(month.output.rfind(R"({"hits":[{"at":"2025-11-02T09:00:00.000Z","kind":"fiveHour",)"
                                 R"("resetsAt":"2025-11-02T12:00:00.000Z","costUSD":14.1,)",
                                 0),
              0u)
        << month.output;
    EXPECT_NE(runCli(m_home, "limits --json --days 90 --at 2025-11-20T13:00:00Z --cap 10")
                  .output.find(R"({"at":"2025-10-01T12:00:00.000Z","kind":"fiveHour",)"
                               R"("resetsAt":"2025-10-01T17:00:00.000Z","costUSD":0,"percent":0})"),
              std::string::npos);

    // The table uses local time, so 11:00 UTC reads 12:00 in Berlin. The suggestion still looks at
    // 30 days although one day is listed.
    EXPECT_EQ(runCli(m_home, "limits --days 1 --at 2025-11-20T13:00:00Z --cap 10", {}, "Europe/Berlin").output,
              "At                Limit   Resets            Cost      Of $10.00\n"
              "2025-11-20 12:00  other   –                 $12.00    120%\n"
              "2025-11-20 13:00  5-hour  2025-11-20 16:00  $12.00    120%\n"
              "Suggested cap: $12.00, from the 5-hour limits of the last 30 days\n");
    // The limit message takes the place of the forecast, which at $12 of $10 would otherwise speak
    // of the return under the cap. "resets in 2h 0m" is the window's own end, 15:00 UTC, when the
    // 10:00 reply leaves.
    EXPECT_EQ(runCli(m_home, "status --at 2025-11-20T13:00:00Z --cap 10", {}, "Europe/Berlin").output,
              "100% · $12.00 of $10.00 · resets in 2h 0m · idle · Limit reached · resets at 16:00\n");
    const CliRun history = runCli(m_home, "history --json --days 1 --at 2025-11-20T13:00:00Z --cap 10");
    EXPECT_NE(history.output.find(R"("limitHits":[)" + today + "]}]}"), std::string::npos) << history.output;
    // After the reset, and with no hit at all in the last 30 days.
    EXPECT_NE(runCli(m_home, "status --json --at 2025-11-20T15:00:00Z").output.find(R"("limit":null)"),
              std::string::npos);
    // New Year is 42 days after the last hit, so none is recent enough to suggest a cap from.
    EXPECT_NE(runCli(m_home, "status --json --at 2026-01-01T00:00:00Z").output.find(R"("suggestedCapUSD":null})"),
              std::string::npos);
    EXPECT_EQ(runCli(m_home, "limits --at 2026-01-01T00:00:00Z").output,
              "No limit messages in the last 30 days\nSuggested cap: none, no 5-hour limit in the last 30 days\n");
}

// A weekly limit reached days ago still blocks, until a model replies after it.
TEST_F(GaugewellCliTest, AWeeklyLimitBlocksForDays)
{
    // 9am in Berlin on November 14 is 08:00 UTC. The later Opus message names no reset and must
    // not push the weekly limit aside. Neither kind is a 5-hour limit, so no cap is suggested.
    writeLog("q/b.jsonl", reply("2025-11-10T08:00:00Z") +
                              limitLine("2025-11-10T09:00:00Z",
                                        "You've hit your weekly limit · resets Nov 14 at 9am (Europe/Berlin)") +
                              limitLine("2025-11-12T09:00:00Z", "You've hit your Opus limit"));
    const CliRun run = runCli(m_home, "status --json --at 2025-11-13T12:00:00Z");
    EXPECT_NE(run.output.find(R"("state":"critical",)"), std::string::npos) << run.output;
    EXPECT_NE(run.output.find(R"("limit":{"kind":"weekly","reachedAt":"2025-11-10T09:00:00.000Z",)"
                              R"("resetsAt":"2025-11-14T08:00:00.000Z"},"suggestedCapUSD":null})"),
              std::string::npos)
        << run.output;
    // The window is empty and costs nothing, yet the block is still shown. As the reset lies on
    // another day, its date is given along with the time.
    EXPECT_EQ(runCli(m_home, "status --at 2025-11-13T12:00:00Z", {}, "Europe/Berlin").output,
              "0% · $0.00 of $13.60 · resets in 5h 0m · idle · Weekly limit reached · resets Nov 14, 09:00\n");

    // One token is enough: the reply is later than both limit messages, and its cost plays no
    // part. It lies in another session's file, so the check has to look across files.
    writeLog("q/c.jsonl", reply("2025-11-12T10:00:00Z", "claude-haiku-4-5-20251001", "1"));
    EXPECT_NE(runCli(m_home, "status --json --at 2025-11-13T12:00:00Z").output.find(R"("limit":null)"),
              std::string::npos);
}

TEST_F(GaugewellCliTest, HelpAndVersion)
{
    const CliRun help = runCli(m_home, "--help");
    EXPECT_EQ(help.exitCode, 0);
    EXPECT_NE(help.output.find("Usage: gaugewell-cli"), std::string::npos);
    const CliRun version = runCli(m_home, "--version");
    EXPECT_EQ(version.exitCode, 0);
    // The version number itself is left open, so a release does not break the test.
    EXPECT_EQ(version.output.rfind("gaugewell-cli ", 0), 0u);
}

// Calls the parser without a process or a home folder, to see the parsed values themselves rather
// than their effect on a report.
TEST(CliOptionsTest, ReadsEveryOption)
{
    // The list starts with the command word, not with the program's name.
    const auto parsed = parseCliOptions({"status", "--json", "--at", "2025-06-01T15:00:00.5+01:00", "--cap", "1e1"});
    // The parser returns one of several types. std::get throws if it is not the options, so a
    // refused command line fails the test here.
    const auto& options = std::get<CliOptions>(parsed);
    EXPECT_EQ(options.format, ReportFormat::json);
    // "1e1" shows that exponents are accepted. 10 is exact in a double, so plain equality is
    // enough.
    EXPECT_EQ(options.costCapUSD, 10.0);
    // A missing time ends the test before the comparison.
    ASSERT_TRUE(options.at);
    // 15:00:00.5 at +01:00 is 14:00:00.5 UTC, so both the offset and the half second have to
    // survive the parsing.
    EXPECT_EQ(options.at, JSONLParser::parseTimestamp("2025-06-01T14:00:00.5Z"));
}

} // namespace
} // namespace gaugewell
