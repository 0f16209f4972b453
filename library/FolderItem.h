#pragma once
#include <mutex>

#include "library/FileItem.h"

class FolderThumbCache;
struct FolderPreview;

// A folder, and also the parent-folder entry "..".
class FolderItem : public FileItem {
public:
    static inline FolderThumbCache* const kCacheUnusable = reinterpret_cast<FolderThumbCache*>(~UINT_PTR(0));

    FolderItem() { m_kind = kItemFolder; }
    BOOL Rename(const WCHAR* newName, BOOL nameOnly) override;
    // Property 5 is the folder path; 6 the path of its "ZAlbum.za_".
    BOOL GetProperty(UINT id, void* out, UINT_PTR extra) override;
    // discardCaches deletes the folder's thumbnail cache file.
    void Invalidate(DWORD discardCaches) override;
    // Folders show a preview composed elsewhere; they decode nothing themselves.
    DWORD LoadImage(ImageSurface* surface, ImageLoadOptions* options) override;
    void Unload() override;
    int AttachCacheEntry(ImageItem* child) override;
    BOOL Init(const WCHAR* name, const WIN32_FIND_DATAW* findData, FileItem* parent,
              ItemCollection* pool) override;
    int GetFolderList(FolderScanner* scanner) override;
    void DeletePreviewCache() override;

    // The folder's cache object; a -1 pointer gives null unless create is set.
    FolderThumbCache* GetThumbCache(BOOL create);

private:
    // Gives up the current cache object (the caller holds m_cacheMutex).
    void RetireThumbCache();
public:

    FolderThumbCache* m_thumbCache = nullptr;   // null: not opened; kCacheUnusable: cannot be cached
    // The loader thread reads through the cache while the GUI thread may give
    // it up: m_thumbCache changes under this mutex, and a cache given up is
    // kept (retired) until Unload, when no loader job runs any more.
    std::mutex m_cacheMutex;
    struct RetiredCache {
        FolderThumbCache* cache;
        RetiredCache* next;
    };
    RetiredCache* m_retired = nullptr;
    WCHAR* m_folderPath = nullptr;
    FolderPreview* m_preview = nullptr;
};
