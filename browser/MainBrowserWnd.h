#pragma once
// The photo browser's main page: the element tree of the "MainWnd" layout
// (title bar, path label, thumbnail list, tab bar and actions bar) inside the
// application frame, and the data of the running program: the settings, the
// shown page's items and their loader, the navigation history and the
// favourites. Its thumbnail loading, picture source and navigation live in
// BrowserLoading.cpp and BrowserNavigation.cpp; the menus and commands in
// BrowserMenus.cpp and ImageCommandDispatcher.cpp.
#include "base/DynArray.h"
#include "browser/AppSettings.h"
#include "gui/Dialog.h"
#include "gui/ListIndexSource.h"
#include "gui/PictureSource.h"
#include "library/BrowserServices.h"
#include "imaging/ImageSurface.h"
#include "library/FolderPreview.h"
#include "library/ItemCollection.h"
#include "library/LoaderThread.h"
#include "platform/shellnotify.h"
#include "platform/types.h"

class AppFrame;
class GpsReceiver;
class HostWindow;
class ImageViewer;
class PopupMenu;
class RecentFileList;
class SlideShow;
class TabBar;
class TextElement;
class ThumbListView;
struct StringList;

// Page kinds of the browser (what one page of the list shows).
enum BrowserPageKind : int {
    kPageNone = -1,
    kPageMyDocuments = 0,
    kPageCameraRoll = 1,
    kPageFavorites = 2,
    kPageMyAlbums = 3,
    kPageDeviceRoot = 4,
    kPageHome = 5,
    kPageAlbum = 6,
    kPageFavoriteFolder = 7,
    kPageFolder = 8,
    kPageBrowse = 9,
    kPageBrowseRecursive = 10,
};

// One step of the history that "Back" walks: the page, its selected row,
// the list's scroll position and the page's folder (empty for pages without one).
struct HistoryRecord {
    int kind;
    int selectedRow;
    int scrollX;
    int scrollY;
    WCHAR path[1];   // NUL-terminated, allocated longer
};

// How long opening the GPS device waits for its first data (milliseconds;
// 60000, tests shorten it).
extern DWORD g_gpsOpenTimeoutMs;

class MainBrowserWnd : public Dialog, public BrowserServices, public PictureSource, public ListIndexSource {
public:
    // Command ids of the page's elements.
    static constexpr UINT kIdTitleBar = 7000;
    static constexpr UINT kIdTabBar = 7001;
    static constexpr UINT kIdPathLabel = 7002;
    static constexpr UINT kIdActionsBar = 7003;
    static constexpr UINT kIdList = 1312;
    // Commands posted to the top-level window.
    static constexpr UINT kCmdPaintThumbnails = 7007;      // loader: new thumbnails to paint
    static constexpr UINT kCmdViewerClosed = 19002;
    static constexpr UINT kCmdPictureLoaded = 19003;       // lParam = index
    static constexpr UINT kCmdPictureProgress = 19005;     // lParam = percent, -1 hides
    static constexpr UINT kCmdLoaderProgress = 19006;      // loader's percent
    static constexpr UINT kCmdRepaintThumbnails = 19007;   // high word: force
    static constexpr UINT kCmdStartSlideShow = 19008;
    // The element timer that asks the first start's association question
    // once the page runs (a modal page needs the page in front).
    static constexpr UINT kAssociationsTimer = 7008;
    // Thumbnail surface marks (state word of the thumbnail's bitmap).
    static constexpr DWORD kThumbNew = 0x1000000;          // loaded, not yet painted
    static constexpr DWORD kThumbPainted = 0x2000000;
    static constexpr DWORD kThumbMarks = kThumbNew | kThumbPainted;

    MainBrowserWnd();
    ~MainBrowserWnd() override;
    void Destroy() { delete this; }

    // Builds the page from the skin's "MainWnd" layout inside the frame and
    // makes it the frame's current page; 0 when the skin lacks the layout.
    BOOL AttachLayout(AppFrame* frame);
    // The same on any host (tests and benchmarks without the frame).
    BOOL AttachLayoutToHost(HostWindow* host);
    AppFrame* GetFrame() const { return m_frame; }
    // The last path OpenStartPath was given (empty when none).
    const WCHAR* GetStartPath() const { return m_startPath; }

