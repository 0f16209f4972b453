// The recycle bins: where deleted files go and when they are deleted
// directly, the limit, files of the same name, restoring through the file
// engine (folders made again, notices, paths kept inside the root), the
// folder that lists every bin, and emptying.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "base/SystemInfo.h"
#include "shell/FolderHandler.h"
#include "shell/RecycleBin.h"
#include "shell/RecycleIndex.h"
#include "shell/ShellFolder.h"
#include "shell/ShellItemList.h"
#include "shell/tests/FileOpFixture.h"

namespace {

// Each test runs against the file tree and the simulated volumes and faults of FileOpTest.
// Deletions go through DeleteToRecycleBin or the file engine; the results are then checked three
// ways: the files on disk, the records in a bin's index, and what the recycle-bin folder lists.
class RecycleBin : public FileOpTest {
protected:
    void SetUp() override {
        FileOpTest::SetUp();
        // The first value acts as a disabled flag: 0 leaves the bin on, and the last test passes 1
        // to switch it off. TRUE stores both values, so each test starts with the same settings.
        DWORD enabled = 0, percent = 10;
        ReadRecycleSettings(&enabled, &percent, TRUE);
    }
    // A file of the size without writing its bytes.
    void Sized(const std::string& relative, uintmax_t size) {
        Put(relative, "");
        std::filesystem::resize_file(L(relative), size);
    }
    // Opened without create, so counting never makes an index. The open itself may still rewrite
    // one, since it drops damaged records.
    int Records(const WCHAR* bin) {
        RecycleIndex* index = OpenRecycleIndex(bin, FALSE);
        const int n = index->GetCount();
        index->Release();
        return n;
    }
    // Every item the recycle-bin folder lists: names and attributes.
    std::vector<std::pair<std::u16string, DWORD>> Listed(ShellItem** root = nullptr) {
        // The item is both the source of the folder's handler and the one item the listing is
        // begun with, so it has to live until the folder is released.
        ShellItem* bin = MakeRecycleBinItem(TRUE);
        ShellFolder* folder = nullptr;
        EXPECT_EQ(bin->handler->BindToFolder(nullptr, &folder), S_OK);
        std::vector<std::pair<std::u16string, DWORD>> out;
        ShellItemList* list = CreateShellItemList(4096, nullptr);
        if (folder->EnumBegin(SHELL_ENUM_FILES, 1, &bin, list, nullptr, nullptr) == S_OK) {
            ShellItem* item = nullptr;
            // S_OK may come without an item; such a step is skipped and does not end the listing.
            while (folder->EnumNext(&item) == S_OK)
                if (item) out.push_back({item->path, item->attributes});
        }
        folder->EnumEnd();
        folder->Release();
        list->Release();
        // With root given, the item passes to the caller, who must free it; otherwise it is freed
        // here.
        if (root) *root = bin;
        else FreeShellItem(bin);
        // Sorted by UTF-16 code, so the tests don't depend on the order in which bins and files
        // are met.
        std::sort(out.begin(), out.end());
        return out;
    }
    // Restores the listed items whose names are given.
    DWORD Restore(std::vector<std::u16string> names) {
        // The items are made from bare paths, so the bin attribute that a listing would give them
        // is set by hand. There is no target folder: each file goes to the path in its record.
        std::vector<ShellItem*> items;
        for (const std::u16string& name : names) items.push_back(Item(name.c_str()));
        for (ShellItem* item : items) item->attributes |= SHELL_ATTR_IN_RECYCLE_BIN;
        return Run(FILEOP_RESTORE, items, nullptr);
    }
};

TEST_F(RecycleBin, DeletedFilesGoToTheBinOfTheirVolumeWithinTheLimit) {
    platform::SetStorageCards({u"Card"});
    // 10 % of 64 MB is 6.4 MB, so the 5 MB file fits and the 7 MB file does not.
    platform::SetVolumeSize(u"\\Card", 64ull << 20, 64ull << 20);
    Sized("Card/Photos/five.bin", 5ull << 20);
    Sized("Card/Photos/seven.bin", 7ull << 20);
    Put("My Documents/a.jpg", "main store");
    EXPECT_EQ(DeleteToRecycleBin(u"\\Card\\Photos\\five.bin", 10), 0u);
    // Deleting directly counts as success too: the result is 0 and only the bin shows the
    // difference.
    EXPECT_EQ(DeleteToRecycleBin(u"\\Card\\Photos\\seven.bin", 10), 0u);   // 7 MB: above 6.4 MB
    EXPECT_EQ(DeleteToRecycleBin(u"\\My Documents\\a.jpg", 10), 0u);
    EXPECT_FALSE(Exists("Card/Photos/five.bin"));
    EXPECT_FALSE(Exists("Card/Photos/seven.bin"));
    EXPECT_EQ(std::filesystem::file_size(L("Card/~Recycled/five.bin")), 5ull << 20);
    EXPECT_FALSE(Exists("Card/~Recycled/seven.bin"));
    EXPECT_EQ(Get("~Recycled/a.jpg"), "main store");
    EXPECT_TRUE(GetFileAttributesW(u"\\~Recycled") & FILE_ATTRIBUTE_HIDDEN);
    EXPECT_TRUE(GetFileAttributesW(u"\\Card\\~Recycled") & FILE_ATTRIBUTE_HIDDEN);
    // Every volume has an index in its own bin. The entry gives the size and the full original
    // path, which a restore needs.
    RecycleIndex* index = OpenRecycleIndex(u"\\Card\\~Recycled", FALSE);
    WCHAR path[MAX_PATH];
    EXPECT_EQ(index->GetEntry(0, path, MAX_PATH), 5u << 20);
    EXPECT_EQ(std::u16string(path), u"\\Card\\Photos\\five.bin");
    index->Release();
    // Only a.jpg is recorded in the main store; the card's file left no record here.
    EXPECT_EQ(Records(u"\\~Recycled"), 1);
}

// The percent comes from the registry: past 100 the quota is the whole
// volume, also where the product with the volume's size is past 64 bits.
TEST_F(RecycleBin, TheQuotaIsAPercentOfTheVolumeAndNeverMore) {
    platform::SetStorageCards({u"Card"});
    const ULONGLONG terabyte = 1ull << 40;
    // 2^40 bytes times 0xFFFFFFFF is nearly 2^72, so a plain 64-bit product would wrap to a wrong
    // quota.
    platform::SetVolumeSize(u"\\Card", terabyte, terabyte);
    Put("Card/~Recycled/x.jpg", "in the bin");
    // The volume is found from the path: the card's size counts here, and 50 % of 2^40 is 2^39.
    EXPECT_EQ(RecycleQuota(u"\\Card\\~Recycled\\x.jpg", 50), terabyte / 2);
    for (DWORD percent : {100u, 101u, 0xFFFFFFFFu})
        EXPECT_EQ(RecycleQuota(u"\\Card\\~Recycled\\x.jpg", percent), terabyte) << percent;
}

TEST_F(RecycleBin, ASecondFileOfTheSameNameKeepsTheFirstAndBothComeBack) {
    Put("One/a.jpg", "first");
    Put("Two/a.jpg", "second");
    // The order matters: the first file deleted gets the plain name, the second has to make way.
    EXPECT_EQ(DeleteToRecycleBin(u"\\One\\a.jpg", 10), 0u);
    EXPECT_EQ(DeleteToRecycleBin(u"\\Two\\a.jpg", 10), 0u);
    EXPECT_EQ(Get("~Recycled/a.jpg"), "first");
    EXPECT_EQ(Get("~Recycled/a (2).jpg"), "second");
    const auto listed = Listed();
    ASSERT_EQ(listed.size(), 2u);
    // The blank in "a (2).jpg" sorts before the dot in "a.jpg", so the second file comes first.
    EXPECT_EQ(listed[0].first, u"\\~Recycled\\a (2).jpg");
    EXPECT_EQ(listed[1].first, u"\\~Recycled\\a.jpg");
    for (const auto& [name, attributes] : listed) EXPECT_TRUE(attributes & SHELL_ATTR_IN_RECYCLE_BIN);
    // The number belongs to the bin only. Each record keeps its own original path, so both files
    // come back as a.jpg, in their own folders.
    EXPECT_EQ(Restore({u"\\~Recycled\\a (2).jpg", u"\\~Recycled\\a.jpg"}), 0u);
    EXPECT_EQ(Get("One/a.jpg"), "first");
    EXPECT_EQ(Get("Two/a.jpg"), "second");
    EXPECT_TRUE(Listed().empty());
    // A restore must take the record along with the file, or the index would go on counting a file
    // that has left.
    EXPECT_EQ(Records(u"\\~Recycled"), 0);
}

TEST_F(RecycleBin, FilesThatCannotBeRecycledAreDeletedDirectly) {
    // 4 GB and more.
    Sized("Big/huge.bin", 4ull << 30);
    // 4 GB is 4294967296 bytes, one more than the 32-bit size in an index slot can hold.
    EXPECT_EQ(DeleteToRecycleBin(u"\\Big\\huge.bin", 10), 0u);
    EXPECT_FALSE(Exists("Big/huge.bin"));
    // Below the network folder.
    const std::string network = platform::ToUtf8(GetNetworkFolderName() + 1);
    Put(network + "/share.txt", "n");
    const std::u16string networkFile = std::u16string(GetNetworkFolderName()) + u"\\share.txt";
    EXPECT_EQ(DeleteToRecycleBin(networkFile.c_str(), 10), 0u);
    EXPECT_FALSE(Exists(network + "/share.txt"));
    EXPECT_FALSE(Exists("~Recycled/share.txt"));
    EXPECT_FALSE(Exists("~Recycled/huge.bin"));
    // Inside the bin: its record goes and the file is gone for good.
    Put("P/in.txt", "i");
    EXPECT_EQ(DeleteToRecycleBin(u"\\P\\in.txt", 10), 0u);
    // One record, that of in.txt: the two files deleted directly before it left none.
    EXPECT_EQ(Records(u"\\~Recycled"), 1);
    EXPECT_EQ(DeleteToRecycleBin(u"\\~Recycled\\in.txt", 10), 0u);
    EXPECT_FALSE(Exists("~Recycled/in.txt"));
    EXPECT_EQ(Records(u"\\~Recycled"), 0);
}

TEST_F(RecycleBin, AFileThatCannotBeRecordedStaysWhereItWas) {
    Put("Keep/k.txt", "keep");
    // The index exists before the fault is set, so the write that fails is the one for the new
    // record and not the making of the file.
    RecycleIndex* index = OpenRecycleIndex(u"\\~Recycled", TRUE);   // makes the bin's index
    index->Release();
    platform::InjectFileFault(platform::kFileWrite, u"\\~Recycled\\~Recycle.zrb", ERROR_WRITE_FAULT);
    // Without a record the file could not be restored, so the deletion fails as a whole and
    // nothing is moved.
    EXPECT_NE(DeleteToRecycleBin(u"\\Keep\\k.txt", 10), 0u);
    platform::ClearFileFaults();
    EXPECT_EQ(Get("Keep/k.txt"), "keep");
    EXPECT_FALSE(Exists("~Recycled/k.txt"));
    // A move into the bin that is refused leaves the file too.
    platform::InjectFileFault(platform::kFileMove, u"\\Keep\\k.txt", ERROR_SHARING_VIOLATION);
    // The error of the move itself reaches the caller.
    EXPECT_EQ(DeleteToRecycleBin(u"\\Keep\\k.txt", 10), static_cast<DWORD>(ERROR_SHARING_VIOLATION));
    platform::ClearFileFaults();
    EXPECT_EQ(Get("Keep/k.txt"), "keep");
    // No record may remain for a file that never got into the bin.
    EXPECT_EQ(Records(u"\\~Recycled"), 0);
}

TEST_F(RecycleBin, ADamagedRecordCostsOnlyItsOwnFile) {
    // Ten files in the bin; one slot of the index gets a position that is no
    // path's (odd), as a bad block or another writer's fault leaves it.
    std::vector<std::u16string> inBin;
    // One digit per folder and name keeps all ten paths equally long, which the size and offset
    // sums below rely on.
    for (int i = 0; i < 10; ++i) {
        const std::string name = "p" + std::to_string(i) + ".jpg";
        Put("Photos/" + std::to_string(i) + "/" + name, "picture " + std::to_string(i));
        const std::u16string path = u"\\Photos\\" + platform::FromUtf8(std::to_string(i) + "\\" + name);
        ASSERT_EQ(DeleteToRecycleBin(path.c_str(), 10), 0u);
        inBin.push_back(u"\\~Recycled\\" + platform::FromUtf8(name));
    }
    const std::string index = Get("~Recycled/~Recycle.zrb");
    // The header of 16 bytes and 256 slots of 12 make 3088. Each path has 16 characters and a
    // terminator, 34 bytes, so the file has 3428 bytes.
    ASSERT_EQ(index.size(), 3088u + 10 * 2 * 17);   // "\Photos\0\p0.jpg" and its terminator
    std::string damaged = index;
    // Low byte of the position in slot 4, after its hash and size. The path lay at 4 * 34 = 136
    // (0x88); now the slot says 19, which is odd and so the start of no UTF-16 path.
    damaged[16 + 4 * 12 + 8] = 0x13;
    Put("~Recycled/~Recycle.zrb", damaged);
    boxes.clear();
    // The file without a record doesn't make the run fail: the other nine are restored and the
    // result is still 0.
    EXPECT_EQ(Restore(inBin), 0u);
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        const std::string name = "p" + std::to_string(i) + ".jpg";
        const std::string home = "Photos/" + std::to_string(i) + "/" + name;
        if (i == 4) {
            // Its record is gone: the file stays in the bin, listed, not restorable.
            EXPECT_FALSE(Exists(home));
            EXPECT_EQ(Get("~Recycled/" + name), "picture 4");
        } else {
            EXPECT_EQ(Get(home), "picture " + std::to_string(i));
            EXPECT_FALSE(Exists("~Recycled/" + name));
        }
    }
    EXPECT_TRUE(boxes.empty());
    // Nine records went with their files, the damaged one when the index was opened.
    EXPECT_EQ(Records(u"\\~Recycled"), 0);
    ASSERT_EQ(Listed().size(), 1u);
    EXPECT_EQ(Listed()[0].first, u"\\~Recycled\\p4.jpg");
}

