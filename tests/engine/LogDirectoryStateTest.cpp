#include "engine/LogDirectoryState.h"

#include "LogTreeOperations.h"
#include "core/TextFormat.h"
#include "core/UsageForecast.h"
#include "core/UsageHistory.h"
#include "engine/LogDirectoryScan.h"

#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace gaugewell {

// A reading as a failure shows it: its lines, each with the texts it names.
void PrintTo(const LogReading& reading, std::ostream* out)
{
    *out << reading.files.size() << " files, " << reading.lines.size() << " lines:";
    for (const auto& line : reading.lines) {
        *out << "\n    " << reading.files.at(line.file).project << "/" << reading.files.at(line.file).session << " "
             << formatISO8601(line.timestamp) << " $" << formatRoundTrip(line.costUSD) << " " << line.outputTokens
             << " out, " << (line.key ? "keyed" : "no key") << ", " << reading.textAt(line.model).value_or("-") << ", "
             << reading.textAt(line.cwd).value_or("-");
    }
}

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

const TimePoint clockStart = *JSONLParser::parseTimestamp("2026-03-01T12:00:00Z");

class LogDirectoryStateTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "gaugewell-state-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        m_logs = m_root / "projects";
        fs::create_directories(m_logs / "p");
    }
    void TearDown() override
    {
        std::error_code error;
        fs::remove_all(m_root, error);
    }

    LogReading fullRead(TimePoint from) const { return collectReplies(m_logs, m_parser, from); }

    void update(LogDirectoryState& state, const TreeChanges& changes, TimePoint from = TimePoint::min()) const
    {
        state.update(changes, from, PriceTable::builtIn(), m_parser);
    }

    fs::path m_root;
    fs::path m_logs;
    JSONLParser m_parser;
};

std::string reply(TimePoint at, int outputTokens, const std::string& id = "")
{
    return R"({"type":"assistant","timestamp":")" + formatISO8601(at) + R"(","message":{)" +
           (id.empty() ? "" : R"("id":")" + id + R"(",)") + R"("role":"assistant","usage":{"output_tokens":)" +
           std::to_string(outputTokens) + "}}}\n";
}

void append(const fs::path& file, const std::string& bytes)
{
    std::ofstream(file, std::ios::binary | std::ios::app) << bytes;
}

// Every figure the tray and the command show, computed from a reading.
struct Figures
{
    WindowUsage usage;
    UsageForecast forecast;
    UsageHistory history;

    bool operator==(const Figures&) const = default;

    static Figures of(const LogReading& reading, TimePoint now)
    {
        return {UsageCalculator{}.calculate(reading.lines, now, 13.6), forecastUsage(reading.lines, now, 13.6),
                UsageHistory::compute(reading.lines, now, 13.6, 2)};
    }
};

// The differential test: random sequences of what happens to logs, and after every step two incremental states,
// one told of every file and one told only what a watcher reports, must read exactly what a full read does.
TEST_F(LogDirectoryStateTest, AfterAnySequenceOfChangesTheReadingIsThatOfAFullRead)
{
    for (unsigned seed = 1; seed <= 24; ++seed) {
        const fs::path root = m_root / ("tree-" + std::to_string(seed));
        LogTreeOperations tree(root, clockStart, {});
        LogDirectoryState everyFile(tree.logsDirectory());
        LogDirectoryState toldByWatcher(tree.logsDirectory());
        std::mt19937 random(seed);
        const LogTreeOperations::Chooser choose = [&](std::uint32_t below) {
            return std::uniform_int_distribution<std::uint32_t>(0, below - 1)(random);
        };
        std::string steps;
        for (int step = 0; step < 120; ++step) {
            TreeChanges reported;
            steps += "\n  " + tree.apply(choose, reported);
            const TimePoint from = tree.from();
            const LogReading full = collectReplies(tree.logsDirectory(), m_parser, from);
            everyFile.update(TreeChanges::everything(), from, PriceTable::builtIn(), m_parser);
            toldByWatcher.update(reported, from, PriceTable::builtIn(), m_parser);
            const LogReading fromEveryFile = everyFile.reading();
            const LogReading fromWatcher = toldByWatcher.reading();
            ASSERT_EQ(fromEveryFile, full) << "seed " << seed << ", after:" << steps;
            ASSERT_EQ(fromWatcher, full) << "seed " << seed << ", told by the watcher, after:" << steps;
            ASSERT_EQ(Figures::of(fromWatcher, tree.now()), Figures::of(full, tree.now()));
            if (step % 30 == 29) {
                ASSERT_EQ(toldByWatcher.replaceByFullRead(PriceTable::builtIn(), m_parser), std::vector<fs::path>{})
                    << "seed " << seed << ", after:" << steps;
            }
        }
    }
}

