/*
 * Checks where Allocator places a block, how it counts bytes, how it retries when memory is short,
 * and how aligned blocks and the current-allocator setting behave. KindOf reads the word in front
 * of a block to tell the routes apart: negative for the C run-time, zero for a private heap, and
 * the total size for virtual memory. Byte counts are compared before and after a release, so a
 * wrong header size or a lost block shows up as a difference.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/Allocator.h"
#include "base/PrivateHeap.h"
#include "platform/memory.h"

namespace {

// Pass only a block that came from Alloc or Realloc, since the eight bytes just before it are
// read.
int64_t KindOf(void* block) {
    int64_t kind;
    std::memcpy(&kind, static_cast<BYTE*>(block) - sizeof(int64_t), sizeof kind);
    return kind;
}

TEST(Allocator, RoutesAboveFourMegabytesToVirtualMemory) {
    Allocator allocator;
    // The limit applies to the request without its header: 0x400000 bytes plus header still come
    // from the C run-time, and one byte more switches the route.
    void* atLimit = allocator.Alloc(0x400000);
    ASSERT_NE(atLimit, nullptr);
    EXPECT_LT(KindOf(atLimit), 0);                               // C run-time
    const SIZE_T afterFirst = allocator.GetBytesInUse();
    EXPECT_EQ(afterFirst, 0x400000 + Allocator::kBlockHeader);

    void* above = allocator.Alloc(0x400001);
    ASSERT_NE(above, nullptr);
    EXPECT_EQ(KindOf(above), 0x400001 + static_cast<int64_t>(Allocator::kBlockHeader));
    // Offset 0x400000 is the last byte of the request, so the write shows that the mapping covers
    // the header as well as the data.
    static_cast<BYTE*>(above)[0x400000] = 1;
    allocator.Free(above);
    EXPECT_EQ(allocator.GetBytesInUse(), afterFirst);            // lowered by request + header
    allocator.Free(atLimit);
    EXPECT_EQ(allocator.GetBytesInUse(), 0u);
    // Null would pass this alignment check too, so the test does not insist on a block for zero
    // bytes.
    void* empty = allocator.Alloc(0);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(empty) % alignof(std::max_align_t), 0u);
    allocator.Free(empty);
}

TEST(Allocator, HeapBlocksAreCountedByTheHeap) {
    PrivateHeap heap;
    Allocator allocator(&heap);
    EXPECT_EQ(allocator.GetHeap(), &heap);
    void* block = allocator.Alloc(100);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(KindOf(block), 0);
    // With a heap attached the bytes appear in the heap's count and the allocator's own stays at
    // zero, so nothing is counted twice.
    EXPECT_EQ(allocator.GetBytesInUse(), 0u);
    EXPECT_EQ(heap.GetBytesInUse(), 100 + Allocator::kBlockHeader);
    std::memset(block, 5, 100);
    block = allocator.Realloc(block, 5000);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(static_cast<BYTE*>(block)[99], 5);
    EXPECT_EQ(heap.GetBytesInUse(), 5000 + Allocator::kBlockHeader);
    allocator.Free(block);
    EXPECT_EQ(heap.GetBytesInUse(), 0u);
    EXPECT_EQ(allocator.CompactHeap(), 0u);
    EXPECT_EQ(heap.GetHandle(), nullptr);
}

TEST(Allocator, ReallocOfVirtualBlockMovesContents) {
    Allocator allocator;
    auto* big = static_cast<BYTE*>(allocator.Alloc(0x500000));
    ASSERT_NE(big, nullptr);
    big[0] = 1;
    big[99] = 2;
    auto* small = static_cast<BYTE*>(allocator.Realloc(big, 100));
    ASSERT_NE(small, nullptr);
    EXPECT_LT(KindOf(small), 0);
    EXPECT_EQ(small[0], 1);
    EXPECT_EQ(small[99], 2);
    // The virtual block has left the count, so only the new one of 100 bytes plus header remains.
    EXPECT_EQ(allocator.GetBytesInUse(), 100 + Allocator::kBlockHeader);
    small = static_cast<BYTE*>(allocator.Realloc(small, 200));
    EXPECT_EQ(small[99], 2);
    EXPECT_EQ(allocator.GetBytesInUse(), 200 + Allocator::kBlockHeader);
    allocator.Free(small);
    EXPECT_EQ(allocator.Alloc(Allocator::kMaxRequest + 1), nullptr);
}

struct HandlerLog {
    std::vector<int> attempts;
    std::vector<SIZE_T> sizes;
};

// Returning 0 does not end the retries: the case with four failures still logs attempts 1, 2 and
// 3.
int LogHandler(int attempt, SIZE_T bytes, void* context) {
    auto* log = static_cast<HandlerLog*>(context);
    log->attempts.push_back(attempt);
    log->sizes.push_back(bytes);
    return 0;
}

TEST(Allocator, LowMemoryHandlerBetweenRetriesThenRouteChosenAnew) {
    struct Case {
        SIZE_T size;
        unsigned failures;
        bool handler;
        bool succeeds;
        std::vector<int> attempts;
        int64_t kindSign;    // of the block that finally came
    };
    // Four tries are the maximum with a handler: the first and one after each handler call. Three
    // failures therefore still leave one try, and four use them up. A kindSign of 0 marks cases
    // that give no block.
    const std::vector<Case> cases = {
        // one failure: the handler once, then the same route works
        {1000, 1, true, true, {1}, -1},
        // three failures: the third handler call re-routes a 3 MB block to virtual memory
        {0x300000, 3, true, true, {1, 2, 3}, 1},
        // four failures: no fifth attempt
        {1000, 4, true, false, {1, 2, 3}, 0},
        // no handler: re-routed at once
        {0x300000, 1, false, true, {}, 1},
        // no handler and a failed virtual-memory route: null at once
        {0x500000, 1, false, false, {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "size " << c.size << " failures " << c.failures);
        Allocator allocator;
        HandlerLog log;
        if (c.handler) allocator.SetLowMemoryHandler(LogHandler, &log);
        void* block;
        {
            platform::ScopedAllocationFailure fail(0, c.failures);
            block = allocator.Alloc(c.size);
        }
        EXPECT_EQ(block != nullptr, c.succeeds);
        EXPECT_EQ(log.attempts, c.attempts);
        // The handler is told the size with the block header, not the bare request.
        for (SIZE_T s : log.sizes) EXPECT_EQ(s, c.size + Allocator::kBlockHeader);
        if (block) {
            EXPECT_EQ(KindOf(block) > 0 ? 1 : -1, c.kindSign);
            allocator.Free(block);
        }
        EXPECT_EQ(allocator.GetBytesInUse(), 0u);
    }
}

TEST(Allocator, AlignedBlocksKeepTheirStart) {
    Allocator allocator;
    for (SIZE_T alignment : {1u, 16u, 64u, 4096u}) {
        void* block = allocator.AllocAligned(1000, alignment);
        ASSERT_NE(block, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % alignment, 0u);
        // Filling the whole request shows that what FreeAligned needs to find the real start is
        // kept outside the caller's bytes.
        std::memset(block, 0xEE, 1000);
        allocator.FreeAligned(block);
    }
    EXPECT_EQ(allocator.AllocAligned(10, 48), nullptr);           // not a power of two
    EXPECT_EQ(allocator.GetBytesInUse(), 0u);
}

TEST(Allocator, DestroyDeletesAndCurrentFallsBackToDefault) {
    Allocator* fallback = GetCurrentAllocator();
    ASSERT_NE(fallback, nullptr);
    auto* mine = new Allocator;
    SetCurrentAllocator(mine);
    EXPECT_EQ(GetCurrentAllocator(), mine);
    // Taken out of use before Destroy deletes it, or the current allocator would point to freed
    // memory.
    SetCurrentAllocator(nullptr);
    EXPECT_EQ(GetCurrentAllocator(), fallback);
    mine->Destroy();     // the sanitizer sees a leak otherwise
}

}  // namespace
