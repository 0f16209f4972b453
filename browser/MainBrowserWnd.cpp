/*
 * Runs the browser's main page: it builds the elements from the layout, turns taps and holds on
 * rows into navigation, viewing or menu commands, and gives the library settings, favourites and
 * the GPS receiver. CreateChild makes the list and connects it to the loader; until then the row
 * methods do nothing. List events arrive in OnNotify, which hands the row to OnRowActivated or
 * OnRowHeld, and these look up its item in m_collection. The constructor registers the window in
 * g_browser, as the allocator's low-memory handler and as owner of the folder preview map, and the
 * destructor withdraws all three.
 */
#include "browser/MainBrowserWnd.h"

#include <strings.h>

#include <algorithm>
#include <cstdlib>
#include <new>

#include "base/Allocator.h"
#include "base/ResourceStrings.h"
#include "base/ScreenInfo.h"
#include "base/ShowMessage.h"
#include "base/WaitCursor.h"
#include "browser/AppFrame.h"
#include "browser/FolderLists.h"
#include "browser/ImageViewer.h"
#include "browser/OptionsDlg.h"
#include "browser/OrientationSensors.h"
#include "browser/AlbumAudioSettings.h"
#include "browser/RecentFileList.h"
#include "browser/SlideShow.h"
#include "browser/ThumbListView.h"
#include "gui/BindingEntry.h"
#include "gui/Framework.h"
#include "gui/HostWindow.h"
#include "gui/LayoutNode.h"
#include "gui/Skin.h"
#include "gui/TabBar.h"
#include "gui/TextElement.h"
#include "library/GpsReceiver.h"
#include "library/ImageItem.h"
#include "library/ItemCollection.h"
#include "platform/display.h"
#include "platform/files.h"
#include "platform/rect.h"
#include "platform/registry.h"
#include "platform/windows.h"
#include "platform/wstring.h"

namespace {

MainBrowserWnd* g_browser = nullptr;   // the low-memory routine's browser
bool g_activating = false;             // a row activation is running

// The array stores pointers, so the slot is the address of one. The records have to come from
// malloc, since they end in free.
void FreeHistorySlot(void* slot, int) { std::free(*static_cast<HistoryRecord**>(slot)); }

// Ties the names in the layout to the command ids by which CreateChild recognises the elements.
// "TitleBar" and "Title" share one id, so the id alone does not tell the bar from its text.
BindingEntry g_mainWndTable[] = {
    {2048, "TitleBar", MainBrowserWnd::kIdTitleBar, 0, 0, nullptr},
    {2070, "Icon", 1128, 0, 0, nullptr},
    {2070, "Close", 1102, 0, 0, nullptr},
    {2073, "Title", MainBrowserWnd::kIdTitleBar, 101, 0, nullptr},
    {2073, "Path", MainBrowserWnd::kIdPathLabel, 0, 0, nullptr},
    {2052, "ListView", MainBrowserWnd::kIdList, 0, 0, nullptr},
    {2071, nullptr, MainBrowserWnd::kIdTabBar, 0, 0, nullptr},
    {2048, "ActionsBar", MainBrowserWnd::kIdActionsBar, 0, 0, nullptr},
    {2070, "OK", 7004, 1213, 0, nullptr},
    {2070, "Select", 7005, 0, 0, nullptr},
    {2070, "Cancel", 7006, 1126, 0, nullptr},
    {0, nullptr, 0, 0, 0, nullptr},
};

}  // namespace

MainBrowserWnd* MainBrowserWnd::GetLive() { return g_browser; }

MainBrowserWnd::MainBrowserWnd() : Dialog(nullptr, 0, nullptr), m_history(FreeHistorySlot) {
    m_history.growStep = 20;
    // The library keeps a pointer to this member, which is why the destructor has to take it back.
    SetFolderPreviewMap(&m_previews);
    g_browser = this;
    // The library's allocator asks this window to free memory when it runs short.
    GetDefaultAllocator()->SetLowMemoryHandler(&BrowserServices::OnLowMemory, static_cast<BrowserServices*>(this));
    m_collection.InitSortMode();
}

