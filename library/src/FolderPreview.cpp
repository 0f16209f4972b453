/*
 * Hands out one preview record per folder path from a name map, building it in pool memory on
 * first use, and holds the pointer to the installed map that the free functions read.
 */
#include "library/FolderPreview.h"

#include <new>

namespace {
FolderPreviewMap* g_previewMap = nullptr;
}

FolderPreviewMap::FolderPreviewMap() = default;

FolderPreviewMap::~FolderPreviewMap()
{
    // A map that was not installed, or was replaced, must leave the current one in place.
    if (g_previewMap == this) g_previewMap = nullptr;
}

FolderPreview* FolderPreviewMap::Lookup(const WCHAR* path)
{
    if (!path) return nullptr;
    BOOL added = FALSE;
    int index = m_map.Add(path, m_map.HashOf(path), &added);
    NameMapEntry* entry = m_map.GetEntry(index);
    if (!entry) return nullptr;
    FolderPreview* preview = reinterpret_cast<FolderPreview*>(entry->user[0]);
    if (!preview) {
        void* memory = m_pool.AllocZeroed(sizeof(FolderPreview));
        if (!memory) return nullptr;
        preview = new (memory) FolderPreview();
        preview->name = entry->name;
        entry->user[0] = reinterpret_cast<UINT_PTR>(preview);
    }
    // Records found in the map are cleared too; ReadCache sets the bit again for an old file.
    preview->state &= ~FolderPreview::kStateStale;
    return preview;
}

FolderPreviewMap* GetFolderPreviewMap() { return g_previewMap; }
void SetFolderPreviewMap(FolderPreviewMap* map) { g_previewMap = map; }

FolderPreview* LookupFolderPreview(const WCHAR* path)
{
    return g_previewMap ? g_previewMap->Lookup(path) : nullptr;
}
