/*
 * Plans a tree of session logs from one seed and renders its files on demand. The constructor
 * settles each file's size, its project and which files are special; `filePath` and `fileText`
 * then derive their own generators from the seed and the file's index, so a file comes out the
 * same whichever others are made and in whatever order. `write` holds one file's text in memory at
 * a time. The numbers passed to `derive` keep the random streams apart: 1 for the plan, 2 for the
 * text pool, and ranges from 1,000,000 for texts and 3,000,000 for names.
 */
#include "LogTreeGenerator.h"

#include "LogTextPool.h"
#include "SeededRandom.h"
#include "SessionWriter.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <string_view>
#include <system_error>

namespace gaugewell {
namespace {

namespace fs = std::filesystem;

constexpr std::array<std::string_view, 10> projectNames{
    "gaugewell", "webshop", "data-pipeline", "infra", "mobile-app", "notes", "compiler", "game", "scraper", "dotfiles"};
// The odds that a file other than `m_recentFile` also runs up to now: about 20 of 2000 files.
constexpr double recentShare = 0.01;
// Only to spread a recent session's lines over its time: the real average varies from file to file.
constexpr std::uint64_t averageLineBytes = 5000;

// The base names repeat after ten projects and the number keeps them distinct: project 12 is
// "data-pipeline-12".
std::string projectName(int project)
{
    return std::string(projectNames[static_cast<std::size_t>(project) % projectNames.size()]) + "-" +
           std::to_string(project);
}

// Used for both the file's name and the session id inside it, so the two agree without being
// stored.
std::string sessionUuid(std::uint64_t seed, int index)
{
    SeededRandom random(SeededRandom::derive(seed, 3'000'000 + static_cast<std::uint64_t>(index)));
    return random.uuid();
}

} // namespace

LogTreeGenerator::LogTreeGenerator(LogTreeOptions options) : m_options(std::move(options))
{
    // The plan's draws all come from this generator in sequence: adding, dropping or reordering
    // one changes the tree a given seed produces.
    SeededRandom random(SeededRandom::derive(m_options.seed, 1));
    const int files = std::max(m_options.fileCount, 0);
    const int projects = std::max(m_options.projectCount, 1);
    // Heavy-tailed sizes: most sessions are small, a few are many times the average.
    std::vector<double> weights(static_cast<std::size_t>(files));
    double total = 0;
    for (auto& weight : weights) {
        // A draw of 0.5 weighs about 2 and a draw of 0 weighs 100; the 0.01 caps the tail and
        // prevents a division by zero.
        weight = 1.0 / (random.unit() + 0.01);
        total += weight;
    }
    // Each file gets its weight's share of the total, rounded down: weights 2 and 6 split 800
    // bytes into 200 and 600.
    for (const double weight : weights)
        m_fileBytes.push_back(static_cast<std::uint64_t>(static_cast<double>(m_options.totalBytes) * weight / total));
    for (int i = 0; i < files; ++i)
        m_fileProjects.push_back(static_cast<int>(random.below(static_cast<std::uint64_t>(projects))));
    // Without files the special indexes stay -1, which matches no file.
    if (files > 0) {
        const auto count = static_cast<std::uint64_t>(files);
        m_crlfFile = static_cast<int>(random.below(count));
        m_invalidUtf8File =
            static_cast<int>((static_cast<std::uint64_t>(m_crlfFile) + 1 + random.below(count)) % count);
        m_recentFile = static_cast<int>(random.below(count));
    }
    m_pool = std::make_unique<const LogTextPool>(SeededRandom::derive(m_options.seed, 2));
}

// Defined here because the header only forward-declares `LogTextPool`, and destroying the
// `unique_ptr` needs the complete type.
LogTreeGenerator::~LogTreeGenerator() = default;

// `index` must lie in 0 to `fileCount()` - 1; it is not checked.
fs::path LogTreeGenerator::filePath(int index) const
{
    return m_options.root / ".claude" / "projects" /
           ("-home-dev-src-" + projectName(m_fileProjects[static_cast<std::size_t>(index)])) /
           (sessionUuid(m_options.seed, index) + ".jsonl");
}

std::string LogTreeGenerator::fileText(int index) const
{
    using namespace std::chrono;
    const std::uint64_t budget = m_fileBytes[static_cast<std::size_t>(index)];
    const int project = m_fileProjects[static_cast<std::size_t>(index)];
    SeededRandom random(SeededRandom::derive(m_options.seed, 1'000'000 + static_cast<std::uint64_t>(index)));

    SessionSetup setup;
    setup.sessionId = sessionUuid(m_options.seed, index);
    setup.cwd = "/home/dev/src/" + projectName(project);
    setup.now = m_options.now;
    setup.usesCrLf = index == m_crlfFile;
    setup.hasInvalidByte = index == m_invalidUtf8File;
    setup.toolOutputScale = m_options.toolOutputScale;
    if (index == m_recentFile || random.chance(recentShare)) {
        // Ends near now: the pauses shrink so that the whole session fits in what is left of the window.
        const auto sinceStart = duration_cast<microseconds>(minutes{random.between(20, 280)});
        // The + 1 keeps the divisor above zero for a small budget. The longest pause is twice the
        // even spacing: 5,000,000 bytes make 1001 lines, so a session begun 280 minutes ago gets
        // pauses of up to about 34 s.
        const auto expectedLines = static_cast<std::int64_t>(budget / averageLineBytes + 1);
        setup.start = m_options.now - sinceStart;
        setup.maxStep = std::max(microseconds{400'000}, 2 * sinceStart / expectedLines);
    } else {
        // Starts between 5.5 hours and 30 days back, so earlier than any session of the recent
        // branch.
        setup.start = m_options.now - duration_cast<microseconds>(minutes{random.between(330, 30 * 24 * 60)});
    }
    std::string out;
    out.reserve(budget + (512 << 10));
    writeSession(setup, *m_pool, random, out, budget);
    return out;
}

// Stops at the first failure and leaves the files already written in place; existing files of the
// same name are overwritten.
std::optional<LogTreeStats> LogTreeGenerator::write() const
{
    LogTreeStats stats;
    for (int index = 0; index < fileCount(); ++index) {
        const fs::path path = filePath(index);
        std::error_code error;
        fs::create_directories(path.parent_path(), error);
        if (error)
            return std::nullopt;
        const std::string text = fileText(index);
        std::FILE* file = std::fopen(path.c_str(), "wb");
        if (!file)
            return std::nullopt;
        const bool isWritten = std::fwrite(text.data(), 1, text.size(), file) == text.size();
        // `fclose` comes first so that the file is closed even after a short write; its result
        // counts because buffered bytes may only fail to reach the disk at that point.
        if (std::fclose(file) != 0 || !isWritten)
            return std::nullopt;
        ++stats.files;
        stats.bytes += text.size();
        stats.lines += static_cast<std::uint64_t>(std::count(text.begin(), text.end(), '\n'));
    }
    return stats;
}

// The number must come first, without sign or blanks, and fit 64 bits. What follows it must be
// exactly one known letter or nothing: "200M" gives 209,715,200, while "200MB" and "1.5G" are
// rejected.
std::optional<std::uint64_t> parseByteSize(std::string_view text)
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

} // namespace gaugewell
