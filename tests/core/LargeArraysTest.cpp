#include "core/LargeArrays.h"

#include <cstdint>
#include <gtest/gtest.h>

namespace gaugewell {
namespace {

// Sizes about the least mapped block and a huge page, below, at and past them, and a vector grown across them: each
// block holds what was written to it from end to end, mapped ones start on a huge-page boundary, and freeing any of
// them leaves the others whole.
TEST(LargeArraysTest, BlocksOfEverySizeHoldTheirContentsAndLargeOnesStartOnAHugePage)
{
    constexpr std::size_t hugePage = hugePageBytes;
    std::vector<LargeArray<std::uint32_t>> arrays;
    for (const std::size_t bytes : {std::size_t{4}, largeBlockBytes - 4, largeBlockBytes, hugePage - 4, hugePage,
                                    hugePage + 4, 3 * hugePage + 4096 + 12})
        arrays.emplace_back(bytes / sizeof(std::uint32_t));
    LargeArray<std::uint32_t> grown;
    for (std::uint32_t value = 0; value < 3 * hugePage / sizeof(std::uint32_t); ++value)
        grown.push_back(value);
    arrays.push_back(std::move(grown));
    for (auto& array : arrays) {
        for (std::size_t index = 0; index < array.size(); ++index)
            array[index] = static_cast<std::uint32_t>(index * 7);
        if (array.capacity() * sizeof(std::uint32_t) >= largeBlockBytes) {
            EXPECT_EQ(reinterpret_cast<std::uintptr_t>(array.data()) % hugePage, 0U) << array.size();
        }
    }
    arrays.erase(arrays.begin() + 3);
    for (const auto& array : arrays) {
        for (std::size_t index = 0; index < array.size(); ++index)
            ASSERT_EQ(array[index], static_cast<std::uint32_t>(index * 7)) << array.size() << " at " << index;
    }
}

} // namespace
} // namespace gaugewell
