/*
 * Checks FileWatcher against real folders, real time and the kernel's inotify. CallRecorder notes
 * the calls made on the watcher's thread and lets the test's thread wait for them; Gate holds that
 * thread inside a call. The fixture makes a temporary tree, and startWatcher joins a new watcher
 * to the recorder. A typical test changes the tree straight after start, so the watches must be in
 * place when start returns. It then waits for a call, lets the count settle and makes a further
 * change, so that the next call can be put down to that change alone.
 */
#include "engine/FileWatcher.h"

#include <algorithm>
#include <condition_variable>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

namespace gaugewell {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Where the latency itself is not under test; waits stay generous for a slow shared machine.
constexpr std::chrono::milliseconds shortLatency = 200ms;
constexpr auto generousWait = 10s;
// How long "nothing arrives" is watched for: several latencies.
constexpr auto quietPeriod = 1200ms;

// Calls of onChange, with when and on which thread they came.
class CallRecorder
{
public:
    // The function holds a pointer to this recorder, so the recorder must outlive any watcher that
    // was given it.
    std::function<void(const TreeChanges&)> callback()
    {
        return [this](const TreeChanges& changes) { record(changes); };
    }

    // Runs on the watcher's thread. Time, thread and changes are added under one lock, so an index
    // means the same call in all three lists.
    void record(const TreeChanges& changes = {})
    {
        std::lock_guard lock(m_mutex);
        m_times.push_back(Clock::now());
        m_threads.push_back(std::this_thread::get_id());
        m_reports.push_back(changes);
        m_changed.notify_all();
    }

    /// What the calls from `first` on reported, taken together.
    TreeChanges reportedSince(std::size_t first)
    {
        // Taking calls together makes a test independent of how the watcher split its batches: x
        // in one call and y in the next give the same result as both in one.
        std::lock_guard lock(m_mutex);
        TreeChanges all;
        for (std::size_t index = first; index < m_reports.size(); ++index)
            all.add(m_reports[index]);
        return all;
    }

    /// False when fewer than `count` calls arrived in time.
    bool waitForCalls(std::size_t count, std::chrono::milliseconds timeout)
    {
        std::unique_lock lock(m_mutex);
        // The condition looks at the total so far, so calls that came before the wait count too,
        // and a wake-up without a new call goes back to waiting.
        return m_changed.wait_for(lock, timeout, [&] { return m_times.size() >= count; });
    }

    /// The number of calls once none has come for a quiet period: a batch split by a slow machine is over.
    std::size_t settledCount()
    {
        // The lock is not held here: count and waitForCalls take it themselves, and a std::mutex
        // must not be locked twice by one thread.
        std::size_t count = this->count();
        // A new call starts another quiet period, so with one late call after 1 s the wait ends
        // about 2.2 s after it began.
        while (waitForCalls(count + 1, quietPeriod))
            count = this->count();
        return count;
    }

    std::size_t count()
    {
        std::lock_guard lock(m_mutex);
        return m_times.size();
    }

    Clock::time_point time(std::size_t index)
    {
        std::lock_guard lock(m_mutex);
        // at throws when the call has not happened, so a test waits for it first.
        return m_times.at(index);
    }

