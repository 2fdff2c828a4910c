/*
 * Checks that a zero-filled array of doubles can be made around one 2 MiB boundary, starts on such
 * a boundary and hands its memory on when moved.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <utility>

#include "base/fresh_array.hpp"

namespace {

TEST(FreshArray, IsZeroedWritableToItsEndsAndLaidOnHugePageBoundaries) {
    constexpr std::size_t huge = std::size_t{2} << 20;
    // 2 MiB holds 262144 doubles, so three counts fall just below, on and just above it.
    for (const std::size_t count :
         {std::size_t{1}, huge / 8 - 1, huge / 8, huge / 8 + 1, std::size_t{800000}}) {
        auto array = base::FreshArray<double>::make(count);
        ASSERT_TRUE(array) << count;
        ASSERT_EQ(array->size(), count);
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(array->data()) % huge, 0u) << count;
        EXPECT_EQ((*array)[0], 0.0);
        EXPECT_EQ((*array)[count - 1], 0.0);
        (*array)[0] = 1.5;
        (*array)[count - 1] = 2.5;
        // Moving hands the memory over; the moved-from array no longer owns it.
        base::FreshArray<double> moved = std::move(*array);
        // With one element both writes hit the same slot, and the later 2.5 stays.
        EXPECT_EQ(moved[0], count == 1 ? 2.5 : 1.5);
        EXPECT_EQ(moved[count - 1], 2.5);
        EXPECT_EQ(array->data(), nullptr);
    }
    auto empty = base::FreshArray<double>::make(0);
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->size(), 0u);
}

} // namespace
