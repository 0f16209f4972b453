#pragma once
// The preview record of a folder, album or start location, kept by path in
// the program-wide FolderPreviewMap so that it outlives the pages that show it.
#include "base/MemPool.h"
#include "base/NameMap.h"
#include "platform/types.h"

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
