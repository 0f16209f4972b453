// The pages of the browser: building a page of a kind, its title and tab
// bar, the history that "Back" walks, the first page at start-up, sorting.
#include <cstdlib>
#include <new>

#include "base/FileUtils.h"
#include "base/MessagePump.h"
#include "base/WaitCursor.h"
#include "browser/MainBrowserWnd.h"
#include "browser/RecentFileList.h"
#include "browser/ThumbListView.h"
#include "base/ResourceStrings.h"
#include "gui/HostWindow.h"
#include "gui/TabBar.h"
#include "gui/TextElement.h"
#include "imaging/ImagingContext.h"
#include "library/AlbumItem.h"
#include "library/FolderScanner.h"
#include "library/ImageItem.h"
#include "library/ItemFactory.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/files.h"
#include "platform/rect.h"
#include "platform/shellui.h"
#include "platform/windows.h"
#include "platform/wstring.h"

namespace {

// These kinds need a folder in the collection: Navigate refuses to leave such a page when its path
// cannot be read.
bool IsFolderLike(int kind) {
    return kind == kPageFolder || kind == kPageBrowseRecursive || kind == kPageAlbum || kind == kPageFavoriteFolder;
}

bool HasExtension(const WCHAR* path, const WCHAR* extension) {
    // The dot is searched only after the last backslash, so a dot in a folder name does not count:
    // "\a.zab\x" has no extension.
    const WCHAR* slash = wcsrchr(path, u'\\');
    const WCHAR* dot = wcsrchr(slash ? slash : path, u'.');
    return dot && _wcsicmp(dot + 1, extension) == 0;
}

// The nearest folder of path that exists ("\" at the end of the walk).
void NearestExistingFolder(const WCHAR* path, WCHAR* out) {
    lstrcpynW(out, path && path[0] == u'\\' ? path : u"\\", MAX_PATH);
    // Each pass cuts the last component, so the loop ends at the latest at the root. If only
    // "\Card" exists, "\Card\A\B" is tried, then "\Card\A", then "\Card". A null or relative path
    // starts at the root straight away.
    for (;;) {
        if (DirectoryExists(out)) return;
        WCHAR* slash = wcsrchr(out, u'\\');
        if (!slash || slash == out) {
            lstrcpynW(out, u"\\", MAX_PATH);
            return;
        }
        *slash = 0;
    }
}

// Shared by all titles loaded from resources; each one overwrites the text before it.
WCHAR g_titleBuffer[256];

}  // namespace

HistoryRecord* MainBrowserWnd::NewHistoryRecord(const WCHAR* path, const int* words) {
    const size_t length = path ? wcslen(path) : 0;
    // The path lives in the same block behind the fixed fields, so one std::free releases the
    // whole record. Until the history accepts the pointer, the caller owns it and must free it.
    auto* record = static_cast<HistoryRecord*>(std::malloc((length + 10) * sizeof(WCHAR) + sizeof(HistoryRecord)));
    if (!record) return nullptr;
    record->kind = record->selectedRow = record->scrollX = record->scrollY = 0;
    record->path[0] = 0;
    if (path) lstrcpynW(record->path, path, static_cast<int>(length) + 1);
    // The words come in the order kind, selected row, scroll x, scroll y. Without them all four
    // stay 0.
    if (words) {
        record->kind = words[0];
        record->selectedRow = words[1];
        record->scrollX = words[2];
        record->scrollY = words[3];
    }
    return record;
}

const HistoryRecord* MainBrowserWnd::GetHistoryRecord(int index) const {
    // An index outside the history gives null. The slots hold record pointers stored as plain
    // values, hence the cast, and the record still belongs to the history.
    if (index < 0 || index >= m_history.GetCount()) return nullptr;
    return reinterpret_cast<const HistoryRecord*>(*m_history.GetSlot(index));
}

void MainBrowserWnd::ClearHistory() { m_history.RemoveAll(); }

bool MainBrowserWnd::GetShownFolderPath(WCHAR* out) const {
    out[0] = 0;
    // The page's own folder is the first entry of the collection's folder array, so a page without
    // folders returns false. Callers pass a buffer of MAX_PATH characters.
    ImageItem* folder = m_collection.GetFolderArrayCount() > 0 ? m_collection.GetFolderAt(0) : nullptr;
    return folder && folder->GetProperty(ImageItem::kPropertyPath, out, 0) && out[0];
}

