#include "core/TextFormat.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <poll.h>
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
    WatchProcess(const fs::path& home, std::vector<std::string> arguments)
    {
        int fds[2];
        if (::pipe(fds) != 0)
            return;
        m_pid = ::fork();
        if (m_pid == 0) {
            ::dup2(fds[1], STDOUT_FILENO);
            ::close(fds[0]);
            ::close(fds[1]);
            ::setenv("HOME", home.c_str(), 1);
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

TEST_F(GaugewellCliWatchTest, EndsWhenNobodyReadsAnyMore)
{
    WatchProcess watch(m_home, {"--json"});
    EXPECT_EQ(watch.readLine().rfind(R"({"percentUsed":0,)", 0), 0u);
    watch.closeOutput();
    EXPECT_EQ(watch.waitForExit(), 0);
}

} // namespace
} // namespace gaugewell
