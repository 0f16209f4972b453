/*
 * Runs menu commands on the pictures chosen in the browser, supplies the page's selection and mark
 * functions, and follows the shell's file events. ExecuteImageCommand settles on a list of
 * collection indexes, stops the loader, runs the command and normally ends in Finish, which
 * restarts the thumbnails. The kMarked bit in an item's flags links the parts: GetSelection can
 * read it, several commands clear it on items they have dealt with, and the closing loop redraws
 * items without it. OnFileChange works apart from this and either updates the collection or notes
 * that a refresh is due.
 */
#include "browser/ImageCommandDispatcher.h"

#include <new>

#include "base/ProgressTracker.h"
#include "base/ResourceStrings.h"
#include "browser/CommandEntries.h"
#include "browser/ImageViewer.h"
#include "browser/MainBrowserWnd.h"
#include "browser/RecentFileList.h"
#include "browser/ThumbListView.h"
#include "gui/HostWindow.h"
#include "base/ShowMessage.h"
#include "library/AlbumWriter.h"
#include "library/ImageItem.h"
#include "library/ImageNotes.h"
#include "library/ItemCollection.h"
#include "library/ItemFactory.h"
#include "platform/files.h"
#include "platform/shellnotify.h"
#include "platform/windows.h"
#include "platform/wstring.h"

