#pragma once

#include <cstddef>
#include <new>
#include <vector>

namespace gaugewell {

/// Memory for arrays that may grow to many megabytes, such as every line of a long history. A fresh process faults
/// such an array in one small page at a time, each fault costing far more than writing the page (about 10 µs a page
/// on a virtual machine). A block of half a megabyte or more is therefore mapped on its own, in whole huge pages
/// starting on a huge-page boundary, and advised for huge pages where the system gives them on request, so that one
/// fault brings in 512 pages; it holds at most a huge page more than it needs. Smaller blocks come from the heap as
/// usual. A mapped block is handed back to the system when freed.
void* allocateLargeBlock(std::size_t bytes);
void freeLargeBlock(void* block, std::size_t bytes);

/// A huge page on x86-64, and on ARM64 with 4 KiB pages. Where base pages are larger no block is backed by huge
/// pages, and the alignment costs nothing but address space.
constexpr std::size_t hugePageBytes = std::size_t{2} << 20;
/// The least a block must hold to be mapped on its own.
constexpr std::size_t largeBlockBytes = hugePageBytes / 4;

template <typename T> class LargeArrayAllocator
{
public:
    using value_type = T;

    LargeArrayAllocator() = default;
    template <typename U> LargeArrayAllocator(const LargeArrayAllocator<U>&) noexcept {}

    T* allocate(std::size_t count)
    {
        if (count > static_cast<std::size_t>(-1) / sizeof(T))
            throw std::bad_array_new_length();
        return static_cast<T*>(allocateLargeBlock(count * sizeof(T)));
    }

    void deallocate(T* block, std::size_t count) noexcept { freeLargeBlock(block, count * sizeof(T)); }

    template <typename U> bool operator==(const LargeArrayAllocator<U>&) const noexcept { return true; }
};

template <typename T> using LargeArray = std::vector<T, LargeArrayAllocator<T>>;

} // namespace gaugewell
