#include <gtest/gtest.h>

#include <vector>

#include "imaging/PixelKernels.h"
#include "imaging/Rgb565.h"

namespace {

WORD Rgb(int r5, int g6, int b5) { return static_cast<WORD>((r5 << 11) | (g6 << 5) | b5); }

TEST(Blend565Test, TwoLaneArithmetic) {
    struct Case { WORD d, s; uint32_t a; WORD want; } cases[] = {
        {0x0000, 0xFFFF, 31, Rgb(30, 61, 30)},   // opaque white over black keeps 1/32 of the target
        {0xFFFF, 0x0000, 31, Rgb(0, 1, 0)},      // negative differences wrap and still floor
        {0x1234, 0xFFFF, 0, 0x1234},
        {Rgb(1, 0, 0), Rgb(0, 0, 31), 16, Rgb(0, 0, 15)},
        {Rgb(0, 0, 31), Rgb(2, 0, 0), 16, Rgb(1, 0, 15)},
        {Rgb(10, 20, 30), Rgb(20, 40, 10), 8, Rgb(12, 25, 25)},
    };
    for (const auto& c : cases) EXPECT_EQ(Blend565(c.d, c.s, c.a), c.want) << c.d << " " << c.s;
}

TEST(PixelKernelsTest, BlendMaskedZeroAndFullMask) {
    std::vector<WORD> dst = {0x1111, 0x2222, 0x3333, 0x4444};
    const WORD src[4] = {0xFFFF, 0xFFFF, 0x0000, 0xF800};
    const BYTE mask[4] = {0, 7, 255, 255};
    BlendMasked16(dst.data(), src, mask, 4, 1, 4, 4, 4);
    EXPECT_EQ(dst[0], 0x1111);
    EXPECT_EQ(dst[1], 0x2222);                  // 7 >> 3 == 0
    EXPECT_EQ(dst[2], Blend565(0x3333, 0, 31));
    EXPECT_EQ(dst[3], Blend565(0x4444, 0xF800, 31));
    // Opaque: within 1/32 of the difference from the source.
    int r = dst[3] >> 11;
    EXPECT_GE(r, 30);
}

TEST(PixelKernelsTest, IndexedAndFillMaskedUseStrides) {
    // Two rows of two pixels inside buffers of stride 3.
    WORD dst[6] = {0, 0, 0x7777, 0, 0, 0x7777};
    const BYTE idx[6] = {0, 1, 9, 1, 0, 9};
    const BYTE mask[6] = {255, 128, 9, 0, 255, 9};
    const WORD pal[2] = {0xFFFF, 0xF800};
    BlendMaskedIndexed8To16(dst, idx, mask, pal, 2, 2, 3, 3, 3);
    EXPECT_EQ(dst[0], Blend565(0, 0xFFFF, 31));
    EXPECT_EQ(dst[1], Blend565(0, 0xF800, 16));
    EXPECT_EQ(dst[2], 0x7777);
    EXPECT_EQ(dst[3], 0);
    EXPECT_EQ(dst[4], Blend565(0, 0xFFFF, 31));
    EXPECT_EQ(dst[5], 0x7777);

    WORD fill[2] = {0, 0};
    const BYTE m2[2] = {255, 64};
    FillMasked16(fill, m2, RGB(0, 0, 255), 2, 1, 2, 2);
    EXPECT_EQ(fill[0], Blend565(0, 0x001F, 31));
    EXPECT_EQ(fill[1], Blend565(0, 0x001F, 8));
}

TEST(PixelKernelsTest, FillRectOddStartTouchesOnlyTheRow) {
    alignas(4) WORD buf[12];
    for (auto& w : buf) w = 0xAAAA;
    FillRect16(buf + 1, RGB(255, 0, 0), 7, 1, 12);   // 1 + 4 + 2 pixels
    EXPECT_EQ(buf[0], 0xAAAA);
    for (int i = 1; i <= 7; ++i) EXPECT_EQ(buf[i], 0xF800) << i;
    for (int i = 8; i < 12; ++i) EXPECT_EQ(buf[i], 0xAAAA) << i;
    // Every width from any start, two rows with a gap between them.
    for (int start = 0; start < 3; ++start)
        for (int width = 1; width <= 40; ++width) {
            std::vector<WORD> rows(2 * 48, 0xAAAA);
            FillRect16(rows.data() + start, RGB(0, 0, 255), width, 2, 48);
            for (int i = 0; i < 96; ++i) {
                const int x = i % 48;
                EXPECT_EQ(rows[i], x >= start && x < start + width ? 0x001F : 0xAAAA)
                    << "start " << start << " width " << width << " at " << i;
            }
        }
}

TEST(PixelKernelsTest, FillRectNegativeStrideFillsTheSameRows) {
    WORD buf[3 * 4];
    for (auto& w : buf) w = 0;
    // Rows addressed from the top row (at the end of memory) upward.
    FillRect16(buf + 2 * 4 + 1, RGB(0, 255, 0), 2, 2, -4);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) {
            bool inside = (y == 1 || y == 2) && (x == 1 || x == 2);
            EXPECT_EQ(buf[y * 4 + x], inside ? 0x07E0 : 0) << y << "," << x;
        }
}

