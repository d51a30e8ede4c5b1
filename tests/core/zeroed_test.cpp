// Stage buffers read as zero when obtained, however the storage was used
// before: small ones come from the heap, large ones are pages of their own.
#include "core/zeroed.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <utility>

namespace {

TEST(Zeroed, ABufferReadsZeroAfterItsStorageWasWrittenAndFreed) {
    for (const size_t bytes : {size_t{8}, aswf::kMappedBytes - 8, aswf::kMappedBytes,
                               size_t{3} * aswf::kMappedBytes + 8}) {
        SCOPED_TRACE(bytes);
        const size_t n = bytes / sizeof(double);
        for (int round = 0; round < 3; ++round) {
            aswf::ZeroedBuffer<double> buffer(n);
            ASSERT_EQ(buffer.size(), n);
            ASSERT_TRUE(
                std::all_of(buffer.begin(), buffer.end(), [](double x) { return x == 0.0; }));
            std::fill(buffer.begin(), buffer.end(), -1.0);
        }
    }
}

TEST(Zeroed, MovesAndCopiesKeepTheirOwnStorage) {
    aswf::ZeroedBuffer<double> large(aswf::kMappedBytes);
    large[7] = 3.5;
    aswf::ZeroedBuffer<double> copy = large;
    aswf::ZeroedBuffer<double> moved = std::move(large);
    EXPECT_TRUE(large.empty());
    copy[7] = 1.0;
    EXPECT_EQ(moved[7], 3.5);
    EXPECT_EQ(moved.size(), aswf::kMappedBytes);
    aswf::ResizeZeroed(moved, 16);
    EXPECT_EQ(moved[7], 0.0);
}

}  // namespace
