/*
 * Inner loops that write 16-bit 5-6-5 pixels: blending through a byte mask, filling, tinting,
 * mixing two pictures by table and copying rows. The table mixers need a table that
 * BuildAlphaBlendTable has filled for 16 bits per pixel. Strides count elements of the pointer
 * they belong to, so WORD rows advance in WORDs and byte or mask rows in bytes. No state is kept
 * between calls.
 */
#include "imaging/PixelKernels.h"

#include <cstdint>
#include <cstring>

#include "imaging/Rgb565.h"
#include "imaging/src/StretchWalk.h"

// The mask byte drops its low three bits to give a weight of 0 to 31: 255 becomes 31, 128 becomes
// 16, and anything below 8 becomes 0.
void BlendMasked16(WORD* dst, const WORD* src, const BYTE* mask, int width, int rows,
                   int dstStride, int srcStride, int maskStride) {
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < width; ++x) dst[x] = Blend565(dst[x], src[x], mask[x] >> 3);
        dst += dstStride;
        src += srcStride;
        mask += maskStride;
    }
}

void BlendMaskedIndexed8To16(WORD* dst, const BYTE* src, const BYTE* mask, const WORD* palette,
                             int width, int rows, int dstStride, int srcStride, int maskStride) {
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < width; ++x) dst[x] = Blend565(dst[x], palette[src[x]], mask[x] >> 3);
        dst += dstStride;
        src += srcStride;
        mask += maskStride;
    }
}

void FillMasked16(WORD* dst, const BYTE* mask, COLORREF colour, int width, int rows,
                  int dstStride, int maskStride) {
    const uint32_t c = ColorrefTo565(colour);
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < width; ++x) dst[x] = Blend565(dst[x], c, mask[x] >> 3);
        dst += dstStride;
        mask += maskStride;
    }
}

void FillRect16(WORD* dst, COLORREF colour, int width, int rows, int stride) {
    if (width <= 0 || rows <= 0) return;
    // With 3 rows and a stride of -100, dst moves back 200 words to the third row and the stride
    // becomes 100. Every row gets the same colour, so the reversed order does not show.
    if (stride < 0) {                       // walk upward from the lowest row in memory
        dst += static_cast<ptrdiff_t>(rows - 1) * stride;
        stride = -stride;
    }
    const WORD c = ColorrefTo565(colour);
    WORD eight[8];
    for (WORD& p : eight) p = c;
    for (int y = 0; y < rows; ++y) {
        WORD* d = dst;
        int n = width;
        for (; n >= 8; n -= 8, d += 8) std::memcpy(d, eight, sizeof eight);   // sixteen bytes a store
        while (n-- > 0) *d++ = c;
        dst += stride;
    }
}

void TintRow32To16(WORD* dst, const DWORD* src, int count, DWORD tint, DWORD key) {
    // The alpha a and the pixel's share na add up to 255, so a channel sum cannot exceed 255 * 255
    // >> 8 = 254 and needs no clamp. With a = 128, a tint channel of 255 gives 127 and a pixel
    // channel of 255 adds 126.
    const uint32_t a = tint >> 24, na = 255 - a;
    const uint32_t tr = (tint & 0xFF) * a >> 8, tg = ((tint >> 8) & 0xFF) * a >> 8,
                   tb = ((tint >> 16) & 0xFF) * a >> 8;
    const WORD key565 = ColorrefTo565(key);
    // Front to back: each 16-bit result lands at or below the 32-bit pixel it
    // came from, so the target may overlay the source.
    for (int i = 0; i < count; ++i) {
        const DWORD p = src[i];
        // All 32 bits are compared, so a pixel whose top byte differs from the key's is tinted
        // like any other.
        if (p == key) {
            dst[i] = key565;
            continue;
        }
        uint32_t r = tr + ((p & 0xFF) * na >> 8);
        uint32_t g = tg + (((p >> 8) & 0xFF) * na >> 8);
        uint32_t b = tb + (((p >> 16) & 0xFF) * na >> 8);
        dst[i] = BgrTo565(b, g, r);
    }
}

namespace {

// The table has four parts: p's 5-bit shares at 0, q's at 32, p's 6-bit shares at 64 and q's at
// 128. Since q's parts are the complements of p's, red and blue stay within 31 and green within
// 63, and no channel carries into its neighbour.
inline WORD MixByTable(uint32_t p, uint32_t q, const BYTE* t) {
    uint32_t r = t[p >> 11] + t[32 + (q >> 11)];
    uint32_t g = t[64 + ((p >> 5) & 0x3F)] + t[128 + ((q >> 5) & 0x3F)];
    uint32_t b = t[p & 0x1F] + t[32 + (q & 0x1F)];
    return static_cast<WORD>((r << 11) | (g << 5) | b);
}

}  // namespace

void BlendConstantAlpha16(WORD* dst, const WORD* src1, const WORD* src2, const BYTE* table,
                          int width, int rows, int dstStride, int src1Stride, int src2Stride) {
    // Without gaps between rows the picture is one run, so 10 rows of 100 become one row of 1000.
    if (dstStride == width && src1Stride == width && src2Stride == width) {
        width *= rows;
        rows = 1;
    }
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < width; ++x) dst[x] = MixByTable(src1[x], src2[x], table);
        dst += dstStride;
        src1 += src1Stride;
        src2 += src2Stride;
    }
}