MainBrowserWnd::~MainBrowserWnd() {
    if (m_gps) {
        m_gps->Close();
        delete m_gps;
        m_gps = nullptr;
    }
    ClearPage();
    delete m_favorites;
    m_favorites = nullptr;
    // Cleared only while it still points here, so that a browser made later keeps its own
    // registration. The preview map below is treated the same way.
    if (g_browser == this) g_browser = nullptr;
    // The handler carries a pointer to this window and must not be called once the window is gone.
    if (Allocator* allocator = FindDefaultAllocator()) allocator->SetLowMemoryHandler(nullptr, nullptr);
    delete m_viewer;   // a page of the host of its own, made on first use
    m_viewer = nullptr;
    if (GetFolderPreviewMap() == &m_previews) SetFolderPreviewMap(nullptr);
    // The loader is stopped before the collection is cleared, as it could otherwise still be at
    // work on the page's items.
    m_loader.Cancel(TRUE, TRUE);
    m_collection.Clear();
    m_history.RemoveAll();
}

BOOL MainBrowserWnd::AttachLayout(AppFrame* frame) {
    m_frame = frame;
    return AttachLayoutToHost(frame);
}

// Takes any host window, so the page can also be attached without an AppFrame; m_frame is not set
// on this way.
BOOL MainBrowserWnd::AttachLayoutToHost(HostWindow* host) {
    return AttachToHostByName(host, nullptr, "MainWnd", g_mainWndTable, TRUE);
}

Element* MainBrowserWnd::CreateChild(Element* parent, LayoutNode* node) {
    if (!parent || !node) return nullptr;
    // Only the low 12 bits of the type are compared, and a node without a name is left to the base
    // class.
    if ((node->type & 0xFFF) == ThumbListView::kType && node->name && strcasecmp(node->name, "ListView") == 0) {
        // The list of the page is ours, whatever the framework's factory makes of list nodes.
        auto* list = new (std::nothrow) ThumbListView(node);
        if (!list) return nullptr;
        Skin* skin = Framework().GetCurrentSkin();
        RECT rect;
        if (skin && skin->ComputeRect(node, &rect, &parent->GetRect(), Framework().GetOrientation())) list->SetRect(&rect);
        // This list does not pass through the base class, so its id is set by hand. OnNotify
        // recognises the list's events by it.
        list->SetCommandId(kIdList);
        list->ModifyStyle(0, node->style & ELEMENT_NODE_STYLE_MASK, 0);
        parent->AddChild(list, node->style & ELEMENT_VISIBLE);
        list->OnCreate(parent);
        list->SetOwner(this, this);
        static const ListColumnDesc columns[3] = {
            {7, 0, -1, u"", 0, 0, 0, 0},
            {7, 16, 100, u"", 0, 0, 0, 0},
            {7, 1, 50, u"", 0, 0, 0, 0},
        };
        for (int i = 0; i < 3; ++i) list->InsertColumn(i, &columns[i]);
        if (LayoutNode* details = FindChildLayoutNode(node, "details", LAYOUT_ROW_TEMPLATE, 0, 4095))
            list->SetStyleNode(details);
        m_list = list;
        // The pointers travel as plain integers, which lose their type. Each is therefore first
        // cast to the base class the receiver expects, as that base may lie at another address
        // within the object.
        m_loader.SetInfo(1, reinterpret_cast<INT_PTR>(static_cast<LoaderList*>(list)), nullptr);
        m_loader.SetInfo(2, reinterpret_cast<INT_PTR>(&BrowserServices::LoaderCallback), static_cast<BrowserServices*>(this));
        m_loader.SetInfo(7, 300, nullptr);
        return list;
    }
    Element* element = Element::CreateChild(parent, node);
    if (!element) return nullptr;
    switch (element->GetCommandId()) {
    case kIdTabBar:
        // The cast gives null when the layout puts another kind of element under this id, so the
        // tab bar may be missing although the element exists.
        m_tabBar = dynamic_cast<TabBar*>(element);
        element->ModifyStyle(0, 4, 1);
        break;
    case kIdActionsBar:
        m_actionsBar = element;
        element->ModifyStyle(0, 4, 1);
        break;
    case kIdTitleBar:
        // The title text carries the same id as the bar; without the type test it could replace
        // the bar here.
        if ((node->type & 0xFFF) == 2048) m_titleBar = element;
        break;
    case kIdPathLabel: m_pathLabel = dynamic_cast<TextElement*>(element); break;
    default: break;
    }
    return element;
}

