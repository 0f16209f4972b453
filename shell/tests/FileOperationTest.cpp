// The file-operation engine against device trees: copies, moves (renames on
// one volume, copy and delete across volumes), deletes, duplicates and
// copy-contents runs with their result codes, the questions to the owner
// window, the change notices, safe replacing, progress and cancelling.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "base/testing/ShellServicesDouble.h"
#include "platform/handles.h"
#include "platform/resources.h"
#include "shell/FileErrors.h"
#include "shell/ShellStream.h"
#include "shell/tests/FileOpFixture.h"

namespace {

using Call = RecordingProgressDialog::Call;

// Lists what lies below a host folder as relative paths with forward slashes, folders ending in
// "/". A root that does not exist gives the same result as an empty one, so a match with an empty
// list does not prove that the folder is there.
std::vector<std::string> Tree(const std::string& root) {
    std::vector<std::string> out;
    if (!std::filesystem::exists(root)) return out;
    for (auto& e : std::filesystem::recursive_directory_iterator(root))
        out.push_back(e.path().lexically_relative(root).generic_string() + (e.is_directory() ? "/" : ""));
    // The directory iterator promises no order, so the list is sorted before it is compared.
    // Sorting is by character code: "Album/Sub/Deep/" comes before "Album/Sub/b.txt" because 'D'
    // is below 'b'. Expected lists must be written in that order.
    std::sort(out.begin(), out.end());
    return out;
}

class Engine : public FileOpTest {};

TEST_F(Engine, CopiesAFolderTreeAndReusesFoldersThatExist) {
    Put("Src/Album/a.jpg", "AAAA");
    Put("Src/Album/Sub/b.txt", "bee");
    // 70000 bytes go past 65536, so a length or position cut to 16 bits would show when the
    // contents are compared below.
    Put("Src/Album/Sub/Deep/c.bin", std::string(70000, 'c'));
    Put("Src/loose.txt", "loose");
    MakeFolder("Dst/Album/Sub");   // already there: used as it is
    EXPECT_EQ(Run(FILEOP_COPY, {Item(u"\\Src\\Album"), Item(u"\\Src\\loose.txt")}, Item(u"\\Dst")), 0u);
    EXPECT_EQ(Tree(L("Dst")), (std::vector<std::string>{"Album/", "Album/Sub/", "Album/Sub/Deep/",
                                                         "Album/Sub/Deep/c.bin", "Album/Sub/b.txt", "Album/a.jpg",
                                                         "loose.txt"}));
    EXPECT_EQ(Get("Dst/Album/Sub/Deep/c.bin"), std::string(70000, 'c'));
    EXPECT_EQ(Get("Src/Album/a.jpg"), "AAAA");   // a copy leaves the sources
    EXPECT_TRUE(boxes.empty());
    EXPECT_TRUE(questions.empty());
    // Each folder made or reused tells its contents changed, each file it changed.
    const auto folders = ChangesOf(FILEOP_EVENT_FOLDER_CHANGED);
    // Album, Sub and Deep make three, the outermost first. \Dst itself gets no notice of this kind
    // in a copy.
    ASSERT_EQ(folders.size(), 3u);
    EXPECT_EQ(folders[0].item1, u"\\Dst\\Album");
    const auto files = ChangesOf(FILEOP_EVENT_ITEM_CHANGED);
    ASSERT_EQ(files.size(), 4u);
    // A file notice carries one path, and its flags and attributes are the same for each of the
    // four files, whichever folder they went to.
    for (const RecordedChange& c : files) {
        EXPECT_EQ(c.flags, 1u);
        EXPECT_EQ(c.attributes, 0x010u);
        EXPECT_FALSE(c.hasItem2);
    }
}

TEST_F(Engine, InvalidRequestsAndNestedRunsAreRefused) {
    Put("A/x.txt", "x");
    ShellItem* x = Item(u"\\A\\x.txt");
    ShellItem* b = Item(u"\\A");
    // The size field must match the structure exactly: one byte less and one byte more are both
    // refused.
    for (DWORD size : {static_cast<DWORD>(sizeof(ShellFileOpRequest) - 1), static_cast<DWORD>(sizeof(ShellFileOpRequest) + 1)}) {
        // The members are filled by position: size, operation, flags, owner, item count, items,
        // destination, then two left empty. A member added or moved in ShellFileOpRequest shifts
        // these values without a word, here and in the other requests built by hand.
        ShellFileOpRequest request{size, FILEOP_COPY, 0, owner, 1, &x, b, nullptr, 0};
        EXPECT_EQ(ShellFileOperation(&request), static_cast<DWORD>(ERROR_INVALID_PARAMETER)) << size;
    }
    EXPECT_EQ(ShellFileOperation(nullptr), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    // The two refusals differ: a run without items is an invalid parameter, a copy that has items
    // but no destination is not supported.
    EXPECT_EQ(Run(FILEOP_COPY, {}, b), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(Run(FILEOP_COPY, {x}, nullptr), static_cast<DWORD>(ERROR_NOT_SUPPORTED));   // no destination
    // A run started from a message dispatched during a run is refused.
    MakeFolder("B");
    // The callback below captures nothing and gets its one context value from the run, so the
    // inner result leaves it through a static, which a lambda can name without a capture.
    static DWORD nested;
    // A static outlives the test body. Without the reset, a repeated run in the same process could
    // pass on the value of the run before.
    nested = 0;
    // The engine calls this while the copy is still going on, which makes the inner request a
    // nested one. Returning 0 lets the outer run continue, so the checks after it can show that
    // the refusal left the copy undisturbed.
    callback = [](DWORD, ShellItem* entry, const WCHAR*, const WCHAR*, DWORD, UINT_PTR context) -> DWORD {
        auto* t = reinterpret_cast<FileOpTest*>(context);
        (void)t;
        ShellItem* items[] = {entry};
        ShellFileOpRequest again{sizeof(ShellFileOpRequest), FILEOP_DELETE, 0, nullptr, 1, items, nullptr, nullptr, 0};
        nested = ShellFileOperation(&again);
        return 0;
    };
    callbackContext = reinterpret_cast<UINT_PTR>(this);
    EXPECT_EQ(Run(FILEOP_COPY, {x}, Item(u"\\B")), 0u);
    EXPECT_EQ(nested, static_cast<DWORD>(ERROR_BUSY));
    EXPECT_TRUE(Exists("A/x.txt"));
    EXPECT_EQ(Get("B/x.txt"), "x");
}

TEST_F(Engine, DestinationChecks) {
    Put("F/Sub/in.txt", "i");
    Put("F/top.txt", "t");
    Put("G/other.txt", "o");
    // Into one of its own subfolders.
    EXPECT_EQ(Run(FILEOP_COPY, {Item(u"\\F")}, Item(u"\\F\\Sub")), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    ASSERT_EQ(boxes.size(), 1u);
    // The folder check is reported in a message box as well as by the result code, so both have to
    // stay in step.
    EXPECT_EQ(boxes[0], u"The destination folder is a subfolder of the source folder.");
    // Some but not all items already lie in the destination.
    boxes.clear();
    // other.txt comes from \G and could be copied, but top.txt already lies in \F. The mixture
    // refuses the whole request before any copying: other.txt is first in the list and still does
    // not arrive. When all items lie in the destination, the run duplicates instead, as the next
    // test shows.
    EXPECT_EQ(Run(FILEOP_COPY, {Item(u"\\G\\other.txt"), Item(u"\\F\\top.txt")}, Item(u"\\F")),
              static_cast<DWORD>(ERROR_INVALID_PARAMETER));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], u"The destination is the same as the source.");
    EXPECT_FALSE(Exists("F/other.txt"));
}

TEST_F(Engine, CopyingOntoTheOwnFolderDuplicates) {
    Put("D/a.jpg", "pic");
    Put("D/Folder/inner.txt", "in");
    // Each run finds the names of the earlier ones taken. The first copy has no number, so the
    // second run gives "Copy (2) of" and the third "Copy (3) of".
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Run(FILEOP_COPY, {Item(u"\\D\\a.jpg")}, Item(u"\\D")), 0u);
    EXPECT_EQ(Get("D/Copy of a.jpg"), "pic");
    EXPECT_EQ(Get("D/Copy (2) of a.jpg"), "pic");
    EXPECT_EQ(Get("D/Copy (3) of a.jpg"), "pic");
    // A copy's own prefix is replaced, not stacked.
    EXPECT_EQ(Run(FILEOP_DUPLICATE, {Item(u"\\D\\Copy of a.jpg")}, Item(u"\\D")), 0u);
    // The source name "Copy of a.jpg" is first brought back to "a.jpg". The plain prefix, (2) and
    // (3) are in use for that name, so (4) is the next one free.
    EXPECT_TRUE(Exists("D/Copy (4) of a.jpg"));
    // A folder is duplicated with its contents under the new name.
    EXPECT_EQ(Run(FILEOP_COPY, {Item(u"\\D\\Folder")}, Item(u"\\D")), 0u);
    // The new name applies to the top folder alone; inner.txt keeps its own name inside the
    // duplicate.
    EXPECT_EQ(Get("D/Copy of Folder/inner.txt"), "in");
    EXPECT_TRUE(boxes.empty());
}

TEST_F(Engine, CopyContentsLeavesTheContainerName) {
    Put("Box/one.txt", "1");
    Put("Box/Inner/two.txt", "2");
    MakeFolder("Out");
    EXPECT_EQ(Run(FILEOP_COPY_CONTENTS, {Item(u"\\Box")}, Item(u"\\Out")), 0u);
    // The children of Box land directly in Out. With a plain copy each of these entries would
    // start with "Box/".
    EXPECT_EQ(Tree(L("Out")), (std::vector<std::string>{"Inner/", "Inner/two.txt", "one.txt"}));
}

TEST_F(Engine, MovesRenameOnOneVolumeAndCopyAcrossVolumes) {
    // Naming the folder as a storage card makes it a volume of its own, which decides below
    // between a rename and a copy with a delete.
    platform::SetStorageCards({u"Storage Card"});
    Put("M/a.txt", "a");
    Put("M/Folder/f.txt", "f");
    MakeFolder("To");
    // Collects the source path of each file the engine reports to the callback. It serves as a
    // probe: a renamed item leaves no entry here, a copied file leaves one.
    std::vector<std::u16string> copied;
    callback = [](DWORD, ShellItem*, const WCHAR* source, const WCHAR*, DWORD, UINT_PTR context) -> DWORD {
        reinterpret_cast<std::vector<std::u16string>*>(context)->push_back(source);
        return 0;
    };
    callbackContext = reinterpret_cast<UINT_PTR>(&copied);
    TestShellServices services;
    // The double must be in place before the run, since the check for progress windows reads what
    // it recorded.
    ScopedShellServices scope(&services);
    EXPECT_EQ(Run(FILEOP_MOVE, {Item(u"\\M\\a.txt"), Item(u"\\M\\Folder")}, Item(u"\\To")), 0u);
    EXPECT_TRUE(copied.empty());                 // renamed: no data went through the copy
    EXPECT_TRUE(services.openedTwoBars.empty()); // and no progress window
    EXPECT_EQ(Get("To/a.txt"), "a");
    EXPECT_EQ(Get("To/Folder/f.txt"), "f");
    EXPECT_FALSE(Exists("M/a.txt"));
    const auto deleted = ChangesOf(FILEOP_EVENT_DELETED);
    // A rename still tells listeners that the old place lost something: the file as deleted, the
    // folder as removed. The last folder notice names the destination, so a view of \To refreshes
    // after the items have arrived.
    ASSERT_EQ(deleted.size(), 1u);
    EXPECT_EQ(deleted[0].item1, u"\\M\\a.txt");
    EXPECT_EQ(ChangesOf(FILEOP_EVENT_FOLDER_REMOVED).size(), 1u);
    EXPECT_EQ(ChangesOf(FILEOP_EVENT_FOLDER_CHANGED).back().item1, u"\\To");

    // Onto a storage card: copied, then the sources deleted.
    EXPECT_EQ(Run(FILEOP_MOVE, {Item(u"\\To\\a.txt"), Item(u"\\To\\Folder")}, Item(u"\\Storage Card")), 0u);
    // Two calls for two files, a.txt and Folder\f.txt. The folder makes none of its own.
    EXPECT_EQ(copied.size(), 2u);
    EXPECT_EQ(Get("Storage Card/a.txt"), "a");
    EXPECT_EQ(Get("Storage Card/Folder/f.txt"), "f");
    EXPECT_FALSE(Exists("To/a.txt"));
    // The source folder goes too, which is possible only after f.txt has been copied and deleted.
    EXPECT_FALSE(Exists("To/Folder"));

    // Between two folders of the card: renamed again.
    copied.clear();
    MakeFolder("Storage Card/Other");
    EXPECT_EQ(Run(FILEOP_MOVE, {Item(u"\\Storage Card\\a.txt")}, Item(u"\\Storage Card\\Other")), 0u);
    EXPECT_TRUE(copied.empty());
    EXPECT_EQ(Get("Storage Card/Other/a.txt"), "a");
}

TEST_F(Engine, AMoveWhoseSourceStaysReportsTheFailure) {
    platform::SetStorageCards({u"Card"});
    Put("S/keep.txt", "k");
    // The copy to the card succeeds and only the delete that should complete the move fails. The
    // engine must then leave both files whole, not take the copy back.
    platform::InjectFileFault(platform::kFileDelete, u"\\S\\keep.txt", ERROR_ACCESS_DENIED);
    boxAnswers = {IDYES};
    // Answering Yes means going on, not success: with no later file the delete error is still the
    // result of the run.
    EXPECT_EQ(Run(FILEOP_MOVE, {Item(u"\\S\\keep.txt")}, Item(u"\\Card")), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_EQ(Get("S/keep.txt"), "k");
    EXPECT_EQ(Get("Card/keep.txt"), "k");
    ASSERT_EQ(boxes.size(), 1u);
    // rfind with position 0 compares the beginning only. The box can go on after the reason, for
    // example with the line about pressing 'Yes'.
    EXPECT_EQ(boxes[0].rfind(u"Cannot delete file 'keep.txt'. Access denied.", 0), 0u);
}

TEST_F(Engine, DeleteKeepsWhatTheUserKeepsWithItsFolders) {
    Put("T/A/B/ro.txt", "r");
    Put("T/A/B/plain.txt", "p");
    Put("T/A/sibling.txt", "s");
    Put("T/Other/o.txt", "o");
    ASSERT_TRUE(SetFileAttributesW(u"\\T\\A\\B\\ro.txt", FILE_ATTRIBUTE_READONLY));
    // Yes to both non-empty folders, then yes for all deletions, no to the read-only file.
    answers = {{TRUE, kKeepAnswers}, {TRUE, kKeepAnswers}, {FALSE, kKeepAnswers}};
    // A file kept by the user is no failure, so the result is 0 even though ro.txt, B and A are
    // still there.
    EXPECT_EQ(Run(FILEOP_DELETE, {Item(u"\\T\\A"), Item(u"\\T\\Other")}, nullptr), 0u);
    EXPECT_TRUE(Exists("T/A/B/ro.txt"));
    EXPECT_FALSE(Exists("T/A/B/plain.txt"));
    EXPECT_FALSE(Exists("T/A/sibling.txt"));
    EXPECT_FALSE(Exists("T/Other"));
    // Four files and only three questions: plain.txt, sibling.txt and o.txt go without one of
    // their own once their folders are agreed to. The read-only file is asked about separately.
    ASSERT_EQ(questions.size(), 3u);
    // A question is a set of bits: the kind of action plus the circumstances the owner should
    // mention. An equality check also catches a circumstance that does not belong.
    EXPECT_EQ(questions[0].question, FILEOP_ASK_DELETE | FILEOP_ASK_NO_RECYCLE_CHOICE | FILEOP_ASK_NOT_EMPTY);
    EXPECT_EQ(questions[0].first, u"\\T\\A");
    EXPECT_EQ(questions[2].question, FILEOP_ASK_DELETE | FILEOP_ASK_NO_RECYCLE_CHOICE | FILEOP_ASK_READ_ONLY);
    // The notice of a deleted file.
    const auto deleted = ChangesOf(FILEOP_EVENT_DELETED);
    ASSERT_FALSE(deleted.empty());
    EXPECT_EQ(deleted[0].flags, 1u);
    EXPECT_FALSE(deleted[0].hasItem2);
    EXPECT_EQ(deleted[0].attributes, 0x010u);
    // Only the folder that was emptied went; the kept file's folders stay.
    const auto removed = ChangesOf(FILEOP_EVENT_FOLDER_REMOVED);
    // A folder can go only when nothing is left in it. ro.txt holds B, and B holds A, so Other is
    // the one folder removed.
    ASSERT_EQ(removed.size(), 1u);
    EXPECT_EQ(removed[0].item1, u"\\T\\Other");
}

TEST_F(Engine, WithoutAnOwnerEveryQuestionIsNo) {
    Put("W/a.txt", "a");
    Put("W/F/b.txt", "b");
    Put("Dst/a.txt", "old");
    // The last argument is the owner window. With none there is nobody to ask, and the engine
    // takes the answer that destroys nothing; the delete still ends with 0.
    EXPECT_EQ(Run(FILEOP_DELETE, {Item(u"\\W\\a.txt"), Item(u"\\W\\F")}, nullptr, 0, nullptr), 0u);
    EXPECT_TRUE(Exists("W/a.txt"));
    EXPECT_TRUE(Exists("W/F/b.txt"));
    // The result is left unchecked here. What counts is that the existing file was not
    // overwritten.
    Run(FILEOP_COPY, {Item(u"\\W\\a.txt")}, Item(u"\\Dst"), 0, nullptr);
    EXPECT_EQ(Get("Dst/a.txt"), "old");
}

TEST_F(Engine, YesForAllAsksNoMoreDeleteQuestions) {
    for (const char* f : {"Y/1.txt", "Y/2.txt", "Y/3.txt"}) Put(f, "x");
    // The mask names the delete question without any circumstance, so this one Yes also covers
    // 2.txt and 3.txt.
    answers = {{TRUE, FILEOP_ASK_DELETE | FILEOP_ASK_NO_RECYCLE_CHOICE}};
    EXPECT_EQ(Run(FILEOP_DELETE, {Item(u"\\Y\\1.txt"), Item(u"\\Y\\2.txt"), Item(u"\\Y\\3.txt")}, nullptr), 0u);
    EXPECT_EQ(questions.size(), 1u);
    EXPECT_EQ(Tree(L("Y")), std::vector<std::string>{});
}

TEST_F(Engine, OverwriteQuestionsAndAnswersForAll) {
    // Each new file contains its own path, so a mix-up between sources shows in the contents and
    // not just in the names.
    for (const char* f : {"N/1.txt", "N/2.txt", "N/3.txt", "N/4.txt"}) Put(f, std::string("new ") + f);
    for (const char* f : {"O/1.txt", "O/2.txt", "O/3.txt", "O/4.txt"}) Put(f, "old");
    ASSERT_TRUE(SetFileAttributesW(u"\\O\\4.txt", FILE_ATTRIBUTE_READONLY));
    // A plain Skip on 1 skips only 1; "All" on 2 answers 3 too; 4 is read-only and asked again.
    answers = {{FALSE, kKeepAnswers}, {TRUE, FILEOP_ASK_OVERWRITE}, {TRUE, kKeepAnswers}};
    const DWORD result = Run(FILEOP_COPY, {Item(u"\\N\\1.txt"), Item(u"\\N\\2.txt"), Item(u"\\N\\3.txt"),
                                           Item(u"\\N\\4.txt")}, Item(u"\\O"));
    EXPECT_EQ(result, 0u);
    ASSERT_EQ(questions.size(), 3u);
    EXPECT_EQ(questions[0].question, FILEOP_ASK_OVERWRITE);
    // The first path is the file about to be replaced, the second the one that would replace it.
    // The owner needs them in that order.
    EXPECT_EQ(questions[0].first, u"\\O\\1.txt");
    EXPECT_EQ(questions[0].second, u"\\N\\1.txt");
    EXPECT_EQ(questions[1].first, u"\\O\\2.txt");
    // The "All" given for file 2 covers the plain overwrite bit. This question also has the
    // read-only bit, so the earlier answer does not reach it.
    EXPECT_EQ(questions[2].question, FILEOP_ASK_OVERWRITE | FILEOP_ASK_READ_ONLY);
    EXPECT_EQ(Get("O/1.txt"), "old");
    EXPECT_EQ(Get("O/2.txt"), "new N/2.txt");
    EXPECT_EQ(Get("O/3.txt"), "new N/3.txt");
    EXPECT_EQ(Get("O/4.txt"), "new N/4.txt");
    EXPECT_EQ(Tree(L("O")), (std::vector<std::string>{"1.txt", "2.txt", "3.txt", "4.txt"}));   // no temporary left

    // With the replace flag nothing is asked; a skipped last file answers 87.
    questions.clear();
    // The first run skipped O/1.txt, so it still holds "old". A text unlike both earlier ones
    // shows that this run wrote it.
    Put("N/1.txt", "newer");
    EXPECT_EQ(Run(FILEOP_COPY, {Item(u"\\N\\1.txt")}, Item(u"\\O"), FILEOP_FLAG_REPLACE), 0u);
    EXPECT_TRUE(questions.empty());
    EXPECT_EQ(Get("O/1.txt"), "newer");
    answers = {{FALSE, kKeepAnswers}};
    EXPECT_EQ(Run(FILEOP_COPY, {Item(u"\\N\\2.txt")}, Item(u"\\O")), static_cast<DWORD>(ERROR_INVALID_PARAMETER));
}

TEST_F(Engine, AFailedReplacePutsTheOldFileBack) {
    platform::SetStorageCards({u"Card"});
    Put("Src/big.bin", std::string(200000, 'n'));
    Put("Card/big.bin", std::string(1000, 'o'));
    // The card has room for the old file but not for the new one.
    platform::SetVolumeSize(u"\\Card", 1 << 20, 50000);
    answers = {{TRUE, kKeepAnswers}};
    const DWORD result = Run(FILEOP_COPY, {Item(u"\\Src\\big.bin")}, Item(u"\\Card"));
    EXPECT_EQ(result, static_cast<DWORD>(ERROR_DISK_FULL));
    EXPECT_EQ(Get("Card/big.bin"), std::string(1000, 'o'));
    // The full listing matters as much as the contents: neither a partial new file nor the old one
    // under a temporary name may remain.
    EXPECT_EQ(Tree(L("Card")), std::vector<std::string>{"big.bin"});
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], u"Cannot copy file 'big.bin'. There is not enough space on the storage device.");

