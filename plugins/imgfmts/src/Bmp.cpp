// Windows and device bitmaps (1, 2, 4, 8, 16, 24 and 32 bits; RLE4, RLE8 and
// bit-field layouts). Every offset and run is checked against the file.
#include "plugins/imgfmts/src/Bytes.h"
#include "plugins/imgfmts/src/Codecs.h"

#include <cstdio>
#include <cstring>

namespace imgfmts {
namespace {


// Decodes RLE data into index rows (one byte per pixel, bottom-up order of the file).
bool DecodeRle(const uint8_t* p, size_t size, bool four, int width, int height, std::vector<uint8_t>& indices)
{
    // Pixels that the data skips, through a delta or an early end of line, keep index 0.
    indices.assign(static_cast<size_t>(width) * height, 0);
    int x = 0, y = 0;
    size_t i = 0;
    // Drops writes outside the picture but still advances x, so the position stays in step with
    // the data.
    auto put = [&](int value) {
        if (x < width && y < height) indices[static_cast<size_t>(y) * width + x] = static_cast<uint8_t>(value);
        ++x;
    };
    while (i + 1 < size) {
        int count = p[i], value = p[i + 1];
        i += 2;
        if (count > 0) {
            // The run is clipped at the right edge. For RLE4 the two nibbles alternate, high one
            // first: count 3 with value 0x12 gives 1, 2, 1.
            for (int k = 0; k < count && x < width; ++k)
                put(four ? (k & 1 ? value & 15 : value >> 4) : value);
            continue;
        }
        // End of line. Moving past the last row finishes the picture even without an end marker.
        if (value == 0) { x = 0; ++y; if (y >= height) return true; continue; }
        if (value == 1) return true;
        if (value == 2) {
            if (i + 1 >= size) return false;
            // Delta: moves right and towards later rows of the file without writing pixels.
            x += p[i]; y += p[i + 1];
            i += 2;
            if (y >= height) return true;
            continue;
        }
        // Absolute run of value pixels, padded to a word.
        size_t bytes = four ? (value + 1) / 2 : value;
        // An absolute run cut off by the end of the data fails, whereas data that merely stops
        // between two codes is accepted below.
        if (i + bytes > size) return false;
        for (int k = 0; k < value; ++k) {
            int v = four ? (k & 1 ? p[i + k / 2] & 15 : p[i + k / 2] >> 4) : p[i + k];
            if (x < width) put(v); else ++x;
        }
        // Skips the pad byte after an odd number of bytes: an RLE4 run of 5 pixels takes 3 bytes,
        // so i advances by 4.
        i += bytes + (bytes & 1);
    }
    return true;
}

}  // namespace

// Parses the headers first and fills call.info before the depth and size checks, so infoOnly can
// return without touching masks, palette or pixels. The rest settles the masks, the palette and
// the data offset in that order, since each may move the position where the next one starts.
Status DecodeBmp(DecodeCall& call)
{
    std::vector<uint8_t> file;
    if (!ReadAll(call.source, file)) return IMG_E_OUTOFMEMORY;
    // 26 bytes are the 14-byte file header plus the smallest information header of 12 bytes.
    if (file.size() < 26 || file[0] != 'B' || file[1] != 'M') return IMG_E_CORRUPT;
    const uint8_t* p = file.data();
    uint32_t dataOffset = Le32(p + 10);
    uint32_t headerSize = Le32(p + 14);
    // The sum is made in 64 bits so that a huge header size can't wrap around and pass.
    if (headerSize < 12 || 14 + static_cast<uint64_t>(headerSize) > file.size()) return IMG_E_CORRUPT;
    const uint8_t* h = p + 14;
    int64_t width, height;
    int bpp;
    uint32_t compression = 0, colours = 0;
    uint32_t masks[4] = {};
    size_t paletteEntry = 4;
    if (headerSize == 12) {
        // The 12-byte header has 16-bit dimensions and is followed by palette entries of 3 bytes
        // instead of 4.
        width = Le16(h + 4); height = static_cast<int16_t>(Le16(h + 6)); bpp = Le16(h + 10);
        paletteEntry = 3;
    } else {
        if (headerSize < 40) return IMG_E_CORRUPT;
        width = static_cast<int32_t>(Le32(h + 4)); height = static_cast<int32_t>(Le32(h + 8));
        bpp = Le16(h + 14); compression = Le32(h + 16); colours = Le32(h + 32);
        if (headerSize >= 52) { masks[0] = Le32(h + 40); masks[1] = Le32(h + 44); masks[2] = Le32(h + 48); }
        if (headerSize >= 56) masks[3] = Le32(h + 52);
    }
    // A negative height marks rows stored top to bottom. The 64-bit type lets even the lowest
    // 32-bit value be negated.
    bool topDown = height < 0;
    if (topDown) height = -height;
    // Values too large for int are reported as 0; a height field of 0x80000000 ends up here after
    // the negation.
    call.info.width = static_cast<int>(width > 0x7FFFFFFF ? 0 : width);
    call.info.height = static_cast<int>(height > 0x7FFFFFFF ? 0 : height);
    call.info.bitsPerPixel = bpp;
    call.info.frameCount = 1;
    std::snprintf(call.info.formatText, sizeof call.info.formatText, "BMP, %d bits%s", bpp,
                  compression == 1 || compression == 2 ? ", RLE" : "");
    if (bpp != 1 && bpp != 2 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return IMG_E_CORRUPT;
    if (!SizeAllowed(width, height)) return IMG_E_CORRUPT;
    if (call.infoOnly) return 0;
    int w = static_cast<int>(width), ht = static_cast<int>(height);

    size_t afterHeader = 14 + headerSize;
    if (compression == 3 || compression == 6) {
        if (bpp != 16 && bpp != 32) return IMG_E_CORRUPT;
        if (headerSize == 40) {
            // The three masks follow a 40-byte header.
            if (afterHeader + 12 > file.size()) return IMG_E_CORRUPT;
            masks[0] = Le32(p + afterHeader); masks[1] = Le32(p + afterHeader + 4); masks[2] = Le32(p + afterHeader + 8);
            if (compression == 6 && afterHeader + 16 <= file.size()) masks[3] = Le32(p + afterHeader + 12);
            // Moves past the masks, so that the palette and the fallback data offset are counted
            // from the right place.
            afterHeader += compression == 6 ? 16 : 12;
        }
    } else if (compression == 0) {
        // Uncompressed pixels use fixed layouts, 5-5-5 for 16 bits. Masks read from a longer
        // header are overwritten, which also turns alpha off.
        if (bpp == 16) { masks[0] = 0x7C00; masks[1] = 0x03E0; masks[2] = 0x001F; masks[3] = 0; }
        if (bpp == 32) { masks[0] = 0xFF0000; masks[1] = 0xFF00; masks[2] = 0xFF; masks[3] = 0; }
    } else if (compression == 1 || compression == 2) {
        // Each RLE kind fits one depth only, and top-down RLE is refused because the rows are
        // flipped unconditionally below.
        if ((compression == 1 && bpp != 8) || (compression == 2 && bpp != 4) || topDown) return IMG_E_CORRUPT;
    } else {
        return IMG_E_COMPRESSION;
    }

    uint32_t palette[256] = {};
    int paletteSize = 0;
    if (bpp <= 8) {
        paletteSize = 1 << bpp;
        // A colour count of 0, or one too large for the depth, means the full table.
        if (colours > 0 && colours < static_cast<uint32_t>(paletteSize)) paletteSize = static_cast<int>(colours);
        size_t available = afterHeader < file.size() ? (file.size() - afterHeader) / paletteEntry : 0;
        // The palette can't run into the pixels. With a 40-byte header and pixels at offset 118,
        // (118 - 54) / 4 leaves 16 entries.
        if (dataOffset >= afterHeader && dataOffset <= file.size())
            available = (dataOffset - afterHeader) / paletteEntry;
        if (available < static_cast<size_t>(paletteSize)) paletteSize = static_cast<int>(available);
        for (int i = 0; i < paletteSize; ++i) {
            const uint8_t* e = p + afterHeader + i * paletteEntry;
            palette[i] = e[0] | e[1] << 8 | e[2] << 16;
        }
        if (paletteSize == 0) return IMG_E_CORRUPT;
    }
    // Without a usable offset the pixels are taken to start right after the palette.
    if (dataOffset == 0 || dataOffset > file.size()) {
        dataOffset = static_cast<uint32_t>(afterHeader + (bpp <= 8 ? paletteSize * paletteEntry : 0));
        if (dataOffset > file.size()) return IMG_E_CORRUPT;
    }
    const uint8_t* data = p + dataOffset;
    size_t dataSize = file.size() - dataOffset;

    // Rows are padded to 4 bytes: 5 pixels of 24 bits are 120 bits, which gives a stride of 16.
    size_t stride = static_cast<size_t>((static_cast<int64_t>(w) * bpp + 31) / 32 * 4);
    bool rle = compression == 1 || compression == 2;
    // The last row in the file needs only its pixels: writers often leave out
    // its padding.
    size_t rowBytes = static_cast<size_t>((static_cast<int64_t>(w) * bpp + 7) / 8);
    // SizeAllowed has ensured a height of at least 1, so ht - 1 can't go below zero.
    if (!rle && stride * (ht - 1) + rowBytes > dataSize) return IMG_E_CORRUPT;
    bool alpha = bpp == 32 && masks[3] != 0;
    // Depths up to 8 bits widen to one index byte per pixel, and 16 bits becomes 24.
    int outBpp = bpp <= 8 ? 8 : bpp == 32 ? 32 : 24;
    // All 256 entries are handed over. Those the file lacks stay black, so any index byte from the
    // RLE data has an entry.
    Status status = call.target->Allocate(w, ht, outBpp, bpp <= 8 ? palette : nullptr, bpp <= 8 ? 256 : 0);
    if (status) return status;
    call.target->SetAlpha(alpha);

    if (rle) {
        std::vector<uint8_t> indices;
        if (!DecodeRle(data, dataSize, compression == 2, w, ht, indices)) return IMG_E_CORRUPT;
        // DecodeRle's first row is the bottom one, hence the flip.
        for (int y = 0; y < ht; ++y) std::memcpy(call.target->Row(ht - 1 - y), &indices[static_cast<size_t>(y) * w], w);
        return 0;
    }
    for (int y = 0; y < ht; ++y) {
        // Progress and abort are checked once every 64 rows.
        if ((y & 63) == 0 && !call.request.Continue(y, ht)) return IMG_E_ABORTED;
        const uint8_t* row = data + stride * (topDown ? y : ht - 1 - y);
        uint8_t* out = call.target->Row(y);
        if (bpp <= 8) {
            int perByte = 8 / bpp;
            for (int x = 0; x < w; ++x) {
                // The leftmost pixel sits in the highest bits. At 2 bits per pixel, x = 1 is
                // shifted right by (4 - 1 - 1) * 2 = 4 and masked with 3.
                int v = (row[x / perByte] >> ((perByte - 1 - x % perByte) * bpp)) & ((1 << bpp) - 1);
                // An index beyond the palette read from the file falls back to entry 0.
                out[x] = static_cast<uint8_t>(v < paletteSize ? v : 0);
            }
        } else if (bpp == 24) {
            std::memcpy(out, row, static_cast<size_t>(w) * 3);
        } else {
            int bytes = bpp / 8;
            for (int x = 0; x < w; ++x) {
                uint32_t v = bytes == 2 ? Le16(row + 2 * x) : Le32(row + 4 * x);
                uint8_t* o = out + x * (outBpp / 8);
                // The target stores blue, green, red, while the masks are ordered red, green,
                // blue. A 5-bit value of 31 expands to 255.
                o[0] = MaskValue(v, masks[2]); o[1] = MaskValue(v, masks[1]); o[2] = MaskValue(v, masks[0]);
                if (outBpp == 32) o[3] = alpha ? MaskValue(v, masks[3]) : 255;
            }
        }
    }
    return 0;
}

// Writes the headers, masks and palette in one block, then the rows from bottom to top. Source
// rows are copied as they are when the depth can be stored, and otherwise converted to 24 bits.
Status EncodeBmp(EncodeCall& call)
{
    const PictureSource& pic = call.picture;
    if (pic.width < 1 || pic.height < 1) return IMG_E_COLORMODE;
    int bpp = pic.bitsPerPixel;
    // Other depths, such as 2 bits, are saved as 24-bit colour.
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) bpp = 24;
    bool indexed = bpp <= 8;
    int colours = indexed ? (pic.colours > 0 && pic.colours <= (1 << bpp) ? pic.colours : 1 << bpp) : 0;
    size_t stride = static_cast<size_t>((static_cast<int64_t>(pic.width) * bpp + 31) / 32 * 4);
    // Only a 32-bit source with alpha gets the 56-byte header, which has room for the fourth mask.
    bool alpha = bpp == 32 && pic.bitsPerPixel == 32 && pic.hasAlpha;
    uint32_t headerSize = alpha ? 56 : 40;
    // A 16-bit picture keeps the 40-byte header, with its three masks in the 12 bytes after it.
    uint32_t extra = bpp == 16 ? 12 : 0;
    // For 8 bits and 256 colours this is 14 + 40 + 0 + 1024 = 1078.
    uint32_t offset = 14 + headerSize + extra + 4 * colours;
    std::vector<uint8_t> out;
    out.reserve(offset + stride);
    out.push_back('B'); out.push_back('M');
    PutLe32(out, static_cast<uint32_t>(offset + stride * pic.height));
    PutLe32(out, 0);
    PutLe32(out, offset);
    PutLe32(out, headerSize);
    PutLe32(out, static_cast<uint32_t>(pic.width));
    PutLe32(out, static_cast<uint32_t>(pic.height));
    PutLe16(out, 1);
    PutLe16(out, static_cast<uint32_t>(bpp));
    // Value 3 announces bit masks, which DecodeBmp looks for in the same places.
    PutLe32(out, bpp == 16 || alpha ? 3 : 0);
    PutLe32(out, static_cast<uint32_t>(stride * pic.height));
    PutLe32(out, 2835); PutLe32(out, 2835);
    PutLe32(out, static_cast<uint32_t>(colours));
    PutLe32(out, 0);
    if (alpha) { PutLe32(out, 0xFF0000); PutLe32(out, 0xFF00); PutLe32(out, 0xFF); PutLe32(out, 0xFF000000); }
    // The 5-6-5 layout, the same one SourcePixel assumes for 16-bit rows.
    if (bpp == 16) { PutLe32(out, 0xF800); PutLe32(out, 0x07E0); PutLe32(out, 0x001F); }
    // Entries the picture doesn't supply are written as black, so the table keeps the length used
    // for offset.
    for (int i = 0; i < colours; ++i) PutLe32(out, pic.palette && i < pic.colours ? pic.palette[i] & 0xFFFFFF : 0);
    if (!call.sink.Write(out.data(), out.size())) return IMG_E_WRITE;
    std::vector<uint8_t> row(stride);
    // The height was written as a positive number, so the bottom row has to come first.
    for (int y = pic.height - 1; y >= 0; --y) {
        const uint8_t* src = pic.Row(y);
        std::fill(row.begin(), row.end(), 0);
        if (bpp == pic.bitsPerPixel) {
            // Copies only the bytes that hold pixels; the zeros filled in above remain as padding.
            // A 1-bit row of 10 pixels copies 2 of its 4 bytes.
            std::memcpy(row.data(), src, (static_cast<size_t>(pic.width) * bpp + 7) / 8);
        } else {
            for (int x = 0; x < pic.width; ++x) {
                uint8_t c[4];
                SourcePixel(pic, src, x, c);
                // This branch runs only after the fallback to 24 bits, so 3 bytes per pixel is
                // right.
                std::memcpy(&row[3 * x], c, 3);
            }
        }
        if (!call.sink.Write(row.data(), row.size())) return IMG_E_WRITE;
    }
    return 0;
}

}  // namespace imgfmts
