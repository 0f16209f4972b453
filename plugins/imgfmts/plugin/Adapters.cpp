#include "plugins/imgfmts/plugin/Adapters.h"

#include <atomic>

namespace imgfmts {

size_t StreamSource::Read(void* buffer, size_t count)
{
    size_t total = 0;
    auto* out = static_cast<uint8_t*>(buffer);
    while (total < count) {
        DWORD chunk = count - total > 0x40000000 ? 0x40000000 : static_cast<DWORD>(count - total);
        DWORD got = m_stream->Read(out + total, chunk);
        if (got == 0) break;
        total += got;
    }
    return total;
}

bool StreamSource::Seek(uint64_t position)
{
    if (position > 0x7FFFFFFF) return false;
    int64_t size = Size();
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
    FreeBitmap();
    if (!m_allocator->AllocBitmap(m_descriptor, width, height, bitsPerPixel, reinterpret_cast<const DWORD*>(palette),
                                  palette ? colours : 0, m_dibSection ? TRUE : FALSE))
        return IMG_E_OUTOFMEMORY;
    return 0;
}

uint8_t* BitmapTarget::Row(int y)
{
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
    if (m_descriptor->header && m_descriptor->allocator) m_descriptor->allocator->FreeBitmap(m_descriptor);
    *m_descriptor = BitmapDescriptor{};
    m_descriptor->transparentIndex = -1;
}

bool DescribePicture(const BitmapDescriptor* bitmap, PictureSource& picture)
{
    if (!bitmap || !bitmap->header || !bitmap->pixels) return false;
    const BITMAPINFOHEADER* h = bitmap->header;
    picture.width = h->biWidth;
    picture.height = h->biHeight < 0 ? -h->biHeight : h->biHeight;
    picture.bitsPerPixel = h->biBitCount;
    if (picture.bitsPerPixel <= 8) {
        picture.palette = reinterpret_cast<const uint32_t*>(bitmap->colorTable);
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
    std::string out;
    for (const char16_t* p = text; p && *p; ++p) {
        uint32_t c = *p;
        if (c >= 0xD800 && c <= 0xDBFF && p[1] >= 0xDC00 && p[1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (p[1] - 0xDC00);
            ++p;
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | c >> 6);
            out += static_cast<char>(0x80 | (c & 63));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | c >> 12);
            out += static_cast<char>(0x80 | (c >> 6 & 63));
            out += static_cast<char>(0x80 | (c & 63));
        } else {
            out += static_cast<char>(0xF0 | c >> 18);
            out += static_cast<char>(0x80 | (c >> 12 & 63));
            out += static_cast<char>(0x80 | (c >> 6 & 63));
            out += static_cast<char>(0x80 | (c & 63));
        }
    }
    return out;
}

std::u16string Utf16(const std::string& text)
{
    std::u16string out;
    for (size_t i = 0; i < text.size();) {
        uint8_t b = static_cast<uint8_t>(text[i]);
        uint32_t c;
        int extra;
        if (b < 0x80) { c = b; extra = 0; }
        else if ((b & 0xE0) == 0xC0) { c = b & 31; extra = 1; }
        else if ((b & 0xF0) == 0xE0) { c = b & 15; extra = 2; }
        else if ((b & 0xF8) == 0xF0) { c = b & 7; extra = 3; }
        else { out += u'\uFFFD'; ++i; continue; }
        if (extra && i + extra >= text.size()) { out += u'\uFFFD'; break; }
        bool ok = true;
        for (int k = 1; k <= extra; ++k) {
            uint8_t n = static_cast<uint8_t>(text[i + k]);
            if ((n & 0xC0) != 0x80) { ok = false; break; }
            c = c << 6 | (n & 63);
        }
        if (!ok) { out += u'\uFFFD'; ++i; continue; }
        i += extra + 1;
        if (c >= 0x10000) {
            c -= 0x10000;
            out += static_cast<char16_t>(0xD800 + (c >> 10));
            out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
    }
    return out;
}

}  // namespace imgfmts
