// The commands of the browser page: the buttons of its bars, the "Menu",
// "Action" and "Select" popups, the context menu of one item, and the
// notifications of the loader, the viewer and the slideshow.
#include <new>

#include "base/ResourceStrings.h"
#include "base/ShowMessage.h"
#include "browser/BrowserMenus.h"
#include "browser/CommandEntries.h"
#include "browser/ImageCommandDispatcher.h"
#include "browser/ImageViewer.h"
#include "browser/MainBrowserWnd.h"
#include "browser/RecentFileList.h"
#include "browser/ThumbListView.h"
#include "browser/ProductVersion.h"
#include "gui/HostWindow.h"
#include "gui/PopupMenu.h"
#include "gui/TabBar.h"
#include "imaging/BrowserPaths.h"
#include "library/AlbumEntryItem.h"
#include "library/FileItem.h"
#include "library/ImageItem.h"
#include "library/ItemCollection.h"
#include "platform/shellui.h"
#include "platform/windows.h"
#include "platform/wstring.h"

namespace {

// "View Subfolders" of the Browse command: kept for the run, never stored.
DWORD g_viewSubfolders = 0;

constexpr DWORD kMarked = 8;          // the mark bit of an item's flags word
constexpr DWORD kListCheckboxes = 64;  // the list's view flag of mark mode

// The command ids must match those of the menu resources, as AddItemFromResource takes the same
// numbers. Three groups appear below as plain numbers: 1220 to 1223 for sorting, 1398 to 1402 for
// view modes and 1600 to 1602 for marks. The code subtracts the first id of a group or loops over
// it, so each group must stay without gaps and in its present order.
enum : UINT {
    ID_OK = 1,
    ID_CANCEL_KEY = 8,
    ID_CLOSE = 1102,
    ID_HOME = 1104,
    ID_ADD_FAVORITE = 1105,
    ID_ACTIONS = 1112,
    ID_BACK = 1118,
    ID_SLIDESHOW = 1127,
    ID_ABOUT = 1128,
    ID_DELETE_CACHE = 1250,
    ID_RESET_ITEM = 1280,
    ID_SETTINGS = 1291,
    ID_BROWSE_DEVICE = 1406,
    ID_DELETE_FAVORITE = 1410,
    ID_BROWSE = 1411,
    ID_MENU = 1412,
    ID_CAMERA = 1413,
    ID_NEW_FOLDER = 1598,
    ID_ACTION = 7004,
    ID_SELECT = 7005,
    ID_LEAVE_MARKS = 7006,
    ID_REPAINT = 7007,
    ID_PICTURE_LOADED = 19003,
    ID_CLOSE_VIEWER = 19004,
    ID_PICTURE_PROGRESS = 19005,
    ID_ROW_PROGRESS = 19006,
    ID_REPAINT_NOW = 19007,
    ID_START_SLIDESHOW = 19008,
    ID_VIEWER_CLOSED = 19009,
    ID_PREVIEW_READY = 19010,
    ID_PROPERTIES = 4350,
};

// Posts instead of sending, so the message is handled only after the calling handler has returned.
// That matters for WM_CLOSE, which would otherwise take the page down while its own code still
// runs. Without a host or a window handle the message is dropped.
void PostToTop(Element* page, UINT message, WPARAM wParam, LPARAM lParam) {
    HostWindow* host = page->GetHost();
    if (host && host->GetHandle()) PostMessageW(host->GetHandle(), message, wParam, lParam);
}

}  // namespace

