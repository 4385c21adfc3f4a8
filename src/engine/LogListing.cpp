/*
 * Takes one snapshot of the logs directory: project names, the files in them and what fstatat told
 * of each. Names lie in two shared blocks of text and files refer to them by offset, in name
 * order. That order lets a lookup search by halves, and it decides which path is kept when several
 * lead to the same file.
 */
#include "engine/LogListing.h"

#include <algorithm>
#include <set>
#include <sys/stat.h>
#include <utility>

namespace gaugewell {
namespace {

constexpr std::string_view logExtension = ".jsonl";

std::int64_t nanoseconds(const timespec& time)
{
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

} // namespace

std::vector<SessionFile> LogListing::sessionFiles() const
{
    std::vector<SessionFile> sessions;
    sessions.reserve(m_files.size());
    for (const File& file : m_files) {
        const std::string_view name = nameOf(file);
        // Every listed name passed the suffix filter, so the cut cannot run below zero:
        // "abc.jsonl" has 9 characters, and taking off 6 leaves "abc".
        sessions.push_back({projectOf(file), std::string(name.substr(0, name.size() - logExtension.size()))});
    }
    return sessions;
}

std::optional<LogListing::Look> LogListing::Look::of(int directory, const char* name)
{
    struct stat info
    {
    };
    if (::fstatat(directory, name, &info, 0) != 0)
        return std::nullopt;
    return Look{static_cast<std::uint64_t>(info.st_dev), static_cast<std::uint64_t>(info.st_ino),
                static_cast<std::uint64_t>(info.st_size), nanoseconds(info.st_mtim), nanoseconds(info.st_ctim)};
}

LogListing::LogListing(const OpenDirectory& logs)
{
    if (!logs.list("", m_projects))
        return;
    std::set<std::pair<std::uint64_t, std::uint64_t>> listed;
    ChildNames files;
    for (const std::size_t project : m_projects.starts) {
        const OpenDirectory folder(logs.fd(), m_projects.at(project));
        if (!folder.list(logExtension, files))
            continue;
        for (const std::size_t file : files.starts) {
            const auto look = Look::of(folder.fd(), files.at(file));
            // A file without a look cannot be recognised as a duplicate and is listed anyway.
            if (look && !listed.emplace(look->device, look->inode).second)
                continue;
            // Offsets stay valid when the text grows and moves, where pointers would not: after
            // "a.jsonl" and its NUL the next name starts at 8.
            m_files.push_back({project, m_fileNames.size(), look});
            m_fileNames.append(files.at(file));
            m_fileNames.push_back('\0');
        }
    }
}

std::optional<std::size_t> LogListing::find(std::string_view project, std::string_view name) const
{
    // In name order by project, then by file, as listed: string_view compares bytes as strcmp does.
    const auto place =
        std::lower_bound(m_files.begin(), m_files.end(), std::pair(project, name),
                         [&](const File& file, const std::pair<std::string_view, std::string_view>& key) {
                             const int byProject = std::string_view(projectOf(file)).compare(key.first);
                             return byProject != 0 ? byProject < 0 : std::string_view(nameOf(file)) < key.second;
                         });
    // The search stops at the first file not before the key, which may be another one.
    if (place == m_files.end() || projectOf(*place) != project || nameOf(*place) != name)
        return std::nullopt;
    return static_cast<std::size_t>(place - m_files.begin());
}

} // namespace gaugewell