TEST_F(RecycleBin, RestoringMakesTheFoldersAgainAndTellsOfEach) {
    Put("Deep/Er/f.txt", "f");
    EXPECT_EQ(DeleteToRecycleBin(u"\\Deep\\Er\\f.txt", 10), 0u);
    // Deleting the file left its folders standing; they are removed so that the restore has two
    // levels to make.
    std::filesystem::remove_all(L("Deep"));
    EXPECT_EQ(Restore({u"\\~Recycled\\f.txt"}), 0u);
    EXPECT_EQ(Get("Deep/Er/f.txt"), "f");
    const auto created = ChangesOf(FILEOP_EVENT_FOLDER_CREATED);
    ASSERT_EQ(created.size(), 2u);
    // Parent before child, so that a listener knows a folder before it hears of something inside
    // it.
    EXPECT_EQ(created[0].item1, u"\\Deep");
    EXPECT_EQ(created[1].item1, u"\\Deep\\Er");
    const auto deleted = ChangesOf(FILEOP_EVENT_DELETED);
    ASSERT_EQ(deleted.size(), 1u);
    // The notice names the file below the shell's "\Recycle Bin", not below the "\~Recycled"
    // folder on disk.
    EXPECT_EQ(deleted[0].item1, u"\\Recycle Bin\\f.txt");
    EXPECT_EQ(deleted[0].attributes, 0x810u);
    const auto changed = ChangesOf(FILEOP_EVENT_ITEM_CHANGED);
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].item1, u"\\Deep\\Er\\f.txt");

    // Onto an existing file: asked first; no keeps both.
    Put("Deep/Er/g.txt", "old g");
    Put("Other/g.txt", "recycled g");
    EXPECT_EQ(DeleteToRecycleBin(u"\\Other\\g.txt", 10), 0u);
    RecycleIndex* index = OpenRecycleIndex(u"\\~Recycled", FALSE);
    // The record is replaced by one that points to the existing Deep/Er/g.txt. It is at 0 because
    // the record of f.txt went with its restore; 10 is the length of "recycled g".
    index->RemoveRange(0, 0);
    index->Add(10, u"\\Deep\\Er\\g.txt");
    index->Release();
    answers = {{FALSE, kKeepAnswers}};
    // A refusal is no error. The record has to stay as well, since the second restore below still
    // finds its way by it.
    EXPECT_EQ(Restore({u"\\~Recycled\\g.txt"}), 0u);
    ASSERT_EQ(questions.size(), 1u);
    EXPECT_EQ(questions[0].question & FILEOP_ASK_OVERWRITE, FILEOP_ASK_OVERWRITE);
    EXPECT_EQ(Get("Deep/Er/g.txt"), "old g");
    EXPECT_EQ(Get("~Recycled/g.txt"), "recycled g");
    answers = {{TRUE, kKeepAnswers}};
    EXPECT_EQ(Restore({u"\\~Recycled\\g.txt"}), 0u);
    EXPECT_EQ(Get("Deep/Er/g.txt"), "recycled g");
    EXPECT_FALSE(Exists("~Recycled/g.txt"));
}