// Tells the menu builders what a selection consists of. The selection holds indexes into
// m_collection, not item pointers. A selection of exactly one entry replaces the item argument, so
// it gets the precise flags of a single item; with more entries the flags of all are joined and
// SELECTION_SEVERAL is added.
DWORD MainBrowserWnd::GetSelectionFlags(ImageItem* item, DynArray* selection) {
    if (selection && selection->GetCount() == 1)
        item = m_collection.GetItem(static_cast<int>(*selection->GetSlot(0)));
    if (item) {
        DWORD flags = 0;
        switch (item->m_kind) {
        case kItemPicture: {
            flags = SELECTION_PICTURE;
            double position[2] = {0, 0};
            // The position itself is not used; the call only finds out whether the picture has
            // one.
            if (item->GetProperty(ImageItem::kPropertyPosition, position, 0)) flags |= SELECTION_GPS;
            break;
        }
        case kItemFolder: flags = SELECTION_FOLDER; break;
        case kItemAlbum: flags = SELECTION_ALBUM; break;
        default: break;
        }
        if (IsAlbumEntry(item)) flags |= SELECTION_ALBUM_ENTRY;
        if (item->m_kind == kItemPicture && item->m_name && IsJpegFileName(item->m_name)) flags |= SELECTION_JPEG;
        return flags;
    }
    if (!selection) return 0;
    // The flags are a union: two pictures and one folder give SEVERAL, PICTURE and FOLDER
    // together. JPEG and GPS are set only for a single item, so commands that depend on them must
    // not expect them here.
    DWORD flags = SELECTION_SEVERAL;
    for (int i = 0; i < selection->GetCount(); ++i) {
        ImageItem* entry = m_collection.GetItem(static_cast<int>(*selection->GetSlot(i)));
        if (!entry) continue;
        if (entry->m_kind == kItemPicture) flags |= SELECTION_PICTURE;
        if (entry->m_kind == kItemFolder) flags |= SELECTION_FOLDER;
        if (entry->m_kind == kItemAlbum) flags |= SELECTION_ALBUM;
        if (IsAlbumEntry(entry)) flags |= SELECTION_ALBUM_ENTRY;
    }
    return flags;
}

// Returns 0 if the item gets no menu, which ShowItemMenu answers with a beep. Pictures get the
// full set of groups as submenus; folders and albums get entries that depend on the page and on
// whether the item is the page's own source.
BOOL MainBrowserWnd::BuildItemMenu(PopupMenu* menu, ImageItem* item) {
    if (!menu || !item) return 0;
    const DWORD flags = GetSelectionFlags(item, nullptr);
    MenuItemList* root = menu->GetRoot();
    const int page = GetPageKind();
    if (item->m_kind == kItemPicture) {
        AppendCommandMenu(menu, GROUP_SEND_TO, nullptr, -1, MENU_SUBMENU, flags);
        root->AddItemFromResource(ID_UPLOAD_TO, MENU_ITEM_ARROW, 2, 0);
        AppendCommandMenu(menu, GROUP_IMAGE, nullptr, -1, MENU_SUBMENU, flags);
        AppendCommandMenu(menu, GROUP_FILE, nullptr, -1, MENU_SUBMENU, flags);
        AppendCommandMenu(menu, GROUP_EDIT, nullptr, -1, MENU_SUBMENU, flags);
        root->AddItemFromResource(ID_PROPERTIES, 0, 1, 0);
        return 1;
    }
    if (item->m_kind != kItemFolder && item->m_kind != kItemAlbum) return 0;
    // The first entry of the folder array is the folder the page itself shows. It gets neither the
    // file commands nor the properties entry, only "add favorite" outside the favorites page and,
    // if it is no album, the reset entry.
    const bool isSource = m_collection.GetFolderArrayCount() > 0 && m_collection.GetFolderAt(0) == item;
    if (!isSource) {
        if (page != kPageHome) {
            AppendCommandMenu(menu, GROUP_FILE, nullptr, -1, MENU_SUBMENU, flags);
            root->AddItemFromResource(page == kPageFavorites ? ID_DELETE_FAVORITE : ID_ADD_FAVORITE, 0,
                                      page == kPageFavorites ? -1 : 1, 0);
        }
        root->AddItemFromResource(ID_PROPERTIES, 0, 1, 0);
    } else if (page != kPageFavorites) {
        root->AddItemFromResource(ID_ADD_FAVORITE, 0, 1, 0);
    }
    if (!(flags & (SELECTION_ALBUM | SELECTION_ALBUM_ENTRY))) root->AddItemFromResource(ID_RESET_ITEM, 0, 1, 0);
    return 1;
}

// Returns the chosen id without running it; ExecuteItemCommand is the counterpart that does. The
// result is 0 if the menu could not be made or the item has none.
UINT MainBrowserWnd::ShowItemMenu(ImageItem* item, BOOL update) {
    PopupMenu* menu = new (std::nothrow) PopupMenu(BrowserMenuNode());
    if (!menu) return 0;
    UINT chosen = 0;
    if (BuildItemMenu(menu, item))
        chosen = menu->Track(this, nullptr, 0, 0, update);
    else
        MessageBeep(1);
    delete menu;
    return chosen;
}