namespace {

constexpr DWORD kMarked = 8;
constexpr DWORD kAlbumEntryChanged = 0x20;   // of the item's second flags word

// Shell event codes of the notifications.
constexpr LONG kRenameItem = 0x1, kCreate = 0x2, kDelete = 0x4, kMakeFolder = 0x8, kRemoveFolder = 0x10,
               kUpdateItem = 0x2000, kRenameFolder = 0x20000;

// Kept for the run, so the next Copy or Move starts from the folder used last.
WCHAR g_lastTargetFolder[MAX_PATH] = {};
WCHAR g_albumPath[MAX_PATH] = {};

// The slots of a selection hold collection indexes, not item pointers, so they stay right only
// while no entry before them is removed.
int IndexAt(const DynArray* selection, int i) { return static_cast<int>(static_cast<INT_PTR>(*selection->GetSlot(i))); }

ImageItem* ItemAt(MainBrowserWnd* b, const DynArray* selection, int i) {
    return b->GetCollection()->GetItem(IndexAt(selection, i));
}

// A message box of a string resource with caption 101; the pressed button.
int ShowTextId(UINT textId, UINT style) {
    WCHAR text[256] = {};
    LoadResString(textId, text, 256, nullptr);
    return ShowMessage(text, nullptr, style);
}

void ClearMark(ImageItem* item) {
    if (item) item->m_flags &= ~kMarked;
}

// The cursor and progress run of a loop over the selection: a progress
// window for several items, the wait cursor for one.
class ItemLoop {
public:
    // The cursor is read before anything here changes it, so the destructor can put it back.
    ItemLoop(UINT titleId, int count) : m_cursor(GetCursor()) {
        if (count > 1)
            m_tracker.Start(titleId, static_cast<UINT>(count), 1, 7);
        else
            SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    }
    ~ItemLoop() {
        // Runs whenever the loop's scope is left, also after a break on cancel.
        m_tracker.Reset();
        SetCursor(m_cursor);
    }
    // 0 when the user cancelled.
    BOOL Begin(ImageItem* item) { return m_tracker.BeginItem(item && item->m_name ? item->m_name : u"", 1360, 0, 1); }
    // Belongs to a Begin that returned nonzero; the loops here break out before reaching it when
    // the user cancels.
    void End() { m_tracker.EndItem(); }

private:
    HCURSOR m_cursor;
    ProgressTracker m_tracker;
};

void AddGpsPosition(MainBrowserWnd* b, DynArray* selection) {
    double position[2] = {0, 0};
    // One fix is taken before the loop and used for the whole selection; without it no item is
    // touched.
    if (!AcquireGpsFix(position)) return;
    ItemLoop loop(1285, selection->GetCount());
    for (int i = 0; i < selection->GetCount(); ++i) {
        ImageItem* item = ItemAt(b, selection, i);
        if (!loop.Begin(item)) break;
        // Done before the kind is tested, so items that are not pictures lose their mark as well.
        ClearMark(item);
        ImageNotes* notes = nullptr;
        if (item && item->m_kind == kItemPicture && item->GetProperty(ImageItem::kPropertyNotes, &notes, 0) && notes) {
            notes->SetPosition(position);
            if (notes->IsDirty()) item->SaveNotes(notes);
        }
        loop.End();
    }
}

// Copies the fields the several-pictures dialog gave into the item's notes.
void ApplyNotes(ImageNotes* target, const ImageNotes& given) {
    // Only 0 for both values means that no position was given; latitude 0 with longitude 10.5 is
    // still applied.
    if (given.GetLatitude() != 0.0 || given.GetLongitude() != 0.0) {
        const double position[2] = {given.GetLatitude(), given.GetLongitude()};
        target->SetPosition(position);
    }
    // An empty text or title leaves the item's own in place, so several pictures can be given a
    // title without losing their texts.
    if (given.GetText() && given.GetText()[0]) target->SetString(given.GetText(), ImageNotes::kText);
    if (given.GetTitle() && given.GetTitle()[0]) target->SetString(given.GetTitle(), ImageNotes::kTitle);
}

// There are three ways through: a single item gets its own editor, several items of one album are
// changed in memory before the album is written, and in other cases each picture's notes are saved
// in turn under a progress display.
void EditNotes(MainBrowserWnd* b, DynArray* selection) {
    ItemCollection* collection = b->GetCollection();
    if (selection->GetCount() == 1) {
        ImageItem* item = ItemAt(b, selection, 0);
        if (item && EditItemNotes(b, item)) {
            ImageViewer* viewer = b->GetImageViewer();
            // The info text is redone only if the viewer is showing this very item.
            if (viewer && viewer->GetCurrentItem() == item) viewer->UpdateInfoText(1);
            ClearMark(item);
        }
        return;
    }
    ImageNotes given;
    if (RunNotesDlgForSeveral(b, &given)) {
        // The album way needs exactly one source folder; with none or several, source is null and
        // the notes are saved picture by picture.
        ImageItem* source = collection->GetFolderArrayCount() == 1 ? collection->GetFolderAt(0) : nullptr;
        if (source && source->m_kind == kItemAlbum) {
            for (int i = 0; i < selection->GetCount(); ++i) {
                ImageItem* item = ItemAt(b, selection, i);
                ImageNotes* notes = nullptr;
                if (!item || !item->GetProperty(ImageItem::kPropertyNotes, &notes, 0) || !notes) continue;
                ApplyNotes(notes, given);
                // SaveNotes is not called on this way. The new notes stay in memory under this
                // flag until the CreateAlbum call after the loop, so the flag has to be set before
                // it.
                item->m_pendingChanges |= kAlbumEntryChanged;
                ClearMark(item);
            }
            CreateAlbum(b, 32, nullptr, nullptr, nullptr, nullptr);
        } else {
            ItemLoop loop(1286, selection->GetCount());
            for (int i = 0; i < selection->GetCount(); ++i) {
                ImageItem* item = ItemAt(b, selection, i);
                if (!loop.Begin(item)) break;
                ImageNotes* notes = nullptr;
                if (item && item->m_kind == kItemPicture && item->GetProperty(ImageItem::kPropertyNotes, &notes, 0) &&
                    notes) {
                    ApplyNotes(notes, given);
                    item->SaveNotes(notes);
                    ClearMark(item);
                }
                loop.End();
            }
        }
    }
    // Reached whether the dialog was accepted or not, so given is cleared in both cases.
    given.Clear();
}

void ResetItems(MainBrowserWnd* b, DynArray* selection) {
    if (ShowTextId(1281, MB_YESNO | MB_ICONQUESTION) != IDYES) return;
    constexpr DWORD kEverything = ImageItem::kResetColors | ImageItem::kResetNotes | ImageItem::kResetDrawing |
                                  ImageItem::kResetState | ImageItem::kResetImage | ImageItem::kResetZoom |
                                  ImageItem::kResetRotation | ImageItem::kResetViewPosition |
                                  ImageItem::kResetDimensions;
    for (int i = 0; i < selection->GetCount(); ++i) {
        ImageItem* item = ItemAt(b, selection, i);
        if (!item) continue;
        // The old state is dropped first, so that the thumbnail refresh on the next line does not
        // start from it.
        item->Invalidate(kEverything);
        b->RefreshItemThumbnail(item, 1);
        ClearMark(item);
    }
}

void DeleteFavorites(MainBrowserWnd* b, DynArray* selection) {
    if (b->GetPageKind() != kPageFavorites) return;
    RecentFileList* favorites = b->GetFavoritesList();
    if (!favorites) return;
    ItemCollection* collection = b->GetCollection();
    // Runs backwards because RemoveAt moves up the entries behind the removed one: with 2 and 5
    // selected, removing 5 leaves 2 right, while removing 2 first would turn 5 into 4. This relies
    // on ascending indexes, the order in which GetSelection delivers them.
    for (int i = selection->GetCount() - 1; i >= 0; --i) {
        const int index = IndexAt(selection, i);
        ImageItem* item = collection->GetItem(index);
        WCHAR path[MAX_PATH] = {};
        // The entry leaves the page only if the favorites list gave up its path, which keeps the
        // two in step. The mark is cleared while the item is still in the collection.
        if (item && item->GetProperty(ImageItem::kPropertyPath, path, 0) && favorites->Remove(path)) {
            ClearMark(item);
            collection->RemoveAt(index);
        }
        if (ThumbListView* list = b->GetList()) list->SetItemCount(collection->GetCount(), -2, 0);
    }
}

// Copy to Folder and Move to Folder: the folder chooser, then the operation.
void CopyOrMove(MainBrowserWnd* b, UINT id, DynArray* selection) {
    if (!g_lastTargetFolder[0]) SHGetSpecialFolderPath(nullptr, g_lastTargetFolder, 5, 0);
    WCHAR title[64] = {};
    // The command id is also the id of the string used as the chooser's title.
    LoadResString(id, title, 64, nullptr);
    WCHAR chosen[MAX_PATH];
    // The chooser gets a copy, so a cancelled choice does not disturb the remembered folder.
    lstrcpynW(chosen, g_lastTargetFolder, MAX_PATH);
    if (!MainBrowserWnd::ChooseFolder(chosen, title, nullptr, nullptr)) return;
    lstrcpynW(g_lastTargetFolder, chosen, MAX_PATH);
    RunSelectionOperation(b, b, selection, id, g_lastTargetFolder);
}

// The single-item commands; true when the id is one of them.
bool RunSingleItemCommand(MainBrowserWnd* b, UINT id, int index) {
    ImageItem* item = b->GetCollection()->GetItem(index);
    switch (id) {
    case 1116:
        // The mark goes only if the command succeeded, so after a failure the item stays marked.
        // The wallpaper, rename and position cases follow the same rule.
        if (SetAsContactPicture(b, index)) ClearMark(item);
        return true;
    case 1117:
        if (SetAsWallpaperCommand(b, index)) ClearMark(item);
        return true;
    case 1122:
        if (RunRenameDlg(b, index)) ClearMark(item);
        return true;
    case 1283:
        if (!ShowImagePosition(item))
            ShowTextId(1284, MB_OK | MB_ICONINFORMATION);
        else
            ClearMark(item);
        return true;
    case 4350:
        RunPropertiesDlg(b, index);
        // Unlike the cases above, this one clears the mark however the dialog ended.
        ClearMark(item);
        return true;
    default: return false;
    }
}

// The counterpart of the loader's Cancel in ExecuteImageCommand: a path that leaves after that
// call without coming here does not restart the thumbnails. A page that is not current is not
// restarted.
void Finish(MainBrowserWnd* b) {
    b->UpdateHost();
    if (b->IsCurrentPage()) b->RestartThumbnails(1);
}

}  // namespace

