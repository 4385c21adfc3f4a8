#include "LogTreeOperations.h"
#include "core/TextFormat.h"

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
#include <random>
#include <sys/wait.h>
#include <unistd.h>

namespace gaugewell {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// `gaugewell-cli watch` as a child process whose standard output is a pipe read by the test.
class WatchProcess
{
public:
    // With `isReadingErrors`, standard error comes through the same pipe.
    WatchProcess(const fs::path& home, std::vector<std::string> arguments, bool isReadingErrors = false)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(fds[1], STDOUT_FILENO);
            if (isReadingErrors)
                ::dup2(fds[1], STDERR_FILENO);
            ::close(fds[0]);
            ::close(fds[1]);
            ::setenv("HOME", home.c_str(), 1);
            ::setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
            // The logs under HOME, whatever the test's own environment says.
            ::unsetenv("CLAUDE_CONFIG_DIR");
            std::vector<char*> argv{const_cast<char*>(GAUGEWELL_CLI), const_cast<char*>("watch")};
            for (auto& argument : arguments)
                argv.push_back(argument.data());
            argv.push_back(nullptr);
            ::execv(GAUGEWELL_CLI, argv.data());
            ::_exit(127);
        }
        ::close(fds[1]);
        m_output = fds[0];
    }

    ~WatchProcess()
    {
        closeOutput();
        if (m_pid > 0 && !m_hasExited) {
            ::kill(m_pid, SIGKILL);
            ::waitpid(m_pid, nullptr, 0);
        }
    }

    // The next whole line, or "" when none arrives in time.
    std::string readLine(std::chrono::seconds timeout = std::chrono::seconds(15))
    {
        const auto deadline = Clock::now() + timeout;
        while (m_buffer.find('\n') == std::string::npos) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            pollfd watched{m_output, POLLIN, 0};
            if (left.count() <= 0 || ::poll(&watched, 1, static_cast<int>(left.count())) <= 0)
                return {};
            char chunk[4096];
            const ssize_t got = ::read(m_output, chunk, sizeof chunk);
            if (got <= 0)
                return {};
            m_buffer.append(chunk, static_cast<std::size_t>(got));
        }
        const auto end = m_buffer.find('\n');
        std::string line = m_buffer.substr(0, end);
        m_buffer.erase(0, end + 1);
        return line;
    }

    void closeOutput()
    {
        if (m_output >= 0)
            ::close(m_output);
        m_output = -1;
    }

    void signal(int number) { ::kill(m_pid, number); }
    pid_t pid() const { return m_pid; }

    // The exit status, or -1 when the process has not ended in time.
    int waitForExit(std::chrono::seconds timeout = std::chrono::seconds(15))
    {
        const auto deadline = Clock::now() + timeout;
        while (Clock::now() < deadline) {
            int status = 0;
            if (::waitpid(m_pid, &status, WNOHANG) == m_pid) {
                m_hasExited = true;
                return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
            }
            ::usleep(20'000);
        }
        return -1;
    }

private:
    pid_t m_pid = -1;
    int m_output = -1;
    bool m_hasExited = false;
    std::string m_buffer;
};

class GaugewellCliWatchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "gaugewell-watch-XXXXXX").string();
        m_home = ::mkdtemp(pattern.data());
    }
    void TearDown() override { fs::remove_all(m_home); }

    fs::path m_home;
};

