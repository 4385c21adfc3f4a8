#include "core/LargeArrays.h"

#include <cstdint>
#include <sys/mman.h>
#include <unistd.h>

namespace gaugewell {
namespace {

std::size_t mappedLength(std::size_t bytes)
{
    const auto pageSize = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return (bytes + pageSize - 1) / pageSize * pageSize;
}

} // namespace

void* allocateLargeBlock(std::size_t bytes)
{
    if (bytes < largeBlockBytes)
        return ::operator new(bytes);
    const std::size_t length = mappedLength(bytes);
    // Mapped with a block's worth to spare, then trimmed to start on a huge-page boundary.
    void* const mapped =
        ::mmap(nullptr, length + largeBlockBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + largeBlockBytes - 1) & ~(std::uintptr_t{largeBlockBytes} - 1);
    if (aligned > start)
        ::munmap(mapped, aligned - start);
    if (const std::uintptr_t spare = start + largeBlockBytes - aligned; spare > 0)
        ::munmap(reinterpret_cast<void*>(aligned + length), spare);
#ifdef MADV_HUGEPAGE
    ::madvise(reinterpret_cast<void*>(aligned), length, MADV_HUGEPAGE);
#endif
    return reinterpret_cast<void*>(aligned);
}

void freeLargeBlock(void* block, std::size_t bytes)
{
    if (bytes < largeBlockBytes) {
        ::operator delete(block);
        return;
    }
    ::munmap(block, mappedLength(bytes));
}

} // namespace gaugewell