int MainBrowserWnd::SelectEntryByName(const WCHAR* name, BOOL notify) {
    // An empty name, a missing list or a name not on the page gives -1 and leaves the selection
    // alone.
    if (!name || !name[0] || !m_list) return -1;
    const int row = m_collection.FindItemByName(name);
    if (row < 0) return -1;
    if (notify)
        m_list->SelectWithNotify(row, nullptr);
    else
        m_list->SelectRange(row, -1, 0);
    return row;
}

// Swaps the current page for another. Everything known about the old page (kind, path, selection,
// scroll position) has to be read before LoadPage, which empties the collection and the list. A
// record given by GoBack restores the selection and scroll position of that earlier visit;
// otherwise going up selects the folder just left.
int MainBrowserWnd::Navigate(int kind, const WCHAR* path, BOOL addHistory, const HistoryRecord* record) {
    const int old = GetPageKind();
    if (m_actionsBar && m_actionsBar->IsVisible()) OnCommand(7006, 0);
    // Must run before LoadPage: SetupTabBar compares the new kind with the one still shown and
    // does nothing when they are equal.
    SetupTabBar(kind);
    WCHAR oldPath[MAX_PATH] = {};
    WCHAR leaving[MAX_PATH] = {};
    if (IsFolderLike(old)) {
        if (!GetShownFolderPath(oldPath)) return 0;
        if ((kind == kPageFolder || kind == kPageBrowseRecursive || kind == kPageDeviceRoot) && path) {
            WCHAR parent[MAX_PATH];
            lstrcpynW(parent, path, MAX_PATH);
            size_t n = wcslen(parent);
            if (n > 0 && parent[n - 1] == u'\\') parent[--n] = 0;
            // The new path must be a whole-component prefix of the old one. From "\Docs\Trip\Day1"
            // to "\Docs", n is 5 and the old path has a backslash there, so "Trip\Day1" is copied
            // and cut to "Trip". For the root the trimmed parent is empty, n is 0, and the old
            // path's leading backslash passes the test.
            if (_wcsnicmp(parent, oldPath, n) == 0 && oldPath[n] == u'\\') {
                // Going up: the folder left behind is selected on the new page.
                lstrcpynW(leaving, oldPath + n + 1, MAX_PATH);
                if (WCHAR* rest = wcschr(leaving, u'\\')) *rest = 0;
            }
        }
    }
    // The record describes the page being left, not the one being opened. With no earlier page
    // (old below 0) there is nothing to return to. Kinds that are not folder-like are stored with
    // an empty path.
    if (addHistory && old >= 0 && m_list) {
        const POINT scroll = m_list->GetScroller().GetPosition();
        const int words[4] = {old, m_list->GetSelectionFirst(), scroll.x, scroll.y};
        if (HistoryRecord* pushed = NewHistoryRecord(oldPath, words)) {
            // The history takes over the pointer only when AddValue succeeds; on failure the
            // record is still ours to free.
            if (!m_history.AddValue(&pushed)) std::free(pushed);
        }
    }
    // The flag stays set through loading, selecting and scrolling, and is cleared just before the
    // closing Invalidate. An early return added in between would leave it set.
    if (m_host) m_host->SetFlags(m_host->GetFlags() | HOST_NO_PRESENT);
    const int result = LoadPage(kind, path, record == nullptr, 0);
    if (record && m_list) {
        m_list->SelectRange(record->selectedRow, -1, 0);
        // The scroll position follows the selection, so the stored position wins over any
        // scrolling that selecting the row may cause.
        m_list->GetScroller().SetPosition(POINT{record->scrollX, record->scrollY}, 0);
        m_list->UpdateVisibleRange(nullptr);
    } else if (leaving[0]) {
        SelectEntryByName(leaving, 1);
    }
    m_refreshNeeded = 0;
    if (m_list) m_list->SetFocus();
    if (m_host) m_host->SetFlags(m_host->GetFlags() & ~HOST_NO_PRESENT);
    Invalidate(nullptr);
    return result;
}

