/*
 * Exercises the heap, virtual memory and local allocation calls together with the hooks that let a
 * test count live blocks, make allocations fail and set the memory figures. Most tests create a
 * private heap, work on it and destroy it, so its counts start from nothing. The failure hook
 * works through a scoped object and covers the different allocation calls with one shared count.
 * The memory figures stay as set until a test passes null to return to those of the host.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/memory.h"

namespace {

TEST(Heaps, CountBytesOfLiveBlocksAndDestroyFreesAll) {
    HANDLE heap = HeapCreate(0, 0x40000, 0);
    ASSERT_NE(heap, nullptr);
    void* a = HeapAlloc(heap, 0, 100);
    void* b = HeapAlloc(heap, HEAP_ZERO_MEMORY, 50);
    ASSERT_TRUE(a && b);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(static_cast<BYTE*>(b)[i], 0);
    EXPECT_EQ(HeapSize(heap, 0, a), 100u);
    // Counts the bytes asked for, 100 + 50, without any rounding or bookkeeping of the heap.
    EXPECT_EQ(platform::HeapBytesInUse(heap), 150u);
    EXPECT_TRUE(HeapFree(heap, 0, a));
    EXPECT_EQ(platform::HeapBytesInUse(heap), 50u);
    EXPECT_FALSE(HeapFree(heap, 0, a));                 // no longer a block of this heap
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(HeapSize(heap, 0, a), static_cast<SIZE_T>(-1));

    // The result is dropped on purpose: with b it makes two live blocks that HeapDestroy has to
    // free.
    HeapAlloc(heap, 0, 1000);
    EXPECT_EQ(platform::HeapBlockCount(heap), 2u);
    EXPECT_TRUE(HeapDestroy(heap));                    // frees both blocks (the sanitizer checks)
    // The handle of a destroyed heap must be recognised as invalid and give an error, not be
    // followed.
    EXPECT_EQ(HeapAlloc(heap, 0, 1), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_HANDLE));
    EXPECT_FALSE(HeapDestroy(heap));
    EXPECT_EQ(platform::HeapBytesInUse(heap), 0u);
}

TEST(Heaps, ReAllocKeepsContentsAndZeroesGrowth) {
    HANDLE heap = HeapCreate(0, 0, 0);
    auto* p = static_cast<BYTE*>(HeapAlloc(heap, 0, 8));
    std::memset(p, 0xAB, 8);
    auto* q = static_cast<BYTE*>(HeapReAlloc(heap, HEAP_ZERO_MEMORY, p, 4096));
    ASSERT_NE(q, nullptr);
    // Byte 7 is the last one of the old block and byte 8 the first one of the growth, so these two
    // lines check the exact border between kept and zeroed bytes.
    EXPECT_EQ(q[7], 0xAB);
    EXPECT_EQ(q[8], 0);
    EXPECT_EQ(q[4095], 0);
    EXPECT_EQ(platform::HeapBytesInUse(heap), 4096u);
    // A null block is refused; HeapReAlloc does not act as HeapAlloc the way realloc acts as
    // malloc.
    EXPECT_EQ(HeapReAlloc(heap, 0, nullptr, 10), nullptr);
    HeapDestroy(heap);
}

TEST(Heaps, InPlaceOnlyReAllocFailsWhenItWouldMove) {
    HANDLE heap = HeapCreate(0, 0, 0);
    auto* p = static_cast<BYTE*>(HeapAlloc(heap, 0, 256));
    std::memset(p, 7, 256);
    EXPECT_EQ(HeapReAlloc(heap, HEAP_REALLOC_IN_PLACE_ONLY, p, 64), p);   // shrinking stays
    EXPECT_EQ(HeapSize(heap, 0, p), 64u);
    // Growing from 64 bytes to 1 MiB without moving has to fail, and the checks below make sure
    // that size, contents and byte count stay as they were.
    EXPECT_EQ(HeapReAlloc(heap, HEAP_REALLOC_IN_PLACE_ONLY, p, 1 << 20), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
    EXPECT_EQ(HeapSize(heap, 0, p), 64u);               // the block is untouched
    EXPECT_EQ(p[63], 7);
    EXPECT_EQ(platform::HeapBytesInUse(heap), 64u);
    HeapDestroy(heap);
}

TEST(Heaps, FixedMaximumRefusesGrowthBeyondIt) {
    HANDLE heap = HeapCreate(0, 0, 1000);
    void* a = HeapAlloc(heap, 0, 600);
    ASSERT_NE(a, nullptr);
    // 600 + 500 would pass the maximum of 1000 and is refused, while 600 + 400 meets it exactly
    // and is allowed. The heap is then full, and HeapCompact reports 0.
    EXPECT_EQ(HeapAlloc(heap, 0, 500), nullptr);
    EXPECT_NE(HeapAlloc(heap, 0, 400), nullptr);
    EXPECT_EQ(HeapCompact(heap, 0), 0u);
    HeapDestroy(heap);
}

TEST(Heaps, ProcessHeapIsOneHeapThatCannotBeDestroyed) {
    HANDLE heap = GetProcessHeap();
    EXPECT_EQ(heap, GetProcessHeap());
    void* p = HeapAlloc(heap, 0, 10);
    EXPECT_NE(p, nullptr);
    EXPECT_FALSE(HeapDestroy(heap));
    EXPECT_TRUE(HeapFree(heap, 0, p));
}

TEST(VirtualMemory, ReserveCommitDecommitRelease) {
    const SIZE_T size = 256 * 1024;
    // Reserving only sets the address range aside. The pages can be touched after the commit on
    // the next call, which must return the same base.
    auto* base = static_cast<BYTE*>(VirtualAlloc(nullptr, size, MEM_RESERVE, PAGE_NOACCESS));
    ASSERT_NE(base, nullptr);
    ASSERT_EQ(VirtualAlloc(base, size, MEM_COMMIT, PAGE_READWRITE), base);
    base[0] = 1;
    base[size - 1] = 2;
    // base + size is the first address past the reservation.
    EXPECT_EQ(VirtualAlloc(base + size, 4096, MEM_COMMIT, PAGE_READWRITE), nullptr);  // outside
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_ADDRESS));
    EXPECT_TRUE(VirtualFree(base, size, MEM_DECOMMIT));
    // base[0] held 1 before the decommit, so reading 0 after this new commit shows that the old
    // page was really given up.
    ASSERT_EQ(VirtualAlloc(base, size, MEM_COMMIT, PAGE_READWRITE), base);
    EXPECT_EQ(base[0], 0);                              // decommitted pages come back zeroed
    EXPECT_FALSE(VirtualFree(base, size, MEM_RELEASE));   // release takes size 0
    // A release works only from the base of the reservation, and only once, as the last of these
    // calls checks.
    EXPECT_FALSE(VirtualFree(base + 4096, 0, MEM_RELEASE));
    EXPECT_TRUE(VirtualFree(base, 0, MEM_RELEASE));
    EXPECT_FALSE(VirtualFree(base, 0, MEM_RELEASE));

    auto* both = static_cast<BYTE*>(VirtualAlloc(nullptr, 10, MEM_RESERVE | MEM_COMMIT, PAGE_READWRITE));
    ASSERT_NE(both, nullptr);
    both[9] = 9;
    EXPECT_TRUE(VirtualFree(both, 0, MEM_RELEASE));
}

TEST(AllocationFailure, InjectedAfterCountThenRecovers) {
    HANDLE heap = HeapCreate(0, 0, 0);
    {
        // Lets two allocations through and then fails the next two. HeapAlloc and LocalAlloc use
        // up the first pair, HeapReAlloc and VirtualAlloc hit the second, and the HeapAlloc after
        // them succeeds again.
        platform::ScopedAllocationFailure fail(2, 2);
        void* a = HeapAlloc(heap, 0, 10);
        void* b = LocalAlloc(LPTR, 10);
        EXPECT_TRUE(a && b);
        EXPECT_EQ(HeapReAlloc(heap, 0, a, 20), nullptr);
        EXPECT_EQ(VirtualAlloc(nullptr, 4096, MEM_COMMIT, PAGE_READWRITE), nullptr);
        EXPECT_EQ(platform::FailedAllocationCount(), 2u);
        void* c = HeapAlloc(heap, 0, 10);               // the failures are used up
        EXPECT_NE(c, nullptr);
        EXPECT_EQ(LocalSize(b), 10u);
        EXPECT_EQ(LocalFree(b), nullptr);
    }
    {
        // Without a second argument the failures do not run out after the first one; they last
        // until the scope ends.
        platform::ScopedAllocationFailure fail(0);
        EXPECT_EQ(HeapAlloc(heap, 0, 1), nullptr);
        EXPECT_EQ(HeapAlloc(heap, 0, 1), nullptr);
    }
    EXPECT_NE(HeapAlloc(heap, 0, 1), nullptr);          // the scope ended
    HeapDestroy(heap);
}

}  // namespace

TEST(MemoryStatus, ReportsTheHostsFiguresUnlessATestSetsThem) {
    MEMORYSTATUS real{};
    GlobalMemoryStatus(&real);
    EXPECT_EQ(real.dwLength, sizeof real);
    EXPECT_GT(real.dwTotalPhys, 0u);
    EXPECT_GT(real.dwAvailPhys, 0u);
    EXPECT_LE(real.dwAvailPhys, real.dwTotalPhys);
    EXPECT_LE(real.dwMemoryLoad, 100u);

    MEMORYSTATUS small{};
    small.dwTotalPhys = 64u << 20;
    small.dwAvailPhys = 12u << 20;
    // dwLength is left at 0 in these figures, yet GlobalMemoryStatus must still fill in the real
    // size.
    platform::SetMemoryStatus(&small);
    MEMORYSTATUS got{};
    GlobalMemoryStatus(&got);
    EXPECT_EQ(got.dwAvailPhys, 12u << 20);
    EXPECT_EQ(got.dwTotalPhys, 64u << 20);
    EXPECT_EQ(got.dwLength, sizeof got);
    platform::SetMemoryStatus(nullptr);
    GlobalMemoryStatus(&got);
    // Only the total is compared, because the available memory of the host can change between two
    // calls.
    EXPECT_EQ(got.dwTotalPhys, real.dwTotalPhys);
}

TEST(SecureZeroMemory, ClearsExactlyTheBytesAsked) {
    char secret[16];
    std::memset(secret, 'x', sizeof secret);
    // Clears bytes 2 to 11 of 16. The two bytes before and the four after must keep their 'x',
    // which would show a write past either end.
    EXPECT_EQ(SecureZeroMemory(secret + 2, 10), secret + 2);
    EXPECT_EQ(std::string(secret, 2), "xx");
    EXPECT_EQ(std::string(secret + 2, 10), std::string(10, '\0'));
    EXPECT_EQ(std::string(secret + 12, 4), "xxxx");
    EXPECT_EQ(SecureZeroMemory(nullptr, 0), nullptr);
}
