// gaugewell-refresh-bench: times a full refresh against a plain read of the same log tree, the peak memory of
// one refresh in a fresh gaugewell-cli process, and the CPU of `gaugewell-cli watch` while a session writes.
// Not a test: it only prints figures.
#include "LogTreeGenerator.h"
#include "core/DistinctReplies.h"
#include "core/JSONLParser.h"
#include "core/ReplyLineScan.h"
#include "core/UsageCalculator.h"
#include "core/UsageForecast.h"
#include "core/UsageHistory.h"
#include "engine/LogDirectoryScan.h"
#include "engine/LogDirectoryState.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sched.h>
#include <simdjson.h>
#include <sstream>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace gaugewell;
namespace fs = std::filesystem;

namespace {

// The tree's clock is fixed, so a cached tree keeps its meaning and gaugewell-cli gets the same --at.
constexpr const char* benchNow = "2026-03-01T12:00:00Z";
constexpr int treeFormatVersion = 5;

struct BenchOptions
{
    std::uint64_t bytes = 1ULL << 30;
    int files = 2000;
    int projects = 40;
    std::uint64_t seed = 1;
    int repeat = 3;
    int smallFiles = 20000;
    double toolOutputScale = 1.0;
    int activeSeconds = 60;
    bool isPinned = true;
    bool checkExact = true;
    fs::path cache;
    fs::path cli = GAUGEWELL_CLI;
};

double seconds(std::chrono::steady_clock::duration span)
{
    return std::chrono::duration<double>(span).count();
}

double secondsOf(const timeval& time)
{
    return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}

struct CpuTime
{
    double total = 0;
    double kernel = 0;
};

CpuTime cpuTime(int who)
{
    rusage usage{};
    ::getrusage(who, &usage);
    return {secondsOf(usage.ru_utime) + secondsOf(usage.ru_stime), secondsOf(usage.ru_stime)};
}

// Reads land page-aligned, as the refresh's do: into a buffer 16 bytes past a page boundary, as a plain allocation
// gives, the kernel's copy out of the page cache runs at less than half speed on some processors.
class PageAlignedBuffer
{
public:
    explicit PageAlignedBuffer(std::size_t size) { resize(size); }

    char* data() { return m_block.get(); }
    std::size_t size() const { return m_size; }

    // The contents are kept.
    void resize(std::size_t size)
    {
        void* block = nullptr;
        if (::posix_memalign(&block, 4096, size) != 0)
            std::abort();
        if (m_block)
            std::memcpy(block, m_block.get(), std::min(size, m_size));
        m_block.reset(static_cast<char*>(block));
        m_size = size;
    }

private:
    struct Free
    {
        void operator()(char* block) const { std::free(block); }
    };
    std::unique_ptr<char, Free> m_block;
    std::size_t m_size = 0;
};

template <typename T> bool parseNumber(std::string_view text, T& value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

constexpr const char* usageText =
    "Usage: gaugewell-refresh-bench [--bytes SIZE] [--files N] [--projects N] [--seed N] [--repeat N]\n"
    "                               [--small-files N] [--tool-output-scale X] [--active-seconds N]\n"
    "                               [--cache DIR] [--cli PATH] [--no-pin] [--no-check]\n"
    "Each flag may also come from the environment: GAUGEWELL_BENCH_BYTES, _FILES, _PROJECTS, _SEED, _REPEAT,\n"
    "_SMALL_FILES, _TOOL_OUTPUT_SCALE, _ACTIVE_SECONDS, _CACHE. Defaults: 1G in 2000 files, 40 projects, seed 1,\n"
    "3 rounds, a second tree of 20000 small files for the cost per file (0 skips it), tool results of their\n"
    "usual length (0.12 puts about half of the bytes in assistant lines), an active session of 60 s (0 skips\n"
    "it), cache in $TMPDIR/gaugewell-bench.\n"
    "  --no-pin     let the in-process rounds use every core (default: pinned to one)\n"
    "  --no-check   skip the comparison with a strict decode of every line\n"
    "A quick run: --bytes 64M --files 200\n";

// Flags win over the environment, which wins over the defaults.
std::optional<BenchOptions> parseOptions(int argc, char* argv[])
{
    BenchOptions options;
    const char* tmp = std::getenv("TMPDIR");
    options.cache = fs::path(tmp && *tmp ? tmp : "/tmp") / "gaugewell-bench";
    std::vector<std::pair<std::string, std::string>> settings;
    for (const char* name : {"bytes", "files", "projects", "seed", "repeat", "small-files", "tool-output-scale",
                             "active-seconds", "cache"}) {
        std::string variable = "GAUGEWELL_BENCH_" + std::string(name);
        std::transform(variable.begin(), variable.end(), variable.begin(),
                       [](char c) { return c == '-' ? '_' : static_cast<char>(std::toupper(c)); });
        if (const char* value = std::getenv(variable.c_str()); value && *value)
            settings.emplace_back(std::string("--") + name, value);
    }
    for (int i = 1; i < argc; ++i) {
        const std::string flag = argv[i];
        if (flag == "--no-pin") {
            options.isPinned = false;
        } else if (flag == "--no-check") {
            options.checkExact = false;
        } else if (flag == "--help" || i + 1 >= argc) {
            return std::nullopt;
        } else {
            settings.emplace_back(flag, argv[++i]);
        }
    }
    for (const auto& [flag, value] : settings) {
        bool isValid = true;
        if (flag == "--bytes") {
            const auto size = parseByteSize(value);
            isValid = size.has_value();
            options.bytes = size.value_or(0);
        } else if (flag == "--files") {
            isValid = parseNumber(value, options.files) && options.files > 0;
        } else if (flag == "--projects") {
            isValid = parseNumber(value, options.projects) && options.projects > 0;
        } else if (flag == "--seed") {
            isValid = parseNumber(value, options.seed);
        } else if (flag == "--small-files") {
            isValid = parseNumber(value, options.smallFiles) && options.smallFiles >= 0;
        } else if (flag == "--tool-output-scale") {
            isValid = parseNumber(value, options.toolOutputScale) && options.toolOutputScale > 0;
        } else if (flag == "--active-seconds") {
            isValid = parseNumber(value, options.activeSeconds) && options.activeSeconds >= 0;
        } else if (flag == "--repeat") {
            isValid = parseNumber(value, options.repeat) && options.repeat > 0;
        } else if (flag == "--cache") {
            options.cache = value;
        } else if (flag == "--cli") {
            options.cli = value;
        } else {
            isValid = false;
        }
        if (!isValid) {
            std::cerr << "gaugewell-refresh-bench: bad option " << flag << ' ' << value << '\n';
            return std::nullopt;
        }
    }
    return options;
}

// The tree for these options, generated once and then reused; the marker is written last, so a run
// cut short regenerates.
std::optional<fs::path> cachedTree(const BenchOptions& options)
{
    char scale[32];
    std::snprintf(scale, sizeof scale, "%g", options.toolOutputScale);
    const fs::path root =
        options.cache / ("tree-v" + std::to_string(treeFormatVersion) + "-" + std::to_string(options.bytes) + "-" +
                         std::to_string(options.files) + "-" + std::to_string(options.projects) + "-" +
                         std::to_string(options.seed) + "-t" + scale);
    const fs::path marker = root / "complete";
    if (fs::exists(marker)) {
        std::printf("tree: %s (cached)\n", root.c_str());
        return root;
    }
    std::error_code error;
    fs::remove_all(root, error);
    LogTreeOptions tree;
    tree.root = root;
    tree.totalBytes = options.bytes;
    tree.fileCount = options.files;
    tree.projectCount = options.projects;
    tree.seed = options.seed;
    tree.toolOutputScale = options.toolOutputScale;
    tree.now = *JSONLParser::parseTimestamp(benchNow);
    const auto started = std::chrono::steady_clock::now();
    const auto stats = LogTreeGenerator(tree).write();
    if (!stats)
        return std::nullopt;
    std::printf("tree: %s (generated in %.1f s)\n", root.c_str(), seconds(std::chrono::steady_clock::now() - started));
    std::ofstream(marker) << stats->files << " files\n";
    return root;
}

// The start of the window a refresh at the tree's clock computes.
TimePoint benchWindowStart()
{
    return *JSONLParser::parseTimestamp(benchNow) - windowLength;
}

std::uint64_t countLineFeeds(const char* text, std::size_t length)
{
    std::uint64_t count = 0;
    const char* const end = text + length;
    for (const char* at = text;
         (at = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)))); ++at)
        ++count;
    return count;
}