// Runs a command on one item, which need not be selected. Favorites and the cache dialog work on
// the item's own path; other ids become a selection of one index for ExecuteImageCommand. Returns
// 1 in every case, also for a null item.
int MainBrowserWnd::ExecuteItemCommand(UINT id, ImageItem* item) {
    if (!item) return 1;
    if (id == ID_ADD_FAVORITE) {
        WCHAR path[MAX_PATH] = {};
        if (item->m_kind != kItemPicture && item->GetProperty(ImageItem::kPropertyPath, path, 0) && path[0])
            if (RecentFileList* favorites = GetFavoritesList()) favorites->Add(path, 0);
    } else if (id == ID_DELETE_CACHE) {
        WCHAR path[MAX_PATH] = {};
        if (item->m_kind == kItemFolder && item->GetProperty(ImageItem::kPropertyPath, path, 0))
            RunClearCacheDlg(this, path);
    } else {
        // ExecuteImageCommand takes indexes, so the item is looked up first. An item no longer in
        // the collection gives a negative index and the command is skipped.
        const int index = m_collection.IndexOf(item, 0, -1);
        if (index >= 0) {
            DynArray selection;
            const DynSlot value = static_cast<DynSlot>(index);
            if (selection.AddValue(&value)) ExecuteImageCommand(this, id, &selection);
        }
    }
    // Thumbnail loading is started again whichever branch ran, even if the command did nothing.
    RestartThumbnails(1);
    return 1;
}

// Invalidates the item only if it lies in the visible rows, and returns 1 only then, so the caller
// can skip updating the window. With 3 columns and visible rows 2 to 4 the range is 6 to 14; a
// collection of 12 items cuts it to 6 to 11.
BOOL MainBrowserWnd::RepaintItemRow(ImageItem* item) {
    if (!m_list || !IsCurrentPage() || !item) return 0;
    // At least one column is assumed: with 0 the range would be 0 to -1 and no item would ever be
    // found.
    const int columns = m_list->GetItemsPerRow() > 0 ? m_list->GetItemsPerRow() : 1;
    const int first = m_list->GetFirstVisibleRow() * columns;
    int last = (m_list->GetLastVisibleRow() + 1) * columns - 1;
    if (last > m_collection.GetCount() - 1) last = m_collection.GetCount() - 1;
    if (last < first) return 0;
    const int index = m_collection.IndexOf(item, first, last + 1);
    if (index < 0) return 0;
    m_list->InvalidateItem(index, 0);
    return 1;
}

void MainBrowserWnd::StopSlideShow() {
    SlideShow* show = m_slideShow;
    if (!show) return;
    // The member is cleared before the show is stopped and destroyed, so a call that comes back
    // here meanwhile finds null and returns instead of destroying it twice.
    m_slideShow = nullptr;
    SetSlideShowState(show, 0, 0);
    DestroySlideShow(show);
}

// ---- The command table ---------------------------------------------------------------------

namespace {

// Sets, clears or toggles the mark of every entry.
void MarkAll(ItemCollection* collection, UINT choice) {
    // Only the flags change; repainting is left to the caller. Any choice other than 1600 and 1601
    // toggles, so callers have to check the id first.
    for (int i = 0; i < collection->GetCount(); ++i) {
        ImageItem* item = collection->GetItem(i);
        if (!item) continue;
        if (choice == 1600) item->m_flags |= kMarked;
        else if (choice == 1601) item->m_flags &= ~kMarked;
        else item->m_flags ^= kMarked;
    }
}

}  // namespace

