/*
 * Follows the life of a private heap: its creation on demand, its count of bytes in use, its
 * release once empty, and its behaviour when an allocation fails. The object's own figures are
 * compared with the platform's view of the same handle, and failing allocations are injected to
 * reach the low-memory hook.
 */
#include <gtest/gtest.h>

#include "base/PrivateHeap.h"
#include "platform/memory.h"

namespace {

TEST(PrivateHeap, CreatedOnFirstUseCountsBlocksAndGoesWhenCompactedEmpty) {
    PrivateHeap heap;
    EXPECT_EQ(heap.GetHandle(), nullptr);
    void* a = heap.Alloc(100);
    ASSERT_NE(a, nullptr);
    HANDLE first = heap.GetHandle();
    ASSERT_NE(first, nullptr);
    void* b = heap.Alloc(28);
    EXPECT_EQ(heap.GetBytesInUse(), 128u);
    EXPECT_EQ(platform::HeapBytesInUse(first), 128u);
    EXPECT_NE(heap.Compact(), 0u);                       // blocks in use: the heap stays
    EXPECT_EQ(heap.GetHandle(), first);

    // The count swaps the old size for the new one: 128 - 100 + 300 = 328. From here on the block
    // belongs to c, and a must not be used.
    void* c = heap.Realloc(a, 300, FALSE);
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(heap.GetBytesInUse(), 328u);
    EXPECT_EQ(heap.Realloc(c, 1 << 20, TRUE), nullptr);  // cannot grow in place
    EXPECT_EQ(heap.GetBytesInUse(), 328u);               // the old block stays counted
    EXPECT_FALSE(heap.Free(nullptr));
    EXPECT_TRUE(heap.Free(c));
    EXPECT_TRUE(heap.Free(b));
    EXPECT_EQ(heap.GetBytesInUse(), 0u);

    EXPECT_EQ(heap.Compact(), 0u);                       // empty: given back to the system
    EXPECT_EQ(heap.GetHandle(), nullptr);
    EXPECT_EQ(HeapAlloc(first, 0, 1), nullptr);
    void* d = heap.Alloc(10);                            // a new heap on the next use
    EXPECT_NE(d, nullptr);
    EXPECT_NE(heap.GetHandle(), nullptr);
    EXPECT_EQ(heap.GetBytesInUse(), 10u);
}

TEST(PrivateHeap, GivenHeapIsUsedButNotDestroyed) {
    HANDLE own = HeapCreate(0, 0, 0);
    {
        // The inner scope ends the wrapper's life while own is still open, so the allocation after
        // it shows that the destructor left the handle alone.
        PrivateHeap heap(own);
        void* a = heap.Alloc(16);
        EXPECT_EQ(platform::HeapBlockCount(own), 1u);
        heap.Free(a);
    }
    EXPECT_NE(HeapAlloc(own, 0, 1), nullptr);            // still alive
    EXPECT_TRUE(HeapDestroy(own));
}

// Answering 1 from the hook asks for another try, and the counter shows how often the hook was
// reached.
struct RetryingHeap : PrivateHeap {
    int calls = 0;
    int OnLowMemory(SIZE_T) override { ++calls; return 1; }
};

TEST(PrivateHeap, LowMemoryHookGetsOneRetry) {
    RetryingHeap heap;
    // Creating the heap here keeps that step out of the failing scopes below.
    ASSERT_TRUE(heap.Create(0x1000, 0));
    {
        platform::ScopedAllocationFailure fail(0, 1);
        EXPECT_NE(heap.Alloc(10), nullptr);              // the retry succeeds
    }
    EXPECT_EQ(heap.calls, 1);
    {
        platform::ScopedAllocationFailure fail(0, 2);
        EXPECT_EQ(heap.Alloc(10), nullptr);              // only one retry
    }
    // The second Alloc failed twice but added just one call, since the hook is not asked again
    // after the retry.
    EXPECT_EQ(heap.calls, 2);
    PrivateHeap plain;
    {
        platform::ScopedAllocationFailure fail(0, 1);
        EXPECT_EQ(plain.Alloc(10), nullptr);             // the default hook answers 0
    }
}

}  // namespace