    // Element slots.
    Element* CreateChild(Element* parent, LayoutNode* node) override;
    void OnCreate(Element* parent) override;
    LRESULT OnNotify(UINT code, LPARAM argument, DWORD flag) override;
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;   // menus and commands (BrowserMenus.cpp)

    // Settings.
    LRESULT ApplySettings(DWORD changed);
    AppSettings& GetSettings() { return m_settings; }

    // ---- Navigation (BrowserNavigation.cpp) ----
    int Navigate(int kind, const WCHAR* path, BOOL addHistory, const HistoryRecord* record);
    int LoadPage(int kind, const WCHAR* path, BOOL updateHost, BOOL keepSelection);
    int RefreshPage(BOOL updateHost);
    int GoBack();
    void ClearPage();
    void SetPageTitle(TextElement* label, UINT stringId, const WCHAR* text);
    void SetupTabBar(int kind);
    // Opens the command-line path (quotes allowed) or the start location; 1.
    BOOL OpenStartPath(const WCHAR* path);
    void SortItems(DWORD sortMode, BOOL restart) override;
    static BOOL ChooseFolder(WCHAR* path, const WCHAR* title, DWORD* option, HINSTANCE instance);
    BOOL ScanProgress();
    static HistoryRecord* NewHistoryRecord(const WCHAR* path, const int* words);
    void ClearHistory();
    int GetHistoryCount() const { return m_history.GetCount(); }
    const HistoryRecord* GetHistoryRecord(int index) const;
    int GetPageKind() const;
    // The path of the page's folder (its first folder item); false when it has none.
    bool GetShownFolderPath(WCHAR* out) const;
    // Finds the named entry and selects its row (with notification); its row or -1.
    int SelectEntryByName(const WCHAR* name, BOOL notify);

    // ---- Favourites ----
    RecentFileList* GetFavoritesList();
    int GetFavorites(StringList* out) override;

    // ---- Thumbnail loading and item sources (BrowserLoading.cpp) ----
    INT_PTR OnLoaderCallback(UINT code, void* argument, INT_PTR value) override;
    DWORD LoadThumbnailEntry(LoaderThumbnailRequest* request, const SIZE* size);
    // The same load split for the loader's batches: the options and the job
    // prepared (2: it runs on a decoder; 1: done already), then finished.
    INT_PTR BeginThumbnailEntry(LoaderThumbnailRequest* request);
    DWORD EndThumbnailEntry(LoaderThumbnailRequest* request);
    // The load options of a thumbnail request; false for an index off the page.
    bool PrepareThumbnailRequest(LoaderThumbnailRequest* request, const SIZE* size);
    // Marks the entry's loaded thumbnail as new (repainted with the next batch).
    void MarkThumbnailNew(int index);
    DWORD LoadPictureEntry(LoaderPictureRequest* request);
    DWORD ReloadThumbnail(int index, const SIZE* size);
    int RefreshItemThumbnail(ImageItem* item, DWORD loadRequest) override;
    int RequestPicture(int index);
    bool IsLoadingCurrent();
    BOOL PaintNewThumbnails(BOOL force);
    BOOL RestartThumbnails(BOOL clearMarks);
    void ReloadAllThumbnails();
    int OnPictureLoaded(int index);
    // The low-memory routine of the allocators (the live browser, else 0).
    static BOOL OnLowMemory(int level, SIZE_T bytes);
    // The browser window while it lives, else null (the low-memory routine and
    // the notes dialog's position fix reach it here).
    static MainBrowserWnd* GetLive();
    // The frame's answer to an allocator that ran short (GUI thread); nonzero when something was freed.
    int OnLowMemory(SIZE_T bytes);
    BOOL FreeMemoryLevel(SSIZE_T bytes, int level);
    int FreeMemory(SIZE_T bytes) override;
    // The frame's hibernation step: everything the level allows (all: as much as can go).
    void FreeMemory(BOOL all, int level);
    // Thumbnails outside the visible rows; 0 = down to the cap less 3 MB. Bytes freed.
    SIZE_T FreeThumbnails(SIZE_T bytes);
    BOOL OpenItemInViewer(int index, BOOL animate, DWORD activateFlags);
    BOOL OpenFileInViewer(ImageItem* item, int animate, DWORD flags) override;
    ImageItem* SetCurrentItem(int index, BOOL animate);
    int ResolvePictureKey(int key);
    DWORD LoadItemImage(int index, const SIZE* bounds, ImageProgressCallback routine, void* context, BOOL force);
    DWORD LoadItemImageInto(ImageSurface* surface, ImageItem* item, ImageLoadOptions* options, BOOL fullSize) override;
    void PrepareImageLoad(ImageLoadOptions* options, BOOL fullSize, BOOL force);
    static BOOL OnPictureProgress(UINT code, const LONG* record, void* reserved, void* browser);
    ImageItem* AddOrRefreshFileItem(ImageItem* item, const WCHAR* savedPath, BOOL* added) override;
    DWORD GetItemExportInfo(ImageItem* item, ImageExportOptions* out) override;
    ImageSurface* GetImageFrame(RECT* inner) override;
    ImageSurface* GetFolderImage();
    SIZE* GetThumbnailSize(SIZE* out) override;
    ImageItem* GetViewerItem() override;
    bool IsIconViewRequest(const SIZE* requested) override;

