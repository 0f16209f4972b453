/*
 * Serves a picture stored inside an album file as an item, using the byte ranges that m_record
 * gives. Picture and thumbnail come through the album's open stream, so they need the album open
 * and move its one shared position. The drawing overlay is read through a separate stream on first
 * request and then kept in m_record.runtime.
 */
#include "library/AlbumEntryItem.h"

#include <new>

#include "base/Allocator.h"
#include "base/Stream.h"
#include "imaging/ImageLoadInterface.h"
#include "imaging/ImageSurface.h"
#include "imaging/ImagingStatus.h"
#include "library/AlbumEntryStream.h"
#include "library/AlbumItem.h"
#include "library/FolderThumbCache.h"
#include "library/ItemCollection.h"
#include "library/src/PropertyLock.h"

FileItem* AlbumEntryItem::GetParent() { return m_album; }

namespace {

// The largest drawing overlay read from an album.
constexpr DWORD kMaxDrawingBytes = 16u << 20;

}  // namespace

// Answers 1 only when this call loaded the block; 0 also covers a block loaded earlier.
// GetProperty calls it under the property lock.
BOOL AlbumEntryItem::LoadDrawingBlock()
{
    if (m_record.runtime || !m_record.drawingSize || !m_record.drawingOffset || !m_album) return 0;
    if (m_record.drawingSize > kMaxDrawingBytes) return 0;
    WCHAR path[MAX_PATH];
    if (!m_album->GetProperty(kPropertyPath, path, 0)) return 0;
    // A stream of its own: the album's open stream is read by the loader thread.
    Stream* file = OpenImageSource(path, FALSE, GetDefaultAllocator());
    if (!file) return 0;
    BYTE* block = nullptr;
    const DWORD fileSize = file->GetSize();
    const DWORD offset = m_record.drawingOffset, size = m_record.drawingSize;
    // Subtracting avoids a sum that could wrap: in a file of 1000 bytes, offset 900 leaves 100, so
    // size 200 is refused.
    if (fileSize != 0xFFFFFFFFu && offset <= fileSize && size <= fileSize - offset) {
        block = static_cast<BYTE*>(GetDefaultAllocator()->Alloc(size));
        if (block && !(file->Seek(static_cast<LONG>(offset), 0) == offset && file->Read(block, size) == size)) {
            GetDefaultAllocator()->Free(block);
            block = nullptr;
        }
    }
    file->Release();
    if (!block) return 0;
    m_record.runtime = block;
    return 1;
}

BOOL AlbumEntryItem::GetProperty(UINT id, void* out, UINT_PTR extra)
{
    if (id == kPropertyDrawing) {
        PropertyLock lock(this);
        if (lock.Refused()) return 0;
        // The result is ignored because the base class answers from the record either way.
        LoadDrawingBlock();
        return FileItem::GetProperty(id, out, extra);
    }
    if (id != kPropertyPath) return FileItem::GetProperty(id, out, extra);
    // An entry has no file of its own, so callers get an empty path and 0.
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
    // A negative width marks a thumbnail request, answered from the stored thumbnail without
    // decoding the picture.
    if (options && options->width < 0) return ReadItemThumbnail(m_album->m_stream, surface, this, options);
    Stream* stream = OpenStream();
    if (!stream) return IMG_E_CANNOTCREATE;
    DWORD status = surface->LoadFromStream(stream, u"x.jpg", options, TRUE);
    stream->Release();
    return status;
}

bool IsAlbumEntry(const ImageItem* item) { return dynamic_cast<const AlbumEntryItem*>(item) != nullptr; }