TEST_F(RecycleBin, ARestoreWritesOnlyBelowTheRoot) {
    Put("~Recycled/evil.txt", "e");
    RecycleIndex* index = OpenRecycleIndex(u"\\~Recycled", TRUE);
    // Both records are of the name evil.txt: one climbs above the root with "..", the other has a
    // "." step in its path. Neither may be followed.
    index->Add(1, u"\\..\\..\\evil.txt");
    index->Add(1, u"\\A\\.\\evil.txt");
    index->Release();
    boxAnswers = {IDYES, IDYES};
    EXPECT_EQ(Restore({u"\\~Recycled\\evil.txt"}), 0u);
    EXPECT_EQ(Get("~Recycled/evil.txt"), "e");
    // The path has to be refused before any folder is made for it.
    EXPECT_FALSE(Exists("A"));
    ASSERT_EQ(boxes.size(), 1u);
    // rfind from position 0 compares only the start, so the rest of the message is left open.
    EXPECT_EQ(boxes[0].rfind(u"Cannot move file 'evil.txt'.", 0), 0u);
    // A file without record stays in the bin without a word.
    Put("~Recycled/stray.txt", "s");
    boxes.clear();
    EXPECT_EQ(Restore({u"\\~Recycled\\stray.txt"}), 0u);
    EXPECT_TRUE(Exists("~Recycled/stray.txt"));
    EXPECT_TRUE(boxes.empty());
}

