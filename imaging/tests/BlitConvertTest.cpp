/*
 * Checks BlitConvert, which copies a block of pixels between colour depths, with an optional
 * colour key, palette or colour table. The tests call it on small arrays with hand-worked results,
 * except for one that compares long alpha rows with a per-pixel formula. Strides are in bytes and
 * may be negative, while the source column is in pixels. Targets are often filled with a marker
 * first, so that pixels the call should leave alone can be told from pixels it wrote.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "imaging/BlitConvert.h"
#include "imaging/ImagingStatus.h"
#include "imaging/Rgb565.h"

namespace {

TEST(BlitConvertTest, SameDepthWithoutKeyIsRawCopy) {
    const WORD src[6] = {1, 2, 3, 4, 5, 6};     // 3 x 2
    WORD dst[4] = {};
    // The copy starts at source column 1 and takes 2 x 2 pixels. The source stride of 6 bytes is 3
    // pixels, so the second row begins at the value 5.
    ASSERT_EQ(BlitConvert(dst, src, 1, 2, 2, 4, 6, 16, 16, nullptr, CLR_NO_COLOR), 0u);
    EXPECT_EQ(std::vector<WORD>(dst, dst + 4), (std::vector<WORD>{2, 3, 5, 6}));
}

TEST(BlitConvertTest, Keyed16LeavesKeyPixels) {
    const WORD src[4] = {0xF800, 0x07E0, 0xF800, 0x001F};
    WORD dst[4] = {9, 9, 9, 9};
    // A COLORREF keeps red in its lowest byte, so 0xF8 is a pure red and matches the RGB565 value
    // 0xF800.
    ASSERT_EQ(BlitConvert(dst, src, 0, 4, 1, 8, 8, 16, 16, nullptr, 0xF8), 0u);
    EXPECT_EQ(std::vector<WORD>(dst, dst + 4), (std::vector<WORD>{9, 0x07E0, 9, 0x001F}));
}

TEST(BlitConvertTest, Keyed8ComparesPaletteColours) {
    const BYTE src[4] = {0, 1, 2, 3};
    const WORD pal[4] = {0xF800, 0x1234, 0xF800, 0x4321};   // indices 0 and 2 share the key colour
    WORD dst[4] = {7, 7, 7, 7};
    // The key is reduced to RGB565 before the comparison: green 0x03 and blue 0x07 lose all their
    // bits, leaving 0xF800. Both indices with that palette colour are skipped, not just the first.
    ASSERT_EQ(BlitConvert(dst, src, 0, 4, 1, 8, 4, 16, 8, pal, RGB(0xFF, 0x03, 0x07)), 0u);
    EXPECT_EQ(std::vector<WORD>(dst, dst + 4), (std::vector<WORD>{7, 0x1234, 7, 0x4321}));
}

TEST(BlitConvertTest, TwentyFourToSixteenTruncatesAndKeys) {
    const BYTE src[6] = {0x07, 0x03, 0xFF, 0xFF, 0xFF, 0xFF};   // red (rounded down to the key), white
    WORD dst[2] = {5, 5};
    ASSERT_EQ(BlitConvert(dst, src, 0, 2, 1, 4, 6, 16, 24, nullptr, CLR_NO_COLOR), 0u);
    EXPECT_EQ(dst[0], 0xF800);
    EXPECT_EQ(dst[1], 0xFFFF);
    dst[0] = dst[1] = 5;
    // The first pixel is not exactly the key, but it truncates to the same 0xF800 and is skipped.
    ASSERT_EQ(BlitConvert(dst, src, 0, 2, 1, 4, 6, 16, 24, nullptr, RGB(0xF8, 0, 0)), 0u);
    EXPECT_EQ(dst[0], 5);
    EXPECT_EQ(dst[1], 0xFFFF);
}

TEST(BlitConvertTest, TwentyFourToTwentyFourIgnoresKey) {
    const BYTE src[6] = {0, 0, 0xF8, 1, 2, 3};
    BYTE dst[6] = {};
    // The first pixel is exactly the key colour and is still copied.
    ASSERT_EQ(BlitConvert(dst, src, 0, 2, 1, 6, 6, 24, 24, nullptr, RGB(0xF8, 0, 0)), 0u);
    EXPECT_EQ(std::memcmp(dst, src, 6), 0);
}

TEST(BlitConvertTest, IndexedSourcesUnpackMostSignificantFirst) {
    const WORD pal[16] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
    // The palette maps each index to itself, so the wanted values read as the unpacked indices.
    // For example 0xA5 is 10100101 in binary; starting at pixel 5 gives 1, 0, 1, and the top bit
    // of 0x80 supplies the final 1. The nonzero start columns check that unpacking can begin in
    // the middle of a byte.
    struct Case { int bpp; BYTE bytes[2]; int srcX; std::vector<WORD> want; } cases[] = {
        {1, {0xA5, 0x80}, 0, {1, 0, 1, 0, 0, 1, 0, 1, 1}},
        {1, {0xA5, 0x80}, 5, {1, 0, 1, 1}},
        {2, {0x1B, 0xC0}, 0, {0, 1, 2, 3, 3}},
        {2, {0x1B, 0xC0}, 2, {2, 3, 3}},
        {4, {0x3C, 0x70}, 0, {3, 12, 7}},
        {4, {0x3C, 0x70}, 1, {12, 7}},
        {8, {0x0E, 0x02}, 0, {14, 2}},
    };
    for (const auto& c : cases) {
        std::vector<WORD> dst(c.want.size(), 0xEEEE);
        ASSERT_EQ(BlitConvert(dst.data(), c.bytes, c.srcX, static_cast<int>(dst.size()), 1, 64, 2, 16,
                              c.bpp, pal, CLR_NO_COLOR), 0u);
        EXPECT_EQ(dst, c.want) << "bpp " << c.bpp << " x " << c.srcX;
    }
    // Into 24 bits through the 4-byte colour table.
    const DWORD table[2] = {0x00112233, 0x00445566};
    const BYTE bits[1] = {0x40};
    BYTE out[6] = {};
    // The bits 0x40 give the indices 0 and 1. A 24-bit target takes its colours from the table, so
    // the 16-bit palette can be null, and entry 0x00112233 is written as 0x33, 0x22, 0x11.
    ASSERT_EQ(BlitConvert(out, bits, 0, 2, 1, 6, 1, 24, 1, nullptr, CLR_NO_COLOR, table), 0u);
    EXPECT_EQ(std::vector<BYTE>(out, out + 6), (std::vector<BYTE>{0x33, 0x22, 0x11, 0x66, 0x55, 0x44}));
}

TEST(BlitConvertTest, Into32KeepsTheFourthByte) {
    const WORD src16[2] = {static_cast<WORD>((16 << 11) | (32 << 5) | 16), 0xFFFF};
    BYTE dst[8] = {0, 0, 0, 0x11, 0, 0, 0, 0x22};
    // Channels are widened by shifting alone, with the low bits left at zero: 16 << 3 and 32 << 2
    // both give 0x80, and white becomes 0xF8, 0xFC, 0xF8.
    ASSERT_EQ(BlitConvert(dst, src16, 0, 2, 1, 8, 4, 32, 16, nullptr, CLR_NO_COLOR), 0u);
    EXPECT_EQ(std::vector<BYTE>(dst, dst + 8),
              (std::vector<BYTE>{0x80, 0x80, 0x80, 0x11, 0xF8, 0xFC, 0xF8, 0x22}));
    const BYTE src24[6] = {1, 2, 3, 4, 5, 6};
    // The target is not refilled, so 0x11 and 0x22 have to survive this second conversion as well.
    ASSERT_EQ(BlitConvert(dst, src24, 0, 2, 1, 8, 6, 32, 24, nullptr, RGB(1, 2, 3)), 0u);
    EXPECT_EQ(std::vector<BYTE>(dst, dst + 8), (std::vector<BYTE>{1, 2, 3, 0x11, 4, 5, 6, 0x22}));
    const BYTE src32[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    BYTE dst24[6] = {};
    ASSERT_EQ(BlitConvert(dst24, src32, 0, 2, 1, 6, 8, 24, 32, nullptr, CLR_NO_COLOR), 0u);
    EXPECT_EQ(std::vector<BYTE>(dst24, dst24 + 6), (std::vector<BYTE>{1, 2, 3, 5, 6, 7}));
}

TEST(BlitConvertTest, Alpha32To16) {
    // alpha 255 white over black, alpha 7, alpha 8, alpha 0.
    const BYTE src[16] = {255, 255, 255, 255, 255, 255, 255, 7, 255, 255, 255, 8, 255, 255, 255, 0};
    WORD dst[4] = {0, 0x1234, 0, 0x1234};
    // Alpha is cut to five bits, so 7 becomes weight 0 and leaves the target alone, while 8
    // becomes weight 1, the smallest that blends.
    ASSERT_EQ(BlitConvert(dst, src, 0, 4, 1, 8, 16, 16, 32, nullptr, CLR_NO_COLOR), 0u);
    EXPECT_EQ(dst[0], (30 << 11) | (61 << 5) | 30);
    EXPECT_EQ(dst[1], 0x1234);
    EXPECT_EQ(dst[2], Blend565(0, 0xFFFF, 1));
    EXPECT_EQ(dst[3], 0x1234);
}

TEST(BlitConvertTest, Alpha32To16MatchesTheFieldFormulaOnLongRows) {
    // Rows long enough for the wide path, with a tail; every pixel checked.
    const int w = 37, h = 3;
    std::vector<BYTE> src(w * h * 4);
    std::vector<WORD> dst(w * h), want(w * h);
    unsigned seed = 12345;
    // A fixed seed and unsigned arithmetic, which wraps by definition, repeat the same test data
    // on every run.
    auto next = [&seed] { seed = seed * 1103515245u + 12345u; return static_cast<BYTE>(seed >> 16); };
    for (auto& b : src) b = next();
    for (int i = 0; i < w * h; ++i) dst[i] = static_cast<WORD>(next() | (next() << 8));
    for (int i = 0; i < w * h; ++i) {
        const BYTE* p = &src[4 * i];
        // The blend reads the old target pixel, so the expected values have to be worked out
        // before the call overwrites dst.
        want[i] = Blend565(dst[i], BgrTo565(p[0], p[1], p[2]), p[3] >> 3);
    }
    ASSERT_EQ(BlitConvert(dst.data(), src.data(), 0, w, h, 2 * w, 4 * w, 16, 32, nullptr, CLR_NO_COLOR), 0u);
    EXPECT_EQ(dst, want);
}

TEST(BlitConvertTest, BothBottomUpStillMapsRowToRow) {
    // Three rows of one RGB565 pixel each, addressed from the top row with negative strides.
    const WORD src[3] = {30, 20, 10};   // memory order: bottom row first
    WORD dst[3] = {};
    // Both pointers address the last element, and a stride of -2 bytes steps back one pixel per
    // row. The key matches none of the three values, so every row is copied even though a key is
    // set.
    ASSERT_EQ(BlitConvert(dst + 2, src + 2, 0, 1, 3, -2, -2, 16, 16, nullptr, 0x123456), 0u);
    EXPECT_EQ(std::vector<WORD>(dst, dst + 3), (std::vector<WORD>{30, 20, 10}));
    // One negative stride: target row i still gets source row i.
    WORD top[3] = {};
    ASSERT_EQ(BlitConvert(top, src + 2, 0, 1, 3, 2, -2, 16, 16, nullptr, CLR_NO_COLOR), 0u);
    EXPECT_EQ(std::vector<WORD>(top, top + 3), (std::vector<WORD>{10, 20, 30}));
}

TEST(BlitConvertTest, UnsupportedPairsWriteNothing) {
    BYTE src[16] = {};
    // Each case is target depth, source depth and key. Some pairs are refused because a key is
    // given, such as 32 to 32, while 8 to 16 is refused here only because its palette is null.
    struct Case { int dst, src; COLORREF key; } cases[] = {
        {16, 32, 0},   {16, 4, 0},        {8, 16, CLR_NO_COLOR}, {32, 32, 0},
        {32, 8, CLR_NO_COLOR}, {24, 16, CLR_NO_COLOR}, {8, 8, 0}, {16, 8, CLR_NO_COLOR},
    };
    WORD pal[256] = {};
    for (const auto& c : cases) {
        BYTE dst[16];
        // The marker differs from the zeroed source, so a stray write would show up even where
        // black was copied.
        std::memset(dst, 0xCD, sizeof dst);
        const WORD* p = (c.dst == 16 && c.src == 8) ? nullptr : pal;   // indexed into 16 needs a palette
        EXPECT_EQ(BlitConvert(dst, src, 0, 2, 1, 8, 8, c.dst, c.src, p, c.key), IMG_E_UNSUPPORTED)
            << c.dst << " <- " << c.src;
        for (BYTE b : dst) EXPECT_EQ(b, 0xCD);
    }
}

}  // namespace
