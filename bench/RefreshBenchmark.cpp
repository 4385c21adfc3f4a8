// gaugewell-refresh-bench: times a full refresh against a plain read of the same log tree, and the peak
// memory of one refresh in a fresh gaugewell-cli process. Not a test: it only prints figures.
#include "LogTreeGenerator.h"
#include "core/JSONLParser.h"
#include "core/UsageCalculator.h"
#include "engine/LogDirectoryScan.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iostream>
#include <sched.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

using namespace gaugewell;
namespace fs = std::filesystem;

namespace {

// The tree's clock is fixed, so a cached tree keeps its meaning and gaugewell-cli gets the same --at.
constexpr const char* benchNow = "2026-03-01T12:00:00Z";
constexpr int treeFormatVersion = 2;

struct BenchOptions
{
    std::uint64_t bytes = 1ULL << 30;
    int files = 2000;
    int projects = 40;
    std::uint64_t seed = 1;
    int repeat = 3;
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

std::optional<std::uint64_t> parseSize(std::string_view text)
{
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end == text.data())
        return std::nullopt;
    const std::string_view unit(end, static_cast<std::size_t>(text.data() + text.size() - end));
    if (unit.empty())
        return value;
    if (unit == "K" || unit == "k")
        return value << 10;
    if (unit == "M" || unit == "m")
        return value << 20;
    if (unit == "G" || unit == "g")
        return value << 30;
    return std::nullopt;
}

template <typename T>
bool parseNumber(std::string_view text, T& value)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    return error == std::errc() && end == text.data() + text.size();
}

constexpr const char* usageText =
    "Usage: gaugewell-refresh-bench [--bytes SIZE] [--files N] [--projects N] [--seed N] [--repeat N]\n"
    "                               [--cache DIR] [--cli PATH] [--no-pin] [--no-check]\n"
    "Each flag may also come from the environment: GAUGEWELL_BENCH_BYTES, _FILES, _PROJECTS, _SEED, _REPEAT,\n"
    "_CACHE. Defaults: 1G in 2000 files, 40 projects, seed 1, 3 rounds, cache in $TMPDIR/gaugewell-bench.\n"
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
    for (const char* name : {"bytes", "files", "projects", "seed", "repeat", "cache"}) {
        std::string variable = "GAUGEWELL_BENCH_" + std::string(name);
        std::transform(variable.begin(), variable.end(), variable.begin(), [](char c) { return std::toupper(c); });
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
            const auto size = parseSize(value);
            isValid = size.has_value();
            options.bytes = size.value_or(0);
        } else if (flag == "--files") {
            isValid = parseNumber(value, options.files) && options.files > 0;
        } else if (flag == "--projects") {
            isValid = parseNumber(value, options.projects) && options.projects > 0;
        } else if (flag == "--seed") {
            isValid = parseNumber(value, options.seed);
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
    const fs::path root = options.cache / ("tree-v" + std::to_string(treeFormatVersion) + "-" +
                                           std::to_string(options.bytes) + "-" + std::to_string(options.files) + "-" +
                                           std::to_string(options.projects) + "-" + std::to_string(options.seed));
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
    tree.now = *JSONLParser::parseTimestamp(benchNow);
    const auto started = std::chrono::steady_clock::now();
    const auto stats = LogTreeGenerator(tree).write();
    if (!stats)
        return std::nullopt;
    std::printf("tree: %s (generated in %.1f s)\n", root.c_str(), seconds(std::chrono::steady_clock::now() - started));
    std::ofstream(marker) << stats->files << " files\n";
    return root;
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
        const char* end = buffer.data() + filled;
        for (const char* at = buffer.data(); (at = static_cast<const char*>(std::memchr(at, '\n', static_cast<std::size_t>(end - at)))); ++at)
            ++result.lineFeeds;
    }
    return result;
}

struct Round
{
    double wall = 0;
    double cpu = 0;
};

template <typename Work>
Round timed(Work&& work)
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
    int status = -1;
};