void MainBrowserWnd::OnCreate(Element* parent) {
    Dialog::OnCreate(parent);
    // All bits set stands for the first call: every setting is applied, but ApplySettings then
    // reloads no thumbnails.
    ApplySettings(0xFFFFFFFFu);
    if (m_settings.browser.firstRun) PlaceDefaultAlbum();
    if (m_settings.browser.AskToAssociate) {
        // Asked once: the setting is cleared and stored before the question,
        // so that a program ended while it is open does not ask again.
        m_settings.browser.AskToAssociate = 0;
        BrowserSettingsStore::LoadSave(&m_settings.browser, TRUE);
        m_associationsTimer = SetTimer(kAssociationsTimer, 1);
    }
}

void MainBrowserWnd::OnAssociationsTimer() {
    // Only over the browser's own pages, and not while a folder is read
    // (its scan dispatches messages): the timer comes again until then.
    Element* active = m_host ? m_host->GetActiveElement() : nullptr;
    // Returning without stopping the timer is what makes it try again.
    if (m_loading || !active || (active != this && active != static_cast<Element*>(m_viewer))) return;
    // Stopped before the dialog opens, so that timer messages arriving while it is open do not
    // open it again.
    KillTimer(&m_associationsTimer);
    RunAssociationsDlg(GetWindow());
}

// On a high-resolution screen "Default.qvga.zab" is deleted and "Default.vga.zab" becomes
// "Default.zab"; on a smaller one it is the other way round. Once neither file is left, a further
// call changes nothing.
void MainBrowserWnd::PlaceDefaultAlbum() {
    WCHAR personal[MAX_PATH] = {};
    if (!SHGetSpecialFolderPath(nullptr, personal, CSIDL_PERSONAL, FALSE) || !personal[0]) return;
    WCHAR base[MAX_PATH], target[MAX_PATH], candidate[MAX_PATH];
    // The base ends in its dot, so the suffixes are appended without one. A negative result means
    // that the path did not fit.
    if (swprintf(base, MAX_PATH, u"%s\\My Albums\\Default.", personal) < 0) return;
    swprintf(target, MAX_PATH, u"%szab", base);
    const bool hiRes = IsHiResScreen() != 0;
    // The album of the other screen size is deleted; the one of this size takes the final name.
    const struct {
        const WCHAR* suffix;
        bool keep;
    } albums[2] = {{u"qvga.zab", !hiRes}, {u"vga.zab", hiRes}};
    for (const auto& album : albums) {
        swprintf(candidate, MAX_PATH, u"%s%s", base, album.suffix);
        if (GetFileAttributesW(candidate) == INVALID_FILE_ATTRIBUTES) continue;
        if (!album.keep) {
            DeleteFileW(candidate);
            continue;
        }
        // MoveFileW fails when the target exists, so the old album goes first. This point is
        // reached only when there is a file to replace it.
        DeleteFileW(target);
        MoveFileW(candidate, target);
    }
}