TEST_F(RecycleBin, TheFolderListsEveryBinButNeverTheIndex) {
    platform::SetStorageCards({u"Card", u"Card2"});
    Put("A/main.txt", "m");
    Put("Card/B/card.txt", "c");
    Put("Card2/C/other.txt", "o");
    for (const WCHAR* p : {u"\\A\\main.txt", u"\\Card\\B\\card.txt", u"\\Card2\\C\\other.txt"})
        EXPECT_EQ(DeleteToRecycleBin(p, 10), 0u);
    ShellItem* root = nullptr;
    const auto listed = Listed(&root);
    // Three files although each of the three bins also holds its index file.
    ASSERT_EQ(listed.size(), 3u);
    // "Card2" sorts before "Card" because '2' is below the backslash that follows "Card".
    EXPECT_EQ(listed[0].first, u"\\Card2\\~Recycled\\other.txt");
    EXPECT_EQ(listed[1].first, u"\\Card\\~Recycled\\card.txt");
    EXPECT_EQ(listed[2].first, u"\\~Recycled\\main.txt");
    for (const auto& [name, attributes] : listed) EXPECT_TRUE(attributes & SHELL_ATTR_IN_RECYCLE_BIN);
    // The root item: "\Recycle Bin", a folder in the bin, of kind 0x810 with its icon.
    EXPECT_EQ(std::u16string(root->path), u"\\Recycle Bin");
    EXPECT_EQ(root->attributes, 0x10000010u);
    EXPECT_EQ(root->iconIndex, 0x1009);
    EXPECT_EQ(root->typeFlags & SHELL_TYPE_KIND_MASK, 0x810);
    // Folders only: none (the bins hold files).
    ShellFolder* folder = nullptr;
    root->handler->BindToFolder(nullptr, &folder);
    EXPECT_EQ(folder->EnumBegin(SHELL_ENUM_FOLDERS, 1, &root, nullptr, nullptr, nullptr), E_FAIL);
    // Only one item stands behind &root, so a count of 2 must be refused before a second is read.
    EXPECT_EQ(folder->EnumBegin(SHELL_ENUM_FILES, 2, &root, nullptr, nullptr, nullptr), E_FAIL);
    folder->Release();
    FreeShellItem(root);
}

