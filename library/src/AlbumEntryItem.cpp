#include "library/AlbumEntryItem.h"

#include <new>

#include "base/Stream.h"
#include "imaging/ImageSurface.h"
#include "imaging/ImagingStatus.h"
#include "library/AlbumEntryStream.h"
#include "library/AlbumItem.h"

FileItem* AlbumEntryItem::GetParent() { return m_album; }

Stream* AlbumEntryItem::OpenStream()
{
    if (!m_album || !m_album->m_stream || !m_record.pictureSize) return nullptr;
    // The window owns nothing; the album's stream stays open with the album.
    return new (std::nothrow) AlbumEntryStream(m_album->m_stream, m_record.pictureOffset, m_record.pictureOffset + m_record.pictureSize);
}

DWORD AlbumEntryItem::LoadImage(ImageSurface* surface, ImageLoadOptions* options)
{
    Stream* stream = OpenStream();
    if (!stream) return IMG_E_CANNOTCREATE;
    stream->Seek(0, 0);
    DWORD status = surface->LoadFromStream(stream, u"x.jpg", options, TRUE);
    stream->Release();
    return status;
}

bool IsAlbumEntry(const ImageItem* item) { return dynamic_cast<const AlbumEntryItem*>(item) != nullptr; }