// Fills the popup for the marked or selected items. The favorites page is tested first, so its two
// entries appear whatever the flags say.
void BuildActionMenu(MainBrowserWnd* b, PopupMenu* menu, DWORD flags) {
    MenuItemList* root = menu->GetRoot();
    if (b->GetPageKind() == kPageFavorites) {
        root->AddItemFromResource(ID_DELETE_FAVORITE, 0, 1, 0);
        root->AddItemFromResource(ID_RESET_ITEM, 0, 1, 0);
    } else if (flags & (SELECTION_FOLDER | SELECTION_ALBUM)) {
        WCHAR caption[32] = {};
        LoadResString(GROUP_FILE, caption, 32, nullptr);
        // One folder or album in the selection is enough to come here, since the flags are a
        // union: a picture together with a folder offers the file group alone. It is added flat
        // under its caption, not as a submenu.
        AppendCommandMenu(menu, GROUP_FILE, caption, -1, 0, flags);
    } else {
        AppendCommandMenu(menu, GROUP_SEND_TO, nullptr, -1, MENU_SUBMENU, flags);
        root->AddItemFromResource(ID_UPLOAD_TO, MENU_ITEM_ARROW, 2, 0);
        AppendCommandMenu(menu, GROUP_IMAGE, nullptr, -1, MENU_SUBMENU, flags);
        AppendCommandMenu(menu, GROUP_FILE, nullptr, -1, MENU_SUBMENU, flags);
        AppendCommandMenu(menu, GROUP_EDIT, nullptr, -1, MENU_SUBMENU, flags);
        // Left out as soon as one album entry is in the selection.
        if (!(flags & SELECTION_ALBUM_ENTRY)) root->AddItemFromResource(1218, 0, -1, 0);
    }
}

// Fills the "Menu" popup by page kind. The home, favorites and album list pages return early with
// short menus; the remaining pages add slideshow, view mode and sorting.
void BuildMenuPopup(MainBrowserWnd* b, PopupMenu* menu) {
    MenuItemList* root = menu->GetRoot();
    const int kind = b->GetPageKind();
    if (kind == kPageHome || kind == kPageFavorites) {
        root->AddItemFromResource(ID_DELETE_CACHE, 0, -1, 0);
        root->AddItemFromResource(ID_SETTINGS, 0, -1, 0);
        root->AddItemFromResource(ID_ABOUT, 0, -1, 0);
        return;
    }
    if (kind == kPageMyAlbums) {
        AppendCommandMenu(menu, GROUP_SORT, nullptr, 0, MENU_SUBMENU, 0);
        root->AddItemFromResource(ID_SETTINGS, 0, -1, 0);
        root->AddItemFromResource(ID_ABOUT, 0, -1, 0);
        return;
    }
    ItemCollection* collection = b->GetCollection();
    if (kind == kPageDeviceRoot || kind >= kPageFolder) {
        // A new folder needs one definite place to go, so the entry appears only if the page shows
        // exactly one source and that is a folder, not an album.
        if (collection->GetFolderArrayCount() == 1 && collection->GetFolderAt(0) &&
            collection->GetFolderAt(0)->m_kind == kItemFolder)
            root->AddItemFromResource(ID_NEW_FOLDER, 0, 0, 0);
        root->AddItemFromResource(ID_ADD_FAVORITE, 0, -1, 0);
    }
    root->AddItemFromResource(ID_SLIDESHOW, 0, -1, 0);
    // For this group the last argument carries the index of the current view mode instead of
    // selection flags.
    AppendCommandMenu(menu, GROUP_VIEW_MODE, nullptr, 0, MENU_SUBMENU,
                      b->GetList() ? static_cast<DWORD>(b->GetList()->GetViewModeIndex()) : 0);
    AppendCommandMenu(menu, GROUP_SORT, nullptr, 0, MENU_SUBMENU, 0);
    root->AddItemFromResource(ID_SETTINGS, 0, -1, 0);
}