struct PlainRead
{
    std::uint64_t bytes = 0;
    std::uint64_t lineFeeds = 0;
};

// The floor a refresh is measured against: list the files, read each whole into one reused buffer, count
// its line feeds.
PlainRead plainRead(const fs::path& logsDir)
{
    PlainRead result;
    PageAlignedBuffer buffer(1 << 20);
    for (const auto& file : logFiles(logsDir)) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        std::size_t filled = 0;
        for (;;) {
            if (filled == buffer.size())
                buffer.resize(buffer.size() * 2);
            const ssize_t got = ::read(fd, buffer.data() + filled, buffer.size() - filled);
            if (got <= 0)
                break;
            filled += static_cast<std::size_t>(got);
        }
        ::close(fd);
        result.bytes += filled;
        result.lineFeeds += countLineFeeds(buffer.data(), filled);
    }
    return result;
}

// Other ways to read the same files, to show what the refresh's choice (pieces into one reused buffer) saves.
std::uint64_t readFreshBufferEach(const std::vector<fs::path>& files)
{
    std::uint64_t lineFeeds = 0;
    for (const auto& file : files) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat info
        {
        };
        ::fstat(fd, &info);
        simdjson::padded_string buffer(static_cast<std::size_t>(info.st_size));
        std::size_t filled = 0;
        for (ssize_t got;
             filled < buffer.size() && (got = ::read(fd, buffer.data() + filled, buffer.size() - filled)) > 0;)
            filled += static_cast<std::size_t>(got);
        ::close(fd);
        lineFeeds += countLineFeeds(buffer.data(), filled);
    }
    return lineFeeds;
}

// Reads each file in pieces into one reused buffer and sums what `look` makes of each piece.
// `misalignment` bytes past the start of a page.
template <typename Look>
std::uint64_t readInPieces(const std::vector<fs::path>& files, std::size_t pieceBytes, const Look& look,
                           std::size_t misalignment = 0)
{
    std::uint64_t sum = 0;
    PageAlignedBuffer buffer(pieceBytes + misalignment);
    char* const to = buffer.data() + misalignment;
    for (const auto& file : files) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        for (ssize_t got; (got = ::read(fd, to, pieceBytes)) > 0;)
            sum += look(to, static_cast<std::size_t>(got));
        ::close(fd);
    }
    return sum;
}

std::uint64_t readInPieces(const std::vector<fs::path>& files, std::size_t pieceBytes)
{
    return readInPieces(files, pieceBytes, countLineFeeds);
}