    // A source that cannot be read: the old file stays too, and the source.
    platform::ClearVolumeSizes();
    boxes.clear();
    platform::InjectFileFault(platform::kFileRead, u"\\Src\\big.bin", ERROR_READ_FAULT, 1);
    // The destination still exists, so this run asks about overwriting again and needs an answer
    // of its own.
    answers = {{TRUE, kKeepAnswers}};
    EXPECT_EQ(Run(FILEOP_COPY, {Item(u"\\Src\\big.bin")}, Item(u"\\Card")), static_cast<DWORD>(ERROR_READ_FAULT));
    EXPECT_EQ(Get("Card/big.bin"), std::string(1000, 'o'));
    EXPECT_EQ(Tree(L("Card")), std::vector<std::string>{"big.bin"});
    EXPECT_EQ(Get("Src/big.bin"), std::string(200000, 'n'));
    // A new file that fails leaves nothing behind under its name.
    platform::InjectFileFault(platform::kFileRead, u"\\Src\\big.bin", ERROR_READ_FAULT, 1);
    MakeFolder("Empty");
    Run(FILEOP_COPY, {Item(u"\\Src\\big.bin")}, Item(u"\\Empty"));
    // No old file has to be put back here, so the engine's duty is to remove the part it had begun
    // to write.
    EXPECT_EQ(Tree(L("Empty")), std::vector<std::string>{});
}

