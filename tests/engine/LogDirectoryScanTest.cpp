/*
 * Writes small log trees into a temporary folder and checks which files a scan picks, in what
 * order their contents come, and what becomes of duplicate, unreadable, empty or badly encoded
 * ones. Plain fixture tests look at raw entries through the parser. Parameterized ones look at
 * priced replies and run once for each reading path, so both paths must meet the same
 * expectations. The last test covers how the default directory and its note follow from the
 * environment.
 */
#include "engine/LogDirectoryScan.h"

#include "ReadingPath.h"

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <vector>

namespace gaugewell {
namespace {

namespace fs = std::filesystem;

// A logs directory in a fresh temporary folder, removed afterwards.
class LogDirectoryScanTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // mkdtemp replaces the X characters in place, so it needs a writable string.
        std::string pattern = (fs::temp_directory_path() / "gaugewell-scan-XXXXXX").string();
        m_root = ::mkdtemp(pattern.data());
        m_logs = m_root / "projects";
        fs::create_directories(m_logs);
    }
    void TearDown() override { fs::remove_all(m_root); }

    // Each log line carries its own name as "type", so the order of entries is easy to read back.
    void writeLog(const fs::path& relative, std::initializer_list<std::string> names = {"x"})
    {
        fs::create_directories((m_logs / relative).parent_path());
        std::ofstream file(m_logs / relative);
        for (const auto& name : names)
            file << R"({"type":")" << name << "\"}\n";
    }

    // An entry without a type shows up as "?", so it fails a comparison instead of vanishing from
    // it.
    std::vector<std::string> scannedTypes(const fs::path& directory)
    {
        std::vector<std::string> types;
        for (const auto& entry : collectEntries(directory, m_parser))
            types.push_back(entry.type.value_or("?"));
        return types;
    }

    fs::path m_root;
    fs::path m_logs;
    JSONLParser m_parser;
};

// The refresh's reading, on both of its paths.
class LogDirectoryRefreshTest : public LogDirectoryScanTest, public ::testing::WithParamInterface<ReadingPath>
{
protected:
    PricedReplies replies(TimePoint from = TimePoint::min()) const { return readLogs(GetParam(), m_logs, from).lines; }
};

// Each TEST_P below runs once per value, with the printed value as the suffix of its name.
INSTANTIATE_TEST_SUITE_P(Paths, LogDirectoryRefreshTest, ::testing::Values(ReadingPath::full, ReadingPath::incremental),
                         ::testing::PrintToStringParamName());

// Each log but the first breaks one rule: the suffix is matched with its case and must end the
// name, the depth must be exactly project then file, and neither a project nor a file may start
// with a dot.
TEST_F(LogDirectoryScanTest, ReadsOnlyVisibleLogsTwoLevelsDeep)
{
    writeLog("a/x.jsonl", {"a/x"});
    writeLog("a/y.JSONL", {"a/y.JSONL"});
    writeLog("a/z.jsonl.bak", {"a/z.bak"});
    writeLog("top.jsonl", {"top"});
    writeLog("a/sub/deep.jsonl", {"deep"});
    writeLog(".cache/hidden-project.jsonl", {"hidden project"});
    writeLog("a/.hidden.jsonl", {"hidden file"});
    fs::create_directories(m_logs / "a" / "folder.jsonl");

    EXPECT_EQ(scannedTypes(m_logs), std::vector<std::string>{"a/x"});
    // A folder named like a log is selected too; the parser reads nothing from it.
    EXPECT_EQ(logFiles(m_logs), (std::vector<fs::path>{m_logs / "a" / "folder.jsonl", m_logs / "a" / "x.jsonl"}));
}

TEST_F(LogDirectoryScanTest, ConcatenatesProjectsAndFilesInNameOrder)
{
    // Written out of name order, so the order of creation cannot pass for the expected one. Lines
    // within a file keep their written order.
    writeLog("b/2.jsonl", {"b2a", "b2b"});
    writeLog("a/2.jsonl", {"a2"});
    writeLog("a/1.jsonl", {"a1a", "a1b"});
    EXPECT_EQ(scannedTypes(m_logs), (std::vector<std::string>{"a1a", "a1b", "a2", "b2a", "b2b"}));
    EXPECT_EQ(projectEntries(m_logs / "b", m_parser).size(), 2u);
}

TEST_F(LogDirectoryScanTest, MissingEmptyOrPlainFileDirectoriesYieldNothing)
{
    EXPECT_TRUE(scannedTypes(m_logs).empty());
    EXPECT_TRUE(scannedTypes(m_root / "absent").empty());
    writeLog("a/x.jsonl");
    EXPECT_TRUE(scannedTypes(m_logs / "a" / "x.jsonl").empty());
    EXPECT_TRUE(projectEntries(m_logs / "a" / "x.jsonl", m_parser).empty());
}