std::uint64_t readMapped(const std::vector<fs::path>& files)
{
    std::uint64_t lineFeeds = 0;
    for (const auto& file : files) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat info
        {
        };
        ::fstat(fd, &info);
        const auto size = static_cast<std::size_t>(info.st_size);
        void* mapped = size > 0 ? ::mmap(nullptr, size, PROT_READ, MAP_PRIVATE | MAP_POPULATE, fd, 0) : MAP_FAILED;
        ::close(fd);
        if (mapped == MAP_FAILED)
            continue;
        lineFeeds += countLineFeeds(static_cast<const char*>(mapped), size);
        ::munmap(mapped, size);
    }
    return lineFeeds;
}

constexpr std::size_t floorPieceBytes = 256 << 10;

// The floor a refresh is measured against: list the files and read each in 256 KiB pieces, counting line feeds.
std::uint64_t pieceRead(const fs::path& logsDir)
{
    return readInPieces(logFiles(logsDir), floorPieceBytes);
}

// The least an exact refresh can cost: every file listed and read in 256 KiB pieces into a page-aligned buffer,
// each piece checked for UTF-8 by simdjson's fastest code for this processor, nothing else.
std::uint64_t yardstickRead(const fs::path& logsDir)
{
    const simdjson::implementation* const kernel = simdjson::get_active_implementation();
    return readInPieces(logFiles(logsDir), floorPieceBytes, [kernel](const char* piece, std::size_t bytes) {
        return std::uint64_t{kernel->validate_utf8(piece, bytes) ? 1u : 0u};
    });
}

struct Round
{
    double wall = 0;
    double cpu = 0;
    double kernel = 0; // the part of cpu spent in the kernel
};

template <typename Work> Round timed(Work&& work)
{
    const CpuTime before = cpuTime(RUSAGE_SELF);
    const auto started = std::chrono::steady_clock::now();
    work();
    const double wall = seconds(std::chrono::steady_clock::now() - started);
    const CpuTime after = cpuTime(RUSAGE_SELF);
    return Round{wall, after.total - before.total, after.kernel - before.kernel};
}

struct ChildRun
{
    double wall = 0;
    double cpu = 0;
    long maxRssKiB = 0;
    double kernel = 0; // of cpu
    std::string output;
};

constexpr const char* measureFlag = "--measure-child";
constexpr const char* yardstickFlag = "--yardstick";

// Runs `arguments` as a child and prints its wall time, CPU time and peak RSS to standard error. Linux
// carries the RSS of a process image over exec into ru_maxrss, so the child must come from this small,
// freshly started process and not from the benchmark, whose memory would be counted too.
int measureChild(char* arguments[])
{
    const auto started = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child < 0)
        return 1;
    if (child == 0) {
        ::execv(arguments[0], arguments);
        ::_exit(127);
    }
    int status = 0;
    rusage usage{};
    if (::wait4(child, &status, 0, &usage) != child)
        return 1;
    const double wall = seconds(std::chrono::steady_clock::now() - started);
    const double kernel = secondsOf(usage.ru_stime);
    std::fprintf(stderr, "%.6f %.6f %ld %.6f\n", wall, secondsOf(usage.ru_utime) + kernel, usage.ru_maxrss, kernel);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

std::string readAll(int fd)
{
    std::string text;
    char chunk[4096];
    for (ssize_t got; (got = ::read(fd, chunk, sizeof chunk)) > 0;)
        text.append(chunk, static_cast<std::size_t>(got));
    ::close(fd);
    return text;
}

// A child process may use every core, whatever the benchmark pinned itself to.
void useEveryCore()
{
    cpu_set_t all;
    CPU_ZERO(&all);
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        CPU_SET(cpu, &all);
    ::sched_setaffinity(0, sizeof all, &all);
}

// This process and what it starts from now on run on the core it is on.
void useOneCore()
{
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(sched_getcpu(), &one);
    ::sched_setaffinity(0, sizeof one, &one);
}

// A program measured in a fresh process of its own, with HOME at the tree.
struct ChildCommand
{
    std::vector<std::string> arguments;
    std::vector<std::string> environment; // NAME=value, added to this process's
    bool isOnOneCore = false;
};

