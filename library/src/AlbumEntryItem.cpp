#include "library/AlbumEntryItem.h"

#include <new>

#include "base/Stream.h"
#include "imaging/ImageLoadInterface.h"
#include "imaging/ImageSurface.h"
#include "imaging/ImagingStatus.h"
#include "library/AlbumEntryStream.h"
#include "library/AlbumItem.h"
#include "library/FolderThumbCache.h"

FileItem* AlbumEntryItem::GetParent() { return m_album; }

BOOL AlbumEntryItem::GetProperty(UINT id, void* out, UINT_PTR extra)
{
    if (id != kPropertyPath) return FileItem::GetProperty(id, out, extra);
    static_cast<WCHAR*>(out)[0] = 0;
    return 0;
}

Stream* AlbumEntryItem::OpenStream()
{
    if (!m_album || !m_album->m_stream || !m_record.pictureSize) return nullptr;
    // The window owns nothing; the album's stream stays open with the album.
    auto* window = new (std::nothrow)
        AlbumEntryStream(m_album->m_stream, m_record.pictureOffset, m_record.pictureOffset + m_record.pictureSize);
    if (window) window->Seek(0, 0);
    return window;
}

DWORD AlbumEntryItem::LoadImage(ImageSurface* surface, ImageLoadOptions* options)
{
    if (!m_album || !m_album->m_stream) return IMG_E_NOTHING;
    if (options && options->width < 0) return ReadItemThumbnail(m_album->m_stream, surface, this, options);
    Stream* stream = OpenStream();
    if (!stream) return IMG_E_CANNOTCREATE;
    DWORD status = surface->LoadFromStream(stream, u"x.jpg", options, TRUE);
    stream->Release();
    return status;
}

bool IsAlbumEntry(const ImageItem* item) { return dynamic_cast<const AlbumEntryItem*>(item) != nullptr; }
