#pragma once

#include <filesystem>
#include <vector>

namespace gaugewell {

/// What changed below a logs directory over some time, as much as a refresh needs to know to look only there.
struct TreeChanges
{
    /// Anything may have changed (names came or went, events were lost): every file is looked at again.
    bool isEverything = false;
    /// Otherwise, the files whose contents or attributes changed, relative to the logs directory, each once.
    std::vector<std::filesystem::path> files;

    bool operator==(const TreeChanges&) const = default;

    static TreeChanges everything() { return {true, {}}; }

    bool isEmpty() const { return !isEverything && files.empty(); }

    /// Takes in the changes of `later`. So many files at once count as everything: a look at every file costs
    /// less than one at each of them.
    void add(const TreeChanges& later);
    void addFile(const std::filesystem::path& file);
};

} // namespace gaugewell
