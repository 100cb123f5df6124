/*
 * Checks that MemRealloc keeps a block's bytes while it moves back and forth across the 512 KiB
 * size, with 16-byte and large-page alignment, and that a realloc made to fail with MemFailAt
 * returns null and leaves the old block intact.
 */
#include "common/memory.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "platform/platform.h"

namespace {

// Blocks keep their bytes when they grow into a large block (placed on a
// large-page boundary) and when they shrink out of one again.
TEST(MemoryTest, BlocksKeepTheirBytesAcrossTheLargeSize) {
    // Sizes step just below and onto 512 << 10, grow into megabytes, shrink to 100, then grow and
    // shrink again, so moves cross that size in both directions.
    const size_t sizes[] = {1, 100, (512 << 10) - 1, 512 << 10, 3 << 20, 100, 5 << 20, 7};
    char* block = nullptr;
    size_t held = 0;
    for (size_t size : sizes) {
        SCOPED_TRACE(size);
        char* moved = static_cast<char*>(MemRealloc(block, size));
        ASSERT_NE(nullptr, moved);
        // Byte i holds char(i * 7); every 4093rd byte is sampled to keep megabyte blocks fast, and
        // on growth the last old byte is checked too, e.g. byte 99 when 100 grows to 524287.
        for (size_t i = 0; i < held && i < size; i += 4093)
            ASSERT_EQ(static_cast<char>(i * 7), moved[i]);
        if (held && size >= held) {
            ASSERT_EQ(static_cast<char>((held - 1) * 7), moved[held - 1]);
        }
        for (size_t i = 0; i < size; ++i)
            moved[i] = static_cast<char>(i * 7);
        if (size >= (512 << 10) && PlatformLargePageSize()) {
            EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(moved) % PlatformLargePageSize());
        }
        // Every block, small or large, starts on a 16-byte boundary.
        EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(moved) % 16);
        block = moved;
        held = size;
    }
    MemFree(block);
    MemFree(nullptr);
}

TEST(MemoryTest, AFailedReallocLeavesTheBlock) {
    for (size_t size : {size_t{64}, size_t{4} << 20}) {
        char* block = static_cast<char*>(MemAlloc(size));
        ASSERT_NE(nullptr, block);
        memset(block, 'q', size);
        MemFailAt(1);
        // Doubling a small and a large block with the allocation failing must return null while
        // the block keeps its bytes.
        EXPECT_EQ(nullptr, MemRealloc(block, size * 2));
        MemFailAt(0);
        EXPECT_EQ('q', block[size - 1]);
        MemFree(block);
    }
}

}  // namespace