// Hands out the buffer itself, so the text behind the pointer changes with the next folder chosen
// for Copy or Move.
const WCHAR* GetLastTargetFolder() { return g_lastTargetFolder; }

// With a null selection the indexes are worked out here. The result is 1 when a command of the
// main switch was run, even if the user cancelled inside it. It is 0 for an empty selection, an
// unknown id, an album that was not created, and the single-item commands, also when these
// succeed.
int ExecuteImageCommand(MainBrowserWnd* b, UINT id, DynArray* selection) {
    if (!b) return 0;
    DynArray own;
    own.growStep = 20;
    if (!selection) {
        selection = &own;
        ImageViewer* viewer = b->GetImageViewer();
        HostWindow* host = b->GetHost();
        // While the viewer is the active element, the command applies to its picture alone,
        // whatever is marked in the list.
        if (viewer && host && host->GetActiveElement() == viewer) {
            const int current = b->GetCurrentIndex();
            if (current < 0) return 0;
            const DynSlot slot = static_cast<DynSlot>(current);
            if (!own.AddValue(&slot)) return 0;
        } else if (b->GetSelection(&own) < 1) {
            return 0;
        }
    }
    if (selection->GetCount() < 1) return 0;
    // Comes after the tests for an empty selection, so the returns above need no Finish.
    b->GetLoader()->Cancel(1, 0);

    // With one index the single-item ids end here; with several they reach the switch below, which
    // does nothing for them.
    if (selection->GetCount() == 1 && RunSingleItemCommand(b, id, IndexAt(selection, 0))) {
        // The loader was stopped for the command: it goes on afterwards.
        Finish(b);
        return 0;
    }
    int result = 1;
    switch (id) {
    case 1108: SendByBeam(b, selection); break;
    case 1109: SendByBluetooth(b, selection); break;
    case 1110: SendByEmail(b, selection, 0); break;
    case 1125: SendByEmail(b, selection, 1); break;
    case 1159: ShowUploadDialog(b, b->GetCollection(), selection); break;
    // These ids need no target folder and pass null, while 1119 and 1120 ask for one first.
    case 1160:
    case 1534:
    case 1535:
    case 4325: RunSelectionOperation(b, b, selection, id, nullptr); break;
    case 1119:
    case 1120: CopyOrMove(b, id, selection); break;
    case 1218:
        // Emptied first, so that the path of an earlier album cannot reach Navigate.
        g_albumPath[0] = 0;
        if (!CreateAlbumFromSelection(b, selection, g_albumPath)) {
            Finish(b);
            return 0;
        }
        if (ShowTextId(1607, MB_YESNO | MB_ICONQUESTION) == IDYES) {
            // The indexes in selection belong to the page shown before this call, so the function
            // returns without running the redraw loop on them.
            b->Navigate(kPageAlbum, g_albumPath, TRUE, nullptr);
            return 1;
        }
        break;
    case 1280: ResetItems(b, selection); break;
    case 1285: AddGpsPosition(b, selection); break;
    case 1286: EditNotes(b, selection); break;
    case 1410: DeleteFavorites(b, selection); break;
    case 1116:
    case 1117:
    case 1122:
    case 1283:
    case 4350:
        // Single-item commands with more than one index do nothing.
        Finish(b);
        return 0;
    default:
        Finish(b);
        return 0;
    }
    ItemCollection* collection = b->GetCollection();
    if (ThumbListView* list = b->GetList()) {
        for (int i = 0; i < selection->GetCount(); ++i) {
            const int index = IndexAt(selection, i);
            ImageItem* item = collection->GetItem(index);
            // Redraws the items that carry no mark, whether the command cleared it or they were
            // selected without one. Items still marked keep their look. The lookup is repeated
            // because an index may no longer have an item.
            if (item && !(item->m_flags & kMarked)) list->InvalidateItem(index, 0);
        }
    }
    Finish(b);
    return result;
}

