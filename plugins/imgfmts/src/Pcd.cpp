// Photo CD image packs: the three uncompressed resolutions (192 x 128,
// 384 x 256 and 768 x 512), in luma/chroma with chroma halved both ways.
#include "plugins/imgfmts/src/Codecs.h"

#include <cstdio>
#include <cstring>

namespace imgfmts {
namespace {


// A Photo CD pack is decoded by picking one of three fixed-size images at known offsets,
// converting its luma and chroma to BGR, and turning it upright on the way into the target.
// DecodePcd checks the signature and reads the rotation first, because the rotation decides which
// sides are compared with the wanted size. Rows are then processed in pairs, since two luma rows
// share one row of each chroma channel.
struct Resolution {
    int width, height;
    uint32_t offset;
};
// Must stay in ascending order, as the selection loop stops at the first that is large enough or
// does not fit in the file.
constexpr Resolution kResolutions[] = {{192, 128, 0x2000}, {384, 256, 0xB800}, {768, 512, 0x30000}};

uint8_t Clamp(double v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v + 0.5); }

}  // namespace

Status DecodePcd(DecodeCall& call)
{
    uint8_t header[0x0E04];
    if (!call.source.Seek(0) || !call.source.ReadExact(header, sizeof header)) return IMG_E_CORRUPT;
    if (std::memcmp(header + 0x800, "PCD_IPI", 7) != 0) return IMG_E_CORRUPT;
    int turns = header[0x0E02] & 3;                     // quarter turns counter-clockwise to show upright
    int64_t size = call.source.Size();
    // The largest resolution the file holds, or the smallest that serves the wanted size.
    int chosen = -1;
    for (int i = 0; i < 3; ++i) {
        const Resolution& r = kResolutions[i];
        // Luma takes one byte per pixel and the two quarter-size chroma planes add half a byte, so
        // 192 x 128 needs 36864 bytes after its offset. A negative size skips this test.
        if (size >= 0 && static_cast<uint64_t>(size) < r.offset + static_cast<uint64_t>(r.width) * r.height * 3 / 2) break;
        chosen = i;
        int tw = call.request.targetWidth < 0 ? -call.request.targetWidth : call.request.targetWidth;
        int th = call.request.targetHeight < 0 ? -call.request.targetHeight : call.request.targetHeight;
        int w = turns & 1 ? r.height : r.width, h = turns & 1 ? r.width : r.height;
        // A wanted 300 x 200 passes over 192 x 128 and stops at 384 x 256. With no wanted size the
        // loop runs on to the largest that fits.
        if ((tw || th) && w >= tw && h >= th) break;
    }
    if (chosen < 0) return IMG_E_CORRUPT;
    const Resolution& r = kResolutions[chosen];
    int outW = turns & 1 ? r.height : r.width, outH = turns & 1 ? r.width : r.height;
    // The reported size is that of the largest resolution, whichever one is decoded.
    call.info.width = turns & 1 ? 512 : 768;
    call.info.height = turns & 1 ? 768 : 512;
    call.info.bitsPerPixel = 24;
    call.info.frameCount = 1;
    std::snprintf(call.info.formatText, sizeof call.info.formatText, "Photo CD, %d x %d", r.width, r.height);
    if (call.infoOnly) return 0;
    if (!call.source.Seek(r.offset)) return IMG_E_CORRUPT;
    Status status = call.target->Allocate(outW, outH, 24, nullptr, 0);
    if (status) return status;
    // One pair holds two luma rows and then two half-width chroma rows: at width 768, 1536 + 384 +
    // 384 = 2304 bytes.
    std::vector<uint8_t> pair(static_cast<size_t>(r.width) * 3);
    std::vector<uint8_t> rgb(static_cast<size_t>(r.width) * 3);
    for (int y = 0; y < r.height; y += 2) {
        if ((y & 63) == 0 && !call.request.Continue(y, r.height)) return IMG_E_ABORTED;
        if (!call.source.ReadExact(pair.data(), pair.size())) return IMG_E_CORRUPT;
        const uint8_t* c1 = &pair[2 * static_cast<size_t>(r.width)];
        const uint8_t* c2 = c1 + r.width / 2;
        for (int k = 0; k < 2; ++k) {
            const uint8_t* luma = &pair[static_cast<size_t>(k) * r.width];
            for (int x = 0; x < r.width; ++x) {
                // Chroma of 156 and 137 is neutral: a and b become 0 and all channels equal 1.3584
                // times luma, so luma 100 gives 136.
                double l = 1.3584 * luma[x], a = 2.2179 * (c1[x / 2] - 156), b = 1.8215 * (c2[x / 2] - 137);
                uint8_t* o = &rgb[3 * static_cast<size_t>(x)];
                o[2] = Clamp(l + b);
                o[1] = Clamp(l - 0.194 * a - 0.509 * b);
                o[0] = Clamp(l + a);
            }
            int sy = y + k;
            for (int x = 0; x < r.width; ++x) {
                int dx, dy;
                // Maps a stored pixel to its upright place. With one turn at width 768, the top
                // right pixel (767, 0) lands at (0, 0), so a stored row becomes a target column.
                switch (turns) {
                case 1: dx = sy; dy = r.width - 1 - x; break;            // counter-clockwise
                case 2: dx = r.width - 1 - x; dy = r.height - 1 - sy; break;
                case 3: dx = r.height - 1 - sy; dy = x; break;
                default: dx = x; dy = sy; break;
                }
                std::memcpy(call.target->Row(dy) + 3 * static_cast<size_t>(dx), &rgb[3 * static_cast<size_t>(x)], 3);
            }
        }
    }
    return 0;
}

}  // namespace imgfmts
