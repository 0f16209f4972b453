/*
 * Exercises the ways of reducing a picture's colours: error-diffusing dithering, mapping to the
 * nearest palette entry, and building a palette with an octree. A converter is created by kind,
 * given source and target by Prepare, run by Convert and released by Destroy. Dithering is tested
 * in place, with one bitmap as both source and target, whereas nearest-colour mapping writes to a
 * separate paletted target. The octree tests only look at the palette, which the caller must free
 * through the current allocator.
 */
#include <gtest/gtest.h>

#include <set>

#include "base/Allocator.h"
#include "imaging/ColorConverter.h"
#include "imaging/DitherConverter.h"
#include "imaging/NearestColorConverter.h"
#include "imaging/OctreeQuantizer.h"

namespace {

struct Picture {
    BitmapDescriptor bitmap{};
    Picture(int w, int h, int bpp, const DWORD* colours = nullptr, int count = 0)
    {
        // EXPECT rather than ASSERT, because a fatal assertion returns from the function and
        // cannot be used in a constructor.
        EXPECT_TRUE(AllocBitmap(&bitmap, w, h, bpp, colours, count, FALSE));
    }
    ~Picture() { bitmap.Free(); }
    // Rows count from the top of the picture; topRowOffset and stride hide the order in which they
    // are stored.
    BYTE* Row(int y) { return bitmap.pixels + bitmap.topRowOffset + y * bitmap.stride; }
};

void FillGradient24(Picture& p, int w, int h)
{
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            BYTE* o = p.Row(y) + 3 * x;
            o[0] = static_cast<BYTE>(x * 7 + 3); o[1] = static_cast<BYTE>(y * 5 + 1); o[2] = static_cast<BYTE>(x * y + 11);
        }
}

// Kind 1 selects the dithering converter. The caller must end its use with Destroy.
ColorConverter* MakeDither(ImageAbortCallback abort = nullptr)
{
    ColorConverter* c = nullptr;
    EXPECT_TRUE(CreateColorConverter(&c, 1, abort));
    return c;
}

TEST(DitherConverter, KeepsFiveOrFourBitsPerChannelOfTrueColour)
{
    for (int count : {65536, 4096}) {
        Picture p(3, 5, 24);   // rows padded from 9 to 12 bytes
        FillGradient24(p, 3, 5);
        // Marks the three padding bytes of each row, which the conversion in place must leave
        // alone.
        for (int y = 0; y < 5; ++y) p.Row(y)[9] = p.Row(y)[10] = p.Row(y)[11] = 0xAB;
        ColorConverter* c = MakeDither();
        ASSERT_TRUE(c->Prepare(&p.bitmap, &p.bitmap, count));
        ASSERT_TRUE(c->Convert());
        // 65536 colours keep five bits per channel, so values are multiples of 8; 4096 colours
        // keep four, giving multiples of 16.
        int step = count == 65536 ? 8 : 16;
        for (int y = 0; y < 5; ++y) {
            for (int i = 0; i < 9; ++i) EXPECT_EQ(p.Row(y)[i] % step, 0) << count;
            EXPECT_EQ(p.Row(y)[9], 0xAB);
            EXPECT_EQ(p.Row(y)[11], 0xAB);
        }
        c->Destroy();
    }
}

TEST(DitherConverter, DiffusesTheErrorSoThatFlatAreasKeepTheirMeanLevel)
{
    Picture p(32, 32, 24);
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 96; ++x) p.Row(y)[x] = 100;   // between the levels 96 and 112
    ColorConverter* c = MakeDither();
    ASSERT_TRUE(c->Prepare(&p.bitmap, &p.bitmap, 4096));
    ASSERT_TRUE(c->Convert());
    long sum = 0;
    std::set<int> levels;
    for (int y = 0; y < 32; ++y)
        for (int x = 0; x < 96; ++x) { sum += p.Row(y)[x]; levels.insert(p.Row(y)[x]); }
    // To average 100, about a quarter of the bytes must go up to 112: 96 * 0.75 + 112 * 0.25 =
    // 100. Plain rounding would turn the whole area into 96 and miss the tolerance.
    EXPECT_NEAR(sum / (32.0 * 96), 100.0, 1.0);
    EXPECT_EQ(levels, (std::set<int>{96, 112}));
    c->Destroy();
}

TEST(DitherConverter, Rgb565AndGreyPicturesKeepFourBitsPerChannel)
{
    Picture p(7, 3, 16);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x) { p.Row(y)[2 * x] = static_cast<BYTE>(x * 37 + y); p.Row(y)[2 * x + 1] = static_cast<BYTE>(x * 11 + 5 * y); }
    ColorConverter* c = MakeDither();
    ASSERT_TRUE(c->Prepare(&p.bitmap, &p.bitmap, 4096));
    ASSERT_TRUE(c->Convert());
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 7; ++x) {
            WORD v = static_cast<WORD>(p.Row(y)[2 * x] | p.Row(y)[2 * x + 1] << 8);
            EXPECT_EQ(v & 0x0861, 0) << x << "," << y;   // the low bit of red and blue, two of green
        }

    DWORD grey[256];
    // Entry i is the grey of level i, so a pixel's index is also its brightness and can be tested
    // directly for multiples of 16.
    for (int i = 0; i < 256; ++i) grey[i] = static_cast<DWORD>(i) * 0x010101u;
    Picture g(5, 2, 8, grey, 256);
    for (int x = 0; x < 5; ++x) g.Row(0)[x] = g.Row(1)[x] = static_cast<BYTE>(x * 50 + 3);
    // The same converter is prepared again for another picture; it need not be created anew.
    ASSERT_TRUE(c->Prepare(&g.bitmap, &g.bitmap, 4096));
    ASSERT_TRUE(c->Convert());
    for (int x = 0; x < 5; ++x) EXPECT_EQ(g.Row(1)[x] % 16, 0);
    // An 8-bit picture with a colour palette is not dithered.
    DWORD colours[2] = {0xFF0000, 0x00FF00};
    Picture q(2, 2, 8, colours, 2);
    ASSERT_TRUE(c->Prepare(&q.bitmap, &q.bitmap, 4096));
    // Prepare accepts this picture and the refusal comes only from Convert, so callers must check
    // both results.
    EXPECT_FALSE(c->Convert());
    c->Destroy();
}