TEST_F(Engine, LockedSourcesStayAndAreReported) {
    platform::SetStorageCards({u"Card"});
    Put("L/locked.txt", "mine");
    Put("L/free.txt", "free");
    // A share mode of 0 refuses each further open while this handle lives, which gives the engine
    // a real sharing violation without an injected fault.
    HANDLE held = CreateFileW(u"\\L\\locked.txt", GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(held, INVALID_HANDLE_VALUE);
    boxAnswers = {IDYES};   // go on with the next file
    // The result is 0 although locked.txt failed, because the run went on and its last file
    // succeeded. A caller cannot take 0 as proof that all items were moved.
    EXPECT_EQ(Run(FILEOP_MOVE, {Item(u"\\L\\locked.txt"), Item(u"\\L\\free.txt")}, Item(u"\\Card")), 0u);
    // The handle has to be closed before the contents are read back, or the check itself would
    // meet the lock.
    CloseHandle(held);
    EXPECT_EQ(Get("L/locked.txt"), "mine");
    EXPECT_FALSE(Exists("Card/locked.txt"));
    EXPECT_EQ(Get("Card/free.txt"), "free");
    EXPECT_FALSE(Exists("L/free.txt"));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_NE(boxes[0].find(u"sharing violation"), std::u16string::npos);
}

TEST_F(Engine, ProgressWindowsForLargeWorkOnly) {
    TestShellServices services;
    ScopedShellServices scope(&services);
    MakeFolder("P");
    for (int i = 0; i < 3; ++i) Put("S3/" + std::to_string(i) + ".txt", "small");
    for (int i = 0; i < 8; ++i) Put("S8/" + std::to_string(i) + ".txt", "small");
    // Builds the items \folder\0.txt up to n-1, so the count passed must not exceed the number of
    // files made above.
    auto all = [&](const char* folder, int n) {
        std::vector<ShellItem*> items;
        for (int i = 0; i < n; ++i)
            items.push_back(Item(platform::FromUtf8(std::string("\\") + folder + "\\" + std::to_string(i) + ".txt").c_str()));
        return items;
    };
    EXPECT_EQ(Run(FILEOP_COPY, all("S3", 3), Item(u"\\P")), 0u);
    EXPECT_TRUE(services.openedTwoBars.empty());
    // Files 0 to 2 are already in \P from the run before, hence the replace flag, which avoids
    // questions. The option flag is what keeps the window away for the same eight files that open
    // one in the next run.
    EXPECT_EQ(Run(FILEOP_COPY, all("S8", 8), Item(u"\\P"), FILEOP_FLAG_OPTION | FILEOP_FLAG_REPLACE), 0u);
    EXPECT_TRUE(services.openedTwoBars.empty());
    EXPECT_EQ(Run(FILEOP_COPY, all("S8", 8), Item(u"\\P"), FILEOP_FLAG_REPLACE), 0u);
    // Three files open no window and eight do. The test does not fix where between them the limit
    // lies.
    ASSERT_EQ(services.openedTwoBars.size(), 1u);
    EXPECT_TRUE(services.openedTwoBars[0]);
    ASSERT_GE(services.calls.size(), 3u);
    // The order of the first calls is part of the check: title, then the "From" and "To" labels,
    // before any file name is shown.
    EXPECT_EQ(services.calls[0].control, UINT(kProgressTitle));
    EXPECT_EQ(services.calls[0].text, u"Copy files...");
    EXPECT_EQ(services.calls[1].text, u"From");
    EXPECT_EQ(services.calls[2].text, u"To");
    // The window shows destination paths. Looking for the last file, \P\7.txt, shows that the text
    // follows the run to its end, wherever among the calls it comes.
    bool named = false;
    for (const Call& c : services.calls)
        named |= c.kind == Call::kSetText && c.control == kProgressItemText && c.text == u"\\P\\7.txt";
    EXPECT_TRUE(named);
    EXPECT_EQ(services.calls.back().kind, Call::kClose);
    // Deleting seven files counts files: no window.
    services.calls.clear();
    answers = {{TRUE, 0x7E7FFFFF}};
    EXPECT_EQ(Run(FILEOP_DELETE, all("S8", 7), nullptr), 0u);
    // Only the calls were cleared, not the list of opened windows, so the 1 is the window of the
    // copy before and the delete added none.
    EXPECT_EQ(services.openedTwoBars.size(), 1u);
}

TEST_F(Engine, CancellingStopsTheRunAndKeepsWhatWasDone) {
    TestShellServices services;
    // The double reports a cancel after its message pumping has been called this often, so the run
    // is stopped from the progress window and not by a callback.
    services.cancelAfterPumps = 4;
    ScopedShellServices scope(&services);
    for (int i = 0; i < 10; ++i) Put("C/" + std::to_string(i) + ".bin", std::string(40000, 'x'));
    MakeFolder("Out");
    std::vector<ShellItem*> items;
    for (int i = 0; i < 10; ++i) items.push_back(Item(platform::FromUtf8("\\C\\" + std::to_string(i) + ".bin").c_str()));
    EXPECT_EQ(Run(FILEOP_COPY, items, Item(u"\\Out")), FILEOP_CANCELLED);
    const auto copied = Tree(L("Out"));
    // How many files were finished before the cancel is left open. The loop then asks that each
    // one present is whole, so a file caught halfway must have been removed.
    EXPECT_LT(copied.size(), 10u);
    for (const std::string& name : copied) EXPECT_EQ(Get("Out/" + name), std::string(40000, 'x')) << name;
    EXPECT_TRUE(boxes.empty());   // a cancel is never reported
}

TEST_F(Engine, TheCallbackSeesEachFileAndCanCancel) {
    Put("K/a.txt", "a");
    Put("K/b.txt", "b");
    MakeFolder("Out");
    struct Seen {
        std::vector<std::u16string> destinations;
    } seen;
    callback = [](DWORD operation, ShellItem*, const WCHAR*, const WCHAR* destination, DWORD result,
                  UINT_PTR context) -> DWORD {
        auto* s = reinterpret_cast<Seen*>(context);
        // EXPECT is used because gtest's ASSERT macros return without a value and do not compile
        // in a function that returns a DWORD.
        EXPECT_EQ(operation, FILEOP_COPY);
        EXPECT_EQ(result, 0u);
        s->destinations.push_back(destination);
        return 1;   // stop after the first
    };
    callbackContext = reinterpret_cast<UINT_PTR>(&seen);
    // The value 1 returned for a.txt ends the run with the same code as a cancel in the progress
    // window, and b.txt is never begun.
    EXPECT_EQ(Run(FILEOP_COPY, {Item(u"\\K\\a.txt"), Item(u"\\K\\b.txt")}, Item(u"\\Out")), FILEOP_CANCELLED);
    EXPECT_EQ(seen.destinations, (std::vector<std::u16string>{u"\\Out\\a.txt"}));
    EXPECT_FALSE(Exists("Out/b.txt"));
}

// A stream that counts what it is given and keeps its last bytes.
class CountingStream : public ShellStream {
public:
    // The stream lives on the test's stack, so the reference calls return a fixed count and must
    // never delete it.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    DWORD Read(void*, DWORD) override { return 0; }
    // Accepts the whole block each time; returning less than count would tell the engine that the
    // write fell short.
    DWORD Write(const void* buffer, DWORD count) override {
        bytes += count;
        const auto* b = static_cast<const char*>(buffer);
        tail.append(b, count);
        // Keeps the last 16 bytes whatever the block size. With 16 held and 10 added, the first 10
        // of the 26 are dropped. This way the end can be checked without storing 4 GB.
        if (tail.size() > 16) tail.erase(0, tail.size() - 16);
        return count;
    }
    DWORD Seek(DWORD) override { return 0; }
    DWORD Tell() override { return 0; }
    HANDLE GetHandle() override { return nullptr; }
    DWORD GetLastError() override { return 0; }
    // Needs 64 bits: in 32 bits the total of this test, 4294967312, would wrap to 16.
    ULONGLONG bytes = 0;
    std::string tail;
};

TEST_F(Engine, FilesOfFourGigabytesAndMoreAreCopiedWhole) {
    // A sparse file of 4 GB and 16 bytes with a marked end.
    const ULONGLONG size = (4ull << 30) + 16;
    Put("Big/huge.bin", "");
    std::filesystem::resize_file(L("Big/huge.bin"), size - 16);
    {
        // The inner block closes the stream, so the marker is on disk before the engine opens the
        // file.
        std::ofstream out(L("Big/huge.bin"), std::ios::binary | std::ios::app);
        out << "0123456789ABCDEF";
    }
    CountingStream sink;
    ShellItem* item = Item(u"\\Big\\huge.bin");
    // With the stream flag the destination member holds a ShellStream instead of an item, so no
    // second file of this size is written. The option flag keeps the progress window away, as in
    // the progress test.
    ShellFileOpRequest request{sizeof request, FILEOP_COPY, FILEOP_FLAG_DEST_STREAM | FILEOP_FLAG_OPTION, owner, 1,
                               &item, &sink, nullptr, 0};
    EXPECT_EQ(ShellFileOperation(&request), 0u);
    EXPECT_EQ(sink.bytes, size);
    EXPECT_EQ(sink.tail, "0123456789ABCDEF");
}

TEST_F(Engine, ErrorTexts) {
    struct Case {
        DWORD error;
        const char16_t* text;
    };
    const Case cases[] = {
        {5, u"Access denied."},
        {32, u"There has been a sharing violation. The source or destination file may be in use."},
        {33, u"The process cannot access the file because another process has locked a portion of the file."},
        {146, u"The path you specified is being used in a substitute."},
        {12007, u"Executable and resource files in ROM cannot be copied, moved nor deleted."},
    };
    WCHAR text[256];
    for (const Case& c : cases) {
        GetFileErrorText(c.error, text, 256);
        EXPECT_EQ(std::u16string(text), c.text) << c.error;
    }
    // Codes without a text of ours take the system's message.
    WCHAR system[256];
    // The expected text is fetched from the system at run time, since its wording depends on the
    // system and its language.
    FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, 6, 0, system, 256, nullptr);
    GetFileErrorText(6, text, 256);
    EXPECT_EQ(std::u16string(text), std::u16string(system));
    // Guards the comparison above, which would also hold if both calls had produced nothing.
    EXPECT_GT(wcslen(text), 0u);

    // The box shows only the last part of the path. No reason is passed, so the text for error 5
    // is looked up and added.
    EXPECT_FALSE(ShowFileError(4371, u"\\a\\b.jpg", nullptr, 5, 0));
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], u"Cannot delete file 'b.jpg'. Access denied.");
    boxAnswers = {IDYES};
    // A reason given by the caller is used as it is. The last argument set to 1 adds the question
    // whether to go on, and Yes makes the function return TRUE.
    EXPECT_TRUE(ShowFileError(4371, u"plain", u"Because.", 0, 1));
    EXPECT_EQ(boxes[1], u"Cannot delete file 'plain'. Because.\n\nPress 'Yes' to continue.");
}