TEST_F(GaugewellCliWatchTest, PrintsAtStartAndAfterEachChangeThenEndsOnSignals)
{
    for (const int signalNumber : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signalNumber);
        fs::remove_all(m_home / ".claude");
        WatchProcess watch(m_home, {"--waybar", "--cap", "100"});
        EXPECT_EQ(watch.readLine().rfind(R"({"text":"0%")", 0), 0u);

        // A log appearing in a logs directory that did not exist at start: 1,000,000 output tokens, $15.
        fs::create_directories(m_home / ".claude" / "projects" / "p");
        std::ofstream(m_home / ".claude" / "projects" / "p" / "s.jsonl")
            << R"({"timestamp":"2099-01-01T00:00:00Z","message":{"role":"assistant","usage":{"output_tokens":1}}})"
            << "\n"
            << R"({"timestamp":")"
            << "2020-01-01T00:00:00Z"
            << R"(","message":{"role":"assistant","usage":{"output_tokens":1000000}}})"
            << "\n";
        // Old and future replies do not count, so the figures stay the same and nothing new is printed;
        // a reply of now does.
        std::ofstream(m_home / ".claude" / "projects" / "p" / "s.jsonl", std::ios::app)
            << R"({"timestamp":")" << formatISO8601(currentTime())
            << R"(","message":{"role":"assistant","usage":{"output_tokens":1000000}}})"
            << "\n";
        EXPECT_EQ(watch.readLine().rfind(R"({"text":"15%")", 0), 0u);

        watch.signal(signalNumber);
        EXPECT_EQ(watch.waitForExit(), 0);
    }
}

TEST_F(GaugewellCliWatchTest, FollowsThePricesFileAndTellsEachFaultOnce)
{
    // One million output tokens of a model that only the prices file knows.
    fs::create_directories(m_home / ".claude" / "projects" / "p");
    std::ofstream(m_home / ".claude" / "projects" / "p" / "s.jsonl")
        << R"({"timestamp":")" << formatISO8601(currentTime())
        << R"(","message":{"role":"assistant","model":"claude-opus-6","usage":{"output_tokens":1000000}}})"
        << "\n";
    const fs::path prices = m_home / ".config" / "Gaugewell" / "prices.json";
    const auto writePrices = [&](const std::string& text) {
        fs::create_directories(prices.parent_path());
        // Replaced whole, as editors save.
        std::ofstream(prices.string() + ".new") << text;
        fs::rename(prices.string() + ".new", prices);
    };
    WatchProcess watch(m_home, {"--json", "--cap", "100"}, true);
    EXPECT_EQ(watch.readLine().rfind(R"({"percentUsed":0.15,"costUSD":15,)", 0), 0u);

    writePrices(R"({"models": {"claude-opus-6": {"input": 7, "output": 35}}})");
    EXPECT_EQ(watch.readLine().rfind(R"({"percentUsed":0.35,"costUSD":35,)", 0), 0u);

    writePrices(R"({"models": {"claude-opus-6": {"input": 7, "output": "35"}}})");
    EXPECT_EQ(watch.readLine(), "Prices file " + prices.string() + R"( ignored: line 1: "output" is not a number)");
    EXPECT_EQ(watch.readLine().rfind(R"({"percentUsed":0.15,"costUSD":15,)", 0), 0u);

    writePrices(R"({"models": {"claude-opus-6": {"input": 7, "output": 50}}})");
    EXPECT_EQ(watch.readLine().rfind(R"({"percentUsed":0.5,"costUSD":50,)", 0), 0u);
    watch.signal(SIGTERM);
    EXPECT_EQ(watch.waitForExit(), 0);
}

TEST_F(GaugewellCliWatchTest, EndsWhenNobodyReadsAnyMore)
{
    WatchProcess watch(m_home, {"--json"});
    EXPECT_EQ(watch.readLine().rfind(R"({"percentUsed":0,)", 0), 0u);
    watch.closeOutput();
    EXPECT_EQ(watch.waitForExit(), 0);
}

// What a process holds: open descriptors and resident memory.
struct ProcessHoldings
{
    int descriptors = 0;
    long residentKiB = 0;
};

ProcessHoldings holdingsOf(pid_t pid)
{
    ProcessHoldings holdings;
    const fs::path proc = "/proc/" + std::to_string(pid);
    std::error_code error;
    for (fs::directory_iterator it(proc / "fd", error); !error && it != fs::directory_iterator(); it.increment(error))
        ++holdings.descriptors;
    std::ifstream status(proc / "status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:"))
            holdings.residentKiB = std::stol(line.substr(6));
    }
    return holdings;
}

