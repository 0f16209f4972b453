/*
 * Fits the codecs' 64-bit reads, writes and seeks to streams that count in 32 bits, and their
 * pixel output to bitmaps made by an Allocator. A decoder calls Allocate on the target first and
 * then fills rows through Row, which relies on the descriptor Allocate filled. DescribePicture
 * goes the other way and lends an encoder the pixels and palette of an existing bitmap without
 * copying them. The default allocator is process-wide state, kept in an atomic pointer.
 */
#include "plugins/imgfmts/plugin/Adapters.h"

#include <atomic>

#include "platform/utf.h"

namespace imgfmts {

size_t StreamSource::Read(void* buffer, size_t count)
{
    size_t total = 0;
    auto* out = static_cast<uint8_t*>(buffer);
    while (total < count) {
        // The stream counts in 32 bits, so larger requests go in pieces of at most 1 GiB; a plain
        // cast would cut off the high bits of count.
        DWORD chunk = count - total > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count - total);
        DWORD got = m_stream->Read(out + total, chunk);
        // End of data only shortens the total, so callers must compare it with count.
        if (got == 0) break;
        total += got;
    }
    return total;
}

bool StreamSource::Seek(uint64_t position)
{
    // The position is passed on as a signed LONG, where anything larger would turn negative.
    if (position > 0x7FFFFFFF) return false;
    int64_t size = Size();
    // An unknown size (-1) skips this check; a position exactly at the end is allowed.
    if (size >= 0 && static_cast<int64_t>(position) > size) return false;
    return m_stream->Seek(static_cast<LONG>(position), 0) == position;
}

int64_t StreamSource::Size()
{
    DWORD size = m_stream->GetSize();
    return size == 0xFFFFFFFFu ? -1 : static_cast<int64_t>(size);
}

bool StreamSink::Write(const void* data, size_t count)
{
    const auto* p = static_cast<const uint8_t*>(data);
    while (count > 0) {
        DWORD chunk = count > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count);
        if (m_stream->Write(p, chunk) != chunk) return false;
        p += chunk;
        count -= chunk;
    }
    return true;
}

Status BitmapTarget::Allocate(int width, int height, int bitsPerPixel, const uint32_t* palette, int colours)
{
    if (!SizeAllowed(width, height)) return IMG_E_CORRUPT;
    if (!m_allocator) return IMG_E_OUTOFMEMORY;
    // The earlier bitmap is freed only after the checks above, so a refused size leaves it in
    // place.
    FreeBitmap();
    if (!m_allocator->AllocBitmap(m_descriptor, width, height, bitsPerPixel, reinterpret_cast<const DWORD*>(palette),
                                  palette ? colours : 0, m_dibSection ? TRUE : FALSE))
        return IMG_E_OUTOFMEMORY;
    return 0;
}

uint8_t* BitmapTarget::Row(int y)
{
    // The signed product lets a negative stride walk upwards through memory, as bottom-up bitmaps
    // need.
    return m_descriptor->pixels + m_descriptor->topRowOffset + static_cast<ptrdiff_t>(y) * m_descriptor->stride;
}

void BitmapTarget::SetTransparentIndex(int index) { m_descriptor->transparentIndex = static_cast<SHORT>(index); }

void BitmapTarget::SetAlpha(bool hasAlpha)
{
    if (hasAlpha) m_descriptor->flags |= BitmapDescriptor::kFlagAlpha;
    else m_descriptor->flags &= ~BitmapDescriptor::kFlagAlpha;
}

void BitmapTarget::FreeBitmap()
{
    // The bitmap goes back to the allocator recorded in the descriptor, which need not be
    // m_allocator.
    if (m_descriptor->header && m_descriptor->allocator) m_descriptor->allocator->FreeBitmap(m_descriptor);
    *m_descriptor = BitmapDescriptor{};
    // Zero is a valid palette index, so "no transparent colour" has to be -1.
    m_descriptor->transparentIndex = -1;
}

bool DescribePicture(const BitmapDescriptor* bitmap, PictureSource& picture)
{
    if (!bitmap || !bitmap->header || !bitmap->pixels) return false;
    const BITMAPINFOHEADER* h = bitmap->header;
    picture.width = h->biWidth;
    // A negative biHeight marks a top-down bitmap: -480 means 480 rows.
    picture.height = h->biHeight < 0 ? -h->biHeight : h->biHeight;
    picture.bitsPerPixel = h->biBitCount;
    if (picture.bitsPerPixel <= 8) {
        picture.palette = reinterpret_cast<const uint32_t*>(bitmap->colorTable);
        // A biClrUsed of 0 stands for the full palette, so 4 bits per pixel give 1 << 4 = 16
        // colours.
        picture.colours = h->biClrUsed ? static_cast<int>(h->biClrUsed) : 1 << picture.bitsPerPixel;
        if (picture.colours > 256) picture.colours = 256;
        if (!picture.palette) return false;
    }
    picture.hasAlpha = picture.bitsPerPixel == 32 && (bitmap->flags & BitmapDescriptor::kFlagAlpha);
    picture.topRow = bitmap->pixels + bitmap->topRowOffset;
    picture.stride = bitmap->stride;
    return picture.width > 0 && picture.height > 0;
}

namespace {
std::atomic<Allocator*> g_allocator{nullptr};
}

Allocator* DefaultAllocator() { return g_allocator.load(); }
void SetDefaultAllocator(Allocator* allocator) { g_allocator.store(allocator); }

std::string Utf8(const char16_t* text)
{
    if (!text) return {};
    size_t n = 0;
    while (text[n]) ++n;
    return platform::Utf16ToUtf8(text, n);
}

std::u16string Utf16(const std::string& text) { return platform::Utf8ToUtf16(text.data(), text.size()); }

}  // namespace imgfmts