// Fills the collection and the list for one page: remember the selected name, settle the path,
// clear the old page, collect the new items, then sort, select and start the thumbnails. The
// result is 1 on each path, also after an aborted scan, so it does not tell whether the page is
// complete.
int MainBrowserWnd::LoadPage(int kind, const WCHAR* pathIn, BOOL updateHost, BOOL keepSelection) {
    WaitCursor cursor(TRUE);
    WatchFolderChanges(nullptr, 0, nullptr, 0);
    WCHAR remembered[MAX_PATH] = {};
    // The name is copied now because ClearPage frees the item. A row number would not do, since
    // files may have come or gone and sorting may move the entry.
    if (keepSelection && m_list) {
        if (ImageItem* selected = m_collection.GetItem(m_list->GetSelectionFirst()))
            if (selected->m_name) lstrcpynW(remembered, selected->m_name, MAX_PATH);
    }
    // A folder that is gone (a stale start path or history entry) opens its nearest existing parent.
    WCHAR path[MAX_PATH] = {};
    if (pathIn) lstrcpynW(path, pathIn, MAX_PATH);
    // An empty path is left as it is for these kinds. A missing album file also changes the kind,
    // because what opens in its place is a folder.
    if ((kind == kPageFolder || kind == kPageFavoriteFolder || kind == kPageBrowse || kind == kPageBrowseRecursive) &&
        path[0] && !DirectoryExists(path)) {
        WCHAR nearest[MAX_PATH];
        NearestExistingFolder(path, nearest);
        lstrcpynW(path, nearest, MAX_PATH);
    } else if (kind == kPageAlbum && !FileExists(path)) {
        WCHAR nearest[MAX_PATH];
        NearestExistingFolder(path, nearest);
        lstrcpynW(path, nearest, MAX_PATH);
        kind = kPageFolder;
    }
    ClearPage();
    // Reset only after the old page is gone, so an abort meant for the previous scan cannot stop
    // this one.
    m_abort = 0;
    switch (kind) {
    case kPageHome:
        // The starred text is not shown; SetPageTitle stores it as the last folder, and
        // OpenStartPath turns it back into a page kind at the next start.
        SetPageTitle(m_pathLabel, 1104, u"*H");
        m_collection.AddLocationItems();
        break;
    case kPageAlbum:
        SetPageTitle(m_pathLabel, 0, path);
        LoadAlbumIntoCollection(path, &m_collection);
        break;
    case kPageFavorites: {
        SetPageTitle(m_pathLabel, 1407, u"*C");
        StringList favourites;
        GetFavorites(&favourites);
        AddItemsForPaths(reinterpret_cast<const WCHAR* const*>(favourites.data), favourites.GetCount(), &m_collection);
        break;
    }
    default:
        m_collection.InitSortMode();
        // The flag brackets the scan because ScanProgress pumps messages, so other commands of
        // this window can run while the collection is half filled.
        m_loading = 1;
        m_scanTick = GetTickCount();
        // The list is attached before the scan so that ScanProgress can show a growing count.
        // Home, album and favorites pages fill in one go and are attached afterwards.
        if (m_list) m_list->SetPage(kind, &m_collection, &m_loader);
        ScanFolder(&m_collection, kind, path[0] ? path : nullptr, GetWindow(), &BrowserScanAccept,
                   static_cast<BrowserServices*>(this));
        m_loading = 0;
        if (kind == kPageMyAlbums)
            SetPageTitle(m_pathLabel, 1408, u"*D");
        else if (kind == kPageCameraRoll)
            SetPageTitle(m_pathLabel, 1405, u"*B");
        else if (kind == kPageMyDocuments)
            SetPageTitle(m_pathLabel, 1404, u"*A");
        else if (kind == kPageDeviceRoot)
            SetPageTitle(m_pathLabel, 0, u"\\");
        else
            SetPageTitle(m_pathLabel, 0, path);
        break;
    }
    if (m_abort) return 1;   // a navigation command came during the scan: it runs next
    if ((kind == kPageHome || kind == kPageAlbum || kind == kPageFavorites) && m_list)
        m_list->SetPage(kind, &m_collection, &m_loader);
    if (!m_list) return 1;
    const int count = m_collection.GetCount();
    if (count <= 0) {
        m_list->SetItemCount(0, -2, 0);
    } else {
        // Sorting comes before the name lookup, since it decides which row the remembered entry
        // ends up in. The thumbnails are not restarted here (0) but once at the end, when
        // selection and count are settled.
        SortItems(m_collection.GetSortMode(), 0);
        int row = -1;
        if (remembered[0]) row = m_collection.FindItemByName(remembered);
        if (row < 0) m_list->SelectRange(-1, -1, 0);
        m_list->SetItemCount(count, row, 1);
        if (row < 0) m_list->SelectRange(-1, -1, 0);
        if (updateHost) UpdateHost();
        RestartThumbnails(1);
    }
    return 1;
}

