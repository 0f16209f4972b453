// The favourites' registry list: order, duplicates, the cap of 24, the read
// rules, and checks of what the registry holds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/RegKey.h"
#include "browser/RecentFileList.h"
#include "platform/testing/DeviceFixture.h"
#include "platform/wstring.h"

namespace {

class RecentFileListTest : public DeviceTest {
protected:
    static constexpr WCHAR kKey[] = u"Software\\Test\\Recent";
    std::vector<std::u16string> Entries(RecentFileList& list) {
        std::vector<std::u16string> out;
        WCHAR path[MAX_PATH];
        bool folder = false;
        for (int i = 0; list.GetEntry(i, path, &folder); ++i) out.push_back(std::u16string(path) + (folder ? u"/F" : u""));
        return out;
    }
    static RegKey Stored() {
        RegKey key(u"Software\\Test\\Recent\\RecentFiles", HKEY_LOCAL_MACHINE);
        key.Open(nullptr, TRUE);
        return key;
    }
};

TEST_F(RecentFileListTest, AddPutsEntriesFirstOnceAndKeepsFolderMarks) {
    RecentFileList list;
    list.Init(1, kKey);
    list.Add(u"\\My Documents\\A", 0);
    list.Add(u"\\My Documents\\B\\", 1);   // one trailing backslash goes
    list.Add(u"\\my documents\\a", 0);     // the same, case-insensitively: moved to the front
    EXPECT_EQ(Entries(list), (std::vector<std::u16string>{u"\\my documents\\a", u"\\My Documents\\B/F"}));
    EXPECT_TRUE(list.Remove(u"\\MY DOCUMENTS\\B"));   // the folder mark is not compared
    EXPECT_FALSE(list.Remove(u"\\Elsewhere"));
    EXPECT_EQ(Entries(list), (std::vector<std::u16string>{u"\\my documents\\a"}));
}

TEST_F(RecentFileListTest, ATwentyFifthEntryDropsTheOldest) {
    RecentFileList list;
    list.Init(1, kKey);
    for (int i = 0; i < 25; ++i) {
        WCHAR path[32];
        swprintf(path, 32, u"\\F%d", i);
        list.Add(path, 0);
    }
    DWORD count = 0;
    RegKey key = Stored();
    ASSERT_TRUE(key.GetDword(u"FCount", &count));
    EXPECT_EQ(count, 25u);   // as written: one more than the values stored
    EXPECT_FALSE(key.GetString(u"File24", nullptr, 0));
    const auto entries = Entries(list);
    ASSERT_EQ(entries.size(), 24u);
    EXPECT_EQ(entries.front(), u"\\F24");
    EXPECT_EQ(entries.back(), u"\\F1");
}

TEST_F(RecentFileListTest, StoredValuesAreCheckedBeforeUse) {
    {
        RegKey key = Stored();
        key.SetDword(u"FCount", 0x7FFFFFFF);          // a count far beyond the cap
        key.SetString(u"File0", u"&12\\Card\\Pics\\");  // "&" loses three characters, one backslash goes
        key.SetString(u"File1", u"\\\\");              // a doubled backslash stays
        key.SetString(u"File2", u"");                  // empty: skipped
        const DWORD four = 4;
        key.SetBinary(u"File3", reinterpret_cast<const BYTE*>(u"\\X"), &four);   // not a string: skipped
        std::u16string longPath(300, u'a');
        key.SetString(u"File4", (u"\\" + longPath).c_str());                        // longer than a path: skipped
        for (int i = 5; i < 40; ++i) {
            WCHAR name[16], value[16];
            swprintf(name, 16, u"File%d", i);
            swprintf(value, 16, u"\\P%d", i);
            key.SetString(name, value);
        }
    }
    RecentFileList list;
    list.Init(1, kKey);
    const auto entries = Entries(list);
    // Values 0-23 are read (the cap), of which 2, 3 and 4 are refused.
    ASSERT_EQ(entries.size(), 21u);
    EXPECT_EQ(entries[0], u"\\Card\\Pics");
    EXPECT_EQ(entries[1], u"\\\\");
    EXPECT_EQ(entries[2], u"\\P5");
    EXPECT_EQ(entries.back(), u"\\P23");
    EXPECT_EQ(list.GetLoadedEntries().GetCount(), 21);
}

TEST_F(RecentFileListTest, AListWithoutKeyStoresNothing) {
    RecentFileList list;
    list.Init(1, nullptr);
    list.Add(u"\\A", 0);
    WCHAR path[MAX_PATH];
    EXPECT_FALSE(list.GetEntry(0, path, nullptr));
    EXPECT_FALSE(list.Remove(u"\\A"));
}

}  // namespace
