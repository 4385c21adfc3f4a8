#pragma once

#include "core/Time.h"
#include "engine/TreeChanges.h"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

namespace gaugewell {

/// Changes a small tree of session logs the ways assistants, editors and clean-up scripts do, one operation at a
/// time: appends of whole and partial lines (characters split anywhere), bytes that are not UTF-8, truncations,
/// rewrites in place with the modification time put back, renames, moves out and back, deletions, hard and symbolic
/// links, copies; the clock moving on and the history's span opening and closing. Each operation tells what a
/// watcher of the tree reports of it. The differential tests and the fuzz target drive it: after every operation an
/// incremental reading must equal a full one.
class LogTreeOperations
{
public:
    /// Numbers to choose by: `choose(n)` is below n (n > 0).
    using Chooser = std::function<std::uint32_t(std::uint32_t)>;

    /// How lines are stamped, and whether the clock moves.
    struct Options
    {
        /// Lines are stamped from this long before the clock to `youngest` before it (negative: after it).
        std::chrono::seconds oldest = std::chrono::hours(7);
        std::chrono::seconds youngest = -std::chrono::minutes(10);
        /// Operations that move the clock on, and open and close the history's span.
        bool movesClock = true;
    };

    /// Logs under `root`/projects, files moved away under `root`/outside; the clock starts at `now`.
    LogTreeOperations(std::filesystem::path root, TimePoint now, Options options);

    const std::filesystem::path& logsDirectory() const { return m_logs; }

    /// Applies one operation; adds what a watcher reports of it to `reported`, and says what it did.
    std::string apply(const Chooser& choose, TreeChanges& reported);

    /// The clock the figures are computed at.
    TimePoint now() const { return m_now; }
    /// The start a refresh at now() reads from: the window's, or the history's while its span is open.
    TimePoint from() const;

private:
    std::filesystem::path logPath(const Chooser& choose) const;
    std::string line(const Chooser& choose) const;
    std::string appendLines(const Chooser& choose, TreeChanges& reported);
    std::string appendPartial(const Chooser& choose, TreeChanges& reported);
    std::string completeLine(const Chooser& choose, TreeChanges& reported);
    std::string appendInvalid(const Chooser& choose, TreeChanges& reported);
    std::string rewriteInPlace(const Chooser& choose, TreeChanges& reported);
    std::string truncate(const Chooser& choose, TreeChanges& reported);
    std::string moveAround(const Chooser& choose, TreeChanges& reported);
    std::string link(const Chooser& choose, TreeChanges& reported);
    std::string moveClock(const Chooser& choose);

    // Appends `bytes` to `file`, making it (and its project) when missing.
    void append(const std::filesystem::path& file, const std::string& bytes, TreeChanges& reported);

    std::filesystem::path m_logs;
    std::filesystem::path m_outside;
    TimePoint m_now;
    Options m_options;
    int m_historyDays = 0;
    // The rest of a line whose start was appended, by file.
    std::map<std::filesystem::path, std::string> m_unfinished;
};

} // namespace gaugewell