DWORD AbortAlways() { return 1; }

TEST(DitherConverter, AnAbortStopsTheConversionAndIsReportedAsSuch)
{
    Picture p(4, 4, 24);
    FillGradient24(p, 4, 4);
    ColorConverter* c = MakeDither(AbortAlways);
    ASSERT_TRUE(c->Prepare(&p.bitmap, &p.bitmap, 4096));
    EXPECT_FALSE(c->Convert());
    // Convert also returns FALSE for pictures it cannot handle; WasAborted tells a cancelled run
    // from such a failure.
    EXPECT_TRUE(c->WasAborted());
    c->Destroy();
}

TEST(NearestColorConverter, MapsEveryPixelToTheNearestEntry)
{
    DWORD palette[4] = {0x000000, 0xFF0000, 0x00FF00, 0xFFFFFF};
    // The same three pixels go to one byte each, then to packed half bytes.
    for (int bits : {8, 4}) {
        Picture source(3, 1, 24);
        BYTE* row = source.Row(0);
        row[0] = 10; row[1] = 10; row[2] = 200;    // reddish (B, G, R)
        row[3] = 240; row[4] = 240; row[5] = 240;  // near white
        row[6] = 5; row[7] = 180; row[8] = 30;     // greenish
        Picture target(3, 1, bits, palette, 4);
        ColorConverter* c = nullptr;
        ASSERT_TRUE(CreateColorConverter(&c, 2));
        ASSERT_TRUE(c->Prepare(&source.bitmap, &target.bitmap, 4));
        ASSERT_TRUE(c->Convert());
        BYTE* out = target.Row(0);
        if (bits == 8) {
            EXPECT_EQ(out[0], 1); EXPECT_EQ(out[1], 3); EXPECT_EQ(out[2], 2);
        } else {
            // The left pixel takes the high half of a byte: indices 1 and 3 give 0x13, and index 2
            // with an unused low half gives 0x20.
            EXPECT_EQ(out[0], 0x13); EXPECT_EQ(out[1], 0x20);
        }
        c->Destroy();
    }
    // Starts as a non-null value, so the check below proves that an unknown kind clears the
    // pointer.
    ColorConverter* none = reinterpret_cast<ColorConverter*>(1);
    EXPECT_FALSE(CreateColorConverter(&none, 3));
    EXPECT_EQ(none, nullptr);
}

TEST(OctreeQuantizer, FewerColoursThanAskedGiveTheExactColours)
{
    Picture p(5, 2, 24);
    const DWORD colours[5] = {0x102030, 0xFF0000, 0x00FF00, 0x0000FF, 0x808080};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 5; ++x) {
            BYTE* o = p.Row(y) + 3 * x;
            o[0] = colours[x] & 0xFF; o[1] = colours[x] >> 8 & 0xFF; o[2] = colours[x] >> 16 & 0xFF;
        }
    int count = 0;
    RGBQUAD* palette = BuildOctreePalette(&p.bitmap, 256, &count);
    ASSERT_NE(palette, nullptr);
    ASSERT_EQ(count, 5);
    std::set<DWORD> found;
    // The order of palette entries is not part of the contract, so the colours are compared as a
    // set.
    for (int i = 0; i < count; ++i) found.insert(static_cast<DWORD>(palette[i].rgbRed) << 16 | palette[i].rgbGreen << 8 | palette[i].rgbBlue);
    EXPECT_EQ(found, std::set<DWORD>(colours, colours + 5));
    GetCurrentAllocator()->Free(palette);
}

TEST(OctreeQuantizer, MoreColoursThanAskedAreMergedToTheCount)
{
    // x * 4 and y * 60 stay below 256 without wrapping, so the picture has 64 * 4 = 256 different
    // colours, more than any count asked for.
    Picture p(64, 4, 24);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 64; ++x) {
            BYTE* o = p.Row(y) + 3 * x;
            o[0] = static_cast<BYTE>(x * 4); o[1] = static_cast<BYTE>(y * 60); o[2] = static_cast<BYTE>(255 - x * 4);
        }
    for (int asked : {4, 16, 32}) {
        int count = 0;
        RGBQUAD* palette = BuildOctreePalette(&p.bitmap, asked, &count);
        ASSERT_NE(palette, nullptr);
        // Merging may end below the count asked for, but must neither exceed it nor leave the
        // palette empty.
        EXPECT_GE(count, 1);
        EXPECT_LE(count, asked);
        if (asked == 4) {
            EXPECT_EQ(count, 4);
        }
        GetCurrentAllocator()->Free(palette);
    }
}

}  // namespace
