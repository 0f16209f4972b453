/*
 * Checks a list that creates its surfaces itself and reports each one that leaves through a
 * callback. The callback is a plain function with no room for test state, so it records the user
 * word and index in a global vector, which the test empties first.
 */
#include <gtest/gtest.h>

#include <vector>

#include "imaging/ImageSurface.h"
#include "imaging/ImageSurfaceList.h"

namespace {

std::vector<std::pair<UINT_PTR, int>> g_released;
void Released(UINT_PTR user, int index) { g_released.emplace_back(user, index); }

TEST(ImageSurfaceListTest, AddRemoveAndClear) {
    g_released.clear();
    ImageSurfaceList list(Released);
    ImageSurface* a = list.AddSurface(16);
    ImageSurface* b = list.AddSurface(0);
    ImageSurface* c = list.AddSurface(0);
    ASSERT_TRUE(a && b && c);
    ASSERT_NE(a->GetUserWord(), 0u);
    // The requested 16 bytes are reached through the user word, and the last one being 0 shows the
    // block was cleared. A size of 0 leaves the word at 0.
    EXPECT_EQ(reinterpret_cast<BYTE*>(a->GetUserWord())[15], 0);
    EXPECT_EQ(b->GetUserWord(), 0u);
    ASSERT_TRUE(b->Create(8, 8, 24, nullptr, 0, nullptr, FALSE));   // freed when it leaves
    EXPECT_EQ(list.GetCount(), 3);
    EXPECT_FALSE(list.RemoveAt(3));   // index equal to the count
    EXPECT_EQ(list.GetCount(), 3);
    EXPECT_TRUE(list.RemoveAt(1));
    EXPECT_EQ(list.GetCount(), 2);
    EXPECT_EQ(list.GetAt(1), c);
    ASSERT_EQ(g_released.size(), 1u);
    EXPECT_EQ(g_released[0].second, 1);
    const UINT_PTR aWord = a->GetUserWord();
    list.Clear();
    EXPECT_EQ(list.GetCount(), 0);
    ASSERT_EQ(g_released.size(), 3u);
    EXPECT_EQ(g_released[1].first, aWord);
    // Clear reports from the front: a at 0, then c at 1, the place it moved to when b left.
    EXPECT_EQ(g_released[1].second, 0);
    EXPECT_EQ(g_released[2].second, 1);
}

}  // namespace
