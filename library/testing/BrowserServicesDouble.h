/*
 * Scripts the browser's side of the library interface for tests. A logged method appends a Call
 * through Log and answers from a public field or, where one is set, a std::function hook. Plain
 * getters such as GetWindow, GetSortMode and GetThumbnailSize leave no entry. The constructor
 * installs the settings block and the destructor puts the former one back.
 */
#pragma once
// A stand-in for the photo browser in tests: handed to the collections (and
// calls) the test makes, it records every call in order and answers what the
// test put into its fields; its settings block is the process's while it lives.
#include <functional>
#include <string>
#include <vector>

#include "library/BrowserServices.h"
#include "platform/wstring.h"

class BrowserServicesDouble : public BrowserServices {
public:
    // object is kept as a bare pointer, good for comparing identity after the call but not for
    // reading a local object the caller has since dropped; text is a copy.
    struct Call {
        std::string name;
        const void* object = nullptr;   // the item, surface or array passed
        INT_PTR a = 0;                  // the first numeric argument
        INT_PTR b = 0;                  // the second
        std::u16string text;            // a path passed
    };

    // The former block is remembered, so doubles that are nested and destroyed in reverse order
    // hand the settings back one by one.
    BrowserServicesDouble() : m_previousSettings(GetBrowserSettings()) { SetBrowserSettings(&settings); }
    ~BrowserServicesDouble() {
        // If another block has been installed since, it is left alone.
        if (GetBrowserSettings() == &settings) SetBrowserSettings(m_previousSettings);
    }
    // A copy would hold its settings block at another address than the installed one, and the
    // destructor's check relies on that address.
    BrowserServicesDouble(const BrowserServicesDouble&) = delete;
    BrowserServicesDouble& operator=(const BrowserServicesDouble&) = delete;

    // The names of the calls so far, in order.
    std::vector<std::string> Names() const {
        std::vector<std::string> names;
        for (const Call& c : calls) names.push_back(c.name);
        return names;
    }
    int Count(const std::string& name) const {
        int n = 0;
        for (const Call& c : calls) n += c.name == name;
        return n;
    }