    // PictureSource (the viewer's pictures, keys relative to the current one).
    PictureRecord* GetPicture(int key, double zoom) override;
    BOOL GetPictureInfo(int key, PictureInfo* info) override;
    void ReleasePicture(int key, PictureRecord* record) override;
    int SelectPicture(int key, int animate) override;
    BOOL IsPicture(int key, int reserved = 0) override;
    // ListIndexSource (the list's scroll previews).
    int GetItemCount() override;
    UINT32 GetIndexKind() override;
    const void* GetKey(int item, UINT32 kind) override;
    BOOL IsContainer(int item, UINT32 kind) override;

    // BrowserServices, answered here.
    HWND GetWindow() override;
    ItemCollection* GetItemCollection() override { return &m_collection; }
    ListControl* GetListControl() override;
    DWORD GetSortMode() override { return m_collection.GetSortMode(); }
    void SetSaverItem(ImageItem* item) override { m_exportedItem = item; }
    int OnScanEntry(UINT code, const WIN32_FIND_DATAW* findData) override;
    void DeletePageCacheFile(int pageKind) override;
    void LoadSaveAlbumSettings(AlbumSettings* settings, BOOL save) override;
    BOOL LoadFolderSetting(int pageKind, WCHAR* buffer, int index) override;
    bool RunSaveAlbumDlg(HWND owner, AlbumSettings* settings, WCHAR* path) override;

    // ---- Menus, commands and selections (defined with the menus) ----
    DWORD GetSelectionFlags(ImageItem* item, DynArray* selection);
    BOOL BuildItemMenu(PopupMenu* menu, ImageItem* item);
    UINT ShowItemMenu(ImageItem* item, BOOL update);
    int ExecuteItemCommand(UINT id, ImageItem* item);
    BOOL RepaintItemRow(ImageItem* item);
    void StopSlideShow();
    int GetSelection(DynArray* out);
    void CollectItems(DynArray* out, const DynArray* positions, BOOL imagesOnly) override;
    bool SetItemMarks(const DynArray* positions, BOOL mark) override;
    LRESULT OnFileChange(const FILECHANGEINFO* info);
    BOOL RemoveItemByPath(const WCHAR* path, BOOL deleteFile);

    // ---- Camera and GPS ----
    // The receiver, opened (after the question unless the warning is off);
    // null when the user declined or no GPS device answered twice.
    GpsReceiver* GetGpsReceiver();
    static bool HasCamera();
    BOOL TakePicture(WCHAR* path, const WCHAR* title);
    BOOL ShowCapturedPicture(const WCHAR* path, BOOL fromCaptureDialog);
    // TakePicture's way through the device's camera program (its nested loop).
    BOOL TakePictureWithProgram(WCHAR* path);

