/*
 * Checks how DynArray and the underlying GrowArray grow, shift and release storage, and that
 * StringList owns its texts on top of them. Slots are wide enough for a pointer, and spare ones
 * are kept at zero. RecordFree logs value and index of released slots in g_freed, which tests
 * clear before use. Allocation failures are forced in narrow scopes, to show that a refused growth
 * leaves the old contents and counts in place.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/DynArray.h"
#include "base/PrivateHeap.h"
#include "base/StringList.h"
#include "platform/memory.h"

namespace {

std::vector<std::pair<DynSlot, int>> g_freed;

void RecordFree(void* slot, int index) { g_freed.emplace_back(*static_cast<DynSlot*>(slot), index); }

TEST(DynArray, GrowsInStepsOfTwentyAndKeepsSpareSlotsZero) {
    struct Case { std::vector<int> appends; int capacity; };
    // When the space runs out, capacity grows by (n / 20 + 1) * 20 for n new slots. The 21st
    // single append therefore adds 20 to 20, while 25 at once on an empty array gives (1 + 1) *
    // 20. Appending 19 and then 1 fits the first 20.
    const Case cases[] = {
        {{1}, 20},
        {std::vector<int>(20, 1), 20},
        {std::vector<int>(21, 1), 40},
        {{25}, 40},
        {{20}, 40},          // 20 at once: (20 / 20 + 1) x 20
        {{19, 1}, 20},
    };
    for (const Case& c : cases) {
        DynArray array;
        int total = 0;
        for (int n : c.appends) {
            DynSlot* first = array.Append(n);
            ASSERT_NE(first, nullptr);
            EXPECT_EQ(first, array.GetSlot(total));
            for (int i = 0; i < n; ++i) EXPECT_EQ(first[i], 0u);
            // Each slot gets its own value, so the final loop notices contents lost or moved when
            // the storage was enlarged.
            for (int i = 0; i < n; ++i) first[i] = 0xA0 + total + i;
            total += n;
        }
        EXPECT_EQ(array.GetCount(), total);
        EXPECT_EQ(array.capacity, c.capacity);
        for (int i = total; i < array.capacity; ++i) EXPECT_EQ(array.data[i], 0u);
        for (int i = 0; i < total; ++i) EXPECT_EQ(*array.GetSlot(i), static_cast<DynSlot>(0xA0 + i));
    }
    DynArray array;
    // Nothing to append means null and no allocation, so null from Append does not always mean
    // lack of memory.
    EXPECT_EQ(array.Append(0), nullptr);
    EXPECT_EQ(array.Append(-1), nullptr);
    EXPECT_EQ(array.data, nullptr);
}

TEST(DynArray, SlotsHoldPointers) {
    DynArray array;
    int a = 0, b = 0;
    int* pa = &a;
    int* pb = &b;
    array.AddValue(&pa);
    array.AddValue(&pb);
    DWORD small = 0xFFFFFFFFu;
    // A 32-bit value has to fill the slot without stray upper bits.
    array.AddValue(&small);
    EXPECT_EQ(reinterpret_cast<int*>(*array.GetSlot(0)), &a);
    EXPECT_EQ(reinterpret_cast<int*>(*array.GetSlot(1)), &b);
    EXPECT_EQ(*array.GetSlot(2), 0xFFFFFFFFu);
}

TEST(DynArray, RemoveAtCallsBackOnceAndShiftsDown) {
    g_freed.clear();
    DynArray array(RecordFree);
    for (DynSlot v : {10u, 11u, 12u}) array.AddValue(&v);
    EXPECT_FALSE(array.RemoveAt(3));                    // index = count
    EXPECT_FALSE(array.RemoveAt(-1));
    EXPECT_EQ(array.GetCount(), 3);
    EXPECT_TRUE(g_freed.empty());
    EXPECT_TRUE(array.RemoveAt(0));
    ASSERT_EQ(g_freed.size(), 1u);
    EXPECT_EQ(g_freed[0], std::make_pair(DynSlot{10}, 0));
    EXPECT_EQ(*array.GetSlot(0), 11u);
    EXPECT_EQ(*array.GetSlot(1), 12u);
    EXPECT_EQ(array.data[2], 0u);                       // the vacated slot is zero again
    EXPECT_TRUE(array.RemoveAt(1));                     // the last one
    // The index passed is the one at the time of removal: 12 was added at 2 but had moved to 1.
    EXPECT_EQ(g_freed.back(), std::make_pair(DynSlot{12}, 1));
    EXPECT_EQ(array.GetCount(), 1);

    g_freed.clear();
    array.RemoveAll();
    EXPECT_EQ(g_freed, (std::vector<std::pair<DynSlot, int>>{{11, 0}}));
    EXPECT_EQ(array.capacity, 0);
    EXPECT_EQ(array.data, nullptr);
    // Step and callback survive RemoveAll, so the array can be filled again under the same rules.
    EXPECT_EQ(array.growStep, 20u);
    EXPECT_EQ(array.freeCallback, &RecordFree);
}

TEST(DynArray, NotOwningArrayOnlyForgetsItsStorage) {
    g_freed.clear();
    DynSlot outside[4] = {1, 2, 3, 0};
    {
        DynArray array(RecordFree);
        array.data = outside;
        // The fields are set by hand to make the array borrow stack memory; notOwning has to be
        // set before RemoveAll or the destructor runs.
        array.count = 3;
        array.capacity = 4;
        array.notOwning = 1;
        array.RemoveAll();                              // free() of the stack would crash
        EXPECT_EQ(array.GetCount(), 0);
        EXPECT_EQ(array.data, nullptr);
        EXPECT_EQ(array.notOwning, 1u);
    }
    // Checked after the scope so that the destructor is covered too: borrowed slots never reach
    // the callback.
    EXPECT_TRUE(g_freed.empty());
    EXPECT_EQ(outside[1], 2u);
}

int IsValue(void* context, const void* slot) {
    return *static_cast<const DynSlot*>(slot) == *static_cast<DynSlot*>(context);
}

// Serves the negative start below, which must be turned down before a slot is looked at.
int NeverCalled(void*, const void*) {
    ADD_FAILURE() << "predicate called";
    return 0;
}

TEST(DynArray, FindIndexFromStart) {
    DynArray array;
    for (DynSlot v : {5u, 7u, 5u}) array.AddValue(&v);
    DynSlot five = 5, nine = 9;
    EXPECT_EQ(array.FindIndex(&five, IsValue, 0), 0);
    EXPECT_EQ(array.FindIndex(&five, IsValue, 1), 2);
    EXPECT_EQ(array.FindIndex(&five, IsValue, 3), -1);
    EXPECT_EQ(array.FindIndex(&nine, IsValue, 0), -1);
    EXPECT_EQ(array.FindIndex(&five, NeverCalled, -1), -1);
}

TEST(DynArray, FailedGrowthKeepsEverything) {
    PrivateHeap heap;
    DynArray array(nullptr, &heap);
    // Twenty values fill the first step exactly, so the next one has to grow the storage.
    for (int i = 0; i < 20; ++i) {
        DynSlot v = static_cast<DynSlot>(i);
        ASSERT_NE(array.AddValue(&v), nullptr);
    }
    DynSlot* before = array.data;
    EXPECT_EQ(heap.GetBytesInUse(), 20 * sizeof(DynSlot));
    {
        platform::ScopedAllocationFailure fail(0);
        DynSlot v = 99;
        EXPECT_EQ(array.AddValue(&v), nullptr);
    }
    EXPECT_EQ(array.GetCount(), 20);
    EXPECT_EQ(array.capacity, 20);
    // The same pointer shows that the old block was neither moved nor released when the larger one
    // could not be had.
    EXPECT_EQ(array.data, before);
    EXPECT_EQ(*array.GetSlot(19), 19u);
    array.RemoveAll();
    EXPECT_EQ(heap.GetBytesInUse(), 0u);

    DynArray plain;
    {
        platform::ScopedAllocationFailure fail(0);
        EXPECT_EQ(plain.Append(1), nullptr);
    }
    EXPECT_EQ(plain.GetCount(), 0);
}

TEST(GrowArray, AnyElementSizeAndOverflowRefused) {
    struct Record { BYTE bytes[560]; };
    int count = 0, capacity = 0;
    void* storage = GrowArray(20, nullptr, 3, sizeof(Record), &count, &capacity, nullptr);
    ASSERT_NE(storage, nullptr);
    EXPECT_EQ(count, 3);
    EXPECT_EQ(capacity, 20);
    // This is the very last byte of the last spare record, so zeroing covers the whole capacity
    // and not just the three records asked for.
    EXPECT_EQ(static_cast<Record*>(storage)[19].bytes[559], 0);
    // A refusal returns null but leaves storage valid and still the caller's, so the result must
    // not overwrite the only pointer to it.
    EXPECT_EQ(GrowArray(20, storage, 0x7FFFFFF0, sizeof(Record), &count, &capacity, nullptr), nullptr);
    EXPECT_EQ(GrowArray(20, storage, -1, sizeof(Record), &count, &capacity, nullptr), nullptr);
    EXPECT_EQ(count, 3);
    // 3 + 18 exceeds the capacity of 20, so with step 1 it grows by (18 / 1 + 1) * 1 = 19, to 39.
    storage = GrowArray(0, storage, 18, sizeof(Record), &count, &capacity, nullptr);   // step 0 acts as 1
    ASSERT_NE(storage, nullptr);
    EXPECT_EQ(capacity, 39);
    FreeArrayData(storage, nullptr);
}

TEST(StringList, OwnsCopiesOfItsTexts) {
    WCHAR text[] = u"alpha";
    StringList list;
    ASSERT_NE(list.Add(text), nullptr);
    // Add returns the slot, which is not null even for a null text; null and the empty text stay
    // distinct when read back.
    ASSERT_NE(list.Add(nullptr), nullptr);
    ASSERT_NE(list.Add(u""), nullptr);
    // Changing the caller's buffer afterwards shows that the list holds a copy.
    text[0] = u'A';
    EXPECT_EQ(std::u16string(list.GetString(0)), u"alpha");
    EXPECT_EQ(list.GetString(1), nullptr);
    EXPECT_EQ(std::u16string(list.GetString(2)), u"");
    EXPECT_TRUE(list.RemoveAt(0));                      // freed through the callback (the sanitizer checks)
    // The null text has moved down from index 1.
    EXPECT_EQ(list.GetString(0), nullptr);
    {
        platform::ScopedAllocationFailure fail(0);
        EXPECT_EQ(list.Add(u"beta"), nullptr);
    }
    // The failed Add has not left an empty slot behind.
    EXPECT_EQ(list.GetCount(), 2);
}

}  // namespace