// "changed" has a bit set for each option that may have changed. The sensor and the list are also
// compared with their actual state, so a difference is put right even when its bit is not set.
LRESULT MainBrowserWnd::ApplySettings(DWORD changed) {
    const DWORD flags = m_settings.browser.ReadFlags();
    BrowserSettings& browser = m_settings.browser;
    if (!(browser.NotSupportedAccessories & 1)) {
        // "Use G-Sensor": the sensor runs exactly while the option is on; one that cannot start hides the option.
        const bool wanted = (flags & 0x10) != 0;
        if ((changed & 0x10) || wanted != (IsOrientationSensorActive() != 0)) {
            if (wanted) {
                // A failed start sets the bit tested above, so later calls leave the sensor alone.
                if (!StartOrientationSensor(GetWindow())) browser.NotSupportedAccessories |= 1;
            } else {
                StopOrientationSensor();
            }
        }
    }
    if (m_list) {
        const bool autoHide = (flags & (1u << 21)) != 0;
        const bool listAutoHide = (m_list->GetViewFlags() & ScrollView::kAutoHide) != 0;
        if ((changed & (1u << 21)) || autoHide != listAutoHide)
            m_list->ModifyListFlags(autoHide ? 0 : ScrollView::kAutoHide, autoHide ? ScrollView::kAutoHide : 0, 1);
    }
    // The mask holds bits 1, 19, 20 and 25. A change of 0x80000 reloads the thumbnails, while
    // 0x10, the sensor option, does not.
    if (changed != 0xFFFFFFFFu && (changed & 0x2180002)) ReloadAllThumbnails();
    return 1;
}

bool MainBrowserWnd::IsCurrentPage() const {
    return m_host && m_host->GetActiveElement() == this;
}

LRESULT MainBrowserWnd::OnNotify(UINT code, LPARAM argument, DWORD flag) {
    if (code == NOTIFY_SHOWN) {
        if (m_list) m_list->SetFocus();
        // A refresh that was put off is made up for as soon as the page is shown.
        if (m_refreshNeeded) RefreshPage(1);
        return Element::OnNotify(code, argument, flag);
    }
    if (code == 6 && flag == kIdList && argument) {
        auto* n = reinterpret_cast<ListNotification*>(argument);
        switch (n->code) {
        case LIST_SCROLLING:
            // Thumbnails restart only when the scrolling has come to its end, not at each step of
            // it.
            if (n->item == KineticScroller::kChangeEnd) RestartThumbnails(1);
            return 0;
        case LIST_ENTER:
        case LIST_ACTIVATE:
            OnRowActivated(n->item);
            return 0;
        case LIST_HOLD:
            OnRowHeld(n->item);
            return 0;
        case LIST_GET_DISPLAY_INFO: return 1;
        default: return 0;
        }
    }
    return Element::OnNotify(code, argument, flag);
}

// The flag g_activating turns away a second tap while the first is still at work, since the folder
// chooser or a page change may dispatch messages. Every way out after it is set has to pass the
// reset at the end, or no row would react any more.
void MainBrowserWnd::OnRowActivated(int row) {
    UpdateHost();
    if (!m_list || row < 0 || row >= m_list->ListControl::GetItemCount() || g_activating) return;
    g_activating = true;
    const int kind = GetPageKind();
    if (kind == kPageHome) {
        // The row number itself is passed as the page kind, so the rows of the home page must keep
        // the order of the kinds up to kPageMyAlbums.
        if (row <= kPageMyAlbums) {
            Navigate(row, nullptr, TRUE, nullptr);
        } else {
            // The fifth location, "Browse": the folder chooser's pick as a browse page.
            WCHAR path[MAX_PATH] = u"\\";
            // The chooser also reports whether subfolders are wanted, which selects the recursive
            // page. Closing it without a choice leads to the device root.
            DWORD subfolders = 0;
            if (ChooseFolder(path, nullptr, &subfolders, nullptr))
                Navigate(subfolders ? kPageBrowseRecursive : kPageBrowse, path, TRUE, nullptr);
            else
                Navigate(kPageDeviceRoot, u"\\", TRUE, nullptr);
        }
    } else if (ImageItem* item = m_collection.GetItem(row)) {
        // The path goes into a buffer of its own, so nothing of the item is needed once Navigate
        // changes the page.
        WCHAR path[MAX_PATH] = {};
        switch (item->m_kind) {
        case kItemParentFolder: GoBack(); break;
        case kItemFolder:
            // A folder opened from the favourites gets its own page kind, which tells it from one
            // reached by ordinary browsing.
            if (item->GetProperty(ImageItem::kPropertyPath, path, 0))
                Navigate(kind == kPageFavorites ? kPageFavoriteFolder : kPageFolder, path, TRUE, nullptr);
            break;
        case kItemAlbum:
            if (item->GetProperty(ImageItem::kPropertyPath, path, 0)) Navigate(kPageAlbum, path, TRUE, nullptr);
            break;
        case kItemPicture: OpenItemInViewer(row, 1, 1); break;
        default: break;
        }
    }
    g_activating = false;
}

