#pragma once
// What the photo library uses of the photo browser: its settings records, the
// album-writing settings, and the operations of its main window. The browser's
// main window implements BrowserServices and hands itself to the collection of
// its page at construction; the library reaches it from an item through the
// item's collection (GetItemHost). Items of a collection made without a host
// (tests, album building outside the browser) get the cautious answers below.
#include <atomic>

#include "imaging/ImageExportOptions.h"
#include "imaging/ViewerServices.h"   // SlideShowSettings
#include "platform/files.h"           // WIN32_FIND_DATAW
#include "platform/types.h"

class BrowserServices;
struct DynArray;
class ImageItem;
class ImageSurface;
class ItemCollection;
class ListControl;
class LoaderThread;
struct StringList;
struct ImageLoadOptions;
struct AlbumSettings;

// The browser's settings block "Browser", fields in stored order.
struct BrowserSettings {
    static constexpr DWORD kCacheOn = 0x80000000;         // Caching: keep "ZAlbum.za_" files
    static constexpr DWORD kCacheThumbnails = 0x1;
    static constexpr DWORD kCacheRotations = 0x10;
    // Flags
    static constexpr DWORD kSubfoldersInMyDocuments = 0x20000;
    static constexpr DWORD kDisableGpsWarning = 0x8000000;   // a bit of its own, not shared with bit 17
    static constexpr DWORD kRunTimeProfileBits = 0xFF000000;

    WCHAR lastFolder[MAX_PATH] = {};
    WCHAR emailAccount[64] = {};
    DWORD freeMemory = 0;
    DWORD ShowFlags = 0xE202;              // bits 8-9 sort field, bit 10 descending
    DWORD Flags = 0xA8E11C;                // bits 13-15 preset the overwrite prompts of saves
    DWORD Caching = 0x80000031;
    DWORD ThumbCachingTimeout = 500;       // milliseconds; compared unsigned
    DWORD NotSupportedAccessories = 2;
    DWORD reserved = 1;
    DWORD firstRun = 0;
    DWORD AskToAssociate = 1;
    INT32 DisplayGamma = 0;
    DWORD ThumbCacheMem = 20;              // percent of the free memory
    DWORD browseDepth = 200;
    DWORD ListViewMode = 2;
    DWORD ListBrowseMode = 0;
    DWORD OpenBrowser = 1;

    // The loader thread reads Flags, Caching and ThumbCachingTimeout while the
    // GUI thread may change them: both sides go through these.
    DWORD ReadFlags() const { return Read(Flags); }
    DWORD ReadCaching() const { return Read(Caching); }
    DWORD ReadThumbCachingTimeout() const { return Read(ThumbCachingTimeout); }
    void WriteFlags(DWORD value) { Write(Flags, value); }
    void WriteCaching(DWORD value) { Write(Caching, value); }
    void WriteThumbCachingTimeout(DWORD value) { Write(ThumbCachingTimeout, value); }

private:
    static DWORD Read(const DWORD& word) {
        return std::atomic_ref<DWORD>(const_cast<DWORD&>(word)).load(std::memory_order_relaxed);
    }
    static void Write(DWORD& word, DWORD value) {
        std::atomic_ref<DWORD>(word).store(value, std::memory_order_relaxed);
    }
};

// The settings block of the program, or null before the program made it.
BrowserSettings* GetBrowserSettings();
// Null forgets it.
void SetBrowserSettings(BrowserSettings* settings);

// A named save profile: the options in use and their copy as last stored.
struct SaveProfile {
    ImageExportOptions options;
    ImageExportOptions stored;
    DWORD loaded = 0;
    const WCHAR* name = nullptr;           // registry subkey, not owned

    explicit SaveProfile(DWORD flags = 0) : options(0, 0, flags), stored(0, 0, flags) {}
};

// The slideshow's music.
struct SlideShowAudio {
    static constexpr DWORD kPlayMusicFile = 0x1;    // the album embeds the music file

    const WCHAR* subkey = nullptr;         // null = "SlideShow"
    WCHAR* musicPath = nullptr;            // owned copy or null
    DWORD flags = 4096;

    SlideShowAudio() = default;
    ~SlideShowAudio();
    // Takes a copy of path (null or empty = none); 0 when memory ran out.
    BOOL SetMusicPath(const WCHAR* path);
    SlideShowAudio(const SlideShowAudio&) = delete;
    SlideShowAudio& operator=(const SlideShowAudio&) = delete;
};

// The settings of album writing: the picture profile, the slideshow block
// (copied into the album header) with its stored copy, and the music.
struct AlbumSettings {
    DWORD loaded = 0;
    SaveProfile profile{ImageExportOptions::kDerivedNames};
    SlideShowSettings slideShow;
    SlideShowSettings slideShowStored;
    const WCHAR* slideShowSubkey = nullptr;
    SlideShowAudio audio;

    AlbumSettings();
    // Loads (save 0) or stores the profile, slideshow block and music under
    // the subkey "Albums" through browser (none: the defaults stay). The
    // first load picks the album picture size from the screen. Answers 1.
    BOOL LoadSave(BrowserServices* browser, BOOL save);

