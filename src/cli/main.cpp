#include "cli/CliOptions.h"
#include "cli/StatusReport.h"
#include "core/JSONLParser.h"
#include "core/UsageCalculator.h"
#include "engine/LogDirectoryScan.h"

#include <cstdio>
#include <iostream>

using namespace gaugewell;

namespace {

constexpr double defaultCostCapUSD = 13.6;

int runStatus(const CliOptions& options)
{
    const JSONLParser parser;
    const auto replies = collectReplies(defaultLogsDirectory(), parser);
    const TimePoint now = options.at.value_or(currentTime());
    const double costCapUSD = options.costCapUSD.value_or(defaultCostCapUSD);
    const WindowUsage usage = UsageCalculator{}.calculate(replies, now, costCapUSD);
    std::cout << formatStatusReport(usage, costCapUSD, options.format) << '\n' << std::flush;
    return std::cout ? 0 : 1;
}

} // namespace

int main(int argc, char* argv[])
{
    const std::vector<std::string> arguments(argv + 1, argv + argc);
    const auto parsed = parseCliOptions(arguments);
    if (const auto* error = std::get_if<CliError>(&parsed)) {
        std::cerr << error->message << '\n';
        return 2;
    }
    const auto& options = std::get<CliOptions>(parsed);
    switch (options.command) {
    case CliOptions::Command::help:
        std::cout << cliUsage();
        return 0;
    case CliOptions::Command::version:
        std::cout << "gaugewell-cli " GAUGEWELL_VERSION "\n";
        return 0;
    case CliOptions::Command::status:
        break;
    }
    return runStatus(options);
}