namespace {

// Shows the checkboxes and swaps the tab bar for the actions bar. Without an actions bar nothing
// is changed, as the page would otherwise lose its tab bar with nothing in its place.
void EnterMarkMode(MainBrowserWnd* b) {
    Element* actions = b->GetActionsBar();
    if (!actions) return;
    ThumbListView* list = b->GetList();
    if (list) list->ModifyViewFlags(0, kListCheckboxes, 1);
    actions->Show(1);
    if (b->GetTabBar()) b->GetTabBar()->Show(0);
    if (list) list->SetFocus();
}

// Undoes EnterMarkMode, with the two flag arguments of ModifyViewFlags swapped, and clears all
// marks so that none stays set while the checkboxes are hidden.
void LeaveMarkMode(MainBrowserWnd* b) {
    ThumbListView* list = b->GetList();
    if (list) list->ModifyViewFlags(kListCheckboxes, 0, 1);
    if (b->GetTabBar()) b->GetTabBar()->Show(1);
    if (b->GetActionsBar()) b->GetActionsBar()->Show(0);
    if (list) list->SetFocus();
    MarkAll(b->GetCollection(), 1601);
}

void ShowSelectPopup(MainBrowserWnd* b) {
    PopupMenu menu(BrowserMenuNode());
    for (UINT id = 1600; id <= 1602; ++id) menu.GetRoot()->AddItemFromResource(id, 0, 2, 0);
    const UINT choice = menu.Track(b, nullptr, 0, 0, 1);
    // Closing the popup without a choice must not reach MarkAll, which would take an unknown id as
    // a toggle.
    if (choice < 1600 || choice > 1602) return;
    MarkAll(b->GetCollection(), choice);
    if (b->GetList()) b->GetList()->Invalidate(nullptr);
    b->UpdateHost();
}

void ShowActionPopup(MainBrowserWnd* b) {
    DynArray selection;
    selection.growStep = 20;
    // The selection is gathered before the popup opens: it decides the entries, and the same array
    // is then handed to the chosen command.
    if (b->GetSelection(&selection) < 1) {
        WCHAR text[128] = {};
        LoadResString(1432, text, 128, nullptr);
        ShowMessage(text, nullptr, MB_OK | MB_ICONHAND);
        return;
    }
    const DWORD flags = b->GetSelectionFlags(nullptr, &selection);
    PopupMenu menu(BrowserMenuNode());
    BuildActionMenu(b, &menu, flags);
    const UINT choice = menu.Track(b, nullptr, 0, 0, 1);
    if (choice) ExecuteImageCommand(b, choice, &selection);
}

void ShowMenuPopup(MainBrowserWnd* b) {
    PopupMenu menu(BrowserMenuNode());
    BuildMenuPopup(b, &menu);
    const UINT choice = menu.Track(b, nullptr, 0, 0, 1);
    // The choice is posted and so comes back through OnCommand like a button press, after the
    // popup object is gone. Its lParam is 0, which StartSlideShow gets as its play argument.
    if (choice) PostToTop(b, WM_COMMAND, choice, 0);
}

// Choosing the field already in use flips bit 0x400. From mode 0x100, id 1221 gives 0x200;
// choosing it again gives 0x600, and a third time 0x200, because 0x600 no longer equals the bare
// field. The id must lie in 1220 to 1223, as it indexes the table.
void SortByCommand(MainBrowserWnd* b, UINT id) {
    static const DWORD kField[4] = {0x100, 0x200, 0x300, 0};
    const DWORD field = kField[id - 1220];
    const DWORD mode = (b->GetCollection()->GetSortMode() & 0x700) == field ? field + 0x400 : field;
    BrowserSettings& settings = b->GetSettings().browser;
    // Only the three sort bits are replaced; the other bits of ShowFlags keep their values.
    settings.ShowFlags = (settings.ShowFlags & ~0x700u) | mode;
    b->SortItems(mode, 1);
}

// Ids 1398 to 1402 become modes 0 to 4. Folder pages and the other pages remember their mode in
// separate settings, and the setting is stored even if there is no list yet.
void SetViewModeByCommand(MainBrowserWnd* b, UINT id) {
    const int mode = static_cast<int>(id - 1398);
    const int kind = b->GetPageKind();
    BrowserSettings& settings = b->GetSettings().browser;
    if (kind == kPageDeviceRoot || kind >= kPageFolder)
        settings.ListBrowseMode = static_cast<DWORD>(mode);
    else
        settings.ListViewMode = static_cast<DWORD>(mode);
    ThumbListView* list = b->GetList();
    if (!list) return;
    const int old = list->GetViewModeIndex();
    // Thumbnails are reloaded only when the change crosses between modes 0 and 1 on one side and 2
    // to 4 on the other: from 1 to 3 reloads, from 2 to 4 does not.
    if (list->SetViewMode(mode, 1) && ((old < 2) != (mode < 2))) b->ReloadAllThumbnails();
}

void RunOptions(MainBrowserWnd* b) {
    // Loading is cancelled before the dialog opens, so it has to be restarted below even if the
    // user cancels the dialog.
    b->GetLoader()->Cancel(1, 0);
    DWORD flags = 0, viewerFlags = 0;
    if (RunFullOptionsDlg(b, &flags, &viewerFlags)) {
        b->ApplySettings(flags);
        if (ImageViewer* viewer = b->GetImageViewer()) viewer->ApplySettings(viewerFlags);
    }
    b->RestartThumbnails(1);
}

void BrowseFolder(MainBrowserWnd* b) {
    WCHAR path[MAX_PATH] = u"\\";
    if (!MainBrowserWnd::ChooseFolder(path, nullptr, &g_viewSubfolders, nullptr)) return;
    // g_viewSubfolders is both the dialog's starting value and its answer, so the next call begins
    // with the last choice. The history is cleared after the navigation, which leaves nothing for
    // Back to return to.
    b->Navigate(g_viewSubfolders ? kPageBrowseRecursive : kPageBrowse, path, FALSE, nullptr);
    b->ClearHistory();
}

// Needs at least two items, otherwise it beeps. A missing viewer and a missing show are created on
// the way; an existing show is reused and only gets the new state.
void StartSlideShow(MainBrowserWnd* b, BOOL play) {
    ThumbListView* list = b->GetList();
    if (!list || list->GetItemCount() < 2) {
        MessageBeep(0);
        return;
    }
    if (!b->GetSlideShow()) {
        if (!b->GetImageViewer()) {
            SipShowIM(0);
            ImageViewer* viewer = CreateImageViewer(b, ID_VIEWER, 0);
            if (!viewer) {
                MessageBeep(0);
                return;
            }
            viewer->SetItemSource(b->GetPictureSource());
            b->SetViewer(viewer);
            if (HostWindow* host = b->GetHost()) host->GetFocusManager().SetActiveElement(b, 1, 0);
        }
        SlideShow* show = CreateSlideShow(b->GetImageViewer());
        // Without a slideshow of the viewer nothing starts.
        if (!show) {
            MessageBeep(0);
            return;
        }
        b->SetSlideShow(show);
    }
    // A show that cannot enter its state is removed again, so the next start creates a new one.
    if (!SetSlideShowState(b->GetSlideShow(), 1, play)) b->StopSlideShow();
}

void CloseViewer(MainBrowserWnd* b) {
    LoaderThread* loader = b->GetLoader();
    // The former state is kept because the loader may have been suspended by someone else; in that
    // case it is left suspended at the end.
    const BOOL wasSuspended = loader->IsSuspended();
    loader->Suspend(1);
    if (ImageViewer* viewer = b->GetImageViewer()) viewer->Close();
    if (b->GetList()) b->GetList()->ShowScrollIndicators(0, 1);
    // With this flag set and the command-line flag present, closing the viewer closes the whole
    // window instead of returning to the page.
    if ((b->GetSettings().browser.ReadFlags() & 0x8) && b->GetCommandLineFlag()) {
        PostToTop(b, WM_CLOSE, 0, 0);
        return;
    }
    // A page change that was put off while the viewer was open is carried out now; -1 means none.
    // The value is reset before Navigate, so the change cannot run a second time.
    if (b->GetPendingLocation() >= 0) {
        const int kind = b->GetPendingLocation();
        b->SetPendingLocation(-1);
        b->Navigate(kind, nullptr, FALSE, nullptr);
    }
    SipShowIM(0);
    b->SetCommandLineFlag(0);
    if (HostWindow* host = b->GetHost()) host->GetFocusManager().SetActiveElement(b, 1, 1);
    if (!wasSuspended) loader->Suspend(0);
    b->RestartThumbnails(1);
}

}  // namespace

