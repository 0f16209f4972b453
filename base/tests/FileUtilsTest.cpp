/*
 * Checks file queries, the making of unique names, replacing moves and postponed deletion against
 * a simulated device file system. Faults injected into moves and copies drive MoveFileReplace
 * through its fallbacks, and the files are then read back to show which version survived. Within a
 * test the steps build on each other: names created earlier decide the result of later calls.
 */
#include <gtest/gtest.h>

#include <string>

#include "base/FileUtils.h"
#include "platform/testing/DeviceFixture.h"

namespace {

class FileUtilsTest : public ManualClockDeviceTest {
protected:
    void MakeFolder(const WCHAR* path) { ASSERT_TRUE(CreateDirectoryW(path, nullptr)); }
    // Works on a local copy of the path because MakeUniqueName takes a writable buffer. A capacity
    // below MAX_PATH pretends the buffer is smaller, and a null result becomes a text that can be
    // compared.
    std::u16string Unique(const WCHAR* path, const WCHAR* base = nullptr, const WCHAR* format = nullptr,
                          int capacity = MAX_PATH) {
        WCHAR buf[MAX_PATH];
        wcscpy(buf, path);
        const WCHAR* r = MakeUniqueName(buf, capacity, base, format);
        return r ? std::u16string(r) : u"<null>";
    }
};

TEST_F(FileUtilsTest, Queries) {
    MakeFolder(u"\\Dir");
    WriteHostFile(u"\\Dir\\a.txt", "12345");
    // Names match regardless of case, and a folder counts as existing too.
    EXPECT_TRUE(FileExists(u"\\dir\\A.TXT"));
    EXPECT_TRUE(FileExists(u"\\Dir"));
    EXPECT_FALSE(FileExists(u"\\Dir\\b.txt"));
    EXPECT_EQ(GetFileSizeByName(u"\\Dir\\a.txt"), 5u);
    // A missing file gives 0, the same as an empty one, so the size alone does not tell them
    // apart.
    EXPECT_EQ(GetFileSizeByName(u"\\Dir\\b.txt"), 0u);
    WIN32_FIND_DATAW data;
    ASSERT_TRUE(GetFileFindData(u"\\Dir\\*.txt", &data));
    EXPECT_EQ(std::u16string(data.cFileName), u"a.txt");
    // A file in the folder is not enough; the result changes once Sub exists.
    EXPECT_FALSE(HasSubfolder(u"\\Dir\\*"));
    MakeFolder(u"\\Dir\\Sub");
    EXPECT_TRUE(HasSubfolder(u"\\Dir\\*"));
}

TEST_F(FileUtilsTest, UniqueNames) {
    CreateDirectoryW(u"\\My Documents", nullptr);   // a standard folder of the device
    // A free name comes back unchanged. Given an existing folder instead, with or without a
    // trailing backslash, the base text becomes the name inside it.
    EXPECT_EQ(Unique(u"\\My Documents\\New Folder", u"New Folder"), u"\\My Documents\\New Folder");
    EXPECT_EQ(Unique(u"\\My Documents", u"New Folder"), u"\\My Documents\\New Folder");
    MakeFolder(u"\\My Documents\\New Folder");
    // The first number tried is 1, and taken numbers are passed over.
    EXPECT_EQ(Unique(u"\\My Documents\\", u"New Folder"), u"\\My Documents\\New Folder (1)");
    MakeFolder(u"\\My Documents\\New Folder (1)");
    EXPECT_EQ(Unique(u"\\My Documents", u"New Folder"), u"\\My Documents\\New Folder (2)");

    WriteHostFile(u"\\My Documents\\Photo.jpg", "x");
    EXPECT_EQ(Unique(u"\\My Documents\\Photo.jpg"), u"\\My Documents\\Copy of Photo.jpg");
    WriteHostFile(u"\\My Documents\\Copy of Photo.jpg", "x");
    // For an existing file the count stands between the base text and the old name, not at the
    // end.
    EXPECT_EQ(Unique(u"\\My Documents\\Photo.jpg"), u"\\My Documents\\Copy of (1) Photo.jpg");
    // Copying a copy continues its count instead of piling up the base text.
    EXPECT_EQ(Unique(u"\\My Documents\\Copy of Photo.jpg"), u"\\My Documents\\Copy of (1) Photo.jpg");
    WriteHostFile(u"\\My Documents\\Copy of (1) Photo.jpg", "x");
    // The prefix is recognised in any case, its 1 is read and counted on to 2, and the result
    // takes the spelling of the base text.
    EXPECT_EQ(Unique(u"\\My Documents\\copy of (1) Photo.jpg"), u"\\My Documents\\Copy of (2) Photo.jpg");
    // A number format that reads back.
    WriteHostFile(u"\\My Documents\\Resize 4 of b.jpg", "x");
    // The custom format is used both ways: it reads 4 from the existing name and writes 5.
    EXPECT_EQ(Unique(u"\\My Documents\\Resize 4 of b.jpg", u"Resize of", u"Resize %d of"),
              u"\\My Documents\\Resize 5 of b.jpg");
    // Too long for the buffer, or an existing name without a folder part.
    EXPECT_EQ(Unique(u"\\My Documents\\Photo.jpg", nullptr, nullptr, 30), u"<null>");
}

TEST_F(FileUtilsTest, MoveFileReplaceKeepsTheTargetUntilTheMoveWorks) {
    WriteHostFile(u"\\source.jpg", "new");
    WriteHostFile(u"\\target.jpg", "old");
    EXPECT_TRUE(MoveFileReplace(u"\\source.jpg", u"\\target.jpg"));
    EXPECT_EQ(ReadHostFile(u"\\target.jpg"), "new");
    EXPECT_FALSE(Exists(u"\\source.jpg"));
    // The old target is set aside under this name during the move, and it must be gone after
    // success and failure alike.
    EXPECT_FALSE(Exists(u"\\target.jpg.~0"));

    // Neither the move nor the copy can work: the old target stays as it was.
    WriteHostFile(u"\\source.jpg", "newer");
    platform::InjectFileFault(platform::kFileMove | platform::kFileCopy, u"\\source.jpg", ERROR_SHARING_VIOLATION);
    EXPECT_FALSE(MoveFileReplace(u"\\source.jpg", u"\\target.jpg"));
    // Read right after the call, before other file functions can change it: the error of the
    // failed move must survive putting the old target back.
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    platform::ClearFileFaults();
    EXPECT_EQ(ReadHostFile(u"\\target.jpg"), "new");
    EXPECT_EQ(ReadHostFile(u"\\source.jpg"), "newer");
    EXPECT_FALSE(Exists(u"\\target.jpg.~0"));

    // The move fails but a copy works.
    platform::InjectFileFault(platform::kFileMove, u"\\source.jpg", ERROR_NOT_SAME_DEVICE);
    // The copy stands in for the move, so the source has to be deleted afterwards to give the same
    // result.
    EXPECT_TRUE(MoveFileReplace(u"\\source.jpg", u"\\target.jpg"));
    platform::ClearFileFaults();
    EXPECT_EQ(ReadHostFile(u"\\target.jpg"), "newer");
    EXPECT_FALSE(Exists(u"\\source.jpg"));

    // A rename that only changes case.
    EXPECT_TRUE(MoveFileReplace(u"\\target.jpg", u"\\TARGET.jpg"));
    EXPECT_EQ(ReadHostFile(u"\\TARGET.jpg"), "newer");
}

TEST_F(FileUtilsTest, AFolderThatCannotMoveCountsOnlyWhenEmpty) {
    MakeFolder(u"\\Full");
    WriteHostFile(u"\\Full\\a.jpg", "a");
    MakeFolder(u"\\Empty");
    // No path is named, so the fault meets the moves of both folders.
    platform::InjectFileFault(platform::kFileMove, nullptr, ERROR_NOT_SAME_DEVICE);
    EXPECT_FALSE(MoveFileReplace(u"\\Full", u"\\Moved"));
    EXPECT_FALSE(Exists(u"\\Moved"));          // nothing half-done is left
    EXPECT_TRUE(Exists(u"\\Full\\a.jpg"));
    // For an empty folder it is enough that the new one exists and the old one is gone; with
    // contents that would lose files, hence the refusal above.
    EXPECT_TRUE(MoveFileReplace(u"\\Empty", u"\\Moved"));
    EXPECT_TRUE(Exists(u"\\Moved"));
    EXPECT_FALSE(Exists(u"\\Empty"));
}

TEST_F(FileUtilsTest, DeleteFileLaterUsesTheVolumesFolder) {
    platform::SetStorageCards({u"Storage Card"});
    WriteHostFile(u"\\Storage Card\\busy.jpg", "1");
    EXPECT_TRUE(DeleteFileLater(u"\\Storage Card\\busy.jpg"));
    // A file on a card stays on that card, while one from the main storage goes below \Windows.
    EXPECT_TRUE(Exists(u"\\Storage Card\\FilesToBeDeleted\\busy.jpg"));
    EXPECT_FALSE(Exists(u"\\Storage Card\\busy.jpg"));

    MakeFolder(u"\\Data");
    WriteHostFile(u"\\Data\\busy.jpg", "2");
    EXPECT_TRUE(DeleteFileLater(u"\\Data\\busy.jpg"));
    EXPECT_EQ(ReadHostFile(u"\\Windows\\FilesToBeDeleted\\busy.jpg"), "2");
    // An older file of that name there makes room.
    WriteHostFile(u"\\Data\\busy.jpg", "3");
    // The same name is already waiting there with contents 2; the newer file takes its place
    // instead of making the call fail.
    EXPECT_TRUE(DeleteFileLater(u"\\Data\\busy.jpg"));
    EXPECT_EQ(ReadHostFile(u"\\Windows\\FilesToBeDeleted\\busy.jpg"), "3");
    // Removes the card again so that the setting does not carry over.
    platform::SetStorageCards({});
}

}  // namespace
