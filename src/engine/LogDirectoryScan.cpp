#include "engine/LogDirectoryScan.h"

#include <algorithm>
#include <cstdlib>
#include <pwd.h>
#include <set>
#include <sys/stat.h>
#include <system_error>
#include <unistd.h>

namespace gaugewell {
namespace fs = std::filesystem;

namespace {

bool isHidden(const fs::path& item)
{
    return item.filename().native().starts_with('.');
}

bool isDirectory(const fs::path& item)
{
    std::error_code error;
    return fs::is_directory(item, error);
}

// Visible children in name order, so that a refresh sums costs in the same order every time.
std::vector<fs::path> visibleChildren(const fs::path& directory)
{
    std::vector<fs::path> children;
    std::error_code error;
    fs::directory_iterator it(directory, error);
    for (; !error && it != fs::directory_iterator(); it.increment(error)) {
        if (!isHidden(it->path()))
            children.push_back(it->path());
    }
    if (error)
        return {};
    std::sort(children.begin(), children.end());
    return children;
}

// The extension test is exact and case-sensitive; an item's kind is left to the parser.
std::vector<fs::path> projectLogFiles(const fs::path& project)
{
    if (!isDirectory(project))
        return {};
    std::vector<fs::path> files = visibleChildren(project);
    std::erase_if(files, [](const fs::path& file) { return file.extension() != ".jsonl"; });
    return files;
}

fs::path homeDirectory()
{
    if (const char* variable = std::getenv("HOME"); variable && *variable)
        return variable;
    if (const passwd* account = ::getpwuid(::getuid()))
        return account->pw_dir;
    return {};
}

// Device and inode name a file however many paths lead to it.
using FileIdentity = std::pair<dev_t, ino_t>;

// False for a path to a file already listed; a path that cannot be looked up is kept, and reads as nothing.
bool isFirstPathToFile(const fs::path& file, std::set<FileIdentity>& listed)
{
    struct stat info
    {
    };
    if (::stat(file.c_str(), &info) != 0)
        return true;
    return listed.emplace(info.st_dev, info.st_ino).second;
}

template <typename T> void append(std::vector<T>& to, std::vector<T>&& from)
{
    if (to.empty()) {
        to = std::move(from);
        return;
    }
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
}

} // namespace

fs::path defaultLogsDirectory()
{
    // The assistant keeps its whole configuration, logs included, there when the variable moves it.
    if (const char* configDir = std::getenv("CLAUDE_CONFIG_DIR"); configDir && *configDir)
        return fs::path(configDir) / "projects";
    return homeDirectory() / ".claude" / "projects";
}

std::string missingLogsNote(const fs::path& logsDir)
{
    fs::path home = homeDirectory().lexically_normal();
    if (!home.has_filename())
        home = home.parent_path();
    const fs::path relative = logsDir.lexically_relative(home);
    const bool isUnderHome = !home.empty() && !relative.empty() && *relative.begin() != "..";
    const std::string shown = isUnderHome ? (fs::path("~") / relative).string() : logsDir.string();
    return "No session logs in " + shown + " yet";
}

std::vector<fs::path> logFiles(const fs::path& logsDir)
{
    std::vector<fs::path> files;
    std::set<FileIdentity> listed;
    for (const auto& project : visibleChildren(logsDir)) {
        for (auto& file : projectLogFiles(project)) {
            if (isFirstPathToFile(file, listed))
                files.push_back(std::move(file));
        }
    }
    return files;
}

std::vector<JSONLEntry> projectEntries(const fs::path& item, const JSONLParser& parser)
{
    std::vector<JSONLEntry> entries;
    for (const auto& file : projectLogFiles(item))
        append(entries, parser.parseFile(file));
    return entries;
}

std::vector<JSONLEntry> collectEntries(const fs::path& logsDir, const JSONLParser& parser)
{
    std::vector<JSONLEntry> entries;
    for (const auto& file : logFiles(logsDir))
        append(entries, parser.parseFile(file));
    return entries;
}

std::vector<PricedReply> collectReplies(const fs::path& logsDir, const JSONLParser& parser, TimePoint from)
{
    std::vector<PricedReply> replies;
    JSONLScratch scratch;
    for (const auto& file : logFiles(logsDir)) {
        const auto fileStart = static_cast<std::ptrdiff_t>(replies.size());
        const bool counts = parser.visitFileReplies(file, scratch, [&](const JSONLEntry& entry) {
            if (auto reply = UsageCalculator::pricedReply(entry); reply && reply->timestamp >= from)
                replies.push_back(*reply);
        });
        if (!counts)
            replies.erase(replies.begin() + fileStart, replies.end());
    }
    return replies;
}

} // namespace gaugewell
