/*
 * Merges change reports into one list of distinct paths, or into the "everything" state, which
 * absorbs whatever is added later.
 */
#include "engine/TreeChanges.h"

#include <algorithm>

namespace gaugewell {
namespace {

constexpr std::size_t mostFiles = 256;

} // namespace

void TreeChanges::add(const TreeChanges& later)
{
    if (later.isEverything) {
        *this = everything();
        return;
    }
    for (const auto& file : later.files)
        addFile(file);
}

void TreeChanges::addFile(const std::filesystem::path& file)
{
    if (isEverything)
        return;
    if (std::find(files.begin(), files.end(), file) != files.end())
        return;
    // Tested after the duplicate search, so a full list still accepts a repeated path; only a
    // 257th distinct one turns it into everything.
    if (files.size() == mostFiles) {
        *this = everything();
        return;
    }
    files.push_back(file);
}

} // namespace gaugewell
