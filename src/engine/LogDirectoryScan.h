#pragma once

#include "core/JSONLParser.h"
#include "core/LogReading.h"
#include "core/ModelPricing.h"
#include "core/UsageCalculator.h"
#include "core/UsageLimits.h"

#include <filesystem>
#include <string>
#include <vector>

namespace gaugewell {

/// `$CLAUDE_CONFIG_DIR/projects` when that variable is set and not empty, else `.claude/projects` in the
/// current user's home directory ($HOME, else the password database). Only this one folder is ever read.
std::filesystem::path defaultLogsDirectory();

/// "No session logs in ~/.claude/projects yet", naming `logsDir` with the home directory shortened to "~":
/// what the tray and the command say while the logs directory does not exist.
std::string missingLogsNote(const std::filesystem::path& logsDir);

/// The session logs under `logsDir`, exactly two levels deep: `<logsDir>/<project>/<name>.jsonl`, hidden
/// names (leading dot) left out, plain files directly in `logsDir` never read. Projects and files come in
/// name order; a file that several paths lead to (a linked project, a hard link) is listed once, at its first
/// path. Nothing fails: an unreadable directory contributes nothing.
std::vector<std::filesystem::path> logFiles(const std::filesystem::path& logsDir);

/// The entries of one item of the logs directory; none unless it is a readable directory.
std::vector<JSONLEntry> projectEntries(const std::filesystem::path& item, const JSONLParser& parser);

/// Every entry of every log file of logFiles, in scan order.
std::vector<JSONLEntry> collectEntries(const std::filesystem::path& logsDir, const JSONLParser& parser);

/// Only the lines that can count, priced by `prices` as they are decoded, in scan order; those before `from` are
/// left out. A refresh passes the start of the span it is about to compute, so it holds no more than that span
/// needs, never every decoded line of a file. Every limit message of every file comes along, whatever its time.
/// Files are read on as many threads as the process may use cores (at most four), which inherit the caller's
/// scheduling priority.
LogReading collectReplies(const std::filesystem::path& logsDir, const JSONLParser& parser,
                          TimePoint from = TimePoint::min(), const PriceTable& prices = PriceTable::builtIn());

/// What the limit figures of a reading are wanted for (see limitReadStart).
struct LimitNeeds
{
    TimePoint now;
    bool withSuggestion = true;
    TimePoint listedFrom = TimePoint::max(); ///< the costs of every hit from here to `now` are wanted too
};

/// collectReplies from `from`, read once more from further back when the limit messages found call for older
/// replies than that: a tree without such hits is read once.
LogReading collectRepliesForLimits(const std::filesystem::path& logsDir, const JSONLParser& parser, TimePoint from,
                                   const LimitNeeds& needs, const PriceTable& prices = PriceTable::builtIn());

} // namespace gaugewell
