/*
 * Converts bitmaps of 4 to 32 bits per pixel into one unpadded block of 32 bit pixels, top row
 * first, and copies such blocks. FromBitmap and CopyFrom both get the new block from AllocPixels
 * before FreePixels drops the old one, so a failed allocation returns 0 and leaves the image as it
 * was. Blocks are taken from and returned to whichever allocator is current at the time, so the
 * same one must be current for both.
 */
#include "library/ArgbImage.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "base/Allocator.h"
#include "base/BitmapDescriptor.h"

namespace {

// Red lands in the low byte, blue in the third, and alpha is full. The missing low bits stay zero:
// 0xFFFF becomes 0xFFF8FCF8.
inline DWORD From565(WORD p) {
    return 0xFF000000u | (static_cast<DWORD>((p >> 8) & 0xF8)) | (static_cast<DWORD>((p >> 3) & 0xFC) << 8) |
           (static_cast<DWORD>((p & 0x1F) << 3) << 16);
}

}  // namespace

// A size of zero or less still gets room for one pixel, so null means a failed allocation and not
// an empty image. The block is not cleared.
DWORD* ArgbImage::AllocPixels(int width, int height) {
    const SIZE_T n = static_cast<SIZE_T>(width > 0 ? width : 0) * static_cast<SIZE_T>(height > 0 ? height : 0);
    return static_cast<DWORD*>(GetCurrentAllocator()->Alloc(n ? n * sizeof(DWORD) : sizeof(DWORD)));
}

BOOL ArgbImage::FromBitmap(const BitmapDescriptor* bitmap) {
    const BITMAPINFOHEADER* h = bitmap->header;
    const int w = h ? h->biWidth : 0;
    const int ht = h ? std::abs(static_cast<int>(h->biHeight)) : 0;
    DWORD* px = AllocPixels(w, ht);
    if (!px) return 0;
    FreePixels();
    pixels = px;
    width = w;
    height = ht;
    std::memset(px, 0, static_cast<SIZE_T>(w) * ht * sizeof(DWORD));   // unconverted pixels stay transparent
    if (!h || !bitmap->pixels) return 1;
    const int bpp = h->biBitCount;
    const WORD* pal = nullptr;
    if (bpp == 8 || bpp == 4) {
        pal = const_cast<BitmapDescriptor*>(bitmap)->GetPalette565();
        // A missing palette still counts as success; the picture is then wholly transparent.
        if (!pal) return 1;
    }
    for (int y = 0; y < ht; ++y) {
        // The descriptor gives the offset of the top row, so the output runs top down whatever the
        // sign of biHeight.
        const BYTE* row = bitmap->pixels + bitmap->topRowOffset + static_cast<ptrdiff_t>(y) * bitmap->stride;
        DWORD* out = px + static_cast<SIZE_T>(y) * w;
        switch (bpp) {
            case 16:
                for (int x = 0; x < w; ++x) {
                    WORD p;
                    // Copied bytewise because a row need not start on a WORD boundary.
                    std::memcpy(&p, row + 2 * x, 2);
                    out[x] = From565(p);
                }
                break;
            case 24:
                for (int x = 0; x < w; ++x) {
                    const BYTE* p = row + 3 * x;
                    // Bytes 0x10, 0x20, 0x30 in memory give 0xFF102030.
                    out[x] = 0xFF000000u | p[2] | (p[1] << 8) | (static_cast<DWORD>(p[0]) << 16);
                }
                break;
            case 32: std::memcpy(out, row, static_cast<SIZE_T>(w) * 4); break;
            case 8:
                for (int x = 0; x < w; ++x) out[x] = From565(pal[row[x]]);
                break;
            case 4:
                for (int x = 0; x < w / 2; ++x) {
                    out[2 * x] = From565(pal[row[x] >> 4]);
                    out[2 * x + 1] = From565(pal[row[x] & 0x0F]);
                }
                break;
            default: return 1;
        }
    }
    return 1;
}

BOOL ArgbImage::CopyFrom(const ArgbImage& source) {
    if (&source == this) return 1;
    DWORD* px = AllocPixels(source.width, source.height);
    if (!px) return 0;
    if (source.pixels)
        std::memcpy(px, source.pixels, static_cast<SIZE_T>(source.width) * source.height * sizeof(DWORD));
    FreePixels();
    pixels = px;
    width = source.width;
    height = source.height;
    return 1;
}

void ArgbImage::FreePixels() {
    if (pixels) GetCurrentAllocator()->Free(pixels);
    // The null pointer makes a second call harmless; width and height keep their old values.
    pixels = nullptr;
}
