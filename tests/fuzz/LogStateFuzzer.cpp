// Differential target over the differential test's operations: an input is a sequence of things that happen to a
// small tree of logs (appends whole and in pieces, bytes that are not UTF-8, truncations, rewrites in place with
// the time put back, renames, moves, deletions, links, copies, the clock and the history's span moving), and after
// each of them an incremental state told of every file, and one told only what a watcher reports, must read exactly
// what a full read does. So must the periodic full read at the end, finding no fault.
#include "LogTreeOperations.h"
#include "engine/LogDirectoryScan.h"
#include "engine/LogDirectoryState.h"

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

using namespace gaugewell;
namespace fs = std::filesystem;

namespace {

// The numbers the operations are chosen by, two bytes each from the input; none once it runs out.
class InputNumbers
{
public:
    InputNumbers(const std::uint8_t* data, std::size_t size) : m_data(data), m_left(size) {}

    bool isEmpty() const { return m_left < 2; }

    std::uint32_t below(std::uint32_t limit)
    {
        if (isEmpty())
            return 0;
        const auto value = static_cast<std::uint32_t>(m_data[0] | m_data[1] << 8);
        m_data += 2;
        m_left -= 2;
        return value % limit;
    }

private:
    const std::uint8_t* m_data;
    std::size_t m_left;
};

void check(bool condition)
{
    if (!condition)
        std::abort();
}

const fs::path& treeRoot()
{
    static const fs::path root = [] {
        const fs::path made = fs::temp_directory_path() / ("gaugewell-fuzz-state-" + std::to_string(::getpid()));
        std::atexit([] { fs::remove_all(treeRoot()); });
        return made;
    }();
    return root;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const TimePoint clockStart = *JSONLParser::parseTimestamp("2026-03-01T12:00:00Z");
    constexpr int mostSteps = 40;
    fs::remove_all(treeRoot());
    LogTreeOperations tree(treeRoot(), clockStart, {});
    LogDirectoryState everyFile(tree.logsDirectory());
    LogDirectoryState toldByWatcher(tree.logsDirectory());
    const JSONLParser parser;
    const PriceTable& prices = PriceTable::builtIn();
    InputNumbers numbers(data, size);
    const LogTreeOperations::Chooser choose = [&](std::uint32_t limit) { return numbers.below(limit); };
    for (int step = 0; step < mostSteps && !numbers.isEmpty(); ++step) {
        TreeChanges reported;
        tree.apply(choose, reported);
        const TimePoint from = tree.from();
        const LogReading full = collectReplies(tree.logsDirectory(), parser, from);
        everyFile.update(TreeChanges::everything(), from, prices, parser);
        check(everyFile.reading() == full);
        toldByWatcher.update(reported, from, prices, parser);
        check(toldByWatcher.reading() == full);
    }
    check(toldByWatcher.replaceByFullRead(prices, parser).empty());
    return 0;
}