// ---- Selections ----------------------------------------------------------------------------

int MainBrowserWnd::GetSelection(DynArray* out) {
    if (!out) return 0;
    const int count = m_collection.GetCount();
    // With 64 in the view flags, the marked items are the selection; otherwise it is the list's
    // range from first to last.
    if (m_list && (m_list->GetViewFlags() & 64)) {
        for (int i = 0; i < count; ++i) {
            ImageItem* item = m_collection.GetItem(i);
            const DynSlot slot = static_cast<DynSlot>(i);
            if (item && (item->m_flags & kMarked)) out->AddValue(&slot);
        }
    } else if (m_list && m_list->GetSelectionFirst() >= 0) {
        // The end is held to the last entry: with 10 entries, a stored last of 12 becomes 9.
        const int last = m_list->GetSelectionLast() < count ? m_list->GetSelectionLast() : count - 1;
        for (int i = m_list->GetSelectionFirst(); i <= last; ++i) {
            const DynSlot slot = static_cast<DynSlot>(i);
            out->AddValue(&slot);
        }
    }
    // The count includes what out held before the call, so an empty array is needed to count the
    // selection alone.
    return out->GetCount();
}

void MainBrowserWnd::CollectItems(DynArray* out, const DynArray* positions, BOOL imagesOnly) {
    if (!out) return;
    // No positions: every entry of the page (an album's rewrite collects them so).
    const int count = positions ? positions->GetCount() : m_collection.GetCount();
    for (int i = 0; i < count; ++i) {
        ImageItem* item = m_collection.GetItem(positions ? IndexAt(positions, i) : i);
        if (!item || (imagesOnly && item->m_kind != kItemPicture)) continue;
        // Adds item pointers, unlike GetSelection, so the result must not go to functions that
        // read indexes through IndexAt.
        out->AddValue(&item);
    }
}

// Null positions stand for the whole collection. The result is true if the flags of at least one
// item changed, so marking items that are already marked gives false. The list is not redrawn
// here.
bool MainBrowserWnd::SetItemMarks(const DynArray* positions, BOOL mark) {
    bool changed = false;
    const int count = positions ? positions->GetCount() : m_collection.GetCount();
    for (int i = 0; i < count; ++i) {
        ImageItem* item = m_collection.GetItem(positions ? IndexAt(positions, i) : i);
        if (!item) continue;
        const DWORD before = item->m_flags;
        item->m_flags = mark ? (before | kMarked) : (before & ~kMarked);
        changed |= item->m_flags != before;
    }
    return changed;
}