TEST_F(Engine, LanguageModuleFormatsAreUsedOnlyWithTheirExpectedConversions) {
    // A language module whose formats name other arguments than the engine gives.
    ASSERT_TRUE(platform::WriteLanguageModuleFile(L("Program Files/Marovel/marovel.0409.mui"), 0x0409,
                                                  {{4320, u"Kopie (%s) von"}, {4371, u"%s %s %n"},
                                                   {4372, u"Ordner '%s' bleibt."}, {4312, u"Kopie von"}}));
    // The shell is already running with its own texts. It has to be shut down and the language
    // choice reset before the new start can pick up the module just written.
    ShutdownShell(TRUE);
    ResetLanguageForTests();
    InitShellHandlers(GetModuleHandleW(nullptr), nullptr, LANGUAGE_MODULE_ALWAYS);
    Put("D/a.jpg", "a");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(Run(FILEOP_COPY, {Item(u"\\D\\a.jpg")}, Item(u"\\D")), 0u);
    // The module's plain text is used; its broken counted format gives way to ours.
    EXPECT_EQ(Tree(L("D")), (std::vector<std::string>{"Copy (2) of a.jpg", "Copy (3) of a.jpg", "Kopie von a.jpg",
                                                       "a.jpg"}));
    EXPECT_FALSE(ShowFileError(4371, u"\\a\\b.jpg", u"", 0, 0));
    EXPECT_FALSE(ShowFileError(4372, u"\\a\\F", u"", 0, 0));
    ASSERT_EQ(boxes.size(), 2u);
    // The rejection is made for each text separately: 4371 falls back to the built-in wording
    // while 4372, from the same module, is used.
    EXPECT_EQ(boxes[0], u"Cannot delete file 'b.jpg'.");
    EXPECT_EQ(boxes[1], u"Ordner 'F' bleibt.");
}

