#pragma once
// The list behind one page of the browser: entry i is the thumbnail surface
// of one item (its user word points to the item). The collection's pool owns
// the items and their strings; a second array holds the page's folder and
// album items, which is also the scanners' queue and the parent lookup. The
// browser that shows the page is handed in at construction (null: none); its
// items reach it through GetHost().
#include "base/DynArray.h"
#include "imaging/ImageSurfaceList.h"
#include "platform/files.h"
#include "platform/types.h"

class Allocator;
class BrowserServices;
class FileItem;
class FolderItem;
class ImageItem;
class PrivateHeap;
class Stream;
struct ImageLoadOptions;

class ItemCollection : public ImageSurfaceList {
public:
    // Sort mode bits.
    static constexpr DWORD kSortByType = 0x000;
    static constexpr DWORD kSortByName = 0x100;
    static constexpr DWORD kSortByDate = 0x200;
    static constexpr DWORD kSortBySize = 0x300;
    static constexpr DWORD kSortKeyMask = 0x300;
    static constexpr DWORD kSortDescending = 0x400;
    // GetItemProperty ids of its own.
    static constexpr UINT kPropertyNeedsThumbnail = 2;
    static constexpr UINT kPropertyPreviewStale = 3;

    explicit ItemCollection(DWORD poolBlockSize = 0x10000, BrowserServices* host = nullptr);
    ~ItemCollection() override;

    virtual void SetChangeFlags(DWORD flags, BOOL add);

    ImageItem* AddItem(ImageItem* item);
    ImageItem* AddFolder(ImageItem* item);
    int AddLocationItems();
    void Clear();
    void InitSortMode();
    void Sort(DWORD mode);

    ImageItem* GetItem(int index) const;
    FileItem* GetFolderItem(const WCHAR* path, BOOL create);
    int FindItemByPath(const WCHAR* path, FileItem* parent);
    int FindItemByName(const WCHAR* name);
    int IndexOf(const ImageItem* item, int first, int end) const;
    int GetFolderCount() const;
    FileItem* CreateFolder(const WCHAR* path);

    ImageSurface* LockThumbnail(int index);
    BOOL GetItemProperty(int index, UINT id, DWORD* out);
    DWORD FreeThumbnail(int index, DWORD* bytes);
    DWORD FreeImage(int index, DWORD* bytes);
    void ReleaseThumbnails();
    void RemoveAt(int index);

    // Decoding (the loader's callback runs these).
    DWORD LoadThumbnail(int index, ImageLoadOptions* options);
    DWORD LoadImage(int index, ImageLoadOptions* options);
    DWORD DecodeEntry(int index, ImageSurface* surface, ImageLoadOptions* options);
    // The end of a thumbnail decode of the entry at index (still item): a
    // failure is kept in the item's state (an abort is not), pixels move into
    // its thumbnail under the lock, with the time the decode took.
    DWORD StoreThumbnail(int index, ImageItem* item, DWORD status, ImageSurface* made, DWORD elapsed);
    bool NeedsImageLoad(ImageItem* item, const ImageLoadOptions* options);

    // A pool surface for an item's full-size picture.
    ImageSurface* NewImageSurface();

    int GetFolderArrayCount() const { return m_folders.GetCount(); }
    ImageItem* GetFolderAt(int index) const;
    DWORD GetChangeFlags() const { return m_changeFlags; }
    DWORD GetSortMode() const { return m_sortMode; }
    BrowserServices* GetHost() const { return m_host; }

private:
    static void ReleaseItem(UINT_PTR userWord, int index);
    static void ReleaseFolderSlot(void* slot, int index);

    DynArray m_folders{ReleaseFolderSlot};
    DWORD m_changeFlags = 0;
    int m_folderCount = 0;
    DWORD m_sortMode = kSortByDate;
    Allocator* m_allocator = nullptr;
    PrivateHeap* m_heap = nullptr;
    BrowserServices* m_host = nullptr;
};

// The photo library's default Allocator (item streams, notes, buffers).
Allocator* GetDefaultAllocator();
// Tests and the browser's exit: forget it (it is made again on next use).
void DestroyDefaultAllocator();
// The default Allocator when it has been made, else null (makes none).
Allocator* FindDefaultAllocator();

// The file (or downloaded URL) as a stream; null when it cannot be opened.
Stream* OpenImageSource(const WCHAR* pathOrUrl, BOOL buffered, Allocator* allocator);
// The temporary file of a downloaded URL: out receives its path (empty for
// anything that is not an http or https URL); 1 when it was downloaded
// already and still exists.
BOOL IsDownloadedUrl(const WCHAR* url, WCHAR* out);
// Deletes every downloaded file.
void ClearDownloadedFiles();

// The global sort word the comparator reads.
extern DWORD g_itemSortMode;
