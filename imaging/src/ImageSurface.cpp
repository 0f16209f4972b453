/*
 * Holds one picture as a bitmap descriptor plus ownership bits and an optional kept codec, and
 * decides who frees what. Create allocates a bitmap and hands it to Attach; Attach and MoveFrom
 * first empty the surface through Release, which calls ClearDescriptor. They take the ImagingLock
 * and reach it again inside ClearDescriptor, so that lock must be re-entrant on one thread.
 */
#include "imaging/ImageSurface.h"

#include <cstring>

#include "base/Allocator.h"
#include "imaging/ImageLoadInterface.h"
#include "imaging/ImagingContext.h"
#include "platform/gdi.h"

ImageSurface::ImageSurface() {
    m_bitmap.Init(nullptr, nullptr, nullptr);
    ClearDescriptor();
}

ImageSurface::~ImageSurface() { Release(1); }

void ImageSurface::ClearDescriptor() {
    ImagingLock lock;
    // Allocator, bytes per pixel, stride and row offset stay.
    m_bitmap.header = nullptr;
    m_bitmap.colorTable = nullptr;
    m_bitmap.palette565 = nullptr;
    m_bitmap.bitmap = nullptr;
    m_bitmap.pixels = nullptr;
    m_bitmap.flags = 0;
    m_bitmap.transparentIndex = -1;
}

// With freeBits 0 the pixels are only forgotten, so someone else must still hold them. The return
// value is the kept codec's Release result, or 0 without a codec.
UINT32 ImageSurface::Release(BOOL freeBits) {
    if (freeBits && (m_ownership & kOwnsPixels) && m_bitmap.bitmap) {
        if (m_ownership & kGlobalDibSection) {
            // A DIB section made over a header block of the current Allocator:
            // the pixels belong to the section, the header block to the Allocator.
            if (m_bitmap.bitmap != BitmapDescriptor::kPlainMemory) DeleteObject(m_bitmap.bitmap);
            if (m_bitmap.header) GetCurrentAllocator()->Free(m_bitmap.header);
            if (m_bitmap.palette565) GetCurrentAllocator()->Free(m_bitmap.palette565);
        } else if (m_bitmap.pixels) {
            m_bitmap.Free();
        }
    }
    ClearDescriptor();
    m_ownership = 0;
    UINT32 result = 0;
    if (m_keptCodec) {
        result = m_keptCodec->Release();
        m_keptCodec = nullptr;
    }
    return result;
}

BOOL ImageSurface::Attach(const BitmapDescriptor* descriptor, BOOL owns) {
    ImagingLock lock;
    if (!lock.Held()) return 0;
    // Release wipes m_bitmap before the copy, so the descriptor must not be this surface's own.
    Release(1);
    m_bitmap.CopyFrom(*descriptor);
    if (owns) m_ownership |= kOwnsPixels;
    return 1;
}

BOOL ImageSurface::MoveFrom(ImageSurface* source) {
    if (source == this) return 1;
    ImagingLock lock;
    if (!lock.Held()) return 0;
    Release(1);
    m_ownership = source->m_ownership;
    m_keptCodec = source->m_keptCodec;
    m_bitmap = source->m_bitmap;
    // Both surfaces now name the same memory; blanking the source and its ownership keeps its
    // destructor from freeing it.
    std::memset(static_cast<void*>(&source->m_bitmap), 0, sizeof(source->m_bitmap));
    source->m_ownership = 0;
    source->m_keptCodec = nullptr;
    return 1;
}

bool ImageSurface::Create(int width, int height, int bitsPerPixel, const DWORD* masksOrColors, int count,
                          Allocator* allocator, BOOL dibSection) {
    // The old picture goes first, so it is lost even when creation fails.
    Release(1);
    BitmapDescriptor made{};
    made.Init(nullptr, nullptr, nullptr);
    if (!AllocBitmap(&made, width, height, bitsPerPixel, masksOrColors, count, dibSection, allocator)) return false;
    if (!Attach(&made, 1)) {
        made.Free();   // the lock was refused: the new bitmap is not kept
        return false;
    }
    return m_bitmap.pixels != nullptr;
}

BOOL ImageSurface::SetFlags(DWORD value) {
    ImagingLock lock;
    if (!lock.Held()) return 0;
    m_bitmap.flags = value;
    return 1;
}

SIZE* ImageSurface::GetSize(SIZE* out) const {
    out->cx = GetWidth();
    out->cy = GetHeight();
    return out;
}

DWORD ImageSurface::GetDibSize() const {
    const BITMAPINFOHEADER* h = m_bitmap.header;
    if (!h) return 0;
    // A 100 x 10 picture at 8 bits with 256 colours gives 40 + 1000 + 1024 = 2064 bytes.
    // biSizeImage and biClrUsed must be filled in, as nothing is derived from width and height.
    DWORD size = h->biSize + h->biSizeImage;
    if (h->biBitCount == 16 && h->biCompression == BI_BITFIELDS) size += 12;
    if (h->biBitCount <= 8) size += 4 * h->biClrUsed;
    return size;
}