TEST_F(LogDirectoryScanTest, AnUnreadableProjectDoesNotHideTheOthers)
{
    // The test relies on a mode that denies access, which root is not subject to.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every directory whatever its mode";
    writeLog("a/x.jsonl", {"a"});
    writeLog("b/x.jsonl", {"b"});
    fs::permissions(m_logs / "a", fs::perms::none);
    EXPECT_EQ(scannedTypes(m_logs), std::vector<std::string>{"b"});
    // Without its permissions back, the folder could not be emptied by TearDown.
    fs::permissions(m_logs / "a", fs::perms::owner_all);
}

TEST_P(LogDirectoryRefreshTest, RepliesAreTheCountableEntriesInScanOrder)
{
    fs::create_directories(m_logs / "p");
    std::ofstream(m_logs / "p" / "s.jsonl")
        << R"({"timestamp":"2025-06-01T10:00:00Z","message":{"role":"assistant","usage":{"output_tokens":1}}})"
        << "\n"
        << R"({"timestamp":"2025-06-01T11:00:00Z","message":{"role":"user","usage":{"output_tokens":1}}})"
        << "\n"
        << R"({"timestamp":"2025-06-01T12:00:00Z","message":{"role":"assistant","model":"claude-opus-4-7",)"
        << R"("usage":{"output_tokens":1}}})"
        << "\n";
    const auto read = replies();
    ASSERT_EQ(read.size(), 2u);
    // One output token costs 15 per million when the line names no model and 25 per million for
    // the named one. The user line between them is not counted.
    EXPECT_EQ(read[0].costUSD, 15.0 / 1'000'000);
    EXPECT_EQ(read[1].costUSD, 25.0 / 1'000'000);
    EXPECT_LT(read[0].timestamp, read[1].timestamp);
}

std::string replyLine(const std::string& timestamp)
{
    return R"({"timestamp":")" + timestamp +
           R"(","message":{"role":"assistant","usage":{"output_tokens":1}}})"
           "\n";
}

// Six paths lead to the one file: x, y and z under a, and the same three through the link b. The
// path kept is the first in name order.
TEST_P(LogDirectoryRefreshTest, EachFileIsReadOnceHoweverManyPathsLeadToIt)
{
    fs::create_directories(m_logs / "a");
    std::ofstream(m_logs / "a" / "x.jsonl") << replyLine("2025-06-01T10:00:00Z");
    fs::create_hard_link(m_logs / "a" / "x.jsonl", m_logs / "a" / "y.jsonl");
    fs::create_directory_symlink(m_logs / "a", m_logs / "b");
    fs::create_symlink(m_logs / "a" / "x.jsonl", m_logs / "a" / "z.jsonl");

    EXPECT_EQ(logFiles(m_logs), std::vector<fs::path>{m_logs / "a" / "x.jsonl"});
    EXPECT_EQ(replies().size(), 1u);
    EXPECT_EQ(collectEntries(m_logs, m_parser).size(), 1u);
}

// The first file a refresh reads gets a fresh scratch: one with nothing in it must not stop the refresh.
TEST_P(LogDirectoryRefreshTest, FirstFilesThatHoldNothingDoNotStopTheScan)
{
    fs::create_directories(m_logs / "a");
    std::ofstream(m_logs / "a" / "0-new-session.jsonl").flush();
    // This proc file reports a size of zero yet gives bytes when read, so size alone does not tell
    // that a file is empty. The digits in the names put both such files ahead of the one with a
    // reply.
    fs::create_symlink("/proc/self/status", m_logs / "a" / "1-size-reads-zero.jsonl");
    std::ofstream(m_logs / "a" / "2.jsonl") << replyLine("2025-06-01T10:00:00Z");
    EXPECT_EQ(replies().size(), 1u);
}

TEST_P(LogDirectoryRefreshTest, RepliesBeforeTheWindowAndVoidedFilesGoTornTailsStay)
{
    // Read while the assistant writes an "é": the finished line counts.
    fs::create_directories(m_logs / "o");
    // 0xC3 is the first byte of a two-byte UTF-8 character. Cut off at the end of the file it does
    // not void the file, unlike the 0xFF in b.jsonl below.
    std::ofstream(m_logs / "o" / "torn.jsonl") << replyLine("2025-06-01T10:30:00Z") << R"({"content":"caf)"
                                               << "\xC3";
    fs::create_directories(m_logs / "p");
    std::ofstream(m_logs / "p" / "a.jsonl")
        << replyLine("2025-06-01T09:59:59Z") << replyLine("2025-06-01T10:00:00Z") << replyLine("2025-06-01T12:00:00Z");
    // Replies come first, then more than a read piece of other lines, then a byte that is not UTF-8.
    std::ofstream(m_logs / "p" / "b.jsonl")
        << replyLine("2025-06-01T11:00:00Z") << std::string(JSONLScratch::defaultReadPieceBytes * 2, '\n') << "\xFF\n";
    // The window's start is included: 09:59:59 goes and 10:00:00 stays. The 10:30 reply comes
    // first because project o precedes p; replies are not sorted by time.
    const auto read = replies(*JSONLParser::parseTimestamp("2025-06-01T10:00:00Z"));
    ASSERT_EQ(read.size(), 3u);
    EXPECT_EQ(read[0].timestamp, JSONLParser::parseTimestamp("2025-06-01T10:30:00Z"));
    EXPECT_EQ(read[1].timestamp, JSONLParser::parseTimestamp("2025-06-01T10:00:00Z"));
    EXPECT_EQ(read[2].timestamp, JSONLParser::parseTimestamp("2025-06-01T12:00:00Z"));
}