void MainBrowserWnd::OnRowHeld(int row) {
    if (!m_list) return;
    m_list->SetFocus();
    if (row >= 0 && row < m_list->ListControl::GetItemCount()) m_list->SelectRange(row, -1, 0);
    UpdateHost();
    // While the list shows checkboxes, a hold opens no menu and only beeps.
    if (m_list->GetViewFlags() & ListControl::kCheckboxes) {
        MessageBeep(0);
        return;
    }
    ImageItem* item = row >= 0 ? m_collection.GetItem(row) : nullptr;
    if (!item) {
        // A hold on no item, such as the empty space below the rows, means the folder shown,
        // provided the page stands for exactly one.
        const int kind = GetPageKind();
        if ((kind == kPageFolder || kind == kPageDeviceRoot) && m_collection.GetFolderArrayCount() == 1)
            item = m_collection.GetFolderAt(0);
    }
    if (!item) {
        MessageBeep(0);
        return;
    }
    // 0 means that the menu was closed without a choice.
    const UINT command = ShowItemMenu(item, 1);
    if (command) ExecuteItemCommand(command, item);
    UpdateHost();
}

LRESULT MainBrowserWnd::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // Messages 256 to 264 are the key and character messages; the list gets them wherever the
    // focus is, so that its keys work on the whole page.
    if (message >= WM_KEYDOWN && message <= 264 && m_list) return m_list->OnMessage(message, wParam, lParam);
    // The id is tested for zero first, so that a timer that is not running matches no message.
    if (message == WM_TIMER && m_associationsTimer && wParam == m_associationsTimer) {
        OnAssociationsTimer();
        return 1;
    }
    if (message == WM_TIMER && wParam == SlideShow::kSlideTimer && m_slideShow) {
        m_slideShow->OnTimer();
        return 1;
    }
    return Dialog::OnMessage(message, wParam, lParam);
}

int MainBrowserWnd::GetPageKind() const { return m_list ? m_list->GetPageKind() : -1; }

HWND MainBrowserWnd::GetWindow() { return m_host ? m_host->GetHandle() : nullptr; }

ListControl* MainBrowserWnd::GetListControl() { return m_list; }

// Both ends are included. With 3 items per row, rows 2 to 4 visible and 14 items, the range is 6
// to 13, as the last row is not full. Without a list it is 0 to -1, which a loop from first to
// last skips.
void MainBrowserWnd::GetVisibleRange(int* first, int* last) const {
    *first = 0;
    *last = -1;
    if (!m_list) return;
    const int count = m_collection.GetCount();
    const int perRow = m_list->ListControl::GetItemsPerRow();
    *first = m_list->ListControl::GetFirstVisibleRow() * perRow;
    *last = std::min((m_list->ListControl::GetLastVisibleRow() + 1) * perRow - 1, count - 1);
}

// ---- Favourites ---------------------------------------------------------------------

RecentFileList* MainBrowserWnd::GetFavoritesList() {
    // Made on first use and kept until the destructor; null only when memory runs out, which
    // GetFavorites allows for.
    if (!m_favorites) {
        m_favorites = new (std::nothrow) RecentFileList;
        if (m_favorites) m_favorites->Init(TRUE, kFavoritesKey);
    }
    return m_favorites;
}