// Appends are read from where the last read stopped; a last line without a line feed is read again each time,
// so a character split between two looks costs nothing.
TEST_F(LogDirectoryStateTest, AGrownFileIsReadFromWhereTheLastReadStopped)
{
    const fs::path log = m_logs / "p" / "s.jsonl";
    append(log, reply(clockStart, 1000, "msg_a") + std::string(8000, '\n'));
    LogDirectoryState state(m_logs);
    update(state, TreeChanges::everything());
    EXPECT_EQ(state.lastUpdate().full, 1u);

    const std::string withCharacter = R"({"type":"assistant","timestamp":")" + formatISO8601(clockStart + 1s) +
                                      R"(","message":{"id":"msg_b","role":"assistant","usage":{"output_tokens":2}},)"
                                      "\"text\":\"\xF0\x9F\x98\x80\"}\n";
    const struct
    {
        std::string bytes;
        std::size_t lines; // counted after the append
    } appends[] = {
        {withCharacter.substr(0, withCharacter.find("\x9F") + 1), 1},
        {withCharacter.substr(withCharacter.find("\x9F") + 1), 2},
        {reply(clockStart + 2s, 3000, "msg_a"), 3},
    };
    for (const auto& each : appends) {
        append(log, each.bytes);
        update(state, TreeChanges{false, {"p/s.jsonl"}});
        EXPECT_EQ(state.lastUpdate().resumed, 1u);
        EXPECT_EQ(state.lastUpdate().full, 0u);
        EXPECT_EQ(state.reading(), fullRead(TimePoint::min()));
        EXPECT_EQ(state.reading().lines.size(), each.lines);
    }
}

// A file that changed within a tick of timestamps before a read may change again in that tick, with its size and
// times as they were: it is read again at the next look. Older changes are trusted.
TEST(LogDirectoryStateRacyTest, AChangeWithinATickBeforeTheReadIsNotTrusted)
{
    constexpr std::int64_t second = 1'000'000'000;
    const std::int64_t read = 1'700'000'000 * second + 500'000'000;
    const struct
    {
        std::int64_t changed;
        bool isRacy;
    } cases[] = {
        {read - 1'000'000, true},   // a millisecond before
        {read - 19'000'000, true},  // within the 20 ms of a coarse clock
        {read - 21'000'000, false}, // older than that
        {read + 5 * second, true},  // after the read started: a clock gone back
        {read - second / 2, true},  // whole seconds: within two of them
        {read - 2 * second - second / 2, false},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(read - each.changed);
        EXPECT_EQ(LogDirectoryState::isRacy(each.changed, read), each.isRacy);
    }
}

// A file looked at again with nothing changed since a read well after its change is not read.
TEST_F(LogDirectoryStateTest, AnUnchangedFileIsNotReadAgain)
{
    append(m_logs / "p" / "s.jsonl", reply(clockStart, 1000));
    LogDirectoryState state(m_logs);
    update(state, TreeChanges::everything());
    // A change time cannot be put back: waiting it out is what the next refresh, a minute later, sees.
    ::usleep(2'100'000);
    update(state, TreeChanges::everything());
    update(state, TreeChanges::everything());
    EXPECT_EQ(state.lastUpdate().looked, 1u);
    EXPECT_EQ(state.lastUpdate().full + state.lastUpdate().resumed, 0u);
    EXPECT_EQ(state.reading(), fullRead(TimePoint::min()));
}

