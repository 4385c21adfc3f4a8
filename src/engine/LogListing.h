#pragma once

#include "core/LogReading.h"
#include "engine/OpenDirectory.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace gaugewell {

/// The session logs of a logs directory as one look found them: `<project>/<name>.jsonl`, exactly two levels
/// deep, hidden names (leading dot) left out. Projects and files come in name order; a file that several paths
/// lead to (a linked project, a hard link) is listed once, at its first path.
class LogListing
{
public:
    /// What fstatat tells of a file, links followed.
    struct Look
    {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::uint64_t size = 0;
        std::int64_t modifiedNs = 0;
        std::int64_t changedNs = 0;

        bool operator==(const Look&) const = default;
        bool isSameFile(const Look& other) const { return device == other.device && inode == other.inode; }

        /// `name` in the open directory `directory`; nullopt when it cannot be looked up.
        static std::optional<Look> of(int directory, const char* name);
    };

    struct File
    {
        std::size_t project = 0; ///< a start in the projects' names
        std::size_t name = 0;    ///< a start in the files' names
        std::optional<Look> look;
    };

    LogListing() = default;
    /// The logs of the open logs directory `logs`. Nothing fails: an unreadable directory contributes nothing, and
    /// a file that cannot be looked up is listed without a look.
    explicit LogListing(const OpenDirectory& logs);

    const std::vector<File>& files() const { return m_files; }
    const char* projectOf(const File& file) const { return m_projects.at(file.project); }
    const char* nameOf(const File& file) const { return m_fileNames.c_str() + file.name; }

    /// Each listed file as a reading names it: its project and its name without ".jsonl", in listing order.
    std::vector<SessionFile> sessionFiles() const;

    /// The place in files() of `project`/`name`, when listed.
    std::optional<std::size_t> find(std::string_view project, std::string_view name) const;

    /// Takes a newer look at the file at `place`.
    void setLook(std::size_t place, std::optional<Look> look) { m_files[place].look = look; }

private:
    ChildNames m_projects;
    std::string m_fileNames; // each ended by a NUL
    std::vector<File> m_files;
};

} // namespace gaugewell
