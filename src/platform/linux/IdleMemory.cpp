#include "platform/linux/IdleMemory.h"

#include <QLoggingCategory>

#include <cstdint>
#include <fstream>
#include <malloc.h>
#include <sstream>
#include <string>
#include <sys/mman.h>

namespace gaugewell {
namespace {

Q_LOGGING_CATEGORY(lcMemory, "gaugewell.memory", QtWarningMsg)

// Code, read-only data and fonts. A writable mapping holds what the process wrote, which the kernel could only swap
// out; anonymous memory has no path.
bool isReadOnlyFileMapping(const std::string& permissions, const std::string& path)
{
    return path.starts_with('/') && permissions.size() > 1 && permissions[1] != 'w';
}

// The number of mappings the kernel was asked to reclaim.
int pageOutReadOnlyFileMappings()
{
    int count = 0;
    std::ifstream maps("/proc/self/maps");
    for (std::string line; std::getline(maps, line);) {
        // "start-end perms offset dev inode path"
        std::istringstream fields(line);
        std::uintptr_t start = 0;
        std::uintptr_t end = 0;
        char dash = 0;
        std::string permissions, offset, device, inode, path;
        fields >> std::hex >> start >> dash >> end >> permissions >> offset >> device >> inode >> path;
        // MADV_PAGEOUT keeps every page's content: a clean page is dropped and read back from its file when touched
        // again. Pages another process maps too are left alone by the kernel.
        if (isReadOnlyFileMapping(permissions, path) &&
            ::madvise(reinterpret_cast<void*>(start), end - start, MADV_PAGEOUT) == 0)
            ++count;
    }
    return count;
}

} // namespace

void IdleMemory::handBack()
{
    ::malloc_trim(0);
    const int mappings = pageOutReadOnlyFileMappings();
    qCDebug(lcMemory) << "handed back the heap's free pages and" << mappings << "read-only file mappings";
}

} // namespace gaugewell
