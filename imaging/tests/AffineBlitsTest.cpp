/*
 * Checks BlitScaled and BlitRotated on tiny pictures in memory, where the expected pixel follows
 * from its coordinates. Each test describes source and target with PixelRect views, runs one or
 * more blits and compares the target buffer pixel by pixel. The views only point into the buffers,
 * which therefore have to outlive them. BlitScaled moves the source view's pixel pointer when its
 * origin is not zero, so tests that blit repeatedly set the view up afresh.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "imaging/AffineBlits.h"
#include "imaging/ImagingStatus.h"
#include "imaging/Rgb565.h"

namespace {

// A top-down RGB565 picture whose pixel (x, y) holds 100 * y + x.
struct Pic16 {
    int w, h;
    std::vector<WORD> px;
    // An unnumbered picture keeps the 0xEEEE filler, so a target pixel that the blit failed to
    // write stands out from the small numbers of a source.
    Pic16(int w_, int h_, bool numbered = true) : w(w_), h(h_), px(w_ * h_, 0xEEEE) {
        if (numbered)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) px[y * w + x] = static_cast<WORD>(100 * y + x);
    }
    WORD at(int x, int y) const { return px[y * w + x]; }
    // A view from pixel (x, y) to the bottom right corner. Steps are in bytes, two for each RGB565
    // pixel, and the origin records how far the pointer is from the picture's first pixel.
    PixelRect rect(int x = 0, int y = 0) {
        PixelRect r;
        r.pixels = reinterpret_cast<BYTE*>(&px[y * w + x]);
        r.bitsPerPixel = 16;
        r.width = w - x;
        r.height = h - y;
        r.pixelStep = 2;
        r.rowStep = 2 * w;
        r.originX = x;
        r.originY = y;
        return r;
    }
};

TEST(BlitScaledTest, ZoomOneCopiesTheRectangleAtItsOrigin) {
    Pic16 src(5, 4), dst(3, 2, false);
    PixelRect s = src.rect(2, 1), t = dst.rect();
    ASSERT_EQ(BlitScaled(&t, &s, nullptr, nullptr, 1.0, CLR_NO_COLOR), 0u);
    // The view began 1 row of 10 bytes and 2 pixels of 2 bytes into the buffer, so the call moved
    // the pointer back by 14 bytes.
    EXPECT_EQ(s.pixels, reinterpret_cast<BYTE*>(src.px.data()));   // rebased to pixel (0, 0)
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(dst.at(x, y), src.at(x + 2, y + 1));
}

TEST(BlitScaledTest, ZoomTwoAndHalf) {
    Pic16 src(4, 4), big(4, 4, false), small(2, 2, false);
    PixelRect s = src.rect(), t = big.rect();
    ASSERT_EQ(BlitScaled(&t, &s, nullptr, nullptr, 2.0, CLR_NO_COLOR), 0u);
    // Integer division repeats each source pixel in a 2 x 2 block: target column 3 reads source
    // column 1.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(big.at(x, y), src.at(x / 2, y / 2));
    s = src.rect();
    t = small.rect();
    ASSERT_EQ(BlitScaled(&t, &s, nullptr, nullptr, 0.5, CLR_NO_COLOR), 0u);
    // Halving takes every second pixel without averaging: target (1, 1) is source (2, 2), which
    // holds 202.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) EXPECT_EQ(small.at(x, y), src.at(2 * x, 2 * y));
}

TEST(BlitScaledTest, StepsGiveMirrorsAndQuarterTurns) {
    Pic16 src(3, 2);
    // Mirror left to right: start at the last pixel of the first row, step back.
    Pic16 mir(3, 2, false);
    PixelRect s = src.rect(), t = mir.rect(2, 0);
    // A view starting at the last column is only one pixel wide by its own reckoning, so the width
    // is set to the full 3 by hand.
    t.width = 3;
    t.height = 2;
    t.pixelStep = -2;
    ASSERT_EQ(BlitScaled(&t, &s, nullptr, nullptr, 1.0, CLR_NO_COLOR), 0u);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(mir.at(2 - x, y), src.at(x, y));

    // A quarter counter-clockwise into a 2 x 3 target: source (x, y) -> (y, 2 - x).
    Pic16 ccw(2, 3, false);
    s = src.rect();
    t = ccw.rect(0, 2);
    // Width and height count along the source's axes, 3 pixels by 2 rows, although the target
    // picture is 2 wide and 3 high.
    t.width = 3;
    t.height = 2;
    // One source column moves up one target row of 2 pixels, or 4 bytes, and one source row moves
    // one pixel to the right. Starting at the bottom left, source (2, 1) lands on target (1, 0).
    t.pixelStep = -2 * 2;
    t.rowStep = 2;
    ASSERT_EQ(BlitScaled(&t, &s, nullptr, nullptr, 1.0, CLR_NO_COLOR), 0u);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(ccw.at(y, 2 - x), src.at(x, y));

    // Both steps swapped and positive: the transpose.
    Pic16 tr(2, 3, false);
    s = src.rect();
    t = tr.rect();
    t.width = 3;
    t.height = 2;
    // One source column now moves down a target row, so source (2, 1) lands on target (1, 2).
    t.pixelStep = 2 * 2;
    t.rowStep = 2;
    ASSERT_EQ(BlitScaled(&t, &s, nullptr, nullptr, 1.0, CLR_NO_COLOR), 0u);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(tr.at(y, x), src.at(x, y));
}

TEST(BlitScaledTest, KeyTablesAndAlpha) {
    const BYTE idx[4] = {0, 1, 2, 1};
    const WORD pal[3] = {0xF800, 0x07E0, 0x001F};
    std::vector<WORD> out(4, 0x5555);
    PixelRect s{const_cast<BYTE*>(idx), 8, 4, 1, 1, 4, 0, 0};
    PixelRect t{reinterpret_cast<BYTE*>(out.data()), 16, 4, 1, 2, 8, 0, 0};
    // The key equals palette entry 1, 0x07E0, so the two pixels with index 1 are skipped and keep
    // the 0x5555 that was there before.
    ASSERT_EQ(BlitScaled(&t, &s, pal, nullptr, 1.0, RGB(0, 0xFC, 0)), 0u);
    EXPECT_EQ(out, (std::vector<WORD>{0xF800, 0x5555, 0x001F, 0x5555}));

    // A 24-bit source ignores the key.
    const BYTE bgr[3] = {0, 0xFC, 0};
    s = {const_cast<BYTE*>(bgr), 24, 1, 1, 3, 3, 0, 0};
    t.width = 1;
    // The only source pixel, stored blue, green, red, is exactly the key colour and is written all
    // the same.
    ASSERT_EQ(BlitScaled(&t, &s, nullptr, nullptr, 1.0, RGB(0, 0xFC, 0)), 0u);
    EXPECT_EQ(out[0], 0x07E0);

    // Identity tables leave RGB565 unchanged; an inverting table inverts the top bits.
    BYTE ident[256], inv[256];
    std::iota(ident, ident + 256, 0);
    for (int i = 0; i < 256; ++i) inv[i] = static_cast<BYTE>(255 - i);
    ChannelTables id{ident, ident, ident}, neg{inv, inv, inv};
    Pic16 src(4, 1);
    src.px = {0x0000, 0xFFFF, 0x1234, 0xBEEF};
    std::vector<WORD> o16(4);
    PixelRect t16{reinterpret_cast<BYTE*>(o16.data()), 16, 4, 1, 2, 8, 0, 0};
    PixelRect s16 = src.rect();
    ASSERT_EQ(BlitScaled(&t16, &s16, nullptr, &id, 1.0, CLR_NO_COLOR), 0u);
    EXPECT_EQ(o16, src.px);
    s16 = src.rect();
    ASSERT_EQ(BlitScaled(&t16, &s16, nullptr, &neg, 1.0, CLR_NO_COLOR), 0u);
    EXPECT_EQ(o16[0], 0xFFFF);
    // White widens to 0xF8, 0xFC, 0xF8 rather than 255, so the tables return 7, 3, 7. Those bits
    // are all lost when packing to RGB565, and the result is 0.
    EXPECT_EQ(o16[1], BgrTo565(255 - 0xF8, 255 - 0xFC, 255 - 0xF8));

    // 32-bit into RGB565 blends by alpha and ignores the tables.
    const BYTE bgra[8] = {255, 255, 255, 255, 255, 255, 255, 0};
    std::vector<WORD> o2 = {0, 0x1234};
    PixelRect s32{const_cast<BYTE*>(bgra), 32, 2, 1, 4, 8, 0, 0};
    PixelRect t2{reinterpret_cast<BYTE*>(o2.data()), 16, 2, 1, 2, 4, 0, 0};
    // The inverting tables are passed on purpose: if they were applied, the opaque white pixel
    // would turn black and the first result would be 0.
    ASSERT_EQ(BlitScaled(&t2, &s32, nullptr, &neg, 1.0, CLR_NO_COLOR), 0u);
    // Alpha 255 becomes the weight 31 out of 32, so even opaque white does not reach full white
    // over black: 31 * 31 / 32 gives 30 and 63 * 31 / 32 gives 61.
    EXPECT_EQ(o2[0], (30 << 11) | (61 << 5) | 30);
    EXPECT_EQ(o2[1], 0x1234);
}

TEST(BlitScaledTest, UnsupportedPairs) {
    BYTE buf[16] = {};
    struct Case { int dst, src; } cases[] = {{24, 16}, {32, 24}, {8, 8}, {24, 8}, {16, 15}};
    for (const auto& c : cases) {
        // Both views lie in one 16-byte buffer, the target in its second half. No key or tables
        // are passed, so the pair of depths alone causes the refusal.
        PixelRect s{buf, c.src, 1, 1, 4, 4, 0, 0}, t{buf + 8, c.dst, 1, 1, 4, 4, 0, 0};
        EXPECT_EQ(BlitScaled(&t, &s, nullptr, nullptr, 1.0, CLR_NO_COLOR), IMG_E_UNSUPPORTED);
    }
}

TEST(BlitRotatedTest, UnturnedCopyWithBackground) {
    Pic16 src(3, 2), dst(4, 3, false);
    PixelRect s = src.rect(), t = dst.rect();
    // The factors are 16.16 fixed point, so 0 and 65536 stand for 0 and 1 and leave the picture
    // unturned. The target is one column and one row larger than the source, and that margin takes
    // the blue background, 0x001F.
    ASSERT_EQ(BlitRotated(&t, &s, 0, 65536, 0, 0, 0, nullptr, nullptr, RGB(0, 0, 0xFF)), 0u);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ(dst.at(x, y), (x < 3 && y < 2) ? src.at(x, y) : 0x001F) << x << "," << y;
}

TEST(BlitRotatedTest, QuarterTurnReachesOnlyTheFirstRow) {
    // A = 65536, B = 0: target (i, j) samples source column -j, row i.
    Pic16 src(3, 3), dst(3, 3, false);
    PixelRect s = src.rect(), t = dst.rect();
    ASSERT_EQ(BlitRotated(&t, &s, 65536, 0, 0, 0, 0, nullptr, nullptr, 0), 0u);
    // Column -j lies inside the source only for j = 0, so the top row receives the source's first
    // column, 0, 100, 200, and the rows below get the background.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(dst.at(i, 0), src.at(0, i));
    for (int j = 1; j < 3; ++j)
        for (int i = 0; i < 3; ++i) EXPECT_EQ(dst.at(i, j), 0);
}

TEST(BlitRotatedTest, StartAndRowOffsetShiftTheSampling) {
    // Start half a picture in: target (i, j) samples (i + 1, j + 1); row offset 2
    // rows moves the row start by (-A*2, B*2) = (0, -2) rows.
    Pic16 src(4, 4), dst(2, 2, false);
    PixelRect s = src.rect(), t = dst.rect();
    // The start is column 1, row 3, and the row offset of 2 takes the row back to 1. Target (1, 1)
    // therefore reads source (2, 2), which holds 202.
    ASSERT_EQ(BlitRotated(&t, &s, 0, 65536, 1 << 16, 3 << 16, 2 << 16, nullptr, nullptr, 0), 0u);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) EXPECT_EQ(dst.at(x, y), src.at(x + 1, y + 1));
}

TEST(BlitRotatedTest, IndexedAndAlphaSourcesAndRefusals) {
    const BYTE bits[1] = {0x90};   // 1-bit pixels 1, 0, 0, 1
    const WORD pal[2] = {0x1111, 0x2222};
    std::vector<WORD> out(4);
    PixelRect s{const_cast<BYTE*>(bits), 1, 4, 1, 1, 1, 0, 0};
    PixelRect t{reinterpret_cast<BYTE*>(out.data()), 16, 4, 1, 2, 8, 0, 0};
    ASSERT_EQ(BlitRotated(&t, &s, 0, 65536, 0, 0, 0, pal, nullptr, 0), 0u);
    EXPECT_EQ(out, (std::vector<WORD>{0x2222, 0x1111, 0x1111, 0x2222}));

    const BYTE bgra[4] = {255, 255, 255, 255};
    std::vector<WORD> o2 = {0, 0x1234};
    PixelRect s32{const_cast<BYTE*>(bgra), 32, 1, 1, 4, 4, 0, 0};
    PixelRect t2{reinterpret_cast<BYTE*>(o2.data()), 16, 2, 1, 2, 4, 0, 0};
    // The target is two pixels wide and the source only one, so the second pixel falls outside and
    // takes the background colour.
    ASSERT_EQ(BlitRotated(&t2, &s32, 0, 65536, 0, 0, 0, nullptr, nullptr, RGB(0xFF, 0, 0)), 0u);
    EXPECT_EQ(o2[0], (30 << 11) | (61 << 5) | 30);
    EXPECT_EQ(o2[1], 0xF800);   // outside: background, not blended

    // The copies differ from working views only in their depth, which ties each refusal to that
    // one field.
    PixelRect t24 = t2;
    t24.bitsPerPixel = 24;
    EXPECT_EQ(BlitRotated(&t24, &s32, 0, 65536, 0, 0, 0, nullptr, nullptr, 0), IMG_E_UNSUPPORTED);
    PixelRect s12 = s32;
    s12.bitsPerPixel = 12;
    EXPECT_EQ(BlitRotated(&t2, &s12, 0, 65536, 0, 0, 0, nullptr, nullptr, 0), IMG_E_UNSUPPORTED);
}

}  // namespace