TEST(PixelKernelsTest, TintRow) {
    const DWORD src[3] = {0x00FFFFFF, 0x00000000, 0x00102030};
    WORD dst[3];
    // Tint alpha 0: each channel scaled by 255/256; the key stays the key colour.
    TintRow32To16(dst, src, 3, 0x000000FF, 0x00000000);
    EXPECT_EQ(dst[0], BgrTo565(254, 254, 254));
    EXPECT_EQ(dst[1], 0);
    EXPECT_EQ(dst[2], BgrTo565(15, 31, 47));   // 0x10, 0x20, 0x30 each one step less
    // Half red tint over white, no key.
    TintRow32To16(dst, src, 1, 0x800000FF, 0x1FFFFFF);
    EXPECT_EQ(dst[0], BgrTo565(126, 126, 253));   // about half of white, red nearly full
}

TEST(PixelKernelsTest, TintRowInPlaceOverItsSource) {
    DWORD buf[4] = {0x000000FF, 0x0000FF00, 0x00FF0000, 0x00FFFFFF};
    TintRow32To16(reinterpret_cast<WORD*>(buf), buf, 4, 0, 0x1FFFFFF);
    const WORD* out = reinterpret_cast<const WORD*>(buf);
    EXPECT_EQ(out[0], BgrTo565(0, 0, 254));
    EXPECT_EQ(out[1], BgrTo565(0, 254, 0));
    EXPECT_EQ(out[2], BgrTo565(254, 0, 0));
    EXPECT_EQ(out[3], BgrTo565(254, 254, 254));
}

TEST(PixelKernelsTest, AlphaBlendTable) {
    BYTE t[192];
    BuildAlphaBlendTable(t, 0, 16);
    for (int i = 0; i < 32; ++i) {
        EXPECT_EQ(t[i], 0);
        EXPECT_EQ(t[32 + i], i);
    }
    for (int i = 0; i < 64; ++i) {
        EXPECT_EQ(t[64 + i], 0);
        EXPECT_EQ(t[128 + i], i);
    }
    const WORD a[2] = {0xFFFF, 0x1234}, b[2] = {0x0841, 0xBEEF};
    WORD out[2];
    BlendConstantAlpha16(out, a, b, t, 2, 1, 2, 2, 2);
    EXPECT_EQ(out[0], b[0]);
    EXPECT_EQ(out[1], b[1]);

    BuildAlphaBlendTable(t, 255, 16);
    for (int i = 0; i < 32; ++i) EXPECT_EQ(t[i], i);
    BlendColorConstantAlpha16(out, a, 0x0000, t, 2, 1, 2, 2);
    EXPECT_EQ(out[0], a[0]);
    EXPECT_EQ(out[1], a[1]);

    BuildAlphaBlendTable(t, 128, 16);      // half
    EXPECT_EQ(t[31], 15);                  // about half of each channel's top value
    EXPECT_EQ(t[32 + 31], 16);
    EXPECT_EQ(t[64 + 63], 31);

    BYTE big[512];
    BuildAlphaBlendTable(big, 128, 24);
    EXPECT_EQ(big[255], 127);
    EXPECT_EQ(big[256 + 255], 128);
}