int MainBrowserWnd::OnScanEntry(UINT, const WIN32_FIND_DATAW*) { return ScanProgress(); }

BOOL MainBrowserWnd::ScanProgress() {
    const DWORD now = GetTickCount();
    // The display is refreshed and messages are handled at most once a second. The unsigned
    // difference stays right when the tick counter wraps: from 0xFFFFFE0C to 500 it is 1000.
    if (now - m_scanTick >= 1000) {
        if (m_list) m_list->SetItemCount(m_collection.GetCount(), -2, 0);
        m_scanTick = now;
        PumpPendingMessages(10, 0, 0);
    }
    // A command handled by the pump above may have set m_abort; returning 0 then ends the scan.
    return m_abort ? 0 : 1;
}

// Empties the page in a fixed order: the indexes are reset, the viewer lets go, the loader comes
// to rest, and only then are the items freed. Moving the Clear call up would free items that the
// viewer or a running job still uses.
void MainBrowserWnd::ClearPage() {
    // The loader works on another thread, so the indexes it shares with the window change only
    // under its lock; -1 means no item.
    m_loader.LockShared();
    m_currentIndex = -1;
    m_queuedIndex = -1;
    m_loader.UnlockShared();
    m_fittedIndex = -1;
    // The viewer lets go of its picture before the page's items are freed.
    ViewerReleaseItem();
    // No loader job may run or start over the items that go now: a request
    // not taken yet is dropped, a running job is cancelled and waited for.
    m_loader.DropPendingRequest();
    // The wait of one cancel is bounded; a decode that outlasts it (a large
    // picture, a loaded machine, a pushed test clock) still holds items of
    // this page, so the items go only once the loader is no longer busy.
    while (m_loader.Cancel(TRUE, FALSE)) {
    }
    // The cancelled job has ended: its abort must not stop the next decodes (skin pictures too).
    SetImageAbortFlag(0);
    m_collection.Clear();
    if (m_list) m_list->SetItemCount(0, -2, 0);
    if (m_pathLabel) m_pathLabel->SetText(u"");
}

// Reads the same folder again, keeping the selection by name and adding no history. The path is
// copied out first because LoadPage clears the collection it comes from. A page without a folder
// path returns 0 and is not reloaded.
int MainBrowserWnd::RefreshPage(BOOL updateHost) {
    WCHAR path[MAX_PATH];
    if (!GetShownFolderPath(path)) return 0;
    if (m_host) m_host->SetFlags(m_host->GetFlags() | HOST_NO_PRESENT);
    const int result = LoadPage(GetPageKind(), path, updateHost, 1);
    m_refreshNeeded = 0;
    if (m_host) m_host->SetFlags(m_host->GetFlags() & ~HOST_NO_PRESENT);
    Invalidate(nullptr);
    return result;
}

int MainBrowserWnd::GoBack() {
    int result = 0;
    const int count = m_history.GetCount();
    // With no history, Back goes up one level: "\Docs\Trip" leads to "\Docs", and "\Docs" to the
    // root, whose only slash must be kept. The root itself stays put, and the browse pages lead to
    // Home. No record is pushed, or the next Back would return to the page just left.
    if (count == 0) {
        const int kind = GetPageKind();
        WCHAR path[MAX_PATH];
        if ((kind == kPageFolder || kind == kPageAlbum) && GetShownFolderPath(path) && _wcsicmp(path, u"\\") != 0) {
            WCHAR* slash = wcsrchr(path, u'\\');
            if (slash && slash != path)
                *slash = 0;
            else
                lstrcpynW(path, u"\\", MAX_PATH);
            result = Navigate(kPageFolder, path, FALSE, nullptr);
        } else if (kind == kPageBrowse || kind == kPageBrowseRecursive) {
            result = Navigate(kPageHome, nullptr, FALSE, nullptr);
        }
    } else {
        HistoryRecord* record = reinterpret_cast<HistoryRecord*>(*m_history.GetSlot(count - 1));
        // The record leaves the history before the page loads, so that it cannot be freed twice.
        *m_history.GetSlot(count - 1) = 0;
        m_history.RemoveAt(count - 1);
        // The record is freed only after the call, as Navigate reads the path, row and scroll
        // position from it. An empty path stands for a page without one and is passed as null.
        result = Navigate(record->kind, record->path[0] ? record->path : nullptr, FALSE, record);
        std::free(record);
    }
    // Posted rather than sent, so it is handled from the message queue after this call has
    // returned.
    if (IsCurrentPage() && GetWindow()) PostMessageW(GetWindow(), WM_COMMAND, MAKEWPARAM(kCmdRepaintThumbnails, 1), 0);
    return result;
}

