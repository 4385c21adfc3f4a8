#include "engine/LogDirectoryScan.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace gaugewell {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view logExtension = ".jsonl";

// The visible names of one directory in one block of text, each ended by a NUL so it can go to openat as it
// stands: a listing costs a few allocations, not one per name.
struct ChildNames
{
    std::string text;
    std::vector<std::size_t> starts; // in name order

    const char* at(std::size_t start) const { return text.c_str() + start; }
};

// An open directory, closed with the object; children are opened relative to it, which spares the kernel the
// walk along a long path for each of them.
class Directory
{
public:
    Directory(int parent, const char* name)
    {
        const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd >= 0 && !(m_stream = ::fdopendir(fd)))
            ::close(fd);
    }
    ~Directory()
    {
        if (m_stream)
            ::closedir(m_stream);
    }
    Directory(const Directory&) = delete;
    Directory& operator=(const Directory&) = delete;

    bool isOpen() const { return m_stream != nullptr; }
    int fd() const { return ::dirfd(m_stream); }

    // Names that do not begin with a dot and end with `suffix`, in name order, so that a refresh sums costs in
    // the same order every time; false when the listing fails.
    bool list(std::string_view suffix, ChildNames& names) const
    {
        names.text.clear();
        names.starts.clear();
        if (!m_stream)
            return false;
        errno = 0;
        while (const dirent* entry = ::readdir(m_stream)) {
            const std::string_view name = entry->d_name;
            if (name.starts_with('.') || !name.ends_with(suffix))
                continue;
            names.starts.push_back(names.text.size());
            names.text.append(name);
            names.text.push_back('\0');
        }
        if (errno != 0)
            return false;
        std::sort(names.starts.begin(), names.starts.end(),
                  [&](std::size_t a, std::size_t b) { return std::strcmp(names.at(a), names.at(b)) < 0; });
        return true;
    }

private:
    DIR* m_stream = nullptr;
};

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

// False for a file already listed; one that cannot be looked up is kept, and reads as nothing.
bool isFirstPathToFile(int directory, const char* name, std::set<FileIdentity>& listed)
{
    struct stat info
    {
    };
    if (::fstatat(directory, name, &info, 0) != 0)
        return true;
    return listed.emplace(info.st_dev, info.st_ino).second;
}

// Calls `visit(projectDirectory, projectName, fileName)` for each log file of logFiles, in that order.
template <typename Visit> void forEachLogFile(const fs::path& logsDir, Visit visit)
{
    const Directory logs(AT_FDCWD, logsDir.c_str());
    ChildNames projects;
    if (!logs.list("", projects))
        return;
    std::set<FileIdentity> listed;
    ChildNames files;
    for (const std::size_t project : projects.starts) {
        const Directory folder(logs.fd(), projects.at(project));
        if (!folder.list(logExtension, files))
            continue;
        for (const std::size_t file : files.starts) {
            if (isFirstPathToFile(folder.fd(), files.at(file), listed))
                visit(folder.fd(), projects.at(project), files.at(file));
        }
    }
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
    forEachLogFile(logsDir,
                   [&](int, const char* project, const char* file) { files.push_back(logsDir / project / file); });
    return files;
}

std::vector<JSONLEntry> projectEntries(const fs::path& item, const JSONLParser& parser)
{
    std::vector<JSONLEntry> entries;
    const Directory project(AT_FDCWD, item.c_str());
    ChildNames files;
    if (!project.list(logExtension, files))
        return entries;
    for (const std::size_t file : files.starts)
        append(entries, parser.parseFile(item / files.at(file)));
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
    forEachLogFile(logsDir, [&](int project, const char*, const char* file) {
        const auto fileStart = static_cast<std::ptrdiff_t>(replies.size());
        const bool counts = parser.visitFileReplies(
            project, file, scratch,
            [&](const JSONLEntry& entry) {
                if (auto reply = UsageCalculator::pricedReply(entry))
                    replies.push_back(*reply);
            },
            from);
        if (!counts)
            replies.erase(replies.begin() + fileStart, replies.end());
    });
    return replies;
}

} // namespace gaugewell