// src takes the alpha share and the colour its complement, so a table built for alpha 0 gives the
// plain colour.
void BlendColorConstantAlpha16(WORD* dst, const WORD* src, WORD colour, const BYTE* table,
                               int width, int rows, int dstStride, int srcStride) {
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < width; ++x) dst[x] = MixByTable(src[x], colour, table);
        dst += dstStride;
        src += srcStride;
    }
}

void StretchBlitAlpha32To16(WORD* dst, const BYTE* src, const StretchRuns* columns,
                            const StretchRuns* rows, int dstStride, int srcStride) {
    auto op = [](WORD* d, const BYTE* s, const BYTE*, int x) {
        const BYTE* p = s + 4 * x;
        *d = Blend565(*d, BgrTo565(p[0], p[1], p[2]), p[3] >> 3);
    };
    imaging_detail::StretchWalk(dst, dstStride, src, nullptr, srcStride, *columns, *rows, op);
}

namespace {

// Copies up to 64 bytes as a few word moves; the first and last word may
// overlap, which covers every length without a loop over bytes.
inline void CopySmall(BYTE* dst, const BYTE* src, int n) {
    // Head and tail are read before anything is written. For n = 40 the head covers bytes 0 to 15,
    // the loop 16 to 31 and the tail 24 to 39; for n = 20 the loop does nothing and head and tail
    // overlap by 12 bytes.
    if (n >= 16) {
        uint64_t head[2], tail[2];
        std::memcpy(head, src, 16);
        std::memcpy(tail, src + n - 16, 16);
        for (int i = 16; i < n - 16; i += 16) std::memcpy(dst + i, src + i, 16);
        std::memcpy(dst, head, 16);
        std::memcpy(dst + n - 16, tail, 16);
    } else if (n >= 8) {
        uint64_t head, tail;
        std::memcpy(&head, src, 8);
        std::memcpy(&tail, src + n - 8, 8);
        std::memcpy(dst, &head, 8);
        std::memcpy(dst + n - 8, &tail, 8);
    } else if (n >= 4) {
        uint32_t head, tail;
        std::memcpy(&head, src, 4);
        std::memcpy(&tail, src + n - 4, 4);
        std::memcpy(dst, &head, 4);
        std::memcpy(dst + n - 4, &tail, 4);
    } else {
        for (int i = 0; i < n; ++i) dst[i] = src[i];
    }
}

}  // namespace

void CopyRows(BYTE* dst, const BYTE* src, int rowBytes, int rows, int dstStride, int srcStride) {
    if (rowBytes <= 0 || rows <= 0) return;
    if (dstStride == rowBytes && srcStride == rowBytes) {
        std::memcpy(dst, src, static_cast<size_t>(rowBytes) * rows);
        return;
    }
    if (rowBytes <= 64) {
        // Narrow columns (a saved strip beside a view): a library call per
        // row costs more than the bytes it moves.
        for (int y = 0; y < rows; ++y) {
            CopySmall(dst, src, rowBytes);
            dst += dstStride;
            src += srcStride;
        }
        return;
    }
    for (int y = 0; y < rows; ++y) {
        std::memcpy(dst, src, rowBytes);
        dst += dstStride;
        src += srcStride;
    }
}

void BuildAlphaBlendTable(BYTE* table, int alpha, int targetBpp) {
    if (targetBpp == 16) {
        // Turns alpha into a 16.16 factor: 255 becomes 65536, a full share that leaves the
        // complement at 0, and 128 becomes 32896, which splits level 31 into 15 and 16. This
        // layout fills 192 bytes, the one for other depths 512.
        const uint32_t f = static_cast<uint32_t>(static_cast<float>(alpha) * 257.00394f);
        for (uint32_t i = 0; i < 32; ++i) {
            table[i] = static_cast<BYTE>((i * f) >> 16);
            table[32 + i] = static_cast<BYTE>(i - table[i]);
        }
        for (uint32_t i = 0; i < 64; ++i) {
            table[64 + i] = static_cast<BYTE>((i * f) >> 16);
            table[128 + i] = static_cast<BYTE>(i - table[64 + i]);
        }
        return;
    }
    for (int i = 0; i < 256; ++i) {
        table[i] = static_cast<BYTE>((i * alpha) >> 8);
        table[256 + i] = static_cast<BYTE>(i - table[i]);
    }
}

int BuildGreyBlendTable(BYTE* table, DWORD argb) {
    // All in 16.16 fixed point: the weight of the existing pixel is
    // alpha / 255 truncated, and the grey's share is the rest of one. In
    // floating point g x (1 - w) falls just below a whole number for many
    // colours and loses one step of the grey.
    const int64_t W = (static_cast<int64_t>(argb >> 24) << 16) / 255;
    const int64_t grey = (static_cast<int64_t>(argb & 0xFF) + ((argb >> 8) & 0xFF) + ((argb >> 16) & 0xFF)) / 3;
    // With alpha 128 and a mean grey of 200, W is 32896 and base is 99. The top 6-bit level, 63 *
    // 4 = 252, adds 126 and gives 225.
    const int base = static_cast<int>((grey * (65536 - W)) >> 16);
    for (int i = 0; i < 64; ++i) table[i] = static_cast<BYTE>(base + ((i * 4 * W) >> 16));
    for (int i = 0; i < 32; ++i) table[64 + i] = static_cast<BYTE>(base + ((i * 8 * W) >> 16));
    return base;
}