// The text has two roles: it is always saved as the last folder, even without a label, and it is
// the visible title only when stringId is 0.
void MainBrowserWnd::SetPageTitle(TextElement* label, UINT stringId, const WCHAR* text) {
    if (label) {
        if (stringId) {
            LoadResString(stringId, g_titleBuffer, 255, nullptr);
            label->SetText(g_titleBuffer);
        } else {
            label->SetText(text ? text : u"");
        }
    }
    BrowserSettingsStore::SetLastFolder(&m_settings.browser, text);
}

void MainBrowserWnd::SetupTabBar(int kind) {
    // An unchanged kind keeps its tabs, so moving between two folders does not rebuild the bar.
    if (!m_tabBar || kind == GetPageKind()) return;
    m_tabBar->RemoveAllTabs();
    const bool camera = HasCamera();
    struct Tab {
        UINT id;
        int icon;
    };
    static const Tab home[] = {{1411, 1}, {1413, 6}, {1412, 5}};
    static const Tab homeNoCamera[] = {{1411, 1}, {1412, 5}};
    static const Tab cameraRoll[] = {{1104, 0}, {1413, 6}, {1112, 2}, {1412, 5}};
    static const Tab other[] = {{1104, 0}, {1118, 4}, {1112, 2}, {1412, 5}};
    const Tab* tabs = other;
    int count = 4;
    if (kind == kPageHome) {
        tabs = camera ? home : homeNoCamera;
        count = camera ? 3 : 2;
    } else if (kind == kPageCameraRoll && camera) {
        tabs = cameraRoll;
    }
    for (int i = 0; i < count; ++i) m_tabBar->AddTab(i, tabs[i].id, tabs[i].icon);
    m_tabBar->LayoutTabs();
    m_tabBar->Invalidate(nullptr);
}

void MainBrowserWnd::SortItems(DWORD sortMode, BOOL restart) {
    // The loader must be stopped before the order changes, because m_currentIndex names an item by
    // its position.
    m_loader.Cancel(TRUE, FALSE);
    ImageItem* current = m_collection.GetItem(m_currentIndex);
    m_collection.Sort(sortMode);
    if (m_list) m_list->SetItemCount(m_collection.GetCount(), -2, 1);
    // The current item is followed by pointer: if it moves from row 3 to row 7, the index becomes
    // 7. Without a current item the index is left alone.
    if (current) {
        const int index = m_collection.IndexOf(current, 0, m_collection.GetCount());
        m_loader.LockShared();
        m_currentIndex = index;
        m_loader.UnlockShared();
    }
    if (restart && IsCurrentPage()) RestartThumbnails(1);
}

