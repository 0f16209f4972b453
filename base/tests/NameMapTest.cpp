/*
 * Tests a map from names to entries that is kept sorted by name hash. Add returns an entry's index
 * and tells through a flag whether it is new; Find gives the index or -1, and GetEntry turns an
 * index into the entry. An index holds only until the order changes, by an Add or a Sort, while
 * the entry's address stays the same.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/NameHash.h"
#include "base/NameMap.h"
#include "platform/memory.h"

namespace {

std::vector<UINT32> Hashes(const NameMap& map) {
    std::vector<UINT32> out;
    for (int i = 0; i < map.GetCount(); ++i) out.push_back(map.GetEntry(i)->hash);
    return out;
}

TEST(NameMap, AddFindAndOrder) {
    // TRUE makes the map hash names with their case, FALSE without it.
    NameMap map(6, TRUE);
    EXPECT_EQ(map.GetUserWords(), 2);
    int position = 99;
    EXPECT_EQ(map.Find(u"a", 0, &position), -1);
    BOOL added = FALSE;
    for (const char16_t* name : {u"c", u"a", u"b"}) {
        EXPECT_GE(map.Add(name, 0, &added), 0);
        EXPECT_TRUE(added);
    }
    // The hash of a one-letter name is the letter's code, so names added as c, a, b come out as a,
    // b, c.
    EXPECT_EQ(Hashes(map), (std::vector<UINT32>{'a', 'b', 'c'}));
    for (const char16_t* name : {u"a", u"b", u"c"}) {
        const int i = map.Find(name, 0, nullptr);
        ASSERT_GE(i, 0);
        EXPECT_EQ(std::u16string(map.GetEntry(i)->name), name);
    }
    NameMapEntry* b = map.GetEntry(map.Find(u"b", 0, nullptr));
    EXPECT_EQ(b->user[0], 0u);
    b->user[1] = 77;
    // Adding a known name gives the index of the old entry and leaves its user words alone.
    EXPECT_EQ(map.Add(u"b", 0, &added), 1);
    EXPECT_FALSE(added);
    EXPECT_EQ(map.GetEntry(1)->user[1], 77u);
    EXPECT_EQ(map.Add(nullptr, 0, &added), -1);
    // An empty name has hash 0.
    EXPECT_EQ(map.Add(u"", 0, &added), 0);
    EXPECT_TRUE(added);
}

TEST(NameMap, CollidingNamesAreKeptApart) {
    // Both hash to 2211: 65 * 33 + 66 for AB, and 66 * 33 + 33 for B!.
    ASSERT_EQ(HashName(u"AB"), HashName(u"B!"));
    NameMap map(4, TRUE);
    BOOL added = FALSE;
    const int ab = map.Add(u"AB", 0, &added);
    ASSERT_TRUE(added);
    // One entry of that hash: another name is still no hit.
    EXPECT_EQ(map.Find(u"B!", 0, nullptr), -1);
    // The hash passed in replaces that of "ab", which would be 97 * 33 + 98 = 3299 and match
    // nothing here.
    EXPECT_EQ(map.Find(u"ab", HashName(u"AB"), nullptr), ab);   // names compare ignoring case
    const int other = map.Add(u"B!", 0, &added);
    ASSERT_TRUE(added);
    EXPECT_EQ(map.GetCount(), 2);
    // Looked up again because the second Add may have shifted the index in ab.
    map.GetEntry(map.Find(u"B!", 0, nullptr))->user[0] = 2;
    map.GetEntry(map.Find(u"AB", 0, nullptr))->user[0] = 1;
    EXPECT_EQ(map.GetEntry(map.Find(u"B!", 0, nullptr))->user[0], 2u);
    EXPECT_EQ(map.GetEntry(map.Find(u"AB", 0, nullptr))->user[0], 1u);
    EXPECT_NE(other, -1);
    // With the no-case hash, ab and AB are one name.
    NameMap nocase(4, FALSE);
    nocase.Add(u"AB", 0, nullptr);
    EXPECT_EQ(nocase.Add(u"ab", 0, &added), 0);
    EXPECT_FALSE(added);
}

TEST(NameMap, SortByNameThenAddResortsByHash) {
    NameMap map(4, TRUE);
    for (const char16_t* name : {u"zeta", u"Alpha", u"mid", u"beta"}) map.Add(name, 0, nullptr);
    map.Sort(0);
    std::vector<std::u16string> names;
    for (int i = 0; i < map.GetCount(); ++i) names.push_back(map.GetEntry(i)->name);
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Alpha", u"beta", u"mid", u"zeta"}));
    // 8 turns the name order round, so zeta comes first.
    map.Sort(8);
    EXPECT_EQ(std::u16string(map.GetEntry(0)->name), u"zeta");
    // The map is in name order now; Add must bring back the hash order, on which the Find below
    // depends.
    map.Add(u"new", 0, nullptr);
    std::vector<UINT32> hashes = Hashes(map);
    EXPECT_TRUE(std::is_sorted(hashes.begin(), hashes.end()));
    EXPECT_GE(map.Find(u"Alpha", 0, nullptr), 0);
}

TEST(NameMap, ManyEntriesClearAndFailures) {
    static int freed = 0;
    // A static is initialised only once, so a repeated run in the same process needs this reset.
    // It is static so that the lambda can use it without a capture.
    freed = 0;
    NameMap map(4, FALSE);
    map.SetElementFree([](NameMapEntry*) { ++freed; });
    std::vector<NameMapEntry*> kept;
    for (int i = 0; i < 500; ++i) {
        // The letter repeats every 26 names, and the run of x then grows by one: 0 gives entryax,
        // 26 gives entryaxx. All 500 names differ.
        const std::u16string name = u"entry" + std::u16string(1, u'a' + i % 26) + std::u16string(i / 26 + 1, u'x');
        const int index = map.Add(name.c_str(), 0, nullptr);
        ASSERT_GE(index, 0);
        kept.push_back(map.GetEntry(index));
    }
    EXPECT_EQ(map.GetCount(), 500);
    for (NameMapEntry* e : kept) EXPECT_EQ(map.GetEntry(map.Find(e->name, 0, nullptr)), e);   // entries never move
    std::vector<UINT32> hashes = Hashes(map);
    EXPECT_TRUE(std::is_sorted(hashes.begin(), hashes.end()));
    map.Clear(FALSE);
    EXPECT_EQ(freed, 500);
    EXPECT_EQ(map.GetCount(), 0);
    EXPECT_EQ(map.Find(u"entryax", 0, nullptr), -1);

    NameMap small(4, TRUE);
    platform::ScopedAllocationFailure noMemory(0);
    // Starts as TRUE so that the failing Add has to clear it.
    BOOL added = TRUE;
    EXPECT_EQ(small.Add(u"x", 0, &added), -1);
    EXPECT_FALSE(added);
}

}  // namespace
