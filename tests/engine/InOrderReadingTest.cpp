/*
 * Checks that per-file results handed over in any order come out as one reading in the listing's
 * order, with each file's own text numbers replaced by numbers in one shared table. The fixture
 * creates real files only so that there is a directory to list; the lines, texts and limit
 * messages come from in-memory data matched to the listing by position. Each test adds those in a
 * chosen order and compares the gathered reading, which must not depend on that order.
 */
#include "engine/InOrderReading.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace gaugewell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

const TimePoint start = TimePoint{sys_days{year{2026} / 3 / 1}};

// A line at `second` naming the texts at `model` and `cwd` of its file's table (0: none).
PricedReply line(int second, std::uint32_t model, std::uint32_t cwd)
{
    return PricedReply{.timestamp = start + seconds{second}, .costUSD = second * 0.5, .model = model, .cwd = cwd};
}

// Four logs in two projects, each with lines naming texts its own table places differently, and a limit message.
class InOrderReadingTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "gaugewell-order-XXXXXX").string();
        m_logs = ::mkdtemp(pattern.data());
        for (const char* path : {"alpha/one.jsonl", "alpha/two.jsonl", "beta/three.jsonl", "beta/four.jsonl"}) {
            fs::create_directories((m_logs / path).parent_path());
            std::ofstream(m_logs / path) << "\n";
        }
        m_listing.emplace(OpenDirectory(AT_FDCWD, m_logs.c_str()));
        // The position here is the file's place in the listing, which is sorted by name, so
        // beta/four comes before beta/three although it is created after it. Text numbers count
        // from 1: line(3, 2, 1) means model "sonnet" and cwd "/src/b".
        m_files = {
            FileLines{.lines = {line(1, 1, 2), line(2, 1, 0)}, .texts = {"opus", "/src/a"}, .limitHits = {}},
            FileLines{.lines = {line(3, 2, 1)},
                      .texts = {"/src/b", "sonnet"},
                      .limitHits = {LimitHit{.at = start, .resetsAt = std::nullopt}}},
            FileLines{},
            FileLines{.lines = {line(0, 1, 0), line(9, 2, 0)}, .texts = {"sonnet", "opus"}, .limitHits = {}},
        };
    }
    void TearDown() override { fs::remove_all(m_logs); }

    // The files of the listing in the order alpha/one, alpha/two, beta/four, beta/three, by name.
    LogReading readInOrder(const std::vector<std::size_t>& order, TimePoint from = TimePoint::min())
    {
        InOrderReading reading(*m_listing, from);
        for (const std::size_t place : order) {
            // Adding empties the lines and texts it is given, so a copy goes in and m_files can
            // serve the next order.
            FileLines lines = m_files[place];
            reading.add(place, lines);
            EXPECT_TRUE(lines.lines.empty() && lines.texts.empty());
        }
        return reading.take();
    }

    fs::path m_logs;
    std::optional<LogListing> m_listing;
    std::vector<FileLines> m_files;
};

TEST_F(InOrderReadingTest, GathersFilesInListingOrderWhateverOrderTheirReadsEnd)
{
    const LogReading inOrder = readInOrder({0, 1, 2, 3});
    // beta/four has no lines but still takes number 2, which makes beta/three file 3.
    EXPECT_EQ(inOrder.files,
              (std::vector<SessionFile>{{"alpha", "one"}, {"alpha", "two"}, {"beta", "four"}, {"beta", "three"}}));
    // Texts are placed as the lines name them, model before cwd.
    EXPECT_EQ(inOrder.texts, (std::vector<std::string>{"", "opus", "/src/a", "sonnet", "/src/b"}));
    const auto placed = [](int second, std::uint32_t file, std::uint32_t model, std::uint32_t cwd) {
        PricedReply reply = line(second, model, cwd);
        reply.file = file;
        return reply;
    };
    // In beta/three's own table "sonnet" is 1 and "opus" is 2; in the shared table they are 3 and
    // 1, so line(0, 1, 0) becomes model 3 and line(9, 2, 0) becomes model 1.
    EXPECT_EQ(inOrder.lines, (PricedReplies{placed(1, 0, 1, 2), placed(2, 0, 1, 0), placed(3, 1, 3, 4),
                                            placed(0, 3, 3, 0), placed(9, 3, 1, 0)}));
    ASSERT_EQ(inOrder.limitHits.size(), 1U);
    EXPECT_EQ(inOrder.limitHits[0].file, 1U);

    for (const auto& order : std::vector<std::vector<std::size_t>>{{3, 2, 1, 0}, {1, 3, 0, 2}, {2, 0, 3, 1}})
        EXPECT_EQ(readInOrder(order), inOrder) << order[0] << order[1] << order[2] << order[3];
}

TEST_F(InOrderReadingTest, LeavesOutLinesBeforeTheStart)
{
    // The start itself is included: seconds 0 and 1 go, while 2, 3 and 9 stay.
    const LogReading reading = readInOrder({3, 0, 1, 2}, start + seconds{2});
    ASSERT_EQ(reading.lines.size(), 3U);
    EXPECT_EQ(reading.lines[0].timestamp, start + seconds{2});
    EXPECT_EQ(reading.lines[2].timestamp, start + seconds{9});
    // "/src/a" is missing because only the dropped line at second 1 named it.
    EXPECT_EQ(reading.texts, (std::vector<std::string>{"", "opus", "sonnet", "/src/b"}));
    EXPECT_EQ(reading.limitHits.size(), 1U) << "limit messages come whatever their time";
}

TEST_F(InOrderReadingTest, GrowsPastItsFirstRoomKeepingEveryLine)
{
    // Far more lines than its first room holds, most in the last file, which comes in first.
    const auto many = [](int first, int count) {
        FileLines lines{.lines = {}, .texts = {"opus"}, .limitHits = {}};
        for (int second = first; second < first + count; ++second)
            lines.lines.push_back(line(second, 1, 0));
        return lines;
    };
    // Seconds run on from file to file, so after gathering a line's index equals its second:
    // 40,000 + 1 + 0 + 150,000 lines.
    m_files = {many(0, 40'000), many(40'000, 1), FileLines{}, many(40'001, 150'000)};
    const LogReading reading = readInOrder({3, 1, 0, 2});
    ASSERT_EQ(reading.lines.size(), 190'001U);
    for (std::size_t index = 0; index < reading.lines.size(); ++index)
        ASSERT_EQ(reading.lines[index].timestamp, start + seconds{index}) << index;
}

} // namespace
} // namespace gaugewell