    ImageExportOptions* GetOptions() { return &profile.options; }
};

// The configured folders of the start pages.
struct FolderSettings {
    // Copies the index-th folder of page kind 0 ("MyDocumentsDirs"), 1
    // ("CameraDirs") or 3 ("MyAlbumsDirs") into buffer; 0 past the last
    // folder, for other kinds and without a browser.
    static BOOL Load(BrowserServices* browser, int pageKind, WCHAR* buffer, int index);
};

// The operations of the browser's main window that the libraries call.
class BrowserServices {
public:
    // Fields of the window.
    virtual HWND GetWindow() = 0;                      // target of posted WM_COMMAND messages
    virtual ItemCollection* GetItemCollection() = 0;   // the shown page
    virtual ListControl* GetListControl() = 0;
    virtual DWORD GetSortMode() = 0;
    // The item being decoded for a saver: set before the load, null after it.
    virtual void SetSaverItem(ImageItem* item) = 0;

    // After a save: adds an item for the new file to the shown page (when its
    // folder is shown) or refreshes the existing one; *added tells which.
    virtual ImageItem* AddOrRefreshFileItem(ImageItem* item, const WCHAR* savedPath, BOOL* added) = 0;
    // Appends the items at the listed positions (null = all); imagesOnly
    // leaves folders and albums out.
    virtual void CollectItems(DynArray* out, const DynArray* positions, BOOL imagesOnly) = 0;
    // Appends the favourite folders that exist; answers the count.
    virtual int GetFavorites(StringList* out) = 0;
    // The skin's "imgframe" picture ready for drawing, or null; inner (when
    // given) receives the part inside its border.
    virtual ImageSurface* GetImageFrame(RECT* inner) = 0;
    virtual SIZE* GetThumbnailSize(SIZE* out) = 0;
    virtual ImageItem* GetViewerItem() = 0;            // null when no viewer is open
    virtual bool IsIconViewRequest(const SIZE* requested) = 0;
    // Lets the item decode into surface for the browser's display; 0 or an imaging status.
    virtual DWORD LoadItemImageInto(ImageSurface* surface, ImageItem* item, ImageLoadOptions* options,
                                    BOOL exactSize) = 0;
    virtual BOOL OpenFileInViewer(ImageItem* item, int mode, DWORD flags) = 0;
    // Reloads the item's thumbnail at once; its index or a negative error.
    virtual int RefreshItemThumbnail(ImageItem* item, DWORD loadRequest) = 0;
    // Sets or clears flag bit 8 of the listed items (null = all); true when any changed.
    virtual bool SetItemMarks(const DynArray* positions, BOOL mark) = 0;
    virtual void SortItems(DWORD sortMode, BOOL refresh) = 0;
    // Frees thumbnail and picture memory for a request of bytes; nonzero when
    // something was freed.
    virtual int FreeMemory(SIZE_T bytes) = 0;
    // The page-scan accept callback (code 100): 0 when the user cancelled.
    virtual int OnScanEntry(UINT code, const WIN32_FIND_DATAW* findData) = 0;
    // The thumbnail loader's owner callback (codes 1-10).
    virtual INT_PTR OnLoaderCallback(UINT code, void* argument, INT_PTR value) = 0;
    // The browser's thumbnail loader, or null while it has none. Album
    // rewrites stop it before they touch the shown album's items and stream.
    virtual LoaderThread* GetLoader() const { return nullptr; }

    // Fills options from the item (colour settings, drawing, rotation, then
    // its export property) and marks them filled from an item.
    virtual DWORD GetItemExportInfo(ImageItem* item, ImageExportOptions* out) = 0;
    // Deletes the cache file of page kind 0-3 (-1 = the current page).
    virtual void DeletePageCacheFile(int pageKind) = 0;
    // Runs the Save Album dialog; true when the user confirmed (settings and path updated).
    virtual bool RunSaveAlbumDlg(HWND owner, AlbumSettings* settings, WCHAR* path) = 0;
    // The registry side of AlbumSettings::LoadSave and FolderSettings::Load.
    virtual void LoadSaveAlbumSettings(AlbumSettings* settings, BOOL save) = 0;
    virtual BOOL LoadFolderSetting(int pageKind, WCHAR* buffer, int index) = 0;

    // The loader's callback with the browser as context.
    static INT_PTR LoaderCallback(UINT code, void* argument, void* browser, INT_PTR value);
    // The default Allocator's low-memory handler with the browser as context,
    // which the browser installs while it lives: asks it to free the request
    // + 256 KB; 0 without a browser.
    static int OnLowMemory(int attempt, SIZE_T bytes, void* context);

protected:
    ~BrowserServices() = default;
};

// The browser that shows the item's collection, or null (no item, or a
// collection made without one).
BrowserServices* GetItemHost(const ImageItem* item);

// The Save Album dialog of browser; false (cancelled) without one.
bool RunSaveAlbumDlg(BrowserServices* browser, HWND owner, AlbumSettings* settings, WCHAR* path);
