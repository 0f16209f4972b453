// ZSoft paintbrush files: 1-bit planes (2-16 colours), 2/4/8-bit packed pixels
// with the header or trailing palette, and 24-bit planar RGB.
#include "plugins/imgfmts/src/Bytes.h"
#include "plugins/imgfmts/src/Codecs.h"

#include <cstdio>
#include <cstring>

namespace imgfmts {
namespace {


}  // namespace

// Loads the whole stream, fills call.info from the 128-byte header, then unpacks one scan line at
// a time into a buffer that holds its planes one after another. The info fields are set before the
// size and layout checks, so a picture refused there still reports its dimensions.
Status DecodePcx(DecodeCall& call)
{
    std::vector<uint8_t> file;
    if (!ReadAll(call.source, file)) return IMG_E_OUTOFMEMORY;
    if (file.size() < 128 || file[0] != 0x0A || file[2] > 1) return IMG_E_CORRUPT;
    const uint8_t* h = file.data();
    int bits = h[3], planes = h[65];
    // The header stores inclusive corners, so a window from 0 to 639 is 640 pixels wide.
    int width = Le16(h + 8) - Le16(h + 4) + 1, height = Le16(h + 10) - Le16(h + 6) + 1;
    int lineBytes = Le16(h + 66);
    call.info.width = width < 0 ? 0 : width;
    call.info.height = height < 0 ? 0 : height;
    call.info.bitsPerPixel = bits * planes;
    call.info.frameCount = 1;
    std::snprintf(call.info.formatText, sizeof call.info.formatText, "PCX, %d bits x %d planes", bits, planes);
    if (!SizeAllowed(width, height)) return IMG_E_CORRUPT;
    bool planar1 = bits == 1 && planes >= 1 && planes <= 4;
    bool packed = (bits == 2 || bits == 4 || bits == 8) && planes == 1;
    bool rgb = bits == 8 && (planes == 3 || planes == 4);
    if (!planar1 && !packed && !rgb) return IMG_E_COLORMODE;
    // Lines may be padded but not short: 10 pixels at 1 bit need (10 + 7) / 8 = 2 bytes. The pixel
    // loops below rely on this to stay inside the line buffer.
    if (lineBytes < (width * bits + 7) / 8) return IMG_E_CORRUPT;
    if (call.infoOnly) return 0;

    uint32_t palette[256] = {};
    int colours = rgb ? 0 : 1 << (bits * planes);
    if (bits == 8 && planes == 1) {
        // The minimum size keeps the trailer, a 0x0C marker and 256 RGB triples, from overlapping
        // the header. Without the marker the indices are shown as a grey ramp.
        if (file.size() >= 128 + 769 && file[file.size() - 769] == 0x0C) {
            const uint8_t* p = &file[file.size() - 768];
            for (int i = 0; i < 256; ++i) palette[i] = static_cast<uint32_t>(p[3 * i]) << 16 | p[3 * i + 1] << 8 | p[3 * i + 2];
        } else {
            for (int i = 0; i < 256; ++i) palette[i] = static_cast<uint32_t>(i) * 0x010101u;
        }
    } else if (colours == 2) {
        palette[0] = 0x000000; palette[1] = 0xFFFFFF;
    } else if (!rgb) {
        for (int i = 0; i < colours && i < 16; ++i)
            palette[i] = static_cast<uint32_t>(h[16 + 3 * i]) << 16 | h[17 + 3 * i] << 8 | h[18 + 3 * i];
    }
    Status status = call.target->Allocate(width, height, rgb ? 24 : 8, rgb ? nullptr : palette, rgb ? 0 : 256);
    if (status) return status;

    size_t total = static_cast<size_t>(lineBytes) * planes;
    std::vector<uint8_t> line(total);
    size_t pos = 128;
    size_t end = file.size();
    bool rle = h[2] == 1;
    for (int y = 0; y < height; ++y) {
        if ((y & 63) == 0 && !call.request.Continue(y, height)) return IMG_E_ABORTED;
        size_t filled = 0;
        while (filled < total) {
            if (pos >= end) return IMG_E_CORRUPT;
            uint8_t b = file[pos++];
            if (rle && (b & 0xC0) == 0xC0) {
                if (pos >= end) return IMG_E_CORRUPT;
                size_t count = b & 0x3F;
                uint8_t value = file[pos++];
                // A run may cross from one plane into the next, but is cut at the end of the scan
                // line. A zero count uses up its two bytes and yields nothing.
                for (size_t k = 0; k < count && filled < total; ++k) line[filled++] = value;
            } else {
                line[filled++] = b;
            }
        }
        uint8_t* out = call.target->Row(y);
        if (rgb) {
            for (int x = 0; x < width; ++x) {
                out[3 * x + 2] = line[x];
                out[3 * x + 1] = line[lineBytes + x];
                out[3 * x] = line[2 * static_cast<size_t>(lineBytes) + x];
            }
        } else if (planar1) {
            for (int x = 0; x < width; ++x) {
                int v = 0;
                // Each plane adds one bit of the index, plane 0 the lowest. Pixel 10 is bit 5 of
                // byte 1 in its plane.
                for (int p = 0; p < planes; ++p) v |= ((line[static_cast<size_t>(p) * lineBytes + x / 8] >> (7 - x % 8)) & 1) << p;
                out[x] = static_cast<uint8_t>(v);
            }
        } else {
            int perByte = 8 / bits;
            // The leftmost pixel sits in the high bits: at 4 bits, pixel 3 comes from byte 1 with
            // shift 0 and mask 15.
            for (int x = 0; x < width; ++x)
                out[x] = static_cast<uint8_t>((line[x / perByte] >> ((perByte - 1 - x % perByte) * bits)) & ((1 << bits) - 1));
        }
    }
    return 0;
}

}  // namespace imgfmts
