/*
 * Blocks below largeBlockBytes come from the heap and the others from anonymous mappings of their
 * own. Freeing picks the route again from the byte count alone, so a block must be freed with the
 * size it was allocated with.
 */
#include "core/LargeArrays.h"

#include <cstdint>
#include <sys/mman.h>

namespace gaugewell {
namespace {

std::size_t mappedLength(std::size_t bytes)
{
    return (bytes + hugePageBytes - 1) / hugePageBytes * hugePageBytes;
}

} // namespace

void* allocateLargeBlock(std::size_t bytes)
{
    if (bytes < largeBlockBytes)
        return ::operator new(bytes);
    const std::size_t length = mappedLength(bytes);
    // Mapped with a huge page to spare, then trimmed to start on a huge-page boundary.
    void* const mapped =
        ::mmap(nullptr, length + hugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(mapped);
    const std::uintptr_t aligned = (start + hugePageBytes - 1) & ~(std::uintptr_t{hugePageBytes} - 1);
    if (aligned > start)
        ::munmap(mapped, aligned - start);
    // The spare huge page is split between front and back: a mapping that starts 0.5 MiB past a
    // boundary loses 1.5 MiB in front and 0.5 MiB here.
    if (const std::uintptr_t spare = start + hugePageBytes - aligned; spare > 0)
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