TEST(PixelKernelsTest, GreyBlendTable) {
    BYTE t[96];
    EXPECT_EQ(BuildGreyBlendTable(t, 0x00303030), 0x30);   // alpha 0: all entries the grey
    for (int i = 0; i < 96; ++i) EXPECT_EQ(t[i], 0x30);
    EXPECT_EQ(BuildGreyBlendTable(t, 0xFF0000FF), 0);       // alpha 255: the identity in 8 bits
    EXPECT_EQ(t[63], 252);
    EXPECT_EQ(t[64 + 31], 248);
    // The grey's share is exactly (255 - alpha) / 255 of it, also where a
    // floating-point product would fall just short of the whole number.
    struct Case { DWORD argb; int base; } cases[] = {
        {0x2BFFFFFF, 212},   // white, alpha 43: 255 x 212 / 255
        {0x3C999999, 117},   // grey 153, alpha 60: 153 x 195 / 255
        {0x4B111111, 12},    // grey 17, alpha 75: 17 x 180 / 255
        {0x80FFFFFF, 127},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BuildGreyBlendTable(t, c.argb), c.base) << std::hex << c.argb;
        EXPECT_EQ(t[0], c.base);
        EXPECT_EQ(t[64], c.base);
    }
}

TEST(PixelKernelsTest, CopyRowsOneRunOrPerRow) {
    BYTE src[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    BYTE dst[8] = {};
    CopyRows(dst, src, 4, 2, 4, 4);
    EXPECT_EQ(std::vector<BYTE>(dst, dst + 8), std::vector<BYTE>(src, src + 8));
    BYTE gap[8] = {};
    CopyRows(gap, src, 2, 2, 4, 4);
    EXPECT_EQ(std::vector<BYTE>(gap, gap + 8), (std::vector<BYTE>{1, 2, 0, 0, 5, 6, 0, 0}));
    // Every row length, narrow and wide: the row is copied and the bytes
    // between rows are left alone.
    for (int n = 1; n <= 80; ++n) {
        const int stride = n + 7, rows = 3;
        std::vector<BYTE> from(static_cast<size_t>(stride) * rows), to(from.size(), 0xEE);
        for (size_t i = 0; i < from.size(); ++i) from[i] = static_cast<BYTE>(i * 7 + 1);
        CopyRows(to.data(), from.data(), n, rows, stride, stride);
        for (int y = 0; y < rows; ++y)
            for (int x = 0; x < stride; ++x) {
                const size_t i = static_cast<size_t>(y) * stride + x;
                EXPECT_EQ(to[i], x < n ? from[i] : 0xEE) << "length " << n << " row " << y << " byte " << x;
            }
    }
}

TEST(PixelKernelsTest, StretchAlpha32RepeatsMiddle) {
    // Source 3 x 1 BGRA: opaque white, half red, transparent.
    const BYTE src[12] = {255, 255, 255, 255, 0, 0, 255, 128, 9, 9, 9, 0};
    WORD dst[5] = {0, 0, 0, 0, 0};
    StretchRuns cols{1, 3, 1}, rows{1, 0, 0};
    StretchBlitAlpha32To16(dst, src, &cols, &rows, 5, 12);
    EXPECT_EQ(dst[0], Blend565(0, 0xFFFF, 31));
    EXPECT_EQ(dst[1], Blend565(0, 0xF800, 16));
    EXPECT_EQ(dst[2], dst[1]);
    EXPECT_EQ(dst[3], dst[1]);
    EXPECT_EQ(dst[4], 0);
}

}  // namespace