// ---- Shell change notifications ------------------------------------------------------------

bool IsRelevantFileChange(const FILECHANGEINFO* info) {
    if (!info || g_ownChangePending) return false;
    // The low byte tells what the item fields hold. Only the path type makes the cast of dwItem1
    // to text valid.
    if ((info->uFlags & 0xFF) != SHCNF_PATH) return false;
    const auto* path = reinterpret_cast<const WCHAR*>(info->dwItem1);
    if (!path || !path[0]) return false;
    const bool folderEvent = info->wEventId == kMakeFolder || info->wEventId == kRemoveFolder ||
                             info->wEventId == kRenameFolder || (info->dwAttributes & FILE_ATTRIBUTE_DIRECTORY);
    // Folders are let through without the test for image files, which would look at their names.
    if (!folderEvent && !IsSupportedImageFile(path)) return false;
    if (_wcsnicmp(path, u"\\Windows", 8) == 0) return false;
    // Looks for a second backslash: "\a.jpg" in the root is ignored, "\DCIM\a.jpg" counts.
    for (const WCHAR* p = path + 1; *p; ++p)
        if (*p == u'\\') return true;
    return false;
}

LRESULT MainBrowserWnd::OnFileChange(const FILECHANGEINFO* info) {
    if (!IsRelevantFileChange(info)) return 0;
    const auto* path = reinterpret_cast<const WCHAR*>(info->dwItem1);
    switch (info->wEventId) {
    case kRenameItem:
    case kRenameFolder: {
        // A rename brings the old path in dwItem1, by which the entry is found, and the new one in
        // dwItem2.
        const auto* renamed = reinterpret_cast<const WCHAR*>(info->dwItem2);
        const int index = m_collection.FindItemByPath(path, nullptr);
        ImageItem* item = index >= 0 ? m_collection.GetItem(index) : nullptr;
        if (!item || !renamed) break;
        // Ends up behind the last backslash: "\DCIM\b.jpg" gives "b.jpg", and a path without one
        // is taken whole.
        const WCHAR* name = renamed;
        for (const WCHAR* p = renamed; *p; ++p)
            if (*p == u'\\') name = p + 1;
        // An item that already has the name is left alone. The comparison minds case, so a change
        // from "a.jpg" to "A.jpg" goes through.
        if (!item->m_name || wcscmp(item->m_name, name) != 0) item->Rename(name, 1);
        break;
    }
    case kCreate:
    case kMakeFolder:
        // A new file has no entry to update, so the current page is refreshed as a whole; another
        // page only notes that it needs it.
        if (IsCurrentPage())
            RefreshPage(1);
        else
            m_refreshNeeded = 1;
        break;
    case kDelete:
    case kRemoveFolder:
        if (IsCurrentPage())
            RemoveItemByPath(path, 0);
        else
            m_refreshNeeded = 1;
        break;
    case kUpdateItem: {
        const int index = m_collection.FindItemByPath(path, nullptr);
        ImageItem* item = index >= 0 ? m_collection.GetItem(index) : nullptr;
        if (!item) break;
        // The picture changed on disk: its decoded state and thumbnail go,
        // its notes and voice note stay.
        item->Invalidate(ImageItem::kResetState | ImageItem::kResetImage | ImageItem::kResetDimensions);
        item->m_cacheLink = ImageItem::kCacheNone;
        RefreshItemThumbnail(item, 1);
        break;
    }
    default: break;
    }
    return 0;
}

BOOL MainBrowserWnd::RemoveItemByPath(const WCHAR* path, BOOL deleteFile) {
    const int index = m_collection.FindItemByPath(path, nullptr);
    if (index < 0) return 0;
    // An entry is refused while the loader reports its index. The test stands before DeleteFileW,
    // so a refused entry keeps its file too.
    if (!m_collection.GetItem(index) || static_cast<int>(m_loader.GetInfo(3)) == index) return 0;
    // If the file cannot be deleted, its entry stays, so the page does not lose a picture that is
    // still on disk.
    if (deleteFile && !DeleteFileW(path)) return 0;
    m_collection.RemoveAt(index);
    // The list is given its item count separately, so it must be told after each removal.
    if (m_list) m_list->SetItemCount(m_collection.GetCount(), -2, 0);
    return 1;
}
