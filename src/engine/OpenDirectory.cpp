/*
 * Opens a directory and lists its visible names, sorting offsets into one text block instead of
 * the names themselves.
 */
#include "engine/OpenDirectory.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace gaugewell {

OpenDirectory::OpenDirectory(int parent, const char* name)
{
    const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    // fdopendir takes the descriptor over when it succeeds, and closedir then closes it; on
    // failure it is still ours to close.
    if (fd >= 0 && !(m_stream = ::fdopendir(fd)))
        ::close(fd);
}

OpenDirectory::~OpenDirectory()
{
    if (m_stream)
        ::closedir(m_stream);
}

bool OpenDirectory::list(std::string_view suffix, ChildNames& names) const
{
    names.text.clear();
    names.starts.clear();
    if (!m_stream)
        return false;
    ::rewinddir(m_stream);
    // readdir returns null at the end and on failure alike; only errno tells them apart.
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

} // namespace gaugewell