std::optional<ChildRun> runMeasured(const ChildCommand& command, const fs::path& home)
{
    int output[2];
    int report[2];
    if (::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(report, O_CLOEXEC) != 0)
        return std::nullopt;
    std::vector<std::string> environment = command.environment;
    environment.push_back("HOME=" + home.string());
    std::vector<char*> argv{const_cast<char*>("gaugewell-refresh-bench"), const_cast<char*>(measureFlag)};
    for (const auto& argument : command.arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    const pid_t helper = ::fork();
    if (helper < 0)
        return std::nullopt;
    if (helper == 0) {
        ::dup2(output[1], STDOUT_FILENO);
        ::dup2(report[1], STDERR_FILENO);
        for (auto& variable : environment)
            ::putenv(variable.data());
        if (command.isOnOneCore)
            useOneCore();
        else
            useEveryCore();
        ::execv("/proc/self/exe", argv.data());
        ::_exit(127);
    }
    ::close(output[1]);
    ::close(report[1]);
    ChildRun run;
    run.output = readAll(output[0]);
    const std::string measured = readAll(report[0]);
    int status = 0;
    if (::waitpid(helper, &status, 0) != helper || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    if (std::sscanf(measured.c_str(), "%lf %lf %ld %lf", &run.wall, &run.cpu, &run.maxRssKiB, &run.kernel) != 4)
        return std::nullopt;
    while (!run.output.empty() && run.output.back() == '\n')
        run.output.pop_back();
    return run;
}

// One `gaugewell-cli status --json` with HOME at the tree, as the outside timing runs it.
std::optional<ChildRun> runCli(const fs::path& cli, const fs::path& home)
{
    return runMeasured({{cli.string(), "status", "--json", "--at", benchNow}, {}, false}, home);
}

double best(const std::vector<Round>& rounds, double Round::*field)
{
    double value = rounds.front().*field;
    for (const auto& round : rounds)
        value = std::min(value, round.*field);
    return value;
}

// The kernel's share of the CPU time in the round that took the least.
double kernelShare(const std::vector<Round>& rounds)
{
    const auto least =
        std::min_element(rounds.begin(), rounds.end(), [](const Round& a, const Round& b) { return a.cpu < b.cpu; });
    return least->cpu > 0 ? least->kernel / least->cpu : 0;
}

// A yardstick for the scanners on the machine at hand: every byte of a file must be checked for UTF-8, so the piece
// read followed by simdjson's UTF-8 check alone, with each set of instructions the processor has. The plain scanner
// cannot go below its row; the fused ones use a check of their own, which may come out a little cheaper.
void measureUtf8CheckAlone(const std::vector<fs::path>& files, int repeat, double readCpu)
{
    std::printf("the piece read and simdjson's UTF-8 check alone, what checking every byte costs (best of %d):\n",
                repeat);
    for (const simdjson::implementation* kernel : simdjson::get_available_implementations()) {
        if (!kernel->supported_by_runtime_system() || kernel->name() == "fallback")
            continue;
        const auto checkAlone = [kernel](const char* piece, std::size_t bytes) -> std::uint64_t {
            return kernel->validate_utf8(piece, bytes) ? 1 : 0;
        };
        std::vector<Round> rounds;
        for (int round = 0; round < repeat; ++round)
            rounds.push_back(timed([&] { readInPieces(files, floorPieceBytes, checkAlone); }));
        const std::string name = kernel->name() + " (" + kernel->description() + ")";
        std::printf("  %-45s %.3f s, cpu %.3f s (kernel %.0f %%); ratio %.2f by cpu time\n", name.c_str(),
                    best(rounds, &Round::wall), best(rounds, &Round::cpu), 100 * kernelShare(rounds),
                    best(rounds, &Round::cpu) / readCpu);
    }
}

// The cost per file: a tree of many small logs, read in pieces and refreshed, rounds alternated.
bool measureSmallFiles(const BenchOptions& options, const JSONLParser& parser)
{
    BenchOptions small = options;
    small.files = options.smallFiles;
    small.bytes = static_cast<std::uint64_t>(options.smallFiles) * (2 << 10);
    const auto root = cachedTree(small);
    if (!root)
        return false;
    const fs::path logsDir = *root / ".claude" / "projects";
    pieceRead(logsDir);
    std::vector<Round> reads, refreshes;
    for (int round = 0; round < options.repeat; ++round) {
        reads.push_back(timed([&] { pieceRead(logsDir); }));
        refreshes.push_back(timed([&] { collectReplies(logsDir, parser, benchWindowStart()); }));
    }
    const auto files = static_cast<double>(logFiles(logsDir).size());
    const auto perFile = [files](const std::vector<Round>& rounds, double Round::*field) {
        return best(rounds, field) / files * 1e6;
    };
    std::printf("per file on %.0f small files (%.1f MiB): piece read %.1f us (cpu %.1f us), refresh %.1f us (cpu %.1f "
                "us)\nratio per file: %.2f by wall time, %.2f by cpu time (target at most 1.5)\n",
                files, static_cast<double>(small.bytes) / (1 << 20), perFile(reads, &Round::wall),
                perFile(reads, &Round::cpu), perFile(refreshes, &Round::wall), perFile(refreshes, &Round::cpu),
                perFile(refreshes, &Round::wall) / perFile(reads, &Round::wall),
                perFile(refreshes, &Round::cpu) / perFile(reads, &Round::cpu));
    return true;
}

// What wanting limit messages costs the refresh's reader: every file read from the window's start on, with them
// wanted and not, rounds alternated on one thread. The scan marks the lines that may hold their flag in its one pass
// either way; what is left is the strict decode of those lines.
void measureLimitLook(const std::vector<fs::path>& files, const JSONLParser& parser, int repeat, double readCpu)
{
    JSONLScratch scratch;
    std::size_t replies = 0;
    std::size_t hits = 0;
    const auto readAll = [&](const LimitHitVisitor& onLimitHit) {
        for (const auto& file : files)
            parser.visitFileReplies(
                file, scratch, [&](const JSONLEntry&) { ++replies; }, benchWindowStart(), onLimitHit);
    };
    std::vector<Round> without, with;
    for (int round = 0; round < repeat; ++round) {
        without.push_back(timed([&] { readAll({}); }));
        with.push_back(timed([&] { readAll([&](const LimitHit&) { ++hits; }); }));
    }
    const double withoutCpu = best(without, &Round::cpu);
    const double withCpu = best(with, &Round::cpu);
    std::printf("the reader without limit messages wanted: cpu %.3f s; with them: cpu %.3f s (%+.1f %% of the piece "
                "read's cpu); %zu limit messages a round\n",
                withoutCpu, withCpu, 100 * (withCpu - withoutCpu) / readCpu, hits / static_cast<std::size_t>(repeat));
}

// The share of the tree's bytes in assistant lines, which the refresh decodes in full.
double assistantShare(const fs::path& logsDir)
{
    std::uint64_t all = 0;
    std::uint64_t assistant = 0;
    for (const auto& file : logFiles(logsDir)) {
        std::ifstream in(file, std::ios::binary);
        for (std::string line; std::getline(in, line);) {
            all += line.size() + 1;
            if (line.find(R"("type":"assistant")") != std::string::npos)
                assistant += line.size() + 1;
        }
    }
    return all > 0 ? static_cast<double>(assistant) / static_cast<double>(all) : 0;
}

// The CPU time a running process has used so far, from /proc/<pid>/stat.
std::optional<double> processCpuSeconds(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    const auto nameEnd = text.rfind(')');
    if (nameEnd == std::string::npos)
        return std::nullopt;
    // After the name: state, ppid, pgrp, session, tty_nr, tpgid, flags, minflt, cminflt, majflt, cmajflt, then
    // utime and stime in clock ticks.
    std::istringstream fields(text.substr(nameEnd + 1));
    std::string skipped;
    for (int i = 0; i < 11; ++i)
        fields >> skipped;
    unsigned long long user = 0;
    unsigned long long system = 0;
    if (!(fields >> user >> system))
        return std::nullopt;
    return static_cast<double>(user + system) / static_cast<double>(::sysconf(_SC_CLK_TCK));
}

// One reply line stamped now, as an active session writes it.
std::string activeReplyLine(int index)
{
    const std::time_t now = std::time(nullptr);
    std::tm utc{};
    ::gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y-%m-%dT%H:%M:%SZ", &utc);
    return R"({"parentUuid":null,"type":"assistant","sessionId":"bench-active","message":{"id":"msg_bench)" +
           std::to_string(index) +
           R"(","type":"message","role":"assistant","model":"claude-sonnet-4-6","content":[{"type":"text",)"
           R"("text":"Done."}],"usage":{"input_tokens":3,"cache_creation_input_tokens":1200,)"
           R"("cache_read_input_tokens":40000,"output_tokens":250}},"timestamp":")" +
           stamp + "\"}\n";
}

// How many line feeds are waiting in a non-blocking pipe; drains it.
int countWaitingLines(int fd)
{
    int lines = 0;
    char chunk[4096];
    for (ssize_t got; (got = ::read(fd, chunk, sizeof chunk)) > 0;)
        lines += static_cast<int>(std::count(chunk, chunk + got, '\n'));
    return lines;
}

// The resident memory of a running process, from /proc/<pid>/status.
long residentKiB(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);) {
        if (line.starts_with("VmRSS:"))
            return std::stol(line.substr(6));
    }
    return 0;
}