    std::thread::id thread(std::size_t index)
    {
        std::lock_guard lock(m_mutex);
        return m_threads.at(index);
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<Clock::time_point> m_times;
    std::vector<std::thread::id> m_threads;
    std::vector<TreeChanges> m_reports;
};

// Holds the watcher's thread inside onChange until opened; opens itself when it goes out of scope.
class Gate
{
public:
    // A failed ASSERT leaves the test early, and the thread waiting in pass must be let go on that
    // path too.
    ~Gate() { open(); }
    void open()
    {
        std::lock_guard lock(m_mutex);
        m_isOpen = true;
        m_opened.notify_all();
    }
    // The flag stays set once opened, so a thread that arrives after open goes straight through.
    void pass()
    {
        std::unique_lock lock(m_mutex);
        m_opened.wait(lock, [&] { return m_isOpen; });
    }

private:
    // Guards m_isOpen, so that an open between the waiter's look at the flag and its sleep is not
    // lost.
    std::mutex m_mutex;
    std::condition_variable m_opened;
    bool m_isOpen = false;
};

// The stream is a temporary that opens, writes and closes within this one statement, so the change
// is complete when append returns. A missing file is made, a missing folder is not.
void append(const fs::path& file, std::string_view text = "{\"type\":\"assistant\"}\n")
{
    std::ofstream(file, std::ios::app) << text;
}

std::string readAll(const fs::path& file)
{
    std::ifstream in(file);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// A fresh temporary tree per test; the recorder outlives every watcher declared in the test body.
class FileWatcherTest : public ::testing::Test
{
protected:
    // mkdtemp writes the chosen name over the X's, hence the string of its own that can be
    // changed. If it fails, ASSERT keeps the test body from running on an empty path.
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "gaugewell-watcher-XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
    }
    void TearDown() override
    {
        // With an error code remove_all does not throw, so a tree that a test has partly removed
        // does not fail the test here.
        std::error_code error;
        fs::remove_all(m_root, error);
    }

    // A watcher on `path` reporting to m_calls.
    std::unique_ptr<FileWatcher> startWatcher(const fs::path& path, std::chrono::milliseconds latency = shortLatency)
    {
        auto watcher = std::make_unique<FileWatcher>(latency);
        // Set before start, so that the first report already finds its function.
        watcher->setOnChange(m_calls.callback());
        watcher->start(path);
        return watcher;
    }

    fs::path m_root;
    CallRecorder m_calls;
};

// The clock is read before the first write, so the second is measured from no later than the start
// of the burst. The latency is longer than elsewhere to let ten writes fit into one batch on a
// slow machine; the last check then watches for two latencies that no further call comes.
TEST_F(FileWatcherTest, BurstOfWritesIsOneCallAfterTheLatency)
{
    const fs::path project = m_root / "project";
    fs::create_directories(project);
    auto watcher = startWatcher(m_root, 1s);

    const auto firstWrite = Clock::now();
    for (int i = 0; i < 10; ++i)
        append(project / "session.jsonl");

    ASSERT_TRUE(m_calls.waitForCalls(1, generousWait));
    EXPECT_GE(m_calls.time(0) - firstWrite, 1s);
    EXPECT_NE(m_calls.thread(0), std::this_thread::get_id());
    EXPECT_FALSE(m_calls.waitForCalls(2, 2s));
}

// Neither the file's name nor its kind matters, only that something below the path changed.
TEST_F(FileWatcherTest, AnyChangeBelowThePathIsReported)
{
    struct Case
    {
        const char* name;
        std::function<void(const fs::path&)> prepare;
        std::function<void(const fs::path&)> change;
    };
    const auto nothing = [](const fs::path&) {};
    const std::vector<Case> cases = {
        {"log two levels below", [](const fs::path& root) { fs::create_directories(root / "a" / "b"); },
         [](const fs::path& root) { append(root / "a" / "b" / "x.jsonl"); }},
        {"hidden file", nothing, [](const fs::path& root) { append(root / ".hidden"); }},
        {"file of another kind", [](const fs::path& root) { fs::create_directories(root / "p"); },
         [](const fs::path& root) { append(root / "p" / "notes.txt"); }},
        {"file deleted", [](const fs::path& root) { append(root / "x.jsonl"); },
         [](const fs::path& root) { fs::remove(root / "x.jsonl"); }},
        {"file renamed", [](const fs::path& root) { append(root / "x.jsonl"); },
         [](const fs::path& root) { fs::rename(root / "x.jsonl", root / "y.jsonl"); }},
        {"permissions changed", [](const fs::path& root) { append(root / "x.jsonl"); },
         [](const fs::path& root) { fs::permissions(root / "x.jsonl", fs::perms::owner_exec, fs::perm_options::add); }},
        {"directory removed", [](const fs::path& root) { fs::create_directories(root / "p" / "old"); },
         [](const fs::path& root) { fs::remove(root / "p" / "old"); }},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        const fs::path root = m_root / "case";
        fs::create_directories(root);
        // Done before the watcher starts, so that the call waited for can only come from the
        // change itself.
        test.prepare(root);
        const std::size_t before = m_calls.count();
        auto watcher = startWatcher(root);
        test.change(root);
        EXPECT_TRUE(m_calls.waitForCalls(before + 1, generousWait));
        // The watcher goes before its tree does, or the removal would be recorded and counted in
        // the next case, which shares the recorder.
        watcher.reset();
        fs::remove_all(root);
    }
}

// A refresh looks only at the files a report names: those written to or whose attributes changed. Names that come or
// go may change which files there are, so they report that anything may have changed.
TEST_F(FileWatcherTest, ReportsNameTheFilesWrittenToAndAnythingElseAsEverything)
{
    const auto existing = [](const fs::path& root) {
        fs::create_directories(root / "p");
        append(root / "p" / "x.jsonl");
        append(root / "p" / "y.jsonl");
    };
    const struct
    {
        const char* name;
        std::function<void(const fs::path&)> change;
        TreeChanges expected;
    } cases[] = {
        {"appended to", [](const fs::path& root) { append(root / "p" / "x.jsonl"); }, {false, {"p/x.jsonl"}}},
        {"two appended to",
         [](const fs::path& root) {
             append(root / "p" / "x.jsonl");
             append(root / "p" / "y.jsonl");
         },
         {false, {"p/x.jsonl", "p/y.jsonl"}}},
        {"truncated", [](const fs::path& root) { fs::resize_file(root / "p" / "x.jsonl", 0); }, {false, {"p/x.jsonl"}}},
        {"permissions changed",
         [](const fs::path& root) {
             fs::permissions(root / "p" / "x.jsonl", fs::perms::owner_exec, fs::perm_options::add);
         },
         {false, {"p/x.jsonl"}}},
        {"made", [](const fs::path& root) { append(root / "p" / "new.jsonl"); }, TreeChanges::everything()},
        {"deleted", [](const fs::path& root) { fs::remove(root / "p" / "x.jsonl"); }, TreeChanges::everything()},
        {"renamed", [](const fs::path& root) { fs::rename(root / "p" / "x.jsonl", root / "p" / "z.jsonl"); },
         TreeChanges::everything()},
        {"project made", [](const fs::path& root) { fs::create_directories(root / "q"); }, TreeChanges::everything()},
    };
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        const fs::path root = m_root / "case";
        existing(root);
        auto watcher = startWatcher(root);
        const std::size_t before = m_calls.count();
        test.change(root);
        ASSERT_TRUE(m_calls.waitForCalls(before + 1, generousWait));
        // A slow machine may spread one change over several calls; waiting for quiet makes sure
        // that the last of them is in before they are joined.
        m_calls.settledCount();
        TreeChanges reported = m_calls.reportedSince(before);
        // The order in which files are named is not part of what is checked, so it is made the
        // same as in the expected lists.
        std::sort(reported.files.begin(), reported.files.end());
        EXPECT_EQ(reported, test.expected);
        watcher.reset();
        fs::remove_all(root);
    }
}

// A directory that cannot be watched hides its changes: every report then says anything may have changed.
TEST_F(FileWatcherTest, ADirectoryNotWatchedMakesEveryReportEverything)
{
    // The test relies on a folder that cannot be opened, and file modes do not stop root.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root watches every directory whatever its mode";
    fs::create_directories(m_root / "p");
    fs::create_directories(m_root / "closed");
    append(m_root / "p" / "x.jsonl");
    fs::permissions(m_root / "closed", fs::perms::none);
    auto watcher = startWatcher(m_root);
    // The change is to a file in a folder that is watched, yet the report must still be about
    // everything because of the closed one beside it.
    append(m_root / "p" / "x.jsonl");
    ASSERT_TRUE(m_calls.waitForCalls(1, generousWait));
    EXPECT_TRUE(m_calls.reportedSince(0).isEverything);
    // Opened again so that TearDown can list and remove it.
    fs::permissions(m_root / "closed", fs::perms::owner_all);
}

// A refresh reads every log; reading must not report, or each refresh would cause the next.
TEST_F(FileWatcherTest, ReadingIsNotAChange)
{
    fs::create_directories(m_root / "p");
    append(m_root / "p" / "x.jsonl");
    auto watcher = startWatcher(m_root);

    for (const auto& entry : fs::recursive_directory_iterator(m_root)) {
        if (entry.is_regular_file()) {
            // Makes sure that the files were really opened and read; otherwise silence would prove
            // nothing.
            EXPECT_FALSE(readAll(entry.path()).empty());
        }
    }
    EXPECT_FALSE(m_calls.waitForCalls(1, quietPeriod));
}

// A watcher tells what happens from start on, not what it finds there.
TEST_F(FileWatcherTest, ChangesBeforeStartAreNotReported)
{
    fs::create_directories(m_root / "p");
    append(m_root / "p" / "x.jsonl");
    fs::create_directories(m_root / "p" / "new");
    auto watcher = startWatcher(m_root);
    EXPECT_FALSE(m_calls.waitForCalls(1, quietPeriod));
}

// The log written at once into a new folder may come before that folder's watch: still reported, and
// watched from then on, however deep.
TEST_F(FileWatcherTest, DirectoriesMadeAfterStartAreWatched)
{
    auto watcher = startWatcher(m_root);
    const fs::path deep = m_root / "new" / "deeper" / "deepest";
    fs::create_directories(deep);
    append(deep / "early.jsonl");
    ASSERT_TRUE(m_calls.waitForCalls(1, generousWait));

    // The first report may come in several calls. Only after they have settled does one more call
    // prove that the deepest folder is watched.
    const std::size_t settled = m_calls.settledCount();
    append(deep / "early.jsonl");
    EXPECT_TRUE(m_calls.waitForCalls(settled + 1, generousWait));
}

TEST_F(FileWatcherTest, DirectoriesMovedInAreWatchedAndMovedOutAreDropped)
{
    const fs::path watched = m_root / "watched";
    const fs::path outside = m_root / "outside";
    fs::create_directories(watched);
    // The folder moved in has one inside it already, for which no creation is seen in the watched
    // tree; the append below it shows that the whole branch was taken up.
    fs::create_directories(outside / "incoming" / "sub");
    auto watcher = startWatcher(watched);

    fs::rename(outside / "incoming", watched / "incoming");
    ASSERT_TRUE(m_calls.waitForCalls(1, generousWait));
    std::size_t settled = m_calls.settledCount();
    append(watched / "incoming" / "sub" / "x.jsonl");
    ASSERT_TRUE(m_calls.waitForCalls(settled + 1, generousWait));

    // Renamed within the tree: watched under its new name.
    fs::rename(watched / "incoming", watched / "renamed");
    // The rename's own report is waited out here, as the quiet period is several times the
    // latency, and is not mistaken for the append's.
    settled = m_calls.settledCount();
    append(watched / "renamed" / "sub" / "x.jsonl");
    ASSERT_TRUE(m_calls.waitForCalls(settled + 1, generousWait));

    fs::rename(watched / "renamed", outside / "gone");
    settled = m_calls.settledCount();
    // The folder still exists under its new place, so a watch left on it would report both this
    // append and the removal.
    append(outside / "gone" / "sub" / "x.jsonl");
    fs::remove_all(outside / "gone");
    EXPECT_FALSE(m_calls.waitForCalls(settled + 1, quietPeriod));
}

// A start while already watching is ignored: the first path stays watched and the second is not
// added.
TEST_F(FileWatcherTest, SecondStartChangesNothing)
{
    fs::create_directories(m_root / "first");
    fs::create_directories(m_root / "second");
    auto watcher = startWatcher(m_root / "first");
    watcher->start(m_root / "second");

    append(m_root / "second" / "x.jsonl");
    EXPECT_FALSE(m_calls.waitForCalls(1, quietPeriod));
    append(m_root / "first" / "x.jsonl");
    ASSERT_TRUE(m_calls.waitForCalls(1, generousWait));
    EXPECT_FALSE(m_calls.waitForCalls(2, quietPeriod));
}

// Stopping needs no start before it and may be repeated.
TEST_F(FileWatcherTest, StopWithoutStartDoesNothing)
{
    FileWatcher watcher(shortLatency);
    watcher.setOnChange(m_calls.callback());
    watcher.stop();
    watcher.stop();
    EXPECT_EQ(m_calls.count(), 0u);
}

// A batch still gathering when stop is called is dropped, and later changes are not watched.
TEST_F(FileWatcherTest, NothingIsDeliveredAfterStop)
{
    auto watcher = startWatcher(m_root);
    append(m_root / "x.jsonl");
    // Called well within the latency of 200 ms, while the append's report is still waiting to be
    // sent.
    watcher->stop();
    append(m_root / "x.jsonl");
    fs::create_directories(m_root / "p");
    EXPECT_FALSE(m_calls.waitForCalls(1, quietPeriod));
}

TEST_F(FileWatcherTest, StartsAgainAfterStop)
{
    auto watcher = startWatcher(m_root);
    append(m_root / "x.jsonl");
    ASSERT_TRUE(m_calls.waitForCalls(1, generousWait));
    watcher->stop();
    // No settling is needed, since no call comes after stop has returned.
    const std::size_t settled = m_calls.count();

    watcher->start(m_root);
    append(m_root / "x.jsonl");
    EXPECT_TRUE(m_calls.waitForCalls(settled + 1, generousWait));
}

TEST_F(FileWatcherTest, StopInsideOnChangeEndsWatching)
{
    FileWatcher watcher(shortLatency);
    // The call to stop comes from the watcher's own thread here, so stop cannot wait for that
    // thread to end. The call is recorded only after stop has returned, so the test's next append
    // surely falls after it.
    watcher.setOnChange([&](const TreeChanges&) {
        watcher.stop();
        m_calls.record();
    });
    watcher.start(m_root);
    append(m_root / "x.jsonl");
    ASSERT_TRUE(m_calls.waitForCalls(1, generousWait));

    append(m_root / "x.jsonl");
    EXPECT_FALSE(m_calls.waitForCalls(2, quietPeriod));
    // And it can be started again, from here.
    watcher.setOnChange(m_calls.callback());
    watcher.start(m_root);
    append(m_root / "x.jsonl");
    EXPECT_TRUE(m_calls.waitForCalls(2, generousWait));
}

// Destroying the watcher from its own call has to work like stopping it there.
TEST_F(FileWatcherTest, DestroyedInsideOnChange)
{
    auto watcher = std::make_unique<FileWatcher>(shortLatency);
    watcher->setOnChange([&](const TreeChanges&) {
        // The function goes on after its watcher is gone and still uses what it captured, so it
        // has to be kept alive by something other than the watcher object.
        watcher.reset();
        m_calls.record();
    });
    watcher->start(m_root);
    append(m_root / "x.jsonl");
    ASSERT_TRUE(m_calls.waitForCalls(1, generousWait));
    // Set to null before the call was recorded, and the recorder's lock makes that visible to this
    // thread.
    EXPECT_EQ(watcher, nullptr);
    append(m_root / "x.jsonl");
    EXPECT_FALSE(m_calls.waitForCalls(2, quietPeriod));
}

// Until the path exists, neither its missing parents nor anything else under the existing parent count;
// its appearance does, and from then on it is watched as a whole.
TEST_F(FileWatcherTest, MissingPathIsWatchedOnceItAppears)
{
    const fs::path path = m_root / "home" / "logs";
    auto watcher = startWatcher(path);

    append(m_root / "elsewhere.jsonl");
    // Has the same last folder name as the awaited path but another parent, so a match by name
    // alone would show up as a call.
    fs::create_directories(m_root / "other" / "logs");
    append(m_root / "other" / "logs" / "x.jsonl");
    // Makes the first missing level, home, without the path itself. The watcher has to move its
    // wait one level down and stay silent.
    fs::create_directories(m_root / "home" / "unrelated");
    EXPECT_FALSE(m_calls.waitForCalls(1, quietPeriod));

    fs::create_directories(path);
    ASSERT_TRUE(m_calls.waitForCalls(1, generousWait));
    std::size_t settled = m_calls.settledCount();

    fs::create_directories(path / "project");
    append(path / "project" / "session.jsonl");
    ASSERT_TRUE(m_calls.waitForCalls(settled + 1, generousWait));
    settled = m_calls.settledCount();
    append(path / "project" / "session.jsonl");
    EXPECT_TRUE(m_calls.waitForCalls(settled + 1, generousWait));
}

// All missing levels made at once, with a log written straight away.
TEST_F(FileWatcherTest, MissingPathMadeAtOnceIsWatched)
{
    // Two levels are missing, and with the project folder three are made in a row, likely before
    // the watcher has reacted to the first.
    const fs::path path = m_root / "home" / "logs";
    auto watcher = startWatcher(path);

    fs::create_directories(path / "project");
    append(path / "project" / "session.jsonl");
    ASSERT_TRUE(m_calls.waitForCalls(1, generousWait));

    const std::size_t settled = m_calls.settledCount();
    append(path / "project" / "session.jsonl");
    EXPECT_TRUE(m_calls.waitForCalls(settled + 1, generousWait));
}

TEST_F(FileWatcherTest, RemovedPathIsWaitedForAgain)
{
    const fs::path path = m_root / "logs";
    fs::create_directories(path / "project");
    auto watcher = startWatcher(path);

    // The removal is itself a change to report; after it the watcher is back to waiting, so a file
    // beside the path stays unreported.
    fs::remove_all(path);
    ASSERT_TRUE(m_calls.waitForCalls(1, generousWait));
    std::size_t settled = m_calls.settledCount();
    append(m_root / "elsewhere.jsonl");
    EXPECT_FALSE(m_calls.waitForCalls(settled + 1, quietPeriod));

    // Coming back, the path must count as a change and be watched below as well, though the
    // earlier watches went with the old folders.
    fs::create_directories(path / "project");
    ASSERT_TRUE(m_calls.waitForCalls(settled + 1, generousWait));
    settled = m_calls.settledCount();
    append(path / "project" / "session.jsonl");
    EXPECT_TRUE(m_calls.waitForCalls(settled + 1, generousWait));
}

// While onChange holds the thread, the kernel queue overflows and drops the new folder's creation; the
// overflow is reported and the watches rebuilt, so that folder is watched all the same.
TEST_F(FileWatcherTest, QueueOverflowIsReportedAndWatchesRebuilt)
{
    int maxQueued = 0;
    std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> maxQueued;
    // The number stays 0 when it cannot be read, which skips the test too.
    if (maxQueued <= 0 || maxQueued > 200'000)
        GTEST_SKIP() << "kernel queue size " << maxQueued << " too large to fill here";

    const fs::path flood = m_root / "flood";
    fs::create_directories(flood);
    FileWatcher watcher(shortLatency);
    // Declared after the watcher and so destroyed before it: the held thread is let go before the
    // watcher is taken down.
    Gate gate;
    watcher.setOnChange([&](const TreeChanges& changes) {
        // Read before record adds this call, or it would be false from the start and nothing would
        // be held.
        const bool isFirst = m_calls.count() == 0;
        m_calls.record(changes);
        if (isFirst)
            gate.pass();
    });
    watcher.start(m_root);
    append(m_root / "trigger");
    // Recording comes before the gate, so once this returns the watcher's thread is in its call
    // and no longer empties the queue.
    ASSERT_TRUE(m_calls.waitForCalls(1, generousWait));

    // Each new file queues a creation and a close-after-write.
    for (int i = 0; i < maxQueued / 2 + 100; ++i)
        std::ofstream(flood / std::to_string(i)).put('x');
    // Made while the queue is full, so its creation is lost and only rebuilding the watches can
    // find it. With a queue of 16384 the loop makes 8292 files, 16584 events, which is 200 too
    // many.
    fs::create_directories(m_root / "late");
    gate.open();
    ASSERT_TRUE(m_calls.waitForCalls(2, generousWait));
    // Index 1 leaves out the trigger's own report and takes in what came after the gate was
    // opened.
    EXPECT_TRUE(m_calls.reportedSince(1).isEverything) << "the lost events may have been anything";

    const std::size_t settled = m_calls.settledCount();
    append(m_root / "late" / "x.jsonl");
    EXPECT_TRUE(m_calls.waitForCalls(settled + 1, generousWait));
}

// With no descriptors left, start leaves the watcher idle and silent; a later start works.
TEST_F(FileWatcherTest, FailedStartLeavesTheWatcherIdle)
{
#ifdef GAUGEWELL_SANITIZED
    GTEST_SKIP() << "the sanitizers' own checks need descriptors, which this test takes away";
#endif
    rlimit original{};
    ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
    // open returns the lowest free number, which tells where the next descriptor would go; it is
    // closed again to leave that number free.
    const int lowestFree = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
    ASSERT_GE(lowestFree, 0);
    ::close(lowestFree);

    FileWatcher watcher(shortLatency);
    watcher.setOnChange(m_calls.callback());
    // The limit is one above the highest number allowed. If 5 is the lowest free one, a limit of 5
    // allows no new descriptor and a limit of 6 exactly one, so start fails at its first and then
    // at its second.
    for (rlim_t extra : {0, 1}) {
        SCOPED_TRACE(extra == 0 ? "no event descriptor" : "no inotify descriptor");
        rlimit scarce = original;
        scarce.rlim_cur = static_cast<rlim_t>(lowestFree) + extra;
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &scarce), 0);
        watcher.start(m_root);
        // Put back before anything else is done, since the append below needs a descriptor of its
        // own.
        ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &original), 0);
        append(m_root / "x.jsonl");
        EXPECT_FALSE(m_calls.waitForCalls(1, quietPeriod));
    }

    // No stop comes between, so a failed start must not leave the watcher believing that it is
    // running.
    watcher.start(m_root);
    append(m_root / "x.jsonl");
    EXPECT_TRUE(m_calls.waitForCalls(1, generousWait));
}

} // namespace
} // namespace gaugewell