TEST_F(RecycleBin, OpeningTheBinTrimsItOrEmptiesItWhenDisabled) {
    platform::SetStorageCards({u"Card"});
    Put("A/a.txt", "a");
    Put("Card/B/b.txt", "b");
    EXPECT_EQ(DeleteToRecycleBin(u"\\A\\a.txt", 10), 0u);
    EXPECT_EQ(DeleteToRecycleBin(u"\\Card\\B\\b.txt", 10), 0u);
    ShellItem* item = nullptr;
    // Getting the special folder's item is what applies the limit to the bins; the item itself is
    // not needed.
    ASSERT_EQ(GetSpecialFolderItem(nullptr, SHELL_FOLDER_RECYCLE_BIN, &item), S_OK);
    FreeShellItem(item);
    EXPECT_EQ(Listed().size(), 2u);   // within the limit: kept
    DWORD enabled = 0, none = 0;
    // The flag stays 0; it is the stored limit of 0 % that empties the bins here.
    ReadRecycleSettings(&enabled, &none, TRUE);
    ASSERT_EQ(GetSpecialFolderItem(nullptr, SHELL_FOLDER_RECYCLE_BIN, &item), S_OK);
    FreeShellItem(item);
    // The whole folder goes, index included, on every volume.
    EXPECT_FALSE(Exists("~Recycled"));
    EXPECT_FALSE(Exists("Card/~Recycled"));
}

