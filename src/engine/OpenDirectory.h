#pragma once

#include <cstddef>
#include <dirent.h>
#include <string>
#include <string_view>
#include <vector>

namespace gaugewell {

/// The visible names of one directory in one block of text, each ended by a NUL so it can go to openat as it
/// stands: a listing costs a few allocations, not one per name.
struct ChildNames
{
    std::string text;
    std::vector<std::size_t> starts; ///< in name order

    const char* at(std::size_t start) const { return text.c_str() + start; }
};

/// An open directory, closed with the object; children are opened relative to it, which spares the kernel the
/// walk along a long path for each of them.
class OpenDirectory
{
public:
    /// `name` relative to the open directory `parent` (or AT_FDCWD); not open when it is no readable directory.
    OpenDirectory(int parent, const char* name);
    ~OpenDirectory();
    OpenDirectory(const OpenDirectory&) = delete;
    OpenDirectory& operator=(const OpenDirectory&) = delete;

    bool isOpen() const { return m_stream != nullptr; }
    /// -1 when not open, which every call relative to it refuses.
    int fd() const { return m_stream ? ::dirfd(m_stream) : -1; }

    /// Names that do not begin with a dot and end with `suffix`, in name order, so that a refresh sums costs in
    /// the same order every time; false when the listing fails.
    bool list(std::string_view suffix, ChildNames& names) const;

private:
    DIR* m_stream = nullptr;
};

} // namespace gaugewell