    HWND GetWindow() override { return window; }
    ItemCollection* GetItemCollection() override { return collection; }
    ListControl* GetListControl() override { return list; }
    DWORD GetSortMode() override { return sortMode; }
    void SetSaverItem(ImageItem* item) override {
        saverItem = item;
        Log("SetSaverItem", item);
    }
    ImageItem* AddOrRefreshFileItem(ImageItem* item, const WCHAR* savedPath, BOOL* added) override {
        Log("AddOrRefreshFileItem", item, 0, 0, savedPath);
        if (added) *added = addedAnswer;
        return addedItem;
    }
    void CollectItems(DynArray* out, const DynArray* positions, BOOL imagesOnly) override {
        Log("CollectItems", positions, imagesOnly);
        // Without the hook nothing is written to out.
        if (collect) collect(out, positions, imagesOnly);
    }
    int GetFavorites(StringList* out) override {
        Log("GetFavorites", out);
        return favorites ? favorites(out) : 0;
    }
    ImageSurface* GetImageFrame(RECT* inner) override {
        Log("GetImageFrame");
        if (inner) *inner = frameInner;
        return frame;
    }
    SIZE* GetThumbnailSize(SIZE* out) override {
        *out = thumbnailSize;
        return out;
    }
    ImageItem* GetViewerItem() override { return viewerItem; }
    bool IsIconViewRequest(const SIZE* requested) override {
        // A null size is logged as 0 by 0; the answer does not depend on the size.
        Log("IsIconViewRequest", nullptr, requested ? requested->cx : 0, requested ? requested->cy : 0);
        return iconView;
    }
    DWORD LoadItemImageInto(ImageSurface* surface, ImageItem* item, ImageLoadOptions*, BOOL exactSize) override {
        Log("LoadItemImageInto", item, exactSize);
        // The hook wins over loadStatus; without it the surface is left untouched. The load
        // options reach neither log nor hook.
        return loadImage ? loadImage(surface, item, exactSize) : loadStatus;
    }
    BOOL OpenFileInViewer(ImageItem* item, int mode, DWORD flags) override {
        Log("OpenFileInViewer", item, mode, flags);
        return TRUE;
    }
    int RefreshItemThumbnail(ImageItem* item, DWORD loadRequest) override {
        Log("RefreshItemThumbnail", item, loadRequest);
        return refreshThumbnail ? refreshThumbnail(item) : -1;
    }
    bool SetItemMarks(const DynArray* positions, BOOL mark) override {
        Log("SetItemMarks", positions, mark);
        return marksChanged;
    }
    void SortItems(DWORD mode, BOOL refresh) override { Log("SortItems", nullptr, mode, refresh); }
    int FreeMemory(SIZE_T bytes) override {
        Log("FreeMemory", nullptr, static_cast<INT_PTR>(bytes));
        return freeMemoryAnswer;
    }
    int OnScanEntry(UINT code, const WIN32_FIND_DATAW* findData) override {
        Log("OnScanEntry", findData, code, 0, findData ? findData->cFileName : nullptr);
        // With cancelScanAfter at 2 the first two entries answer 1, the third and later ones 0.
        // While it is negative the counter stands still, since the second operand is not
        // evaluated; nothing resets it, so it runs on across scans.
        if (cancelScanAfter >= 0 && ++m_scanEntries > cancelScanAfter) return 0;
        return 1;
    }
    INT_PTR OnLoaderCallback(UINT code, void* argument, INT_PTR value) override {
        Log("OnLoaderCallback", argument, code, value);
        return loaderCallback ? loaderCallback(code, argument, value) : 0;
    }
    LoaderThread* GetLoader() const override { return loader; }
    DWORD GetItemExportInfo(ImageItem* item, ImageExportOptions* out) override {
        Log("GetItemExportInfo", item);
        out->CopyFrom(exportInfo);
        // Added after the copy, so the flag is set whatever exportInfo holds.
        out->flags |= ImageExportOptions::kFromItem;
        return exportInfoResult;
    }
    void DeletePageCacheFile(int pageKind) override { Log("DeletePageCacheFile", nullptr, pageKind); }
    bool RunSaveAlbumDlg(HWND, AlbumSettings* albumSettings, WCHAR* path) override {
        // Logged before the answer is copied, so the entry shows the path the caller passed in.
        // With an empty answer path keeps its contents.
        Log("RunSaveAlbumDlg", albumSettings, 0, 0, path);
        if (!saveAlbumAnswer.empty() && path) {
            wcsncpy(path, saveAlbumAnswer.c_str(), MAX_PATH - 1);
            // wcsncpy writes no terminator when the source fills the count.
            path[MAX_PATH - 1] = 0;
        }
        return !saveAlbumAnswer.empty();
    }
    void LoadSaveAlbumSettings(AlbumSettings* albumSettings, BOOL save) override {
        Log("LoadSaveAlbumSettings", albumSettings, save);
    }
    BOOL LoadFolderSetting(int pageKind, WCHAR* buffer, int index) override {
        Log("LoadFolderSetting", nullptr, pageKind, index);
        // Kind 3 uses slot 2, as the array has three entries; other kinds index it directly, so
        // only 0 to 3 may be passed. With two folders listed, indexes 0 and 1 answer TRUE and 2
        // answers FALSE, leaving buffer unchanged.
        const std::vector<std::u16string>& list = folders[pageKind == 3 ? 2 : pageKind];
        if (index < 0 || index >= static_cast<int>(list.size())) return FALSE;
        wcsncpy(buffer, list[index].c_str(), MAX_PATH - 1);
        buffer[MAX_PATH - 1] = 0;
        return TRUE;
    }

    // Scripted answers.
    BrowserSettings settings;
    HWND window = nullptr;
    ItemCollection* collection = nullptr;
    ListControl* list = nullptr;
    LoaderThread* loader = nullptr;
    DWORD sortMode = 0x200;
    ImageItem* saverItem = nullptr;           // as last set
    ImageItem* addedItem = nullptr;
    BOOL addedAnswer = FALSE;
    ImageSurface* frame = nullptr;
    RECT frameInner{0, 0, 40, 40};
    SIZE thumbnailSize{96, 96};
    ImageItem* viewerItem = nullptr;
    bool iconView = true;
    DWORD loadStatus = 0;
    bool marksChanged = true;
    int freeMemoryAnswer = 1;
    int cancelScanAfter = -1;                 // entries accepted before a cancel; -1 never
    ImageExportOptions exportInfo;
    DWORD exportInfoResult = 0;
    std::u16string saveAlbumAnswer;           // empty = the user cancels
    std::vector<std::u16string> folders[3];   // page kinds 0, 1 and 3
    // Optional behaviour where a fixed answer does not serve.
    std::function<void(DynArray*, const DynArray*, BOOL)> collect;
    std::function<int(StringList*)> favorites;
    std::function<DWORD(ImageSurface*, ImageItem*, BOOL)> loadImage;
    std::function<int(ImageItem*)> refreshThumbnail;
    std::function<INT_PTR(UINT, void*, INT_PTR)> loaderCallback;

    // Public, so a test can check arguments by position, or clear it to look at later calls alone.
    std::vector<Call> calls;

private:
    void Log(const char* name, const void* object = nullptr, INT_PTR a = 0, INT_PTR b = 0,
             const WCHAR* text = nullptr) {
        // A null text becomes an empty string, so the two look alike in the log.
        calls.push_back({name, object, a, b, text ? std::u16string(text) : std::u16string()});
    }

    BrowserSettings* m_previousSettings;
    int m_scanEntries = 0;
};