    // Fields the menus, commands and the viewer read and set.
    ThumbListView* GetList() const { return m_list; }
    TabBar* GetTabBar() const { return m_tabBar; }
    Element* GetActionsBar() const { return m_actionsBar; }
    TextElement* GetPathLabel() const { return m_pathLabel; }
    LoaderThread* GetLoader() const override { return const_cast<LoaderThread*>(&m_loader); }
    ItemCollection* GetCollection() { return &m_collection; }
    PictureSource* GetPictureSource() { return this; }
    ImageViewer* GetImageViewer() const { return m_viewer; }
    void SetViewer(ImageViewer* viewer) { m_viewer = viewer; }
    // The viewer page as an element of the host, null before it was first opened.
    Element* GetViewer() const;
    // Lays the viewer out again in a mode.
    void RelayoutViewer(int mode);
    SlideShow* GetSlideShow() const { return m_slideShow; }
    void SetSlideShow(SlideShow* slideShow) { m_slideShow = slideShow; }
    BOOL IsLoading() const { return m_loading; }
    void SetAbort(BOOL abort) { m_abort = abort; }
    BOOL IsAborted() const { return m_abort; }
    int GetCurrentIndex() const { return m_currentIndex; }
    void SetCurrentIndex(int index) { m_currentIndex = index; }
    int GetQueuedIndex() const { return m_queuedIndex; }
    void SetQueuedIndex(int index) { m_queuedIndex = index; }
    int GetPendingLocation() const { return m_pendingLocation; }
    void SetPendingLocation(int kind) { m_pendingLocation = kind; }
    BOOL GetCommandLineFlag() const { return m_commandLine; }
    void SetCommandLineFlag(BOOL flag) { m_commandLine = flag; }
    BOOL GetRefreshNeeded() const { return m_refreshNeeded; }
    void SetRefreshNeeded(BOOL flag) { m_refreshNeeded = flag; }
    // True while this page is the host's active element (the viewer or a dialog is not).
    bool IsCurrentPage() const;

    // The visible entries of the list: first and last (last < first when none).
    void GetVisibleRange(int* first, int* last) const;

private:
    DWORD PictureMemory() const;
    // The calls into the viewer (BrowserViewerLink.cpp).
    void ViewerOpenItem(ImageItem* item, BOOL animate);
    void ViewerReleaseItem();
    DWORD ViewerFillExportOptions(ImageExportOptions* out);
    void PlaceDefaultAlbum();
    void OnAssociationsTimer();
    void OnRowActivated(int row);
    void OnRowHeld(int row);
    ImageSurface* LookupSkinPicture(const char* name, ImageSurface** cache, bool* looked);

    AppSettings m_settings;
    AppFrame* m_frame = nullptr;
    WCHAR m_startPath[MAX_PATH] = {};
    DWORD m_scanTick = 0;
    BOOL m_loading = 0;
    BOOL m_abort = 0;
    UINT m_associationsTimer = 0;
    SlideShow* m_slideShow = nullptr;
    TabBar* m_tabBar = nullptr;
    Element* m_actionsBar = nullptr;
    Element* m_titleBar = nullptr;
    TextElement* m_pathLabel = nullptr;
    ImageSurface* m_folderImage = nullptr;
    ImageSurface* m_frameImage = nullptr;
    bool m_folderImageLooked = false;
    bool m_frameImageLooked = false;
    GpsReceiver* m_gps = nullptr;
    int m_currentIndex = -1;
    int m_queuedIndex = -1;
    ImageItem* m_exportedItem = nullptr;
    int m_fittedIndex = -1;
    int m_pendingLocation = -1;
    BOOL m_commandLine = 0;
    DWORD m_progressTick = 0;
    BOOL m_refreshNeeded = 0;
    DynArray m_history;
    RecentFileList* m_favorites = nullptr;
    ItemCollection m_collection{32768, this};   // the page's items reach this window as their browser
    LoaderThread m_loader;
    FolderPreviewMap m_previews;
    ImageViewer* m_viewer = nullptr;
    ThumbListView* m_list = nullptr;
    ImageSurface m_fitted;
};
