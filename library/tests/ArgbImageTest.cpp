/*
 * Checks the rotation, shear, blending, bounds and bitmap conversion code for 32-bit images on
 * pictures small enough to work out by hand. Images come from an ArgbPixelAccessor and go back
 * through its Free, while an ArgbImage filled from a bitmap or from another image has its pixels
 * freed directly. Most expectations map a source pixel to its place in the result, so a wrong
 * direction or row width shows up as a wrong value. The progress callback sits on the accessor, so
 * setting it affects the rotations that follow until it is cleared.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/Allocator.h"
#include "base/BitmapDescriptor.h"
#include "library/ArgbImage.h"
#include "library/ArgbPixelAccessor.h"
#include "library/ArgbRotation.h"
#include "platform/memory.h"

namespace {

// An image whose pixel (x, y) is 0xFF000000 | (y << 8) | x.
ArgbImage* Numbered(ArgbPixelAccessor& acc, int w, int h) {
    // The caller owns the image. Pixel (2, 1) holds 0xFF000102, so for sides up to 256 every pixel
    // differs and a misplaced one is noticed.
    ArgbImage* img = acc.Create(w, h);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) img->pixels[y * w + x] = 0xFF000000u | (y << 8) | x;
    return img;
}

TEST(ArgbImageTest, QuarterTurns) {
    ArgbPixelAccessor acc;
    ArgbImage* img = Numbered(acc, 3, 2);
    SIZE size{};
    ArgbImage* r90 = RotateArgbImage(&acc, img, 3, 2, 90, &size, 0);
    ASSERT_NE(r90, nullptr);
    EXPECT_EQ(size.cx, 2);
    EXPECT_EQ(size.cy, 3);
    EXPECT_EQ(r90->pixels[0], img->pixels[2]);   // the top-right pixel becomes the top-left one
    // Pixel (x, y) lands in column y, row 2 - x of an image two pixels wide. For example (0, 1)
    // goes to index 2 * 2 + 1 = 5, the bottom-right corner.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(r90->pixels[(2 - x) * 2 + y], img->pixels[y * 3 + x]);

    ArgbImage* r270 = RotateArgbImage(&acc, img, 3, 2, 270, &size, 0);
    ArgbImage* rm90 = RotateArgbImage(&acc, img, 3, 2, -90, &size, 0);
    // The opposite turn puts (x, y) in column 1 - y, row x, so (0, 0) goes to index 1, the
    // top-right corner. Turning by -90 must give the same six pixels.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(r270->pixels[x * 2 + (1 - y)], img->pixels[y * 3 + x]);
    EXPECT_EQ(std::vector<DWORD>(r270->pixels, r270->pixels + 6), std::vector<DWORD>(rm90->pixels, rm90->pixels + 6));

    ArgbImage* r180 = RotateArgbImage(&acc, img, 3, 2, 180, &size, 0);
    EXPECT_EQ(size.cx, 3);
    for (int i = 0; i < 6; ++i) EXPECT_EQ(r180->pixels[5 - i], img->pixels[i]);

    ArgbImage* r0 = RotateArgbImage(&acc, img, 3, 2, 0, &size, 0);
    ArgbImage* r360 = RotateArgbImage(&acc, img, 3, 2, 360, &size, 0);
    EXPECT_EQ(size.cx, 3);
    EXPECT_EQ(size.cy, 2);
    // Even a turn that changes nothing returns its own pixel buffer, so source and result are
    // freed separately below.
    EXPECT_NE(r0->pixels, img->pixels);
    EXPECT_EQ(std::vector<DWORD>(r0->pixels, r0->pixels + 6), std::vector<DWORD>(img->pixels, img->pixels + 6));
    EXPECT_EQ(std::vector<DWORD>(r360->pixels, r360->pixels + 6), std::vector<DWORD>(img->pixels, img->pixels + 6));
    for (ArgbImage* p : {img, r90, r270, rm90, r180, r0, r360}) acc.Free(p, 0, 0);
}

TEST(ArgbImageTest, SmallTurnSizesAndCorners) {
    ArgbPixelAccessor acc;
    ArgbImage* img = acc.Create(40, 30);
    for (int i = 0; i < 40 * 30; ++i) img->pixels[i] = 0xFFFFFFFF;
    // 353 and -7 are the same turn. The box around 40x30 turned by 7 degrees is 40 cos 7 + 30 sin
    // 7 = 43.4 wide and 40 sin 7 + 30 cos 7 = 34.7 high, rounded up to 44x35.
    for (double deg : {7.0, -7.0, 353.0}) {
        SIZE size{};
        ArgbImage* r = RotateArgbImage(&acc, img, 40, 30, deg, &size, 0);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(size.cx, 44);
        EXPECT_EQ(size.cy, 35);
        // Corners lie outside the turned picture; the middle is inside.
        EXPECT_EQ(r->pixels[0], 0u);
        EXPECT_EQ(r->pixels[43], 0u);
        EXPECT_EQ(r->pixels[34 * 44], 0u);
        EXPECT_EQ(r->pixels[34 * 44 + 43], 0u);
        EXPECT_EQ(r->pixels[17 * 44 + 22], 0xFFFFFFFFu);
        acc.Free(r, 0, 0);
    }
    acc.Free(img, 0, 0);
}

TEST(ArgbImageTest, ShearRowCarriesSubPixelWeights) {
    ArgbPixelAccessor acc;
    ArgbImage* src = acc.Create(2, 1);
    src->pixels[0] = 0x000000C8;   // 200 in the low byte
    src->pixels[1] = 0x00000064;   // 100
    ArgbImage* dst = acc.Create(5, 1);
    // The row is shifted by one whole pixel plus a quarter. The carry starts as the background,
    // 16, and the last carry gets a pixel of its own, so no brightness is lost: 154 + 125 + 37 =
    // 200 + 100 + 16.
    ShearRow(&acc, src, 2, 1, dst, 5, 1, 0, 1, 0.25, 0x00000010);
    // left = lerp(p, bg, 0.25): 200 -> 62, 100 -> 37; target = p - left + carry.
    EXPECT_EQ(dst->pixels[0], 0x10u);                  // before the offset: background
    EXPECT_EQ(dst->pixels[1], (200u - 62 + 16) & 0xFF); // 154
    EXPECT_EQ(dst->pixels[2], (100u - 37 + 62) & 0xFF); // 125
    EXPECT_EQ(dst->pixels[3], 37u);                    // the carry
    EXPECT_EQ(dst->pixels[4], 0x10u);
    // Channels are mixed one by one and the fraction is dropped: half of 255 is 127.5, stored as
    // 0x7F.
    EXPECT_EQ(LerpArgb(0xFF00FF00, 0x00FF00FF, 0.5), 0x7F7F7F7Fu);
    acc.Free(src, 0, 0);
    acc.Free(dst, 0, 0);
}

// A progress callback that returns 0 tells the running rotation to stop.
BOOL StopNow(BYTE) { return 0; }

TEST(ArgbImageTest, CancelGivesNullAndBoundsAreChecked) {
    ArgbPixelAccessor acc;
    ArgbImage* img = Numbered(acc, 20, 10);
    acc.m_progress = StopNow;
    SIZE size{};
    EXPECT_EQ(RotateArgbImage(&acc, img, 20, 10, 7, &size, 0), nullptr);
    EXPECT_EQ(RotateArgbImage(&acc, img, 20, 10, 97, &size, 0), nullptr);
    // Cleared first, so that the null result below comes from the null image and not from the
    // cancel.
    acc.m_progress = nullptr;
    EXPECT_EQ(RotateArgbImage(&acc, nullptr, 20, 10, 7, &size, 0), nullptr);
    // Columns -1 and 20 lie one step outside either end of the row. Numbered pixels have alpha
    // 0xFF, so a 0 cannot have been read from the picture.
    EXPECT_EQ(acc.GetPixel(img, 20, 10, -1, 0), 0u);
    EXPECT_EQ(acc.GetPixel(img, 20, 10, 20, 0), 0u);
    acc.Free(img, 0, 0);
}

TEST(ArgbImageTest, FromBitmapByDepth) {
    // The result keeps red in the low byte: the 16-bit word 0xF800, pure red, becomes 0xFF0000F8.
    // Five and six bit channels are shifted up without filling the low bits, hence 0xF8 and 0xFC.
    // 16 and 24 bits get alpha 0xFF, while 32-bit pixels are taken over as they are, alpha
    // included.
    struct Case { int bpp; std::vector<BYTE> row; DWORD want0, want1; } cases[] = {
        {16, {0x00, 0xF8, 0xE0, 0x07}, 0xFF0000F8, 0xFF00FC00},
        {24, {0x10, 0x20, 0x30, 0x01, 0x02, 0x03}, 0xFF102030, 0xFF010203},
        {32, {1, 2, 3, 4, 5, 6, 7, 8}, 0x04030201, 0x08070605},
    };
    for (const auto& c : cases) {
        BitmapDescriptor bm{};
        ASSERT_TRUE(AllocBitmap(&bm, 2, 2, c.bpp, nullptr, 0, FALSE));
        // Rows are reached through topRowOffset and stride, which also take care of padding at the
        // end of a row.
        for (int y = 0; y < 2; ++y)
            std::copy(c.row.begin(), c.row.end(), bm.pixels + bm.topRowOffset + y * bm.stride);
        ArgbImage img;
        ASSERT_TRUE(img.FromBitmap(&bm));
        EXPECT_EQ(img.width, 2);
        EXPECT_EQ(img.height, 2);
        EXPECT_EQ(img.pixels[0], c.want0) << c.bpp;
        // Index 3 is pixel (1, 1), so this also proves that the second row was found.
        EXPECT_EQ(img.pixels[3], c.want1) << c.bpp;
        img.FreePixels();
        bm.Free();
    }
    // 8 bits through the RGB565 palette of the grey ramp.
    BitmapDescriptor bm{};
    ASSERT_TRUE(AllocBitmap(&bm, 2, 1, 8, nullptr, 0, FALSE));
    bm.pixels[bm.topRowOffset] = 0xFF;
    bm.pixels[bm.topRowOffset + 1] = 0x00;
    ArgbImage img;
    ASSERT_TRUE(img.FromBitmap(&bm));
    // White loses its low bits on the way through 5-6-5: 0xFF becomes 0xF8, 0xFC and 0xF8.
    EXPECT_EQ(img.pixels[0], 0xFFF8FCF8u);
    EXPECT_EQ(img.pixels[1], 0xFF000000u);
    ArgbImage copy;
    ASSERT_TRUE(copy.CopyFrom(img));
    EXPECT_EQ(copy.pixels[0], img.pixels[0]);
    copy.FreePixels();
    img.FreePixels();
    bm.Free();
}

}  // namespace
