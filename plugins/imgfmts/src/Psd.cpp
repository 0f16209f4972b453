// The flattened picture of layered paint files (grey, indexed, RGB and bitmap
// modes at 1, 8 or 16 bits; raw or PackBits data). When the layer count is
// negative the first channel after the colours is the flattened picture's
// transparency; otherwise further channels are masks and are not shown.
#include "plugins/imgfmts/src/Bytes.h"
#include "plugins/imgfmts/src/Codecs.h"

#include <cstdio>

namespace imgfmts {
namespace {


// Unpacks one PackBits row of exactly out.size() bytes from in[0, size).
bool UnpackBits(const uint8_t* in, size_t size, std::vector<uint8_t>& out)
{
    // i walks the packed bytes and o the row. The loop ends once the row is full, so packed bytes
    // left over are ignored.
    size_t i = 0, o = 0;
    while (o < out.size()) {
        if (i >= size) return false;
        // The control byte is signed: 2 copies the next 3 bytes, 0xFE (-2) repeats the next byte 3
        // times, and -128 does nothing.
        int n = static_cast<int8_t>(in[i++]);
        if (n >= 0) {
            size_t count = static_cast<size_t>(n) + 1;
            // A packet that would run past the input or the end of the row fails before it copies
            // anything.
            if (i + count > size || o + count > out.size()) return false;
            for (size_t k = 0; k < count; ++k) out[o++] = in[i++];
        } else if (n != -128) {
            size_t count = static_cast<size_t>(1 - n);
            if (i >= size || o + count > out.size()) return false;
            uint8_t v = in[i++];
            for (size_t k = 0; k < count; ++k) out[o++] = v;
        }
    }
    return true;
}

}  // namespace

// Checks the 26-byte header, steps over three length-prefixed sections while picking up the
// palette and the transparency flag, then decodes the flattened picture one whole channel after
// another. An info-only call returns after the compression word, before the pixel data is checked.
Status DecodePsd(DecodeCall& call)
{
    std::vector<uint8_t> file;
    if (!ReadAll(call.source, file)) return IMG_E_OUTOFMEMORY;
    const uint8_t* p = file.data();
    size_t size = file.size();
    if (size < 26 || p[0] != '8' || p[1] != 'B' || p[2] != 'P' || p[3] != 'S') return IMG_E_CORRUPT;
    if (Be16(p + 4) != 1) return IMG_E_VERSION;
    int channels = Be16(p + 12);
    // The height comes before the width in the header.
    uint32_t height = Be32(p + 14), width = Be32(p + 18);
    int depth = Be16(p + 22), mode = Be16(p + 24);
    // Values that do not fit an int are reported as 0; the size check below works on the unsigned
    // originals.
    call.info.width = static_cast<int>(width > 0x7FFFFFFF ? 0 : width);
    call.info.height = static_cast<int>(height > 0x7FFFFFFF ? 0 : height);
    call.info.bitsPerPixel = channels <= 56 && depth <= 32 ? channels * depth : 0;
    call.info.frameCount = 1;
    std::snprintf(call.info.formatText, sizeof call.info.formatText, "PSD, mode %d, %d bits", mode, depth);
    if (channels < 1 || channels > 56 || !SizeAllowed(width, height)) return IMG_E_CORRUPT;
    if (depth != 1 && depth != 8 && depth != 16) return IMG_E_COLORMODE;
    if (mode == 4 || mode == 9) return IMG_E_CMYK;
    if (mode != 0 && mode != 1 && mode != 2 && mode != 3 && mode != 8) return IMG_E_COLORMODE;
    // One-bit samples and bitmap mode go together; either without the other is refused.
    if ((mode == 0) != (depth == 1)) return IMG_E_COLORMODE;
    if (mode == 3 && channels < 3) return IMG_E_CORRUPT;

    // Colour-mode data, image resources and layers precede the flattened picture.
    size_t pos = 26;
    uint32_t palette[256];
    // The grey ramp serves the grey modes as it is; indexed mode overwrites it from the first
    // section.
    for (int i = 0; i < 256; ++i) palette[i] = static_cast<uint32_t>(i) * 0x010101u;
    bool transparency = false;
    for (int section = 0; section < 3; ++section) {
        if (pos + 4 > size) return IMG_E_CORRUPT;
        uint32_t length = Be32(p + pos);
        pos += 4;
        // Comparing with the bytes left, rather than adding length to pos, avoids overflow and
        // keeps pos within the file.
        if (length > size - pos) return IMG_E_CORRUPT;
        if (section == 0 && mode == 2) {
            if (length < 768) return IMG_E_CORRUPT;
            // The table holds 256 reds, then the greens, then the blues: entry 5 comes from bytes
            // 5, 261 and 517.
            for (int i = 0; i < 256; ++i) palette[i] = static_cast<uint32_t>(p[pos + i]) << 16 | p[pos + 256 + i] << 8 | p[pos + 512 + i];
        }
        // Layer and mask section: the layer information's length, then its layer count.
        if (section == 2 && length >= 6 && Be32(p + pos) >= 2) transparency = static_cast<int16_t>(Be16(p + pos + 4)) < 0;
        pos += length;
    }
    if (pos + 2 > size) return IMG_E_CORRUPT;
    int compression = Be16(p + pos);
    pos += 2;
    if (compression > 1) return IMG_E_COMPRESSION;
    if (call.infoOnly) return 0;

    const int colourChannels = mode == 3 ? 3 : 1;
    // Transparency is used in RGB and grey modes only, and only if a channel follows the colours;
    // indexed and bitmap pictures stay at 8 bits.
    const bool alpha = transparency && (mode == 3 || mode == 1) && channels > colourChannels;
    const int used = colourChannels + (alpha ? 1 : 0);
    size_t rowBytes = depth == 1 ? (width + 7) / 8 : static_cast<size_t>(width) * (depth / 8);
    size_t rows = static_cast<size_t>(channels) * height;
    std::vector<uint32_t> counts;
    if (compression == 1) {
        if (rows * 2 > size - pos) return IMG_E_CORRUPT;
        counts.resize(rows);
        // The table has a packed length for each row of all channels, hidden ones included, so all
        // of it must be skipped to reach the first row's data.
        for (size_t r = 0; r < rows; ++r) counts[r] = Be16(p + pos + 2 * r);
        pos += rows * 2;
    } else if (rowBytes * rows > size - pos) {
        // Only the channels shown must be present.
        if (rowBytes * height * used > size - pos) return IMG_E_CORRUPT;
    }
    const uint32_t mono[2] = {0xFFFFFF, 0x000000};     // bitmap mode: 1 = black
    Status status = alpha ? call.target->Allocate(static_cast<int>(width), static_cast<int>(height), 32, nullptr, 0)
                    : mode == 3 ? call.target->Allocate(static_cast<int>(width), static_cast<int>(height), 24, nullptr, 0)
                                : call.target->Allocate(static_cast<int>(width), static_cast<int>(height), 8,
                                                        mode == 0 ? mono : palette, mode == 0 ? 2 : 256);
    if (status) return status;
    call.target->SetAlpha(alpha);
    // Its size tells UnpackBits how many bytes a row must yield.
    std::vector<uint8_t> row(rowBytes);
    // Each pass fills one byte of the pixels, so every row is visited once per channel and Row(y)
    // must keep what earlier passes stored.
    for (int c = 0; c < used; ++c) {
        for (uint32_t y = 0; y < height; ++y) {
            if ((y & 63) == 0 && !call.request.Continue(static_cast<int>(c * height + y), static_cast<int>(used * height)))
                return IMG_E_ABORTED;
            const uint8_t* data;
            if (compression == 1) {
                size_t count = counts[static_cast<size_t>(c) * height + y];
                // pos moves on by the length in the table, not by what UnpackBits consumed, so
                // rows stay aligned even if one has spare bytes.
                if (count > size - pos || !UnpackBits(p + pos, count, row)) return IMG_E_CORRUPT;
                pos += count;
                data = row.data();
            } else {
                data = p + pos;
                pos += rowBytes;
            }
            uint8_t* out = call.target->Row(static_cast<int>(y));
            for (uint32_t x = 0; x < width; ++x) {
                // Samples of 16 bits are stored high byte first, and only that byte is kept:
                // 0x80FF becomes 0x80. At 1 bit, pixel 10 is bit 5 of byte 1.
                uint8_t v = depth == 1 ? (data[x / 8] >> (7 - x % 8)) & 1 : data[x * (depth / 8)];
                // The alpha channel must be tested first, as the colour formulas below hold only
                // for c under colourChannels. There 2 - c turns the file's R, G, B order into B,
                // G, R.
                if (alpha && c == colourChannels) out[4 * x + 3] = v;
                else if (alpha && mode == 1) out[4 * x] = out[4 * x + 1] = out[4 * x + 2] = v;
                else if (alpha) out[4 * x + 2 - c] = v;
                else if (mode == 3) out[3 * x + 2 - c] = v;
                else out[x] = v;
            }
        }
    }
    return 0;
}

}  // namespace imgfmts
