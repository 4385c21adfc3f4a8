// gaugewell-loggen: writes a seeded tree of session logs for benchmarks and manual tests.
#include "LogTreeGenerator.h"
#include "core/JSONLParser.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <iostream>
#include <string>
#include <string_view>

using namespace gaugewell;

namespace {

// Accepts a whole decimal number from 1 up to the largest int. from_chars skips no spaces and
// reports overflow as an error; it stops at the first character that doesn't fit, so the end check
// is what turns down trailing text: "40" gives 40, while "40x" stops at the x and gives nullopt.
std::optional<int> parseCount(std::string_view text)
{
    int value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || end != text.data() + text.size() || value < 1)
        return std::nullopt;
    return value;
}

constexpr const char* usageText =
    "Usage: gaugewell-loggen --root DIR [--bytes SIZE] [--files N] [--projects N] [--seed N] [--now TIME]\n"
    "                       [--tool-output-scale X]\n"
    "Writes DIR/.claude/projects/<project>/<session>.jsonl, the same bytes for the same options.\n"
    "  --bytes SIZE   total size, e.g. 1G, 200M (default 1G)\n"
    "  --files N      number of session files (default 2000)\n"
    "  --projects N   number of project directories (default 40)\n"
    "  --seed N       (default 1)\n"
    "  --now TIME     the instant the newest sessions run up to, e.g. 2026-03-01T12:00:00Z (default: now)\n"
    "  --tool-output-scale X  tool results X times their usual length; 0.12 puts about half of the bytes in\n"
    "                 assistant lines (default 1: about a fifth)\n";

} // namespace

int main(int argc, char* argv[])
{
    LogTreeOptions options;
    // Set before the options are read, so that --now replaces it. Without --now the instant
    // differs from run to run: pass it when two runs must match.
    options.now = currentTime();
    for (int i = 1; i < argc; ++i) {
        const std::string_view flag = argv[i];
        // Tested before the value check because it takes no value. Options to its left have
        // already been checked, so a bad one there ends the run first.
        if (flag == "--help") {
            std::cout << usageText;
            return 0;
        }
        if (i + 1 >= argc) {
            std::cerr << "gaugewell-loggen: " << flag << " needs a value\n" << usageText;
            return 2;
        }
        // Steps past the value, so the loop's own increment lands on the next flag: with "--files
        // 10" at 1 and 2, the next round starts at 3.
        const std::string_view value = argv[++i];
        bool isValid = true;
        if (flag == "--root") {
            options.root = std::string(value);
        } else if (flag == "--bytes") {
            const auto size = parseByteSize(value);
            isValid = size.has_value();
            options.totalBytes = size.value_or(0);
        } else if (flag == "--files" || flag == "--projects") {
            // The conditional below yields the field itself, so one branch fills either count. The
            // 0 stored for a bad count is never used: the isValid check ends the run.
            const auto count = parseCount(value);
            isValid = count.has_value();
            (flag == "--files" ? options.fileCount : options.projectCount) = count.value_or(0);
        } else if (flag == "--seed") {
            const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), options.seed);
            isValid = error == std::errc() && end == value.data() + value.size();
        } else if (flag == "--tool-output-scale") {
            const auto [end, error] =
                std::from_chars(value.data(), value.data() + value.size(), options.toolOutputScale);
            // The comparison turns down zero, negative numbers and NaN, which from_chars can
            // parse.
            isValid = error == std::errc() && end == value.data() + value.size() && options.toolOutputScale > 0;
        } else if (flag == "--now") {
            const auto now = JSONLParser::parseTimestamp(value);
            isValid = now.has_value();
            options.now = now.value_or(TimePoint{});
        } else {
            std::cerr << "gaugewell-loggen: unknown option " << flag << '\n' << usageText;
            return 2;
        }
        if (!isValid) {
            std::cerr << "gaugewell-loggen: bad value for " << flag << ": " << value << '\n';
            return 2;
        }
    }
    // The root has no default, and an empty argument counts as none.
    if (options.root.empty()) {
        std::cerr << usageText;
        return 2;
    }

    const auto started = std::chrono::steady_clock::now();
    const auto stats = LogTreeGenerator(options).write();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - started;
    // Exit status 1 means the writing failed; 2 is kept for bad usage.
    if (!stats) {
        std::cerr << "gaugewell-loggen: cannot write under " << options.root << '\n';
        return 1;
    }
    // printf does not convert its arguments to fit the format, so the totals are cast to the exact
    // type %llu reads.
    std::printf("%d files, %llu bytes, %llu lines in %.2f s\n", stats->files,
                static_cast<unsigned long long>(stats->bytes), static_cast<unsigned long long>(stats->lines),
                took.count());
    return 0;
}