// Sets an environment variable for one scope and puts the old value back.
class ScopedVariable
{
public:
    // The name is kept as a pointer and must outlive the object; the old value is copied, since
    // setting the variable may invalidate what getenv returned. A null value unsets the variable
    // for the scope.
    ScopedVariable(const char* name, const char* value) : m_name(name)
    {
        if (const char* old = std::getenv(name))
            m_old = old;
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    ~ScopedVariable()
    {
        if (m_old)
            ::setenv(m_name, m_old->c_str(), 1);
        else
            ::unsetenv(m_name);
    }
    // A copy would put the old value back a second time, possibly while the other object's scope
    // still lasts.
    ScopedVariable(const ScopedVariable&) = delete;
    ScopedVariable& operator=(const ScopedVariable&) = delete;

private:
    const char* m_name;
    // Empty when the variable was not set, so that the destructor unsets it rather than setting it
    // to an empty string.
    std::optional<std::string> m_old;
};

// Files are read on several threads: the replies still come file by file in scan order, a voided file among them
// drops only its own, and projects that the threads share are each read whole.
TEST_P(LogDirectoryRefreshTest, RepliesKeepTheScanOrderAcrossManyFilesAndProjects)
{
    std::vector<std::int64_t> expected;
    for (int project = 0; project < 3; ++project) {
        for (int file = 0; file < 40; ++file) {
            // Starting at 100 gives all names three digits, so name order equals the order of the
            // loop.
            const std::string name = "p" + std::to_string(project) + "/" + std::to_string(100 + file) + ".jsonl";
            fs::create_directories((m_logs / name).parent_path());
            std::ofstream log(m_logs / name);
            // Voids files 3, 10, 17, 24, 31 and 38 of each project. Of a project's 100 replies
            // these hold 17, which leaves 83 expected, or 249 in all.
            const bool isVoided = file % 7 == 3;
            for (int reply = 0; reply <= file % 4; ++reply) {
                // The minute wraps within a project, so times do not rise along the scan: in
                // project 1, file 19 gets 11:59 and file 20 gets 11:00. Replies sorted by time
                // would fail the comparison.
                const int minute = (project * 40 + file) % 60;
                const std::string stamp = "2025-06-01T1" + std::to_string(project) + ":" + (minute < 10 ? "0" : "") +
                                          std::to_string(minute) + ":0" + std::to_string(reply) + "Z";
                log << replyLine(stamp);
                if (!isVoided)
                    expected.push_back(JSONLParser::parseTimestamp(stamp)->time_since_epoch().count());
            }
            // The bad byte follows finished replies, which must all go with their file.
            if (isVoided)
                log << "\xFF\n";
        }
    }
    std::vector<std::int64_t> scanned;
    for (const auto& reply : replies())
        scanned.push_back(reply.timestamp.time_since_epoch().count());
    EXPECT_EQ(scanned, expected);
}

TEST(DefaultLogsDirectoryTest, IsTheMovedConfigurationsProjectsElseTheHomeFolders)
{
    // HOME is fixed so that both the fallback path and the shortening to "~" are predictable on
    // any machine.
    const ScopedVariable home("HOME", "/home/ada");
    const struct
    {
        const char* claudeConfigDir; // null: not set
        fs::path logsDirectory;
        std::string note;
    } cases[] = {
        {nullptr, "/home/ada/.claude/projects", "No session logs in ~/.claude/projects yet"},
        {"", "/home/ada/.claude/projects", "No session logs in ~/.claude/projects yet"},
        {"/home/ada/.claude-work", "/home/ada/.claude-work/projects", "No session logs in ~/.claude-work/projects yet"},
        {"/srv/claude", "/srv/claude/projects", "No session logs in /srv/claude/projects yet"},
        {"/home/adam", "/home/adam/projects", "No session logs in /home/adam/projects yet"},
    };
    // The last case shares its leading characters with HOME but is another folder, so shortening
    // must stop at a whole path component: the note shows /home/adam, not "~m".
    for (const auto& testCase : cases) {
        SCOPED_TRACE(testCase.claudeConfigDir ? testCase.claudeConfigDir : "(not set)");
        // Built anew for each case, so the previous case's value is undone before the next is set.
        const ScopedVariable configDir("CLAUDE_CONFIG_DIR", testCase.claudeConfigDir);
        EXPECT_EQ(defaultLogsDirectory(), testCase.logsDirectory);
        EXPECT_EQ(missingLogsNote(defaultLogsDirectory()), testCase.note);
    }
}

} // namespace
} // namespace gaugewell