// The figures of a --json line that do not move with the clock, or "" for another line.
std::string steadyFigures(const std::string& line)
{
    const auto field = [&](const std::string& key) {
        const auto start = line.find("\"" + key + "\":");
        if (start == std::string::npos)
            return std::string();
        const auto end = line.find_first_of(",}", start);
        return line.substr(start, end - start);
    };
    const std::string cost = field("costUSD");
    return cost.empty() ? cost
                        : cost + " " + field("percentUsed") + " " + field("isActive") + " " + field("replyCount") +
                              " " + field("lineCount");
}

// What a fresh `gaugewell-cli status --json` prints with HOME at `home`.
std::string freshStatus(const fs::path& home)
{
    const std::string command = "HOME='" + home.string() + "' '" GAUGEWELL_CLI "' status --json";
    FILE* pipe = ::popen(command.c_str(), "r");
    char buffer[4096] = {};
    const std::string line = std::fgets(buffer, sizeof buffer, pipe) ? buffer : "";
    return ::pclose(pipe) == 0 ? line : "";
}

// Another process that truncates, rewrites, deletes and recreates logs and project folders, as a fast
// assistant, an editor and a clean-up script might at once. Seeded, so a failure can be replayed.
class LogTreeVandal
{
public:
    LogTreeVandal(fs::path projects, unsigned seed) : m_projects(std::move(projects)), m_random(seed) {}

    void run(int operations)
    {
        for (int done = 0; done < operations; ++done) {
            step();
            // Pauses longer than the watch's debounce let refreshes run while the next burst begins.
            if (done % 150 == 149)
                ::usleep(static_cast<useconds_t>(pick(400, 900)) * 1000);
        }
    }

private:
    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }

    fs::path project() { return m_projects / ("p" + std::to_string(pick(0, 3))); }
    fs::path log() { return project() / ("s" + std::to_string(pick(0, 3)) + ".jsonl"); }

    // Replies between 10 minutes and 4 hours old: in the window, never active, for the whole test.
    std::string reply()
    {
        const auto at = currentTime() - std::chrono::minutes(pick(10, 240));
        return R"({"timestamp":")" + formatISO8601(at) + R"(","message":{"role":"assistant","content":"é😀",)" +
               R"("usage":{"output_tokens":)" + std::to_string(pick(1, 100000)) + "}}}\n";
    }

    static void write(const fs::path& file, const std::string& text, int flags)
    {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | flags, 0644);
        if (fd < 0)
            return;
        // In two writes split inside a character, so a reader may see the first half alone.
        const auto half = text.find("\xF0\x9F") + 2;
        (void)!::write(fd, text.data(), half);
        (void)!::write(fd, text.data() + half, text.size() - half);
        ::close(fd);
    }

    void step()
    {
        std::error_code error;
        const fs::path file = log();
        fs::create_directories(file.parent_path(), error);
        switch (pick(0, 9)) {
        case 0:
        case 1:
        case 2:
            return write(file, reply(), O_APPEND);
        case 3:
            return write(file, reply() + reply(), O_TRUNC);
        case 4:
            (void)!::truncate(file.c_str(), pick(0, 200));
            return;
        case 5:
            fs::remove(file, error);
            return;
        case 6:
            fs::remove_all(project(), error);
            return;
        case 7: {
            const fs::path next = m_projects / "fresh";
            fs::remove_all(next, error);
            fs::create_directories(next, error);
            write(next / "s0.jsonl", reply(), O_TRUNC);
            fs::remove_all(file.parent_path(), error);
            fs::rename(next, file.parent_path(), error);
            return;
        }
        case 8: {
            const fs::path temporary = file.parent_path() / ".s.jsonl.tmp";
            write(temporary, reply(), O_TRUNC);
            fs::rename(temporary, file, error);
            return;
        }
        default:
            fs::remove(m_projects / "linked", error);
            fs::create_directory_symlink(project(), m_projects / "linked", error);
            return;
        }
    }

    fs::path m_projects;
    std::mt19937 m_random;
};

