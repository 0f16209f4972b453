// WAP bitmaps (type 0: one bit per pixel, 1 = white).
#include "plugins/imgfmts/src/Codecs.h"

#include <cstdio>

namespace imgfmts {
namespace {


// Decodes WAP bitmaps into 8-bit palette pictures of black and white. ReadMultiByte unpacks the
// header's variable-length numbers; DecodeWbmp checks them in file order, fills the info, then the
// target. Size checks come before allocation, so a bad header costs no memory. At most four bytes
// of seven bits are taken, so a value stays below 2^28 and fits an int: 0x81 0x00 gives 1 * 128 +
// 0 = 128.
bool ReadMultiByte(ByteSource& source, uint32_t& value)
{
    value = 0;
    for (int i = 0; i < 4; ++i) {
        uint8_t b;
        if (!source.ReadExact(&b, 1)) return false;
        value = value << 7 | (b & 0x7F);
        if (!(b & 0x80)) return true;
    }
    return false;
}

}  // namespace

Status DecodeWbmp(DecodeCall& call)
{
    uint32_t type, width, height;
    uint8_t fixed;
    if (!ReadMultiByte(call.source, type) || !call.source.ReadExact(&fixed, 1)) return IMG_E_CORRUPT;
    if (type != 0) return IMG_E_VERSION;
    if (fixed & 0x80) return IMG_E_CORRUPT;                   // type 0 has no extension headers
    if (!ReadMultiByte(call.source, width) || !ReadMultiByte(call.source, height)) return IMG_E_CORRUPT;
    call.info.width = static_cast<int>(width);
    call.info.height = static_cast<int>(height);
    call.info.bitsPerPixel = 1;
    call.info.frameCount = 1;
    std::snprintf(call.info.formatText, sizeof call.info.formatText, "WBMP");
    if (!SizeAllowed(width, height)) return IMG_E_CORRUPT;
    int64_t size = call.source.Size();
    size_t rowBytes = (width + 7) / 8;
    // A negative size skips this check. Width 9 needs (9 + 7) / 8 = 2 bytes a row.
    if (size >= 0 && static_cast<uint64_t>(size) - call.source.Tell() < rowBytes * height) return IMG_E_CORRUPT;
    // Must precede the first use of target, which a header query may leave null.
    if (call.infoOnly) return 0;
    const uint32_t palette[2] = {0x000000, 0xFFFFFF};
    Status status = call.target->Allocate(static_cast<int>(width), static_cast<int>(height), 8, palette, 2);
    if (status) return status;
    std::vector<uint8_t> row(rowBytes);
    for (uint32_t y = 0; y < height; ++y) {
        if ((y & 63) == 0 && !call.request.Continue(static_cast<int>(y), static_cast<int>(height))) return IMG_E_ABORTED;
        if (!call.source.ReadExact(row.data(), rowBytes)) return IMG_E_CORRUPT;
        uint8_t* out = call.target->Row(static_cast<int>(y));
        // The leftmost pixel is the highest bit: x = 10 reads byte 1 shifted right by 5.
        for (uint32_t x = 0; x < width; ++x) out[x] = (row[x / 8] >> (7 - x % 8)) & 1;
    }
    return 0;
}

}  // namespace imgfmts
