// File work on the browser's selection, in the program's frame: copy, move
// and delete through the shell's engine with the page pruned afterwards, the
// viewer following a removed picture, album entries removed without a
// question, renames that ask before replacing, and the page cache files.
#include <gtest/gtest.h>

#include <algorithm>

#include "browser/ImageViewer.h"
#include "browser/ResizeDlg.h"
#include "browser/SaveDlg.h"
#include "browser/SelectionOperation.h"
#include "browser/ThumbListView.h"
#include "browser/testing/SelectionDevice.h"
#include "gui/HostWindow.h"
#include "library/AlbumItem.h"
#include "library/AlbumWriter.h"
#include "library/PageCache.h"

namespace {

using namespace selection_testing;

using SelectionOps = SelectionDevice;

TEST_F(SelectionOps, CopyKeepsThePageMoveAndDeleteDropTheirEntries) {
    Open(kPageFolder, u"\\Pics");
    ASSERT_EQ(Items()->GetCount(), 4);
    const std::string a = Get("Pics/a.jpg");
    // Copy: every source stays, so the page stays as it was.
    EXPECT_TRUE(Run(SELOP_COPY, {u"a.jpg", u"Sub"}, u"\\Out"));
    EXPECT_TRUE(Get("Out/a.jpg") == a);
    EXPECT_TRUE(Exists("Out/Sub/inner.jpg"));
    EXPECT_EQ(Items()->GetCount(), 4);
    EXPECT_EQ(g_ownChangePending, 0);
    // Move: the file leaves the folder and its entry the page and the list.
    EXPECT_TRUE(Run(SELOP_MOVE, {u"b.jpg"}, u"\\Out"));
    EXPECT_FALSE(Exists("Pics/b.jpg"));
    EXPECT_TRUE(Exists("Out/b.jpg"));
    EXPECT_EQ(Row(u"b.jpg"), -1);
    EXPECT_EQ(Items()->GetCount(), 3);
    EXPECT_EQ(ListRows(), 3);
    // Delete: into the recycle bin, and off the page. The folder is not
    // empty: the engine asks, and its prompt is answered "Delete".
    g_messages.clear();
    PostMessageW(frame->GetHandle(), WM_COMMAND, 4325, 0);
    EXPECT_TRUE(Run(SELOP_DELETE, {u"c.jpg", u"Sub"}, nullptr));
    EXPECT_FALSE(Exists("Pics/c.jpg"));
    EXPECT_FALSE(Exists("Pics/Sub"));
    EXPECT_EQ(Row(u"c.jpg"), -1);
    EXPECT_EQ(Row(u"Sub"), -1);
    EXPECT_EQ(Items()->GetCount(), 1);
    EXPECT_EQ(ListRows(), 1);
    EXPECT_EQ(g_ownChangePending, 0);
    // Both are in the device's bin now, the folder with its picture.
    std::vector<std::string> binned;
    for (const auto& e : std::filesystem::recursive_directory_iterator(L("~Recycled")))
        binned.push_back(e.path().filename().string());
    EXPECT_NE(std::find(binned.begin(), binned.end(), "c.jpg"), binned.end());
    EXPECT_NE(std::find(binned.begin(), binned.end(), "inner.jpg"), binned.end());
    // Nothing selected: nothing done.
    DynArray none;
    EXPECT_FALSE(RunSelectionOperation(&Browser(), &Browser(), &none, SELOP_DELETE, nullptr));
    EXPECT_TRUE(Exists("Pics/a.jpg"));
}

TEST_F(SelectionOps, ARefusedMoveIsReportedAndLeavesThePage) {
    Open(kPageFolder, u"\\Pics");
    const std::string b = Get("Pics/b.jpg");
    // The picture is held open elsewhere: the engine can neither move nor copy it.
    platform::InjectFileFault(platform::kFileMove | platform::kFileCopy | platform::kFileOpenRead | platform::kFileDelete,
                              u"\\Pics\\b.jpg", ERROR_SHARING_VIOLATION);
    g_messages.clear();
    g_answer = IDCANCEL;
    EXPECT_FALSE(Run(SELOP_MOVE, {u"b.jpg"}, u"\\Out"));
    platform::ClearFileFaults();
    EXPECT_FALSE(g_messages.empty());   // the engine said why
    EXPECT_TRUE(Get("Pics/b.jpg") == b);
    EXPECT_FALSE(Exists("Out/b.jpg"));
    EXPECT_NE(Row(u"b.jpg"), -1);
    EXPECT_EQ(Items()->GetCount(), 4);
    EXPECT_EQ(g_ownChangePending, 0);
    // The same move once the file is free is done and said so.
    g_answer = IDYES;
    EXPECT_TRUE(Run(SELOP_MOVE, {u"b.jpg"}, u"\\Out"));
    EXPECT_TRUE(Get("Out/b.jpg") == b);
    EXPECT_EQ(Row(u"b.jpg"), -1);
}

TEST_F(SelectionOps, TheViewerMovesOnFromARemovedPictureAndClosesWhenNoneIsLeft) {
    Open(kPageFolder, u"\\Pics");
    ASSERT_TRUE(Browser().OpenItemInViewer(Row(u"b.jpg"), 0, 1));
    Pump();
    ImageViewer* viewer = Browser().GetImageViewer();
    ASSERT_NE(viewer, nullptr);
    ASSERT_EQ(frame->GetActiveElement(), viewer);
    ASSERT_EQ(viewer->GetItem(), Items()->GetItem(Row(u"b.jpg")));
    // The picture after it, or the one before at the end of the page.
    const int removed = Row(u"b.jpg");
    EXPECT_TRUE(Run(SELOP_MOVE, {u"b.jpg"}, u"\\Out"));
    Pump();
    ImageItem* next = Items()->GetItem(SelectionOperation::FindNearestImage(Items(), removed));
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(viewer->GetItem(), next);
    EXPECT_EQ(frame->GetActiveElement(), viewer);
    // Deleting every picture left closes the viewer.
    EXPECT_TRUE(Run(SELOP_DELETE, {u"a.jpg", u"c.jpg"}, nullptr));
    Pump();
    EXPECT_EQ(Row(u"a.jpg"), -1);
    EXPECT_NE(frame->GetActiveElement(), viewer);
}

TEST_F(SelectionOps, NearestPictureLooksForwardsThenBackwards) {
    Open(kPageFolder, u"\\Pics");
    // Folders first: Sub, then the three pictures.
    ASSERT_EQ(Items()->GetItem(0)->m_kind, static_cast<DWORD>(kItemFolder));
    EXPECT_EQ(SelectionOperation::FindNearestImage(Items(), 0), 1);
    EXPECT_EQ(SelectionOperation::FindNearestImage(Items(), 2), 2);
    EXPECT_EQ(SelectionOperation::FindNearestImage(Items(), 9), 3);
    Run(SELOP_DELETE, {u"a.jpg", u"b.jpg", u"c.jpg"}, nullptr);
    ASSERT_EQ(Items()->GetCount(), 1);
    EXPECT_EQ(SelectionOperation::FindNearestImage(Items(), 0), -1);
}

TEST_F(SelectionOps, AlbumEntriesAreRemovedFromTheAlbumWithoutAQuestion) {
    Open(kPageFolder, u"\\Pics");
    WCHAR album[MAX_PATH] = u"\\Pics\\trip.zab";
    {
        ItemCollection c;
        DynArray list;
        for (const WCHAR* name : {u"a.jpg", u"b.jpg", u"c.jpg"}) {
            ImageItem* item = Items()->GetItem(Row(name));
            list.AddValue(&item);
        }
        AlbumSettings settings;
        ASSERT_EQ(BuildAlbum(album, &list, &settings, nullptr, 0, nullptr, nullptr), 0u);
    }
    Open(kPageAlbum, album);
    ASSERT_EQ(Items()->GetCount(), 3);
    g_messages.clear();
    EXPECT_TRUE(Run(SELOP_DELETE, {u"b.jpg"}, nullptr));
    EXPECT_TRUE(g_messages.empty());
    EXPECT_EQ(Items()->GetCount(), 2);
    EXPECT_TRUE(Exists("Pics/b.jpg"));   // the picture the entry was made from stays
    ItemCollection reread;
    ASSERT_EQ(LoadAlbumIntoCollection(album, &reread), 0u);
    ASSERT_EQ(reread.GetCount(), 2);
    EXPECT_EQ(reread.FindItemByName(u"b.jpg"), -1);
    EXPECT_NE(reread.FindItemByName(u"a.jpg"), -1);
}

TEST_F(SelectionOps, RenameOntoAnExistingFileAsksAndReplacesOnlyOnYes) {
    Open(kPageFolder, u"\\Pics");
    const std::string a = Get("Pics/a.jpg");
    Put("Pics/b.jpg", "older b");
    // No: both files stay, the page too.
    g_answer = IDNO;
    EXPECT_FALSE(Run(SELOP_RENAME, {u"a.jpg"}, u"b.jpg"));
    ASSERT_EQ(g_messages.size(), 1u);
    EXPECT_EQ(g_messages[0], Text(4351));
    EXPECT_TRUE(Get("Pics/a.jpg") == a);
    EXPECT_EQ(Get("Pics/b.jpg"), "older b");
    EXPECT_EQ(Items()->GetCount(), 4);
    // Yes: a takes b's name, b's old entry leaves the page.
    g_answer = IDYES;
    EXPECT_TRUE(Run(SELOP_RENAME, {u"a.jpg"}, u"b.jpg"));
    EXPECT_FALSE(Exists("Pics/a.jpg"));
    EXPECT_TRUE(Get("Pics/b.jpg") == a);
    EXPECT_EQ(Items()->GetCount(), 3);
    EXPECT_EQ(Row(u"a.jpg"), -1);
    ASSERT_NE(Row(u"b.jpg"), -1);
    // A folder of that name cannot be replaced: the error names it and nothing changes.
    g_messages.clear();
    EXPECT_FALSE(Run(SELOP_RENAME, {u"c.jpg"}, u"\\ignored\\Sub"));
    ASSERT_EQ(g_messages.size(), 2u);
    EXPECT_EQ(g_messages[1], u"Cannot delete file 'Sub'.");
    EXPECT_TRUE(Exists("Pics/c.jpg"));
    EXPECT_TRUE(Exists("Pics/Sub/inner.jpg"));
    EXPECT_NE(Row(u"c.jpg"), -1);
    // A free name: renamed without a question; only one selected item is renamed.
    g_messages.clear();
    EXPECT_TRUE(Run(SELOP_RENAME, {u"c.jpg"}, u"d.jpg"));
    EXPECT_TRUE(g_messages.empty());
    EXPECT_TRUE(Exists("Pics/d.jpg"));
    EXPECT_NE(Row(u"d.jpg"), -1);
    EXPECT_FALSE(Run(SELOP_RENAME, {u"d.jpg", u"b.jpg"}, u"e.jpg"));
    EXPECT_FALSE(Exists("Pics/e.jpg"));
}

TEST_F(SelectionOps, OnlyTheStartPagesCacheFilesAreDeleted) {
    for (int kind = 0; kind <= 4; ++kind) {
        WCHAR path[MAX_PATH] = {};
        ASSERT_NE(GetPageCacheFile(kind, path, TRUE), nullptr);
        HANDLE file = CreateFileW(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
        ASSERT_NE(file, INVALID_HANDLE_VALUE);
        CloseHandle(file);
        Browser().DeletePageCacheFile(kind);
        EXPECT_EQ(GetFileAttributesW(path) == INVALID_FILE_ATTRIBUTES, kind <= 3) << kind;
    }
    // -1: the page the list shows; a folder page has none.
    Open(kPageFolder, u"\\Pics");
    WCHAR browse[MAX_PATH] = {};
    GetPageCacheFile(kPageDeviceRoot, browse, TRUE);
    Browser().DeletePageCacheFile(-1);
    EXPECT_NE(GetFileAttributesW(browse), INVALID_FILE_ATTRIBUTES);
}

TEST_F(SelectionOps, ConvertFormatSavesACopyInTheChosenFormatAndFoldersOnlyBeep) {
    Open(kPageFolder, u"\\Pics");
    const int before = Items()->GetCount();
    // Folders only: nothing to convert, no dialog.
    EXPECT_FALSE(Run(SELOP_CONVERT, {u"Sub"}, nullptr));
    std::u16string shownTarget;
    {
        ScriptedSteps script(
            1,
            [&](int) {
                auto* dialog = dynamic_cast<SaveDlg*>(frame->GetActiveElement());
                if (!dialog) return false;
                SaveSettingsPage* page = dialog->GetPage();
                WCHAR target[MAX_PATH] = {};
                page->GetTargetPath(target);
                shownTarget = target;
                for (int i = 0; i < page->GetFormatCount(); ++i)
                    if (_wcsicmp(page->GetFormat(i)->defaultExtension, u"png") == 0) page->SetFormatIndex(i);
                PostMessageW(frame->GetHandle(), WM_COMMAND, IDOK, 0);
                return true;
            },
            300);
        EXPECT_TRUE(Run(SELOP_CONVERT, {u"a.jpg"}, nullptr));
    }
    EXPECT_EQ(shownTarget, u"\\Pics\\a.jpg");
    EXPECT_EQ(Get("Pics/a.png").substr(1, 3), "PNG");
    EXPECT_TRUE(Exists("Pics/a.jpg"));   // a copy, the original stays
    EXPECT_NE(Row(u"a.png"), -1);
    EXPECT_EQ(Items()->GetCount(), before + 1);
    EXPECT_EQ(g_ownChangePending, 0);
    // Resize cancelled in its dialog: nothing saved. Crop takes one picture only.
    bool resizeShown = false;
    {
        ScriptedSteps script(
            1,
            [&](int) {
                if (!dynamic_cast<ResizeDlg*>(frame->GetActiveElement())) return false;
                resizeShown = true;
                PostMessageW(frame->GetHandle(), WM_COMMAND, IDCANCEL, 0);
                return true;
            },
            300);
        EXPECT_FALSE(Run(SELOP_RESIZE, {u"b.jpg"}, nullptr));
    }
    EXPECT_TRUE(resizeShown);
    EXPECT_FALSE(Run(SELOP_CROP, {u"b.jpg", u"c.jpg"}, nullptr));
    EXPECT_EQ(Items()->GetCount(), before + 1);
}

}  // namespace
