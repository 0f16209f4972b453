/*
 * Supplies what the codecs share: byte sources and sinks in memory, the picture size limit, the
 * abort check and access to pixels of any supported depth. Decoders typically pull a whole file in
 * with ReadAll and then fill a PictureTarget, of which MemoryPicture is the plain-memory kind.
 * Encoders read pictures through SourcePixel when they need colour values instead of raw rows. The
 * abort callback is the only state shared between calls, and it is kept in an atomic.
 */
#include "plugins/imgfmts/src/Codecs.h"

#include <atomic>
#include <cstring>

namespace imgfmts {

bool SizeAllowed(int64_t width, int64_t height)
{
    // The sides are tested first, so the product is formed only for sides within kMaxSide.
    return width >= 1 && height >= 1 && width <= kMaxSide && height <= kMaxSide && width * height <= kMaxPixels;
}

size_t MemorySource::Read(void* buffer, size_t count)
{
    if (m_position >= m_size) return 0;
    // Comparing with the remaining bytes avoids adding count to the position, which could
    // overflow.
    size_t n = count < m_size - m_position ? count : m_size - m_position;
    std::memcpy(buffer, m_data + m_position, n);
    m_position += n;
    return n;
}

bool MemorySource::Seek(uint64_t position)
{
    // Seeking exactly to the end is allowed; the next Read then returns 0.
    if (position > m_size) return false;
    m_position = static_cast<size_t>(position);
    return true;
}

bool VectorSink::Write(const void* data, size_t count)
{
    const uint8_t* p = static_cast<const uint8_t*>(data);
    bytes.insert(bytes.end(), p, p + count);
    return true;
}

// Reads from the current position to the end. False means only that the limit was exceeded; a
// short read still returns true, so callers must check the length they got.
bool ReadAll(ByteSource& source, std::vector<uint8_t>& out, size_t limit)
{
    out.clear();
    int64_t size = source.Size();
    // A negative size means the length is unknown, and the data is then collected in chunks.
    if (size >= 0) {
        uint64_t left = static_cast<uint64_t>(size) > source.Tell() ? size - source.Tell() : 0;
        if (left > limit) return false;
        out.resize(static_cast<size_t>(left));
        size_t got = source.Read(out.data(), out.size());
        out.resize(got);
        return true;
    }
    uint8_t chunk[65536];
    for (;;) {
        size_t got = source.Read(chunk, sizeof chunk);
        if (got == 0) break;
        if (out.size() + got > limit) return false;
        out.insert(out.end(), chunk, chunk + got);
    }
    return true;
}

namespace {
std::atomic<uint32_t (*)()> g_abort{nullptr};
}

bool AbortRequested()
{
    // Loaded once, so the pointer tested is the pointer called even if another thread replaces it
    // in between.
    auto callback = g_abort.load(std::memory_order_acquire);
    return callback && callback() != 0;
}

void SetAbortCallback(uint32_t (*callback)()) { g_abort.store(callback, std::memory_order_release); }

// Gives one pixel as blue, green, red, alpha. Alpha is 255 unless a 32-bit picture has it, and an
// unsupported depth gives black.
void SourcePixel(const PictureSource& picture, const uint8_t* row, int x, uint8_t bgra[4])
{
    bgra[3] = 255;
    switch (picture.bitsPerPixel) {
    case 1: case 2: case 4: case 8: {
        int bits = picture.bitsPerPixel;
        int perByte = 8 / bits;
        int index = (row[x / perByte] >> ((perByte - 1 - x % perByte) * bits)) & ((1 << bits) - 1);
        // An index outside the palette, or a picture without one, gives black.
        uint32_t c = index < picture.colours && picture.palette ? picture.palette[index] : 0;
        bgra[0] = c & 0xFF; bgra[1] = (c >> 8) & 0xFF; bgra[2] = (c >> 16) & 0xFF;
        break;
    }
    case 16: {
        uint16_t v = static_cast<uint16_t>(row[2 * x] | row[2 * x + 1] << 8);
        uint8_t r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
        // Repeating the top bits in the low ones spreads the value over the full range: 31 becomes
        // 255 and 16 becomes 132.
        bgra[0] = static_cast<uint8_t>(b << 3 | b >> 2);
        bgra[1] = static_cast<uint8_t>(g << 2 | g >> 4);
        bgra[2] = static_cast<uint8_t>(r << 3 | r >> 2);
        break;
    }
    case 24:
        bgra[0] = row[3 * x]; bgra[1] = row[3 * x + 1]; bgra[2] = row[3 * x + 2];
        break;
    case 32:
        bgra[0] = row[4 * x]; bgra[1] = row[4 * x + 1]; bgra[2] = row[4 * x + 2];
        bgra[3] = picture.hasAlpha ? row[4 * x + 3] : 255;
        break;
    default:
        bgra[0] = bgra[1] = bgra[2] = 0;
    }
}

Status MemoryPicture::Allocate(int w, int h, int bpp, const uint32_t* pal, int colours)
{
    if (!SizeAllowed(w, h)) return IMG_E_CORRUPT;
    width = w; height = h; bitsPerPixel = bpp;
    stride = static_cast<int>(((static_cast<int64_t>(w) * bpp + 31) / 32) * 4);
    // Without a palette both iterators are null, which leaves the vector empty.
    palette.assign(pal ? pal : nullptr, pal ? pal + colours : nullptr);
    pixels.assign(static_cast<size_t>(stride) * h, 0);
    ++allocations;
    return 0;
}

// The result points into this picture's own vectors, so it is valid only until the next Allocate
// or the end of the picture.
PictureSource MemoryPicture::AsSource() const
{
    PictureSource s;
    s.width = width; s.height = height; s.bitsPerPixel = bitsPerPixel;
    s.palette = palette.empty() ? nullptr : palette.data();
    s.colours = static_cast<int>(palette.size());
    s.hasAlpha = hasAlpha;
    s.topRow = pixels.data();
    s.stride = stride;
    return s;
}

uint32_t MemoryPicture::PixelBgr(int x, int y) const
{
    PictureSource s = AsSource();
    uint8_t c[4];
    SourcePixel(s, s.Row(y), x, c);
    return static_cast<uint32_t>(c[2]) << 16 | c[1] << 8 | c[0];
}

}  // namespace imgfmts
