#pragma once
// The preview record of a folder, album or start location, kept by path in
// the program-wide FolderPreviewMap so that it outlives the pages that show it.
#include "base/MemPool.h"
#include "base/NameMap.h"
#include "platform/types.h"

class ImageSurface;
class PreviewPictureSource;
class Stream;
struct ImageLoadOptions;

struct FolderPreview {
    static constexpr DWORD kStateCompose = 0x1;   // the picture must be composed
    static constexpr DWORD kStateStale = 0x2;     // older than an hour: check again

    const WCHAR* name = nullptr;       // the map's copy of the path
    const WCHAR* cacheFile = nullptr;  // the preview's cache file, or null
    DWORD state = kStateCompose;
    int entryCount = 0;
    int pictureCount = 0;
    int folderCount = 0;

    const WCHAR* GetCachePath() const { return cacheFile; }

    // The pictures the preview was composed from (newest first); a zero time ends the list.
    struct Entry {
        const WCHAR* name = nullptr;
        FILETIME time{};
    };
    Entry entries[3];

    // The preview cache file ("Folder.pn_" in the folder, or the page cache
    // that cacheFile names); see FolderPreviewCache.cpp.
    static const WCHAR* GetCachePath(WCHAR* buffer, const FolderPreview* record);
    static BOOL WriteHeader(Stream* stream, FolderPreview* record, BYTE* header);
    static BOOL RewriteHeader(Stream* stream, FolderPreview* record);
    static BOOL ReadCache(FolderPreview* record, ImageSurface* surface, const ImageLoadOptions* loadOptions,
                          BOOL large);
    static DWORD WriteCache(ImageLoadOptions* loadOptions, FolderPreview* record, PreviewPictureSource* source,
                            ImageSurface* outSurface, BOOL large);
};

class FolderPreviewMap {
public:
    FolderPreviewMap();
    ~FolderPreviewMap();

    // The record of the path, made when new; null when memory ran out.
    // Every lookup clears the stale bit.
    FolderPreview* Lookup(const WCHAR* path);
    // A copy of text in the map's pool.
    WCHAR* Keep(const WCHAR* text) { return m_pool.StrDup(text); }

    FolderPreviewMap(const FolderPreviewMap&) = delete;
    FolderPreviewMap& operator=(const FolderPreviewMap&) = delete;

private:
    NameMap m_map{sizeof(void*), FALSE};
    MemPool m_pool{4096};
};

// The one map of the program, made by the browser; null when none.
FolderPreviewMap* GetFolderPreviewMap();
void SetFolderPreviewMap(FolderPreviewMap* map);
// Lookup in the program's map; null without one.
FolderPreview* LookupFolderPreview(const WCHAR* path);