// Appends the favourites that exist to the list and returns its whole count, including entries it
// already held.
int MainBrowserWnd::GetFavorites(StringList* out) {
    RecentFileList* list = GetFavoritesList();
    if (!list || !out) return out ? out->GetCount() : 0;
    StringList missing;
    WCHAR path[MAX_PATH];
    for (int i = 0; list->GetEntry(i, path, nullptr); ++i) {
        if (path[0] && GetFileAttributesW(path) != INVALID_FILE_ATTRIBUTES)
            out->Add(path);
        else
            missing.Add(path);
    }
    // The missing ones are removed only after the walk, since removing by index during it would
    // shift the entries still to come.
    for (int i = 0; i < missing.GetCount(); ++i) {
        const WCHAR* gone = missing.GetString(i);
        if (!gone[0]) {
            list->Remove(gone);
            continue;
        }
        // A favourite on a card that is not inserted stays; once its top folder is there, it is gone.
        const WCHAR* second = gone[0] ? wcschr(gone + 1, u'\\') : nullptr;
        // A path such as "\Trip" has no folder above it to test, so it stays in the list.
        if (!second) continue;
        WCHAR top[MAX_PATH] = {};
        // In "\Storage Card\Pictures" the second backslash is at 13. The length of 14 includes the
        // null, so "\Storage Card" is copied.
        lstrcpynW(top, gone, static_cast<int>(second - gone) + 1);
        if (GetFileAttributesW(top) != INVALID_FILE_ATTRIBUTES) list->Remove(gone);
    }
    return out->GetCount();
}

// ---- Settings the library asks for ----------------------------------------------------

void MainBrowserWnd::LoadSaveAlbumSettings(AlbumSettings* settings, BOOL save) { LoadSaveAlbumRegistry(settings, save); }

BOOL MainBrowserWnd::LoadFolderSetting(int pageKind, WCHAR* buffer, int index) {
    return LoadFolderList(pageKind, buffer, index);
}

// ---- Camera and GPS -----------------------------------------------------------------------

DWORD g_gpsOpenTimeoutMs = 60000;

// Returns an open receiver or null. The object is kept even when the user declines or the opening
// fails, so the next call asks and tries again.
GpsReceiver* MainBrowserWnd::GetGpsReceiver() {
    if (!m_gps) m_gps = new (std::nothrow) GpsReceiver;
    if (!m_gps || m_gps->IsOpen()) return m_gps;
    WCHAR text[256] = {}, caption[128] = {};
    LoadResString(101, caption, 128, nullptr);
    // "Disable GPS Warning" skips the question.
    if (!(m_settings.browser.ReadFlags() & BrowserSettings::kDisableGpsWarning)) {
        LoadResString(1528, text, 256, nullptr);
        if (ShowMessage(text, caption, MB_YESNO | MB_ICONEXCLAMATION) != IDYES) return nullptr;
    }
    WaitCursor wait(TRUE);
    // A first failure is followed by one more try. With the 60000 ms set above, the two together
    // may take up to two minutes.
    if (FAILED(m_gps->Open(g_gpsOpenTimeoutMs)) && FAILED(m_gps->Open(g_gpsOpenTimeoutMs))) {
        // The wait cursor object lives until the return, so the cursor is hidden by hand before
        // the message appears.
        HideCursor();
        LoadResString(1287, text, 256, nullptr);
        ShowMessage(text, caption, MB_OK | MB_ICONHAND);
        return nullptr;
    }
    return m_gps;
}

// A missing key or value, or one of another type, counts as no camera. The type is tested because
// the bytes read make a number only for a DWORD value.
bool MainBrowserWnd::HasCamera() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"System\\State\\Hardware", 0, 0, &key) != ERROR_SUCCESS) return false;
    DWORD value = 0, size = sizeof value, type = 0;
    const bool has = RegQueryValueExW(key, u"Camera", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
                         ERROR_SUCCESS &&
                     type == REG_DWORD && value != 0;
    RegCloseKey(key);
    return has;
}
