#include "engine/LogDirectoryScan.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <optional>
#include <pwd.h>
#include <sched.h>
#include <set>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <unordered_map>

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

// Every log file of logFiles as names: its project's within the logs directory, and its own within the project.
struct LogFileNames
{
    ChildNames projects;
    std::string fileNames; // each ended by a NUL
    struct File
    {
        std::size_t project; // a start in projects
        std::size_t name;    // a start in fileNames
    };
    std::vector<File> files;

    const char* projectOf(const File& file) const { return projects.at(file.project); }
    const char* nameOf(const File& file) const { return fileNames.c_str() + file.name; }
};

LogFileNames listLogFiles(const Directory& logs)
{
    LogFileNames list;
    if (!logs.list("", list.projects))
        return list;
    std::set<FileIdentity> listed;
    ChildNames files;
    for (const std::size_t project : list.projects.starts) {
        const Directory folder(logs.fd(), list.projects.at(project));
        if (!folder.list(logExtension, files))
            continue;
        for (const std::size_t file : files.starts) {
            if (!isFirstPathToFile(folder.fd(), files.at(file), listed))
                continue;
            list.files.push_back({project, list.fileNames.size()});
            list.fileNames.append(files.at(file));
            list.fileNames.push_back('\0');
        }
    }
    return list;
}

// How many threads a scan may keep busy: the cores this process may run on, at most a few, as reading from the
// page cache stops gaining from more.
std::size_t scanThreads()
{
    constexpr int most = 4;
    cpu_set_t cores;
    if (::sched_getaffinity(0, sizeof cores, &cores) != 0)
        return 1;
    return static_cast<std::size_t>(std::clamp(CPU_COUNT(&cores), 1, most));
}

// Runs `work` on the calling thread and on up to `extra` more, and returns once all are done. Fewer threads run
// when the system has none to give.
void runOnThreads(std::size_t extra, const std::function<void()>& work)
{
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < extra; ++i) {
        try {
            threads.emplace_back(work);
        } catch (const std::system_error&) {
            break;
        }
    }
    work();
    for (auto& thread : threads)
        thread.join();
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
    const Directory logs(AT_FDCWD, logsDir.c_str());
    const LogFileNames list = listLogFiles(logs);
    std::vector<fs::path> files;
    files.reserve(list.files.size());
    for (const auto& file : list.files)
        files.push_back(logsDir / list.projectOf(file) / list.nameOf(file));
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

namespace {

// One file's lines and limit messages, its texts numbered from 1 in the order first seen; 0 is an absent text.
struct FileLines
{
    std::vector<PricedReply> lines;
    std::vector<std::string> texts;
    std::vector<LimitHit> limitHits;

    // Lines of one file mostly repeat the text of the line before.
    std::uint32_t place(const std::optional<std::string>& text)
    {
        if (!text)
            return 0;
        for (std::size_t index = texts.size(); index-- > 0;) {
            if (texts[index] == *text)
                return static_cast<std::uint32_t>(index + 1);
        }
        texts.push_back(*text);
        return static_cast<std::uint32_t>(texts.size());
    }

    void add(const JSONLEntry& entry, const PriceTable& prices)
    {
        auto line = UsageCalculator::pricedReply(entry, &prices);
        if (!line)
            return;
        line->model = place(entry.message->model);
        line->cwd = place(entry.cwd);
        lines.push_back(*line);
    }
};

// The texts of all files in one table, each file's lines renumbered into it.
void appendFile(LogReading& reading, FileLines&& file, std::uint32_t fileIndex,
                std::unordered_map<std::string, std::uint32_t>& placeOf)
{
    std::vector<std::uint32_t> renumbered{0};
    for (auto& text : file.texts) {
        const auto [found, isNew] = placeOf.try_emplace(text, static_cast<std::uint32_t>(reading.texts.size()));
        if (isNew)
            reading.texts.push_back(std::move(text));
        renumbered.push_back(found->second);
    }
    for (auto& line : file.lines) {
        line.file = fileIndex;
        line.model = renumbered[line.model];
        line.cwd = renumbered[line.cwd];
    }
    append(reading.lines, std::move(file.lines));
    for (auto& hit : file.limitHits)
        hit.file = fileIndex;
    append(reading.limitHits, std::move(file.limitHits));
}

std::string sessionName(std::string_view fileName)
{
    return std::string(fileName.substr(0, fileName.size() - logExtension.size()));
}

} // namespace

LogReading collectReplies(const fs::path& logsDir, const JSONLParser& parser, TimePoint from, const PriceTable& prices)
{
    const Directory logs(AT_FDCWD, logsDir.c_str());
    const LogFileNames list = listLogFiles(logs);
    // Files are handed out one at a time to every thread, so a large log keeps one thread busy while the others
    // go on; each file's replies keep their place, and the sum comes out the same on every refresh.
    std::vector<FileLines> perFile(list.files.size());
    std::atomic<std::size_t> nextFile = 0;
    const std::size_t threads = std::min(scanThreads(), std::max<std::size_t>(list.files.size(), 1));
    runOnThreads(threads - 1, [&] {
        JSONLScratch scratch;
        std::optional<Directory> project;
        std::size_t projectStart = 0;
        for (std::size_t index; (index = nextFile++) < list.files.size();) {
            const auto& file = list.files[index];
            if (!project || projectStart != file.project) {
                project.emplace(logs.fd(), list.projectOf(file));
                projectStart = file.project;
            }
            if (!project->isOpen())
                continue; // gone since it was listed
            auto& fileLines = perFile[index];
            const bool counts = parser.visitFileReplies(
                project->fd(), list.nameOf(file), scratch,
                [&](const JSONLEntry& entry) { fileLines.add(entry, prices); }, from,
                [&](const LimitHit& hit) { fileLines.limitHits.push_back(hit); });
            if (!counts)
                fileLines = {};
        }
    });
    LogReading reading;
    reading.files.reserve(list.files.size());
    std::unordered_map<std::string, std::uint32_t> placeOf;
    for (std::size_t index = 0; index < list.files.size(); ++index) {
        const auto& file = list.files[index];
        reading.files.push_back({list.projectOf(file), sessionName(list.nameOf(file))});
        appendFile(reading, std::move(perFile[index]), static_cast<std::uint32_t>(index), placeOf);
    }
    return reading;
}

LogReading collectRepliesForLimits(const fs::path& logsDir, const JSONLParser& parser, TimePoint from,
                                   const LimitNeeds& needs, const PriceTable& prices)
{
    LogReading reading = collectReplies(logsDir, parser, from, prices);
    const TimePoint start = limitReadStart(reading.limitHits, needs.now, needs.withSuggestion, needs.listedFrom);
    if (start >= from)
        return reading;
    return collectReplies(logsDir, parser, start, prices);
}

} // namespace gaugewell