// A project of the tree for a session log of the benchmark's own, removed afterwards so the tree stays as cached.
fs::path firstProject(const fs::path& logsDir)
{
    for (const auto& entry : fs::directory_iterator(logsDir)) {
        if (entry.is_directory())
            return entry.path();
    }
    return {};
}

// The CPU of `gaugewell-cli watch` over the tree, from its first printed line on: while a session appends a reply
// line every second, then as long with nothing written.
bool measureWatch(const BenchOptions& options, const fs::path& root)
{
    const fs::path project = firstProject(root / ".claude" / "projects");
    const fs::path session = project / "bench-active-session.jsonl";
    std::error_code error;
    fs::remove(session, error);
    int output[2];
    if (project.empty() || ::pipe2(output, O_CLOEXEC) != 0)
        return false;
    const std::string homeVariable = "HOME=" + root.string();
    const pid_t watch = ::fork();
    if (watch < 0)
        return false;
    if (watch == 0) {
        ::dup2(output[1], STDOUT_FILENO);
        ::putenv(const_cast<char*>(homeVariable.c_str()));
        useEveryCore();
        ::execl(options.cli.c_str(), "gaugewell-cli", "watch", "--json", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(output[1]);
    char first = 0;
    while (first != '\n' && ::read(output[0], &first, 1) == 1) {
    }
    ::fcntl(output[0], F_SETFL, O_NONBLOCK);
    const long startKiB = residentKiB(watch);
    const auto cpuBefore = processCpuSeconds(watch);
    auto started = std::chrono::steady_clock::now();
    int printed = 0;
    for (int second = 0; second < options.activeSeconds; ++second) {
        std::ofstream(session, std::ios::app) << activeReplyLine(second);
        std::this_thread::sleep_until(started + std::chrono::seconds(second + 1));
        printed += countWaitingLines(output[0]);
    }
    const auto cpuActive = processCpuSeconds(watch);
    const double activeSpan = seconds(std::chrono::steady_clock::now() - started);
    const long activeKiB = residentKiB(watch);
    started = std::chrono::steady_clock::now();
    std::this_thread::sleep_until(started + std::chrono::seconds(options.activeSeconds));
    const auto cpuQuiet = processCpuSeconds(watch);
    const double quietSpan = seconds(std::chrono::steady_clock::now() - started);
    ::kill(watch, SIGTERM);
    ::waitpid(watch, nullptr, 0);
    ::close(output[0]);
    fs::remove(session, error);
    if (first != '\n' || !cpuBefore || !cpuActive || !cpuQuiet) {
        std::cerr << "gaugewell-refresh-bench: " << options.cli << " watch did not run\n";
        return false;
    }
    const double active = *cpuActive - *cpuBefore;
    const double quiet = *cpuQuiet - *cpuActive;
    std::printf("active session: gaugewell-cli watch used %.3f s of CPU in %.0f s while a reply line was appended "
                "every second: %.2f %% of one core (target at most 1); it printed %d new lines\n",
                active, activeSpan, 100 * active / activeSpan, printed);
    std::printf("quiet: then %.3f s of CPU in %.0f s with nothing written: %.3f %% of one core (target at most 0.1)\n",
                quiet, quietSpan, 100 * quiet / quietSpan);
    std::printf("watch's resident memory: %.1f MiB after its first refresh, %.1f MiB after the active session\n",
                static_cast<double>(startKiB) / 1024, static_cast<double>(activeKiB) / 1024);
    return true;
}

double processCpuNow()
{
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// The engine's refresh when it reads only what changed, in this process: after a 2 KiB append to one log (the
// watcher names it), and after every file of the tree changed (its times set anew, which a same-size rewrite
// also does), against a full refresh. Each refresh computes the window and the forecast from the reading.
bool measureIncremental(const BenchOptions& options, const fs::path& logsDir, const JSONLParser& parser)
{
    const TimePoint now = *JSONLParser::parseTimestamp(benchNow);
    const PriceTable& prices = PriceTable::builtIn();
    const fs::path project = firstProject(logsDir);
    const fs::path session = project / "bench-incremental-session.jsonl";
    std::error_code error;
    fs::remove(session, error);
    const auto figures = [&](const LogReading& reading) {
        UsageCalculator{}.calculate(reading.lines, now, 13.6);
        forecastUsage(reading.lines, now, 13.6);
    };
    std::vector<Round> fulls, rewritten;
    std::vector<double> appended;
    LogDirectoryState state(logsDir);
    bool isSame = true;
    for (int round = 0; round < options.repeat; ++round) {
        fulls.push_back(timed([&] { figures(collectReplies(logsDir, parser, benchWindowStart())); }));
        // The session's log is new: a look at every file.
        std::ofstream(session) << activeReplyLine(round * 100);
        state.update(TreeChanges::everything(), benchWindowStart(), prices, parser);
        // Twenty appends of about 2 KiB each.
        for (int append = 0; append < 20; ++append) {
            std::string bytes;
            while (bytes.size() < 2048)
                bytes += activeReplyLine(round * 100 + append + 1);
            std::ofstream(session, std::ios::app) << bytes;
            const double before = processCpuNow();
            state.update(TreeChanges{false, {session.lexically_relative(logsDir)}}, benchWindowStart(), prices, parser);
            figures(state.reading());
            appended.push_back(processCpuNow() - before);
        }
        for (const auto& file : logFiles(logsDir))
            ::utimensat(AT_FDCWD, file.c_str(), nullptr, 0);
        rewritten.push_back(timed([&] {
            state.update(TreeChanges::everything(), benchWindowStart(), prices, parser);
            figures(state.reading());
        }));
        isSame = isSame && state.reading() == collectReplies(logsDir, parser, benchWindowStart());
        fs::remove(session, error);
    }
    std::sort(appended.begin(), appended.end());
    std::printf("incremental refresh, %zu appends of 2 KiB: cpu %.3f ms median, %.3f ms slowest (target at most 2); a "
                "full refresh %.3f s\n",
                appended.size(), 1e3 * appended[appended.size() / 2], 1e3 * appended.back(), best(fulls, &Round::cpu));
    std::printf("refresh after every file changed: cpu %.3f s, %.3f x the full refresh's (target at most 1.05)%s\n",
                best(rewritten, &Round::cpu), best(rewritten, &Round::cpu) / best(fulls, &Round::cpu),
                isSame ? "" : "; DIFFERENT RESULT");
    return isSame;
}

// Fresh processes on one core, by CPU time, against the yardstick run the same way: the automatic scanner, each other
// scanner the processor has, and every reply wanted (the tree's sessions span 30 days).
bool measureFreshProcesses(const BenchOptions& options, const fs::path& root)
{
    const std::string logsDir = (root / ".claude" / "projects").string();
    const std::string cli = options.cli.string();
    struct Row
    {
        std::string name;
        ChildCommand command;
        const char* target;
    };
    std::vector<Row> rows{{"the yardstick", {{"/proc/self/exe", yardstickFlag, logsDir}, {}, true}, ""},
                          {"status --json, " + std::string(replyLineScanner().name) + " (automatic)",
                           {{cli, "status", "--json", "--at", benchNow}, {}, true},
                           " (target at most 1.3)"}};
    for (const auto& scanner : availableReplyLineScanners()) {
        if (scanner.scan == replyLineScanner().scan)
            continue;
        rows.push_back({"status --json, " + std::string(scanner.name),
                        {{cli, "status", "--json", "--at", benchNow},
                         {std::string(forceScannerVariable) + "=" + std::string(scanner.name)},
                         true},
                        scanner.name == "plain" ? " (target at most 1.6)" : ""});
    }
    rows.push_back({"history --days 60 --json, every reply wanted",
                    {{cli, "history", "--days", "60", "--json", "--at", benchNow}, {}, true},
                    " (target at most 2.0)"});
    std::printf("fresh processes on one core, best of %d by cpu time; the yardstick reads in 256 KiB pieces into a "
                "page-aligned buffer and checks each with simdjson's %s UTF-8 code:\n",
                options.repeat, simdjson::get_active_implementation()->name().c_str());
    double yardstick = 0;
    for (const Row& row : rows) {
        std::optional<ChildRun> least;
        for (int round = 0; round < options.repeat; ++round) {
            const auto run = runMeasured(row.command, root);
            if (!run) {
                std::cerr << "gaugewell-refresh-bench: " << row.command.arguments.front() << " failed\n";
                return false;
            }
            if (!least || run->cpu < least->cpu)
                least = run;
        }
        if (yardstick == 0)
            yardstick = least->cpu;
        std::printf("  %-55s cpu %.3f s (kernel %.0f %%), wall %.3f s; %.2f x the yardstick%s\n", row.name.c_str(),
                    least->cpu, 100 * least->kernel / least->cpu, least->wall, least->cpu / yardstick, row.target);
    }
    return true;
}

} // namespace

// The forecast works on the replies a refresh already holds; the history reads from its first day's start on,
// so 31 days want every reply of the tree (its sessions spread over 30 days).
void measureForecastAndHistory(const fs::path& logsDir, const JSONLParser& parser, TimePoint now, int repeat,
                               double refreshCpu, double readCpu)
{
    const auto replies = collectReplies(logsDir, parser, now - windowLength).lines;
    constexpr int calls = 1000;
    const Round forecast = timed([&] {
        for (int call = 0; call < calls; ++call)
            forecastUsage(replies, now, 13.6);
    });
    std::printf("forecast: %.1f us of cpu per call on %zu replies, %.3f %% of a refresh\n", forecast.cpu / calls * 1e6,
                replies.size(), 100 * forecast.cpu / calls / refreshCpu);
    for (const int dayCount : {7, 31}) {
        std::vector<Round> rounds;
        std::vector<Round> computes;
        std::size_t replyCount = 0;
        for (int round = 0; round < repeat; ++round) {
            PricedReplies spanReplies;
            rounds.push_back(timed([&] {
                spanReplies = collectReplies(logsDir, parser, UsageHistory::readStart(now, dayCount)).lines;
                UsageHistory::compute(spanReplies, now, 13.6, dayCount);
            }));
            computes.push_back(timed([&] { UsageHistory::compute(spanReplies, now, 13.6, dayCount); }));
            replyCount = spanReplies.size();
        }
        std::printf("history --days %d: %.3f s, cpu %.3f s (%.2f x the piece read's cpu), of which computing the "
                    "days %.3f s; %zu replies\n",
                    dayCount, best(rounds, &Round::wall), best(rounds, &Round::cpu),
                    best(rounds, &Round::cpu) / readCpu, best(computes, &Round::cpu), replyCount);
    }
}

int main(int argc, char* argv[])
{
    if (argc > 2 && std::string_view(argv[1]) == measureFlag)
        return measureChild(argv + 2);
    if (argc == 3 && std::string_view(argv[1]) == yardstickFlag)
        return yardstickRead(argv[2]) > 0 ? 0 : 1;
    const auto options = parseOptions(argc, argv);
    if (!options) {
        std::cerr << usageText;
        return 2;
    }
    const auto root = cachedTree(*options);
    if (!root) {
        std::cerr << "gaugewell-refresh-bench: cannot write the tree under " << options->cache << '\n';
        return 1;
    }
    const fs::path logsDir = *root / ".claude" / "projects";
    const TimePoint now = *JSONLParser::parseTimestamp(benchNow);

    if (options->isPinned)
        useOneCore();
    std::printf("machine: %ld cores online, in-process rounds %s\n", ::sysconf(_SC_NPROCESSORS_ONLN),
                options->isPinned ? "pinned to one core" : "on every core");

    const PlainRead warm = plainRead(logsDir); // fills the page cache
    std::printf("tree: %d files, %.1f MiB, %llu line feeds, %.0f %% of the bytes in assistant lines\n",
                static_cast<int>(logFiles(logsDir).size()), static_cast<double>(warm.bytes) / (1 << 20),
                static_cast<unsigned long long>(warm.lineFeeds), 100 * assistantShare(logsDir));

    // A refresh reads replies from the start of its window on, as the tray and gaugewell-cli do; the same
    // refresh wanting every reply shows the cost when the whole history would be recent. The refresh runs again
    // with each other line scanner the processor has, as if GAUGEWELL_FORCE_SCANNER had picked it.
    const ReplyLineScanMethod automatic = replyLineScanner();
    std::vector<ReplyLineScanMethod> otherScanners;
    for (const auto& scanner : availableReplyLineScanners()) {
        if (scanner.scan != automatic.scan)
            otherScanners.push_back(scanner);
    }
    const char* forced = std::getenv(forceScannerVariable);
    std::printf("line scanner: %.*s (%s%s)\n", static_cast<int>(automatic.name.size()), automatic.name.data(),
                forced && *forced ? "GAUGEWELL_FORCE_SCANNER=" : "the automatic choice", forced ? forced : "");
    std::vector<Round> reads, refreshes, everyReplyRefreshes;
    std::vector<std::vector<Round>> otherRefreshes(otherScanners.size());
    WindowUsage usageResult;
    std::size_t replyCount = 0;
    const UsageCalculator calculator;
    const JSONLParser parser;
    bool isEveryScannerSame = true;
    for (int round = 0; round < options->repeat; ++round) {
        reads.push_back(timed([&] { pieceRead(logsDir); }));
        refreshes.push_back(timed([&] {
            const auto replies = collectReplies(logsDir, parser, benchWindowStart()).lines;
            replyCount = replies.size();
            usageResult = calculator.calculate(replies, now, 13.6);
        }));
        everyReplyRefreshes.push_back(
            timed([&] { calculator.calculate(collectReplies(logsDir, parser).lines, now, 13.6); }));
        std::printf("round %d: piece read %.3f s (cpu %.3f s), refresh %.3f s (cpu %.3f s), wanting every reply "
                    "%.3f s (cpu %.3f s)",
                    round + 1, reads.back().wall, reads.back().cpu, refreshes.back().wall, refreshes.back().cpu,
                    everyReplyRefreshes.back().wall, everyReplyRefreshes.back().cpu);
        for (std::size_t each = 0; each < otherScanners.size(); ++each) {
            useReplyLineScanner(otherScanners[each]);
            WindowUsage scanned;
            otherRefreshes[each].push_back(timed([&] {
                scanned = calculator.calculate(collectReplies(logsDir, parser, benchWindowStart()).lines, now, 13.6);
            }));
            isEveryScannerSame = isEveryScannerSame && scanned == usageResult;
            std::printf(", %.*s refresh %.3f s (cpu %.3f s)", static_cast<int>(otherScanners[each].name.size()),
                        otherScanners[each].name.data(), otherRefreshes[each].back().wall,
                        otherRefreshes[each].back().cpu);
        }
        useReplyLineScanner(automatic);
        std::printf("\n");
    }
    // Best of the rounds: the other users of a shared machine only ever add time. CPU time is shown too,
    // as it moves less when they do.
    const double readTime = best(reads, &Round::wall);
    const double refreshTime = best(refreshes, &Round::wall);
    const double readCpu = best(reads, &Round::cpu);
    const double refreshCpu = best(refreshes, &Round::cpu);
    const double gib = static_cast<double>(warm.bytes) / (1 << 30);
    std::printf("piece read: %.3f s (%.2f GiB/s), cpu %.3f s (kernel %.0f %%)\n", readTime, gib / readTime, readCpu,
                100 * kernelShare(reads));
    std::printf("refresh:    %.3f s (%.2f GiB/s), cpu %.3f s (kernel %.0f %%); %zu priced lines, %zu replies in the "
                "window from %zu of them, cost %.6f USD\n",
                refreshTime, gib / refreshTime, refreshCpu, 100 * kernelShare(refreshes), replyCount,
                usageResult.replyCount, usageResult.lineCount, usageResult.costUSD);
    {
        const auto lines = collectReplies(logsDir, parser).lines;
        const auto replies = distinctReplies(lines, TimePoint::min(), now);
        std::printf("the whole tree: %zu counted lines, %zu replies, %.2f lines per reply\n", lines.size(),
                    replies.size(), static_cast<double>(lines.size()) / static_cast<double>(replies.size()));
    }
    std::printf("ratio refresh / piece read: %.2f by wall time, %.2f by cpu time (target at most 2)\n",
                refreshTime / readTime, refreshCpu / readCpu);
    std::printf("wanting every reply: %.3f s, cpu %.3f s; ratio %.2f by wall time, %.2f by cpu time\n",
                best(everyReplyRefreshes, &Round::wall), best(everyReplyRefreshes, &Round::cpu),
                best(everyReplyRefreshes, &Round::wall) / readTime, best(everyReplyRefreshes, &Round::cpu) / readCpu);
    for (std::size_t each = 0; each < otherScanners.size(); ++each) {
        const double wall = best(otherRefreshes[each], &Round::wall);
        const double cpu = best(otherRefreshes[each], &Round::cpu);
        std::printf("refresh with the %.*s scanner: %.3f s, cpu %.3f s; ratio %.2f by wall time, %.2f by cpu time\n",
                    static_cast<int>(otherScanners[each].name.size()), otherScanners[each].name.data(), wall, cpu,
                    wall / readTime, cpu / readCpu);
    }
    if (!isEveryScannerSame) {
        std::printf("the line scanners gave DIFFERENT RESULTS\n");
        return 1;
    }

    measureForecastAndHistory(logsDir, parser, now, options->repeat, refreshCpu, readCpu);

    const auto files = logFiles(logsDir);
    measureLimitLook(files, parser, options->repeat, readCpu);
    const struct
    {
        const char* name;
        std::function<void()> read;
    } readings[] = {
        {"whole file, one reused buffer (plain read)", [&] { plainRead(logsDir); }},
        {"whole file, a fresh buffer per file", [&] { readFreshBufferEach(files); }},
        {"256 KiB pieces, one reused buffer", [&] { readInPieces(files, 256 << 10); }},
        {"the same, 16 bytes past a page boundary", [&] { readInPieces(files, 256 << 10, countLineFeeds, 16); }},
        {"4 MiB pieces, one reused buffer", [&] { readInPieces(files, 4 << 20); }},
        {"mmap with MAP_POPULATE", [&] { readMapped(files); }},
    };
    std::printf("reading variants, counting line feeds (best of %d):\n", options->repeat);
    for (const auto& reading : readings) {
        std::vector<Round> rounds;
        for (int round = 0; round < options->repeat; ++round)
            rounds.push_back(timed(reading.read));
        std::printf("  %-45s %.3f s, cpu %.3f s (kernel %.0f %%)\n", reading.name, best(rounds, &Round::wall),
                    best(rounds, &Round::cpu), 100 * kernelShare(rounds));
    }
    measureUtf8CheckAlone(files, options->repeat, readCpu);

    if (options->smallFiles > 0 && !measureSmallFiles(*options, parser))
        return 1;

    if (options->checkExact) {
        WindowUsage strict;
        const Round round = timed([&] { strict = calculator.calculate(collectEntries(logsDir, parser), now, 13.6); });
        std::printf("strict decode of every line (collectEntries): %.3f s, cpu %.3f s, %s\n", round.wall, round.cpu,
                    strict == usageResult ? "same result" : "DIFFERENT RESULT");
        if (strict != usageResult)
            return 1;
    }

    std::optional<ChildRun> fastest;
    long peakKiB = 0;
    for (int round = 0; round < options->repeat; ++round) {
        const auto run = runCli(options->cli, *root);
        if (!run) {
            std::cerr << "gaugewell-refresh-bench: " << options->cli << " failed\n";
            return 1;
        }
        peakKiB = std::max(peakKiB, run->maxRssKiB);
        if (!fastest || run->wall < fastest->wall)
            fastest = run;
    }
    std::printf("gaugewell-cli status --json, fresh process: %.3f s (cpu %.3f s), peak RSS %.1f MiB (target at most "
                "32)\n  %s\n",
                fastest->wall, fastest->cpu, static_cast<double>(peakKiB) / 1024, fastest->output.c_str());
    if (!measureFreshProcesses(*options, *root))
        return 1;
    if (options->activeSeconds > 0 && !measureWatch(*options, *root))
        return 1;
    // Last: it sets every file's times anew.
    if (!measureIncremental(*options, logsDir, parser))
        return 1;
    return 0;
}
