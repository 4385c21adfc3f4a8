#pragma once

#include "core/Time.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace gaugewell {

/// How a usage report is printed.
enum class ReportFormat { human, json, waybar };

/// What a breakdown groups the replies by.
enum class BreakdownKind { project, session, model };

/// What the command line asks for.
struct CliOptions
{
    enum class Command { status, watch, history, prices, limits, help, version };

    static constexpr int defaultHistoryDays = 7;
    static constexpr int defaultLimitsDays = 30;
    static constexpr int mostHistoryDays = 90;

    Command command = Command::status;
    ReportFormat format = ReportFormat::human;
    std::optional<TimePoint> at;            ///< compute the window at this instant instead of now
    std::optional<double> costCapUSD;       ///< instead of the stored cap
    int historyDays = defaultHistoryDays;   ///< history and limits only, from 1 to mostHistoryDays
    std::optional<BreakdownKind> breakdown; ///< status and history: the spending grouped thus
};

/// A command line that cannot be run, with the one line that says why.
struct CliError
{
    std::string message;
};

/// Reads the arguments after the program name.
std::variant<CliOptions, CliError> parseCliOptions(const std::vector<std::string>& arguments);

/// The --help text.
std::string cliUsage();

} // namespace gaugewell