// Chooses the first page from the given path or, failing that, from the settings. A folder or an
// existing .zab album opens directly; any other path is split into a folder to open and a name to
// look up on that page. A path without a backslash counts as not given.
BOOL MainBrowserWnd::OpenStartPath(const WCHAR* path) {
    m_startPath[0] = 0;
    if (path) lstrcpynW(m_startPath, path, MAX_PATH);
    WCHAR file[MAX_PATH] = {};
    bool album = false;
    bool opened = false;
    bool homeOnly = false;
    if (path && path[0]) {
        if (DirectoryExists(path)) {
            Navigate(kPageFolder, path, FALSE, nullptr);
            opened = true;
        } else {
            WCHAR copy[MAX_PATH];
            lstrcpynW(copy, path, MAX_PATH);
            size_t n = wcslen(copy);
            if (n >= 2 && copy[0] == u'"' && copy[n - 1] == u'"') {
                copy[n - 1] = 0;
                // For a quoted path of n characters, moving n from the second one on also brings
                // the new terminator: an 8 character string becomes 6 characters of text.
                std::memmove(copy, copy + 1, n * sizeof(WCHAR));
            }
            WCHAR* slash = wcsrchr(copy, u'\\');
            if (slash) {
                if (HasExtension(copy, u"zab") && FileExists(copy)) {
                    Navigate(kPageAlbum, copy, FALSE, nullptr);
                    album = true;
                    opened = true;
                } else {
                    lstrcpynW(file, slash + 1, MAX_PATH);
                    // In "\a.jpg" the only slash is the root and has to stay; "\Docs\a.jpg" is cut
                    // to "\Docs".
                    if (slash == copy)
                        slash[1] = 0;
                    else
                        *slash = 0;
                    // A start path that is gone opens its nearest existing folder.
                    WCHAR folder[MAX_PATH];
                    NearestExistingFolder(copy, folder);
                    // When a parent had to be opened instead, the name is dropped, so a file that
                    // merely has the same name there is not opened.
                    if (_wcsicmp(folder, copy) != 0) file[0] = 0;
                    Navigate(kPageFolder, folder, FALSE, nullptr);
                    opened = true;
                }
            }
        }
    }
    if (!opened) {
        const DWORD openBrowser = m_settings.browser.OpenBrowser;
        const WCHAR* last = m_settings.browser.lastFolder;
        int kind = -1;
        // OpenBrowser 0 resumes the last page. A star and exactly one letter is a code saved by
        // SetPageTitle; an unknown letter, and H, opens Home.
        if (openBrowser == 0 && last[0] == u'*' && last[1] && !last[2]) {
            switch (last[1]) {
            case u'A': kind = kPageMyDocuments; break;
            case u'B': kind = kPageCameraRoll; break;
            case u'C': kind = kPageFavorites; break;
            case u'D': kind = kPageMyAlbums; break;
            default: kind = kPageHome; break;
            }
            Navigate(kind, nullptr, kind == kPageHome, nullptr);
            homeOnly = kind == kPageHome;
        } else if (openBrowser == 0 && last[0] && last[0] != u'*') {
            if (HasExtension(last, u"zab") && FileExists(last)) {
                WCHAR copy[MAX_PATH];
                // The setting is rewritten by SetPageTitle while the page loads, so the path
                // passed on is a copy.
                lstrcpynW(copy, last, MAX_PATH);
                Navigate(kPageAlbum, copy, FALSE, nullptr);
            } else {
                // A last folder that is gone opens its nearest existing parent.
                WCHAR folder[MAX_PATH];
                NearestExistingFolder(last, folder);
                Navigate(kPageFolder, folder, FALSE, nullptr);
            }
        } else if (static_cast<int>(openBrowser) >= 2 && openBrowser <= 5) {
            static const int kinds[4] = {kPageMyDocuments, kPageCameraRoll, kPageFavorites, kPageMyAlbums};
            Navigate(kinds[openBrowser - 2], nullptr, FALSE, nullptr);
        } else if (static_cast<int>(openBrowser) >= 0) {
            Navigate(kPageHome, nullptr, TRUE, nullptr);
            homeOnly = true;
        }
    }
    // The pages above were opened without history, so a Home record is put underneath and Back
    // ends there instead of walking up the folders. When Home itself was opened it is not needed.
    if (!homeOnly) {
        const int words[4] = {kPageHome, -1, 0, 0};
        if (HistoryRecord* record = NewHistoryRecord(u"", words))
            if (!m_history.AddValue(&record)) std::free(record);
    }
    if (file[0]) {
        const int row = m_collection.FindItemByName(file);
        if (row >= 0) {
            // Set before the viewer opens and taken back if that fails, in which case the browser
            // page is shown as usual.
            m_commandLine = 1;
            if (m_list) m_list->SelectRange(row, -1, 0);
            if (OpenItemInViewer(row, 0, 1)) {
                SipShowIM(0);
                Invalidate(nullptr);
                return 1;
            }
            m_commandLine = 0;
        }
    }
    (void)album;
    SipShowIM(0);
    UpdateHost();
    return 1;
}

