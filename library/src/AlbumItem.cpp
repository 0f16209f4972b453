#include "library/AlbumItem.h"

#include "base/Stream.h"
#include "imaging/ImagingStatus.h"
#include "library/FolderPreview.h"
#include "library/ItemCollection.h"

BOOL AlbumItem::Init(const WCHAR* name, const WIN32_FIND_DATAW* findData, FileItem* parent, ItemCollection* pool)
{
    if (!FileItem::Init(name, findData, parent, pool)) return 0;
    m_kind = kItemAlbum;
    m_pool = pool;
    m_preview = LookupFolderPreview(name);
    return 1;
}

// The album's cover is composed by the album page; the item itself decodes nothing.
DWORD AlbumItem::LoadImage(ImageSurface*, ImageLoadOptions*) { return IMG_E_NOTHING; }

void AlbumItem::Unload()
{
    FileItem::Unload();
    ReleaseStream(m_stream);
    m_stream = nullptr;
}