// The one change no cheap look sees: a rewrite in the middle that leaves the first bytes and those before the
// read's end alone, grown before the next look. The periodic full read finds it, names the file, and corrects it.
TEST_F(LogDirectoryStateTest, AFullReadFindsAMiddleRewriteNoLookCouldSee)
{
    const fs::path log = m_logs / "p" / "s.jsonl";
    append(log, std::string(FileReadMark::digestBytes, '\n') + reply(clockStart, 1000) +
                    std::string(FileReadMark::digestBytes, '\n'));
    LogDirectoryState state(m_logs);
    update(state, TreeChanges::everything());
    ASSERT_TRUE(state.hasChangedSinceFullRead());
    EXPECT_EQ(state.replaceByFullRead(PriceTable::builtIn(), m_parser), std::vector<fs::path>{});
    EXPECT_FALSE(state.hasChangedSinceFullRead());

    {
        std::fstream file(log, std::ios::binary | std::ios::in | std::ios::out);
        file.seekp(static_cast<std::streamoff>(FileReadMark::digestBytes) + reply(clockStart, 1000).find("1000"));
        file << "9000";
    }
    append(log, reply(clockStart + 1s, 1));
    update(state, TreeChanges{false, {"p/s.jsonl"}});
    ASSERT_EQ(state.lastUpdate().resumed, 1u);
    EXPECT_NE(state.reading(), fullRead(TimePoint::min())) << "the one case no cheap look sees";

    EXPECT_EQ(state.replaceByFullRead(PriceTable::builtIn(), m_parser), std::vector<fs::path>{"p/s.jsonl"});
    EXPECT_EQ(state.reading(), fullRead(TimePoint::min()));
}

// Held lines go back no further than the earliest start wanted; wanting an earlier one reads every file again.
TEST_F(LogDirectoryStateTest, AnEarlierStartReadsEveryFileAgainALaterOneDropsWhatIsNoLongerWanted)
{
    const fs::path log = m_logs / "p" / "s.jsonl";
    append(log, reply(clockStart - 10h, 1000) + reply(clockStart - 1h, 2000));
    LogDirectoryState state(m_logs);
    const struct
    {
        TimePoint from;
        std::size_t lines;
        std::size_t fullReads;
    } starts[] = {
        {clockStart - 5h, 1, 1},
        {clockStart - 48h, 2, 1},
        {clockStart - 4h, 1, 0},
        {clockStart - 3h, 1, 0},
    };
    for (const auto& start : starts) {
        update(state, {}, start.from);
        EXPECT_EQ(state.lastUpdate().full, start.fullReads);
        EXPECT_EQ(state.reading(), fullRead(start.from));
        EXPECT_EQ(state.reading().lines.size(), start.lines);
    }
}

// A change told of a file whose logs directory has gone since finds nothing, and fails nowhere.
TEST_F(LogDirectoryStateTest, AChangeToldAfterTheLogsDirectoryWentReadsAsNothing)
{
    append(m_logs / "p" / "s.jsonl", reply(clockStart, 1000));
    LogDirectoryState state(m_logs);
    update(state, TreeChanges::everything());
    ASSERT_EQ(state.reading().lines.size(), 1u);
    fs::remove_all(m_logs);
    update(state, TreeChanges{false, {"p/s.jsonl"}});
    EXPECT_EQ(state.reading(), fullRead(TimePoint::min()));
    EXPECT_TRUE(state.reading().lines.empty());
}

// Other prices price every line again.
TEST_F(LogDirectoryStateTest, OtherPricesReadEveryFileAgain)
{
    append(m_logs / "p" / "s.jsonl", reply(clockStart, 1'000'000));
    LogDirectoryState state(m_logs);
    update(state, TreeChanges::everything());
    const PriceTable doubled = PriceTable::withOverrides(
        {}, PriceRow{.model = "default", .pricing = ModelPricing::perMillion(6, 30), .isBuiltIn = false});
    state.update({}, TimePoint::min(), doubled, m_parser);
    EXPECT_EQ(state.lastUpdate().full, 1u);
    ASSERT_EQ(state.reading().lines.size(), 1u);
    EXPECT_EQ(state.reading(), collectReplies(m_logs, m_parser, TimePoint::min(), doubled));
}

} // namespace
} // namespace gaugewell