// Entry point of button presses, posted menu choices and notifications. The lParam depends on the
// id: a picture index, a progress value, an item pointer or the play argument of the slideshow.
BOOL MainBrowserWnd::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    if (m_loading) {
        // The scan dispatches messages: only the ways out survive, once it stopped.
        if (id == ID_OK || id == ID_CANCEL_KEY || id == ID_HOME || id == ID_BACK) {
            // The abort flag asks the scan to stop, and the same command is posted again. If it
            // arrives while the scan still runs, it comes through here once more, until m_loading
            // is clear and the switch handles it.
            m_abort = 1;
            PostToTop(this, WM_COMMAND, wParam, lParam);
        }
        return 1;
    }
    switch (id) {
    case ID_OK:
    case ID_CLOSE: PostToTop(this, WM_CLOSE, 0, 0); return 1;
    case ID_HOME:
        ClearHistory();
        Navigate(kPageHome, nullptr, FALSE, nullptr);
        return 0;
    case ID_ADD_FAVORITE: {
        // The favorite is the folder that holds the first item, not the item itself. An empty page
        // therefore adds nothing.
        ImageItem* first = m_collection.GetCount() > 0 ? m_collection.GetItem(0) : nullptr;
        ImageItem* parent = first ? first->GetParent() : nullptr;
        WCHAR path[MAX_PATH] = {};
        if (parent && parent->m_kind != kItemPicture && parent->GetProperty(ImageItem::kPropertyPath, path, 0) &&
            path[0])
            if (RecentFileList* favorites = GetFavoritesList()) favorites->Add(path, 0);
        return 1;
    }
    case ID_ACTIONS: EnterMarkMode(this); return 0;
    case ID_BACK: GoBack(); return 0;
    case ID_SLIDESHOW:
    case ID_START_SLIDESHOW: StartSlideShow(this, static_cast<BOOL>(lParam)); return 1;
    case ID_ABOUT: {
        WCHAR caption[64] = {};
        LoadResString(101, caption, 64, nullptr);
        WCHAR format[32] = {};
        LoadResString(26110, format, 32, nullptr);
        // The built-in format stands in when the resource has no text. The version is split by
        // 100, so a value of 205 would read 2.05.
        if (!format[0]) wcscpy(format, u"Version %d.%02d");
        WCHAR text[128];
        swprintf(text, 128, u"%ls\n", caption);
        const size_t used = wcslen(text);
        swprintf(text + used, 128 - used, format, kProductVersion / 100, kProductVersion % 100);
        ShowMessage(text, caption, MB_OK | MB_ICONINFORMATION);
        return 1;
    }
    case 1220:
    case 1221:
    case 1222:
    case 1223: SortByCommand(this, id); return 0;
    case ID_DELETE_CACHE: RunClearCacheDlg(this, nullptr); return 1;
    case ID_SETTINGS: RunOptions(this); return 1;
    case 1398:
    case 1399:
    case 1400:
    case 1401:
    case 1402: SetViewModeByCommand(this, id); return 1;
    case ID_BROWSE_DEVICE:
    case ID_BROWSE: BrowseFolder(this); return 0;
    case ID_MENU: ShowMenuPopup(this); return 0;
    case ID_CAMERA: {
        WCHAR path[MAX_PATH] = {};
        TakeCameraPicture(this, path);
        return 0;
    }
    case ID_NEW_FOLDER:
        // Sorting again with the current mode moves the new folder to its place in the list.
        if (RunNewFolderDlg(this, &m_collection)) SortItems(m_collection.GetSortMode(), 1);
        return 0;
    case ID_ACTION: ShowActionPopup(this); return 0;
    case ID_SELECT: ShowSelectPopup(this); return 0;
    case ID_LEAVE_MARKS: LeaveMarkMode(this); return 0;
    case ID_REPAINT: PaintNewThumbnails(0); return 0;
    case ID_PICTURE_LOADED: {
        const int index = static_cast<int>(lParam);
        OnPictureLoaded(index);
        // Returns 0 for a valid index whose viewer exists but is not visible, and 1 otherwise.
        const bool hidden = m_viewer && index >= 0 && index < m_collection.GetCount() && !m_viewer->IsVisible();
        return hidden ? 0 : 1;
    }
    case ID_CLOSE_VIEWER: CloseViewer(this); return 1;
    case ID_PICTURE_PROGRESS:
        // Progress counts only while the current picture loads, but a negative value is passed on
        // to a visible viewer in any case.
        if (m_viewer && m_viewer->IsVisible() && (IsLoadingCurrent() || static_cast<int>(lParam) < 0))
            m_viewer->SetProgress(static_cast<int>(lParam));
        return 1;
    case ID_ROW_PROGRESS: {
        // The row is asked from the loader at this moment, not taken from the message, so a late
        // message repaints the item the loader reports now.
        const int index = static_cast<int>(m_loader.GetInfo(3));
        if (index >= 0 && IsCurrentPage() && m_list) m_list->InvalidateItem(index, 1);
        return 1;
    }
    case ID_REPAINT_NOW: PaintNewThumbnails(HIWORD(wParam)); return 1;
    case ID_VIEWER_CLOSED: StopSlideShow(); return 1;
    case ID_PREVIEW_READY: {
        auto* item = reinterpret_cast<ImageItem*>(lParam);
        // The window is updated at once only if the item is on screen.
        if (item && RepaintItemRow(item)) UpdateHost();
        return 1;
    }
    default: return 0;
    }
}