TEST_F(RecycleBin, TheEngineDeletesIntoTheBinUnlessTheUserSaysNot) {
    Put("E/one.txt", "1");
    Put("E/two.txt", "2");
    answers = {{TRUE, kKeepAnswers}};
    EXPECT_EQ(Run(FILEOP_DELETE, {Item(u"\\E\\one.txt")}, nullptr), 0u);
    ASSERT_EQ(questions.size(), 1u);
    // Compared exactly: any further flag, such as the one that takes the choice away, would fail
    // here.
    EXPECT_EQ(questions[0].question, FILEOP_ASK_DELETE);   // the recycle-bin choice is offered
    EXPECT_EQ(Get("~Recycled/one.txt"), "1");
    // A file deleted from the bin is gone, and so is its record.
    questions.clear();
    answers = {{TRUE, kKeepAnswers}};
    ShellItem* inBin = Item(u"\\~Recycled\\one.txt");
    inBin->attributes |= SHELL_ATTR_IN_RECYCLE_BIN;   // as the recycle-bin folder lists it
    EXPECT_EQ(Run(FILEOP_DELETE, {inBin}, nullptr), 0u);
    // A file already in the bin can only be deleted for good, so the choice is not offered.
    EXPECT_EQ(questions[0].question, FILEOP_ASK_DELETE | FILEOP_ASK_NO_RECYCLE_CHOICE);
    EXPECT_FALSE(Exists("~Recycled/one.txt"));
    EXPECT_EQ(Records(u"\\~Recycled"), 0);
    // With the bin disabled the file goes for good.
    DWORD disabled = 1, percent = 10;
    ReadRecycleSettings(&disabled, &percent, TRUE);
    answers = {{TRUE, kKeepAnswers}};
    EXPECT_EQ(Run(FILEOP_DELETE, {Item(u"\\E\\two.txt")}, nullptr), 0u);
    EXPECT_FALSE(Exists("E/two.txt"));
    EXPECT_FALSE(Exists("~Recycled/two.txt"));
}

}  // namespace
