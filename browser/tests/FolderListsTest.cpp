/*
 * Checks which folder LoadFolderList yields for a kind and an index, first from defaults that
 * depend on the cards and folders present, then from a list stored in the registry.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/RegKey.h"
#include "browser/AppSettings.h"
#include "browser/FolderLists.h"
#include "platform/testing/DeviceFixture.h"

namespace {

using FolderLists = DeviceTest;

std::u16string Entry(int kind, int index) {
    WCHAR buffer[MAX_PATH] = {};
    return LoadFolderList(kind, buffer, index) ? std::u16string(buffer) : u"<none>";
}

TEST_F(FolderLists, CameraRollFallsBackToDcimOnlyWhenItExists) {
    EXPECT_EQ(Entry(1, 0), u"<none>") << "no card, no camera values, no \\DCIM folder";
    RegKey key(kSettingsKey, HKEY_LOCAL_MACHINE);
    // FALSE opens without creating, so this shows that the lookup above wrote no list of its own.
    EXPECT_FALSE(key.Open(u"CameraDirs", FALSE)) << "nothing stored";

    ASSERT_TRUE(CreateDirectoryW(u"\\DCIM", nullptr));
    EXPECT_EQ(Entry(1, 0), u"\\DCIM");
    EXPECT_EQ(Entry(1, 1), u"<none>");
    EXPECT_EQ(Entry(2, 0), u"<none>") << "kind 2 has no list";
}

TEST_F(FolderLists, CardsComeFirstAndNestedOrMissingFoldersAreDropped) {
    platform::SetStorageCards({u"Storage Card"});
    // Creation fails if the folder is there already, and the attribute check accepts that case.
    ASSERT_TRUE(CreateDirectoryW(u"\\Storage Card\\My Documents", nullptr) ||
                GetFileAttributesW(u"\\Storage Card\\My Documents") != INVALID_FILE_ATTRIBUTES);
    EXPECT_EQ(Entry(0, 0), u"\\Storage Card\\My Documents");
    EXPECT_EQ(Entry(0, 1), u"\\My Documents");
    EXPECT_EQ(Entry(0, 2), u"<none>");
    EXPECT_EQ(Entry(3, 0), u"\\Storage Card\\My Documents") << "My Albums uses the same defaults";

    // A stored list is used as it stands.
    RegKey key(kSettingsKey, HKEY_LOCAL_MACHINE);
    ASSERT_TRUE(key.Open(u"CameraDirs", TRUE));
    // "Dir1" answers index 0, as the value names count from 1. The test creates no such folder, so
    // a stored entry is not dropped for being absent.
    key.SetString(u"Dir1", u"\\Elsewhere");
    EXPECT_EQ(Entry(1, 0), u"\\Elsewhere");
}

}  // namespace
