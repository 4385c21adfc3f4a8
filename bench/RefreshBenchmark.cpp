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

double cpuSeconds(int who)
{
    rusage usage{};
    ::getrusage(who, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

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
    std::vector<char> buffer(1 << 20);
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
template <typename Look>
std::uint64_t readInPieces(const std::vector<fs::path>& files, std::size_t pieceBytes, const Look& look)
{
    std::uint64_t sum = 0;
    std::vector<char> buffer(pieceBytes);
    for (const auto& file : files) {
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            continue;
        for (ssize_t got; (got = ::read(fd, buffer.data(), buffer.size())) > 0;)
            sum += look(buffer.data(), static_cast<std::size_t>(got));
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

struct Round
{
    double wall = 0;
    double cpu = 0;
};

template <typename Work> Round timed(Work&& work)
{
    const double cpuBefore = cpuSeconds(RUSAGE_SELF);
    const auto started = std::chrono::steady_clock::now();
    work();
    const double wall = seconds(std::chrono::steady_clock::now() - started);
    return Round{wall, cpuSeconds(RUSAGE_SELF) - cpuBefore};
}

struct ChildRun
{
    double wall = 0;
    double cpu = 0;
    long maxRssKiB = 0;
    std::string output;
};

constexpr const char* measureFlag = "--measure-child";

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
    const double cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                       static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    std::fprintf(stderr, "%.6f %.6f %ld\n", wall, cpu, usage.ru_maxrss);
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

// One `gaugewell-cli status --json` with HOME at the tree, as the outside timing runs it.
std::optional<ChildRun> runCli(const fs::path& cli, const fs::path& home)
{
    int output[2];
    int report[2];
    if (::pipe2(output, O_CLOEXEC) != 0 || ::pipe2(report, O_CLOEXEC) != 0)
        return std::nullopt;
    const std::string homeVariable = "HOME=" + home.string();
    const pid_t helper = ::fork();
    if (helper < 0)
        return std::nullopt;
    if (helper == 0) {
        ::dup2(output[1], STDOUT_FILENO);
        ::dup2(report[1], STDERR_FILENO);
        ::putenv(const_cast<char*>(homeVariable.c_str()));
        useEveryCore();
        const std::string at = benchNow;
        ::execl("/proc/self/exe", "gaugewell-refresh-bench", measureFlag, cli.c_str(), "status", "--json", "--at",
                at.c_str(), static_cast<char*>(nullptr));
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
    if (std::sscanf(measured.c_str(), "%lf %lf %ld", &run.wall, &run.cpu, &run.maxRssKiB) != 3)
        return std::nullopt;
    while (!run.output.empty() && run.output.back() == '\n')
        run.output.pop_back();
    return run;
}

double best(const std::vector<Round>& rounds, double Round::*field)
{
    double value = rounds.front().*field;
    for (const auto& round : rounds)
        value = std::min(value, round.*field);
    return value;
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
        std::printf("  %-45s %.3f s, cpu %.3f s; ratio %.2f by cpu time\n", name.c_str(), best(rounds, &Round::wall),
                    best(rounds, &Round::cpu), best(rounds, &Round::cpu) / readCpu);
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

// What looking for limit messages costs the refresh's reader: every file read from the window's start on, with the
// look and without it, rounds alternated on one thread.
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
    std::printf("the reader without the limit look: cpu %.3f s; with it: cpu %.3f s (%+.1f %% of the piece read's "
                "cpu); %zu limit messages a round\n",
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

// The CPU of `gaugewell-cli watch` over the tree while a session appends a reply line every second, from its
// first printed line on. The session's log is a file of its own, removed afterwards, so the tree stays as cached.
bool measureActiveMinute(const BenchOptions& options, const fs::path& root)
{
    const fs::path logsDir = root / ".claude" / "projects";
    fs::path project;
    for (const auto& entry : fs::directory_iterator(logsDir)) {
        if (entry.is_directory()) {
            project = entry.path();
            break;
        }
    }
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
    const auto cpuBefore = processCpuSeconds(watch);
    const auto started = std::chrono::steady_clock::now();
    int printed = 0;
    for (int second = 0; second < options.activeSeconds; ++second) {
        std::ofstream(session, std::ios::app) << activeReplyLine(second);
        std::this_thread::sleep_until(started + std::chrono::seconds(second + 1));
        printed += countWaitingLines(output[0]);
    }
    const auto cpuAfter = processCpuSeconds(watch);
    const double span = seconds(std::chrono::steady_clock::now() - started);
    ::kill(watch, SIGTERM);
    ::waitpid(watch, nullptr, 0);
    ::close(output[0]);
    fs::remove(session, error);
    if (first != '\n' || !cpuBefore || !cpuAfter) {
        std::cerr << "gaugewell-refresh-bench: " << options.cli << " watch did not run\n";
        return false;
    }
    const double cpu = *cpuAfter - *cpuBefore;
    std::printf("active session: gaugewell-cli watch used %.2f s of CPU in %.0f s while a reply line was appended "
                "every second: %.1f %% of one core (target at most 20); it printed %d new lines\n",
                cpu, span, 100 * cpu / span, printed);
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
            std::vector<PricedReply> spanReplies;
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

    if (options->isPinned) {
        cpu_set_t one;
        CPU_ZERO(&one);
        CPU_SET(sched_getcpu(), &one);
        ::sched_setaffinity(0, sizeof one, &one);
    }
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
    std::printf("piece read: %.3f s (%.2f GiB/s), cpu %.3f s\n", readTime, gib / readTime, readCpu);
    std::printf("refresh:    %.3f s (%.2f GiB/s), cpu %.3f s; %zu priced lines, %zu replies in the window from %zu "
                "of them, cost %.6f USD\n",
                refreshTime, gib / refreshTime, refreshCpu, replyCount, usageResult.replyCount, usageResult.lineCount,
                usageResult.costUSD);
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
        {"4 MiB pieces, one reused buffer", [&] { readInPieces(files, 4 << 20); }},
        {"mmap with MAP_POPULATE", [&] { readMapped(files); }},
    };
    std::printf("reading variants, counting line feeds (best of %d):\n", options->repeat);
    for (const auto& reading : readings) {
        std::vector<Round> rounds;
        for (int round = 0; round < options->repeat; ++round)
            rounds.push_back(timed(reading.read));
        std::printf("  %-45s %.3f s, cpu %.3f s\n", reading.name, best(rounds, &Round::wall),
                    best(rounds, &Round::cpu));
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
    if (options->activeSeconds > 0 && !measureActiveMinute(*options, *root))
        return 1;
    return 0;
}