// A watch over a tree that another process keeps tearing up ends with the figures of a fresh status, and
// neither crashes, hangs, nor keeps descriptors or memory it picked up on the way.
TEST_F(GaugewellCliWatchTest, FollowsATreeTornUpByAnotherProcess)
{
    const fs::path projects = m_home / ".claude" / "projects";
    fs::create_directories(projects / "p0");
    WatchProcess watch(m_home, {"--json"});
    ASSERT_FALSE(watch.readLine().empty());
    const ProcessHoldings before = holdingsOf(watch.pid());

    const pid_t vandal = ::fork();
    if (vandal == 0) {
        LogTreeVandal(projects, 8).run(3000);
        ::_exit(0);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(vandal, &status, 0), vandal);
    ASSERT_TRUE(WIFEXITED(status));
    // One last write after the storm, into a project that may have been recreated along the way.
    fs::create_directories(projects / "p0");
    std::ofstream(projects / "p0" / "s0.jsonl", std::ios::app) << "\n";

    const std::string fresh = freshStatus(m_home);
    const std::string expected = steadyFigures(fresh);
    ASSERT_FALSE(expected.empty()) << fresh;

    std::string last;
    const auto deadline = Clock::now() + std::chrono::seconds(45);
    while (steadyFigures(last) != expected && Clock::now() < deadline) {
        if (std::string line = watch.readLine(std::chrono::seconds(5)); !line.empty())
            last = std::move(line);
    }
    EXPECT_EQ(steadyFigures(last), expected) << "watch: " << last << "\nstatus: " << fresh;

    const ProcessHoldings after = holdingsOf(watch.pid());
    EXPECT_LE(after.descriptors, before.descriptors + 2); // a refresh may be reading a log just now
#ifndef GAUGEWELL_SANITIZED
    EXPECT_LE(after.residentKiB, before.residentKiB + 24 * 1024);
#endif
    watch.signal(SIGTERM);
    EXPECT_EQ(watch.waitForExit(), 0);
}

// After each change of a random sequence (appends whole and in pieces, bytes that are not UTF-8, truncations,
// rewrites in place, renames, moves, deletions, links, copies) the watch prints the figures of a fresh status.
TEST_F(GaugewellCliWatchTest, AfterEachChangeItPrintsTheFiguresOfAFreshStatus)
{
    using namespace std::chrono_literals;
    // Replies between 10 minutes and 4 hours old: in the window, never active, for the whole test.
    LogTreeOperations tree(m_home / ".claude", currentTime(), {.oldest = 4h, .youngest = 10min, .movesClock = false});
    WatchProcess watch(m_home, {"--json"});
    std::string last = watch.readLine();
    ASSERT_FALSE(last.empty());
    std::mt19937 random(27);
    const LogTreeOperations::Chooser choose = [&](std::uint32_t below) {
        return std::uniform_int_distribution<std::uint32_t>(0, below - 1)(random);
    };
    std::string steps;
    for (int step = 0; step < 30; ++step) {
        TreeChanges reported;
        steps += "\n  " + tree.apply(choose, reported);
        const std::string expected = steadyFigures(freshStatus(m_home));
        ASSERT_FALSE(expected.empty());
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (steadyFigures(last) != expected && Clock::now() < deadline) {
            if (std::string line = watch.readLine(std::chrono::seconds(5)); !line.empty())
                last = std::move(line);
        }
        ASSERT_EQ(steadyFigures(last), expected) << "after:" << steps;
    }
    watch.signal(SIGTERM);
    EXPECT_EQ(watch.waitForExit(), 0);
}

} // namespace
} // namespace gaugewell