// One `gaugewell-cli status --json` with HOME at the tree, as the outside timing runs it.
std::optional<ChildRun> runCli(const fs::path& cli, const fs::path& home)
{
    int pipeFds[2];
    if (::pipe2(pipeFds, O_CLOEXEC) != 0)
        return std::nullopt;
    const std::string homeVariable = "HOME=" + home.string();
    const auto started = std::chrono::steady_clock::now();
    const pid_t child = ::fork();
    if (child < 0)
        return std::nullopt;
    if (child == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        ::putenv(const_cast<char*>(homeVariable.c_str()));
        // A fresh process may use every core, whatever the parent was pinned to.
        cpu_set_t all;
        CPU_ZERO(&all);
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            CPU_SET(cpu, &all);
        ::sched_setaffinity(0, sizeof all, &all);
        const std::string at = benchNow;
        ::execl(cli.c_str(), cli.c_str(), "status", "--json", "--at", at.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    ChildRun run;
    char chunk[4096];
    for (ssize_t got; (got = ::read(pipeFds[0], chunk, sizeof chunk)) > 0;)
        run.output.append(chunk, static_cast<std::size_t>(got));
    ::close(pipeFds[0]);
    rusage usage{};
    if (::wait4(child, &run.status, 0, &usage) != child)
        return std::nullopt;
    run.wall = seconds(std::chrono::steady_clock::now() - started);
    run.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
              static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.maxRssKiB = usage.ru_maxrss;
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

} // namespace

int main(int argc, char* argv[])
{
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
    std::printf("tree: %d files, %.1f MiB, %llu line feeds\n", static_cast<int>(logFiles(logsDir).size()),
                static_cast<double>(warm.bytes) / (1 << 20), static_cast<unsigned long long>(warm.lineFeeds));

    std::vector<Round> reads, refreshes;
    WindowUsage usageResult;
    std::size_t replyCount = 0;
    const UsageCalculator calculator;
    const JSONLParser parser;
    for (int round = 0; round < options->repeat; ++round) {
        reads.push_back(timed([&] { plainRead(logsDir); }));
        refreshes.push_back(timed([&] {
            const auto replies = collectReplies(logsDir, parser);
            replyCount = replies.size();
            usageResult = calculator.calculate(replies, now, 13.6);
        }));
        std::printf("round %d: plain read %.3f s, refresh %.3f s (cpu %.3f s)\n", round + 1, reads.back().wall,
                    refreshes.back().wall, refreshes.back().cpu);
    }
    const double readTime = best(reads, &Round::wall);
    const double refreshTime = best(refreshes, &Round::wall);
    const double gib = static_cast<double>(warm.bytes) / (1 << 30);
    std::printf("plain read: %.3f s (%.2f GiB/s)\n", readTime, gib / readTime);
    std::printf("refresh:    %.3f s (%.2f GiB/s, cpu %.3f s), %zu priced replies, cost %.6f USD\n", refreshTime,
                gib / refreshTime, best(refreshes, &Round::cpu), replyCount, usageResult.costUSD);
    std::printf("ratio refresh / plain read: %.2f (target at most 5)\n", refreshTime / readTime);

    if (options->checkExact) {
        const WindowUsage strict = calculator.calculate(collectEntries(logsDir, parser), now, 13.6);
        std::printf("strict decode of every line: %s\n", strict == usageResult ? "same result" : "DIFFERENT RESULT");
        if (strict != usageResult)
            return 1;
    }

    std::optional<ChildRun> fastest;
    long peakKiB = 0;
    for (int round = 0; round < options->repeat; ++round) {
        const auto run = runCli(options->cli, *root);
        if (!run || !WIFEXITED(run->status) || WEXITSTATUS(run->status) != 0) {
            std::cerr << "gaugewell-refresh-bench: " << options->cli << " failed\n";
            return 1;
        }
        peakKiB = std::max(peakKiB, run->maxRssKiB);
        if (!fastest || run->wall < fastest->wall)
            fastest = run;
    }
    std::printf("gaugewell-cli status --json, fresh process: %.3f s (cpu %.3f s), peak RSS %.1f MiB (target at most "
                "150)\n  %s\n",
                fastest->wall, fastest->cpu, static_cast<double>(peakKiB) / 1024, fastest->output.c_str());
    return 0;
}
