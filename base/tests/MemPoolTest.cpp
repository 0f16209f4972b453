/*
 * Exercises a pool that cuts small allocations out of larger blocks and gives everything back at
 * once. The tests watch it from outside, through the addresses returned, the block count, the
 * total bytes and, where the blocks come from a PrivateHeap, the bytes that heap has in use. They
 * also cover requests larger than a block and a lack of memory.
 */
#include <gtest/gtest.h>

#include "base/MemPool.h"
#include "base/PrivateHeap.h"
#include "platform/memory.h"

namespace {

TEST(MemPool, ServesFromBlocksAlignedToPointers) {
    MemPool pool(4096);
    auto* a = static_cast<BYTE*>(pool.Alloc(3));
    auto* b = static_cast<BYTE*>(pool.Alloc(1));
    ASSERT_TRUE(a && b);
    // Three bytes take up a whole alignment unit, so the next allocation starts exactly one unit
    // later.
    EXPECT_EQ(b - a, static_cast<ptrdiff_t>(MemPool::kAlignment));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a) % alignof(void*), 0u);
    EXPECT_EQ(pool.GetBlockCount(), 1);
    EXPECT_EQ(pool.GetTotalBytes(), 4096u);

    // An allocation that would exactly fill the rest opens a new block.
    MemPool exact(64);
    BYTE* first = static_cast<BYTE*>(exact.Alloc(32));
    // 32 of 64 bytes are left, but a request must be smaller than the rest to fit. In the new
    // block 32 are again left, and 31 go in.
    BYTE* rest = static_cast<BYTE*>(exact.Alloc(32));
    EXPECT_EQ(exact.GetBlockCount(), 2);
    EXPECT_NE(rest, first + 32);
    EXPECT_EQ(static_cast<BYTE*>(exact.Alloc(31)), rest + 32);
    EXPECT_EQ(exact.GetBlockCount(), 2);
}

TEST(MemPool, LargeRequestGetsABlockOfItsOwn) {
    MemPool pool(4096);
    void* big = pool.Alloc(5000);
    ASSERT_NE(big, nullptr);
    // The block is made to the size asked for, 5000, and has no room for the 8 bytes that follow.
    EXPECT_EQ(pool.GetTotalBytes(), 5000u);
    void* small = pool.Alloc(8);
    EXPECT_NE(small, nullptr);
    EXPECT_EQ(pool.GetBlockCount(), 2);
    EXPECT_EQ(pool.GetTotalBytes(), 5000u + 4096u);
    EXPECT_EQ(pool.Alloc(0x80000000u), nullptr);
}

TEST(MemPool, StrDupAndZeroedMemory) {
    MemPool pool(256);
    WCHAR* copy = pool.StrDup(u"name");
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(std::u16string(copy), u"name");
    // A null name gives an empty string, so a null result is left to mean lack of memory.
    WCHAR* empty = pool.StrDup(nullptr);
    ASSERT_NE(empty, nullptr);
    EXPECT_EQ(empty[0], 0);
    auto* zeroed = static_cast<BYTE*>(pool.AllocZeroed(100));
    for (int i = 0; i < 100; ++i) EXPECT_EQ(zeroed[i], 0);
}

TEST(MemPool, FreeAllTwiceAndReuseFromAHeap) {
    PrivateHeap heap;
    MemPool pool(1024, &heap);
    // After 900 of 1024 bytes only 124 remain, so each call opens a block.
    for (int i = 0; i < 50; ++i) ASSERT_NE(pool.Alloc(900), nullptr);   // 50 blocks: the block array grows
    EXPECT_EQ(pool.GetBlockCount(), 50);
    EXPECT_GT(heap.GetBytesInUse(), 50u * 1024u);
    pool.FreeAll();
    pool.FreeAll();
    EXPECT_EQ(heap.GetBytesInUse(), 0u);
    EXPECT_EQ(pool.GetBlockCount(), 0);
    EXPECT_EQ(pool.GetTotalBytes(), 0u);
    EXPECT_NE(pool.Alloc(10), nullptr);
    EXPECT_EQ(pool.GetBlockCount(), 1);
}

TEST(MemPool, OutOfMemoryGivesNullAndTheNextCallTriesAgain) {
    MemPool pool(128);
    {
        platform::ScopedAllocationFailure fail(0);
        EXPECT_EQ(pool.Alloc(8), nullptr);
        EXPECT_EQ(pool.StrDup(u"x"), nullptr);
    }
    {
        platform::ScopedAllocationFailure fail(1, 1);     // the block comes, the block array does not
        EXPECT_EQ(pool.Alloc(8), nullptr);
    }
    // The block that did come is not counted, and the failure does not stick.
    EXPECT_EQ(pool.GetBlockCount(), 0);
    EXPECT_NE(pool.Alloc(8), nullptr);
    EXPECT_EQ(pool.GetBlockCount(), 1);
}

}  // namespace
