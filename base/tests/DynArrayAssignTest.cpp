/*
 * Checks searching and assigning in DynArray, and then deletion of registry branches and the
 * folder query on a simulated device. RecordFree logs the value of a released slot in the global
 * g_freed, which has to be cleared before a step whose releases are compared.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/DynArray.h"
#include "base/FileUtils.h"
#include "base/RegKey.h"
#include "platform/memory.h"
#include "platform/testing/DeviceFixture.h"

namespace {

std::vector<DynSlot> Slots(const DynArray& a) { return std::vector<DynSlot>(a.data, a.data + a.count); }

std::vector<int> g_freed;
void RecordFree(void* slot, int) { g_freed.push_back(static_cast<int>(*static_cast<DynSlot*>(slot))); }

TEST(DynArraySlots, IndexOfFindsValuesFromAStart) {
    DynArray a;
    for (DynSlot v : {DynSlot{7}, DynSlot{3}, DynSlot{7}}) a.AddValue(&v);
    const DynSlot seven = 7, four = 4;
    EXPECT_EQ(a.IndexOf(&seven, 0), 0);
    // A search from 1 passes over the match in slot 0; a start equal to the count finds nothing.
    EXPECT_EQ(a.IndexOf(&seven, 1), 2);
    EXPECT_EQ(a.IndexOf(&seven, 3), -1);
    EXPECT_EQ(a.IndexOf(&four, 0), -1);
    EXPECT_EQ(a.IndexOf(&seven, -1), -1);
    EXPECT_EQ(a.IndexOf(nullptr, 0), -1);
}

TEST(DynArraySlots, AssignAppendsOrReplacesTheSlotValues) {
    DynArray source, target(RecordFree);
    for (DynSlot v : {DynSlot{1}, DynSlot{2}}) source.AddValue(&v);
    const DynSlot nine = 9;
    target.AddValue(&nine);
    ASSERT_TRUE(target.Assign(&source, FALSE));
    EXPECT_EQ(Slots(target), (std::vector<DynSlot>{9, 1, 2}));
    g_freed.clear();
    // Replacing releases the target's old slots through its own callback, while source, which has
    // none, keeps its values.
    ASSERT_TRUE(target.Assign(&source, TRUE));
    EXPECT_EQ(g_freed, (std::vector<int>{9, 1, 2}));   // the replaced slots went through the callback
    EXPECT_EQ(Slots(target), (std::vector<DynSlot>{1, 2}));
    // Appending to itself would otherwise give 1, 2, 1, 2.
    EXPECT_TRUE(target.Assign(&target, FALSE));          // itself: nothing happens
    EXPECT_EQ(Slots(target), (std::vector<DynSlot>{1, 2}));
    // Without memory: 0, the array as it was.
    DynArray empty;
    platform::FailAllocationsAfter(0);
    // The result is kept in a local so that the failure mode is off again before the checks run.
    const BOOL assigned = empty.Assign(&source, FALSE);
    platform::StopFailingAllocations();
    EXPECT_FALSE(assigned);
    EXPECT_EQ(empty.count, 0);
    g_freed.clear();
    target.RemoveAll();
}

class RegistryAndFolders : public DeviceTest {};

TEST_F(RegistryAndFolders, DeleteSubkeyTakesTheWholeBranchAndDirectoryExistsOnlyFolders) {
    ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, u"Software\\T\\Gone\\Deep", u"v", u"x"));
    ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, u"Software\\T\\Kept", u"v", u"y"));
    RegKey key(u"Software\\T", HKEY_LOCAL_MACHINE);
    EXPECT_TRUE(key.DeleteSubkey(u"Gone"));
    WCHAR text[8];
    EXPECT_FALSE(RegReadString(HKEY_LOCAL_MACHINE, u"Software\\T\\Gone\\Deep", u"v", text, 8));
    EXPECT_TRUE(RegReadString(HKEY_LOCAL_MACHINE, u"Software\\T\\Kept", u"v", text, 8));
    // The branch is already gone, so the second call fails. An empty name is refused too and does
    // not stand for the key itself.
    EXPECT_FALSE(key.DeleteSubkey(u"Gone"));
    EXPECT_FALSE(key.DeleteSubkey(u""));

    Put("Folder/file.txt", "x");
    EXPECT_TRUE(DirectoryExists(u"\\Folder"));
    // A path that exists but is a file does not count.
    EXPECT_FALSE(DirectoryExists(u"\\Folder\\file.txt"));
    EXPECT_FALSE(DirectoryExists(u"\\Missing"));
    EXPECT_FALSE(DirectoryExists(nullptr));
}

}  // namespace