TEST_F(Engine, AFileInRomIsNeverDeleted) {
    Put("R/rom.dll", "rom");
    Put("R/plain.txt", "p");
    // Not each host can store this attribute. Without it the file would be an ordinary one and the
    // test would prove nothing, so it is skipped.
    if (!platform::SetStoredAttributes(u"\\R\\rom.dll", FILE_ATTRIBUTE_INROM)) GTEST_SKIP() << "no stored attributes";
    // Even an owner that says yes to everything keeps the file in ROM.
    answers = {{TRUE, kKeepAnswers}, {TRUE, kKeepAnswers}, {TRUE, kKeepAnswers}};
    EXPECT_EQ(Run(FILEOP_DELETE, {Item(u"\\R\\rom.dll"), Item(u"\\R\\plain.txt")}, nullptr), 0u);
    EXPECT_EQ(Get("R/rom.dll"), "rom");
    EXPECT_FALSE(Exists("R/plain.txt"));
    ASSERT_FALSE(questions.empty());
    // Masked, because the question carries other bits besides the one for ROM.
    EXPECT_EQ(questions[0].question & FILEOP_ASK_IN_ROM, FILEOP_ASK_IN_ROM);
}

TEST_F(Engine, AReplacedFileThatCannotBeRemovedIsReported) {
    Put("New/a.txt", "new");
    Put("Old/a.txt", "old");
    // Every delete in the destination fails: the old file stays aside and the user is told.
    platform::InjectFileFault(platform::kFileDelete, u"\\Old", ERROR_SHARING_VIOLATION);
    boxAnswers = {IDYES};
    // The new file is already in place when the delete of the old one fails, so the copy counts as
    // done and the result is 0. The box is the only sign of the leftover.
    EXPECT_EQ(Run(FILEOP_COPY, {Item(u"\\New\\a.txt")}, Item(u"\\Old"), FILEOP_FLAG_REPLACE), 0u);
    platform::ClearFileFaults();
    EXPECT_EQ(Get("Old/a.txt"), "new");
    const std::vector<std::string> left = Tree(L("Old"));
    // The size must be certain before left[1] is used. "a.txt" is the beginning of the other name
    // and therefore sorts first, which makes left[1] the old file set aside.
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[1].rfind("a.txt.$", 0), 0u);
    EXPECT_EQ(Get("Old/" + left[1]), "old");
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].rfind(u"Cannot delete file 'a.txt.$", 0), 0u);
}

}  // namespace
