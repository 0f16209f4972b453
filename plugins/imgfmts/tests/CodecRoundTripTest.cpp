// Pictures saved by the writable formats read back with the right pixels, and
// the JPEG decoder serves scale, crop and quarter-turn requests.
#include <gtest/gtest.h>

#include "plugins/imgfmts/tests/TestPictures.h"

namespace imgfmts::test {
namespace {

// Encodes generated pictures in memory, decodes them again and compares size, depth and pixels.
// One parameterised test runs over the table of encoder and decoder pairs; separate tests cover
// GIF quantising and the JPEG decoder's scaling, turning, cropping and grey output. Pixel
// comparisons allow a tolerance, which is 0 where the format must return the exact colours. The
// scale, turn and crop wishes reach the decoder through a DecodeRequest, and the decoder reports
// back through the Transform it points to.
struct RoundTrip {
    const char* name;
    EncodeFn encode;
    DecodeFn decode;
    int bpp;
    int tolerance;
    int decodedBpp;
};

class CodecRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(CodecRoundTrip, ReloadsTheSavedPixels)
{
    const RoundTrip& c = GetParam();
    // The odd width matters: 37 * 3 = 111 bytes is not a multiple of four, so BMP rows need
    // padding.
    MemoryPicture original = Gradient(37, 23, c.bpp);
    std::vector<uint8_t> file = Encode(c.encode, original);
    ASSERT_FALSE(file.empty());
    Decoded d = Decode(c.decode, file);
    ASSERT_EQ(d.status, 0u);
    EXPECT_EQ(d.picture.width, 37);
    EXPECT_EQ(d.picture.height, 23);
    EXPECT_EQ(d.picture.bitsPerPixel, c.decodedBpp);
    EXPECT_LE(MaxDifference(original, d.picture), c.tolerance);
    if (c.bpp == 32 && c.decodedBpp == 32) {
        ASSERT_TRUE(d.picture.hasAlpha);
        // Byte 4 * 7 + 3 is the alpha of column 7. The expected value relies on Gradient storing x
        // + y there, here 12.
        EXPECT_EQ(d.picture.Row(5)[4 * 7 + 3], (7 + 5) & 255);
    }
}

// The last number is the depth after reloading, which can differ from the saved one: 16-bit BMP
// and 8-bit PNG come back as 24 bits. The name becomes part of the test name, so it must be unique
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Formats, CodecRoundTrip,
    ::testing::Values(RoundTrip{"jpeg24", EncodeJpeg, DecodeJpeg, 24, 24, 24},
                      RoundTrip{"jpeg8", EncodeJpeg, DecodeJpeg, 8, 40, 24},
                      RoundTrip{"bmp24", EncodeBmp, DecodeBmp, 24, 0, 24},
                      RoundTrip{"bmp8", EncodeBmp, DecodeBmp, 8, 0, 8},
                      RoundTrip{"bmp16", EncodeBmp, DecodeBmp, 16, 0, 24},
                      RoundTrip{"bmp32", EncodeBmp, DecodeBmp, 32, 0, 32},
                      RoundTrip{"gif8", EncodeGif, DecodeGif, 8, 0, 8},
                      RoundTrip{"png24", EncodePng, DecodePng, 24, 0, 24},
                      RoundTrip{"png32", EncodePng, DecodePng, 32, 0, 32},
                      RoundTrip{"png8", EncodePng, DecodePng, 8, 0, 24}),
    [](const ::testing::TestParamInfo<RoundTrip>& info) { return std::string(info.param.name); });

TEST(GifEncode, TrueColourIsQuantisedToAPalette)
{
    MemoryPicture original = Quadrants(16, 16);
    Decoded d = Decode(DecodeGif, Encode(EncodeGif, original));
    ASSERT_EQ(d.status, 0u);
    EXPECT_EQ(d.picture.bitsPerPixel, 8);
    EXPECT_LE(MaxDifference(original, d.picture), 8);
}

TEST(JpegDecode, ScalesDuringDecodingToTheSmallestSizeThatServesTheRequest)
{
    std::vector<uint8_t> file = Encode(EncodeJpeg, Quadrants(640, 480));
    // Sizes come in eighths of 640 x 480, and the more demanding side decides: for 320 x 100 the
    // height would do with 2/8, but the width needs 4/8. Negative targets give a box to fit into,
    // so -160 x -160 yields 160 x 120. Zero means full size, and larger targets never enlarge.
    struct Case { int tw, th, w, h; } cases[] = {
        {80, 60, 80, 60},    // 1/8
        {81, 60, 160, 120},  // just above an eighth: 2/8
        {-160, -160, 160, 120},
        {320, 100, 320, 240},
        {0, 0, 640, 480},
        {1000, 1000, 640, 480},
    };
    for (const Case& c : cases) {
        DecodeRequest request;
        request.targetWidth = c.tw;
        request.targetHeight = c.th;
        Decoded d = Decode(DecodeJpeg, file, request);
        ASSERT_EQ(d.status, 0u);
        EXPECT_EQ(d.picture.width, c.w) << c.tw << "x" << c.th;
        EXPECT_EQ(d.picture.height, c.h) << c.tw << "x" << c.th;
        // The info keeps the size of the file's picture, whatever scale was decoded.
        EXPECT_EQ(d.info.width, 640);
    }
}

// Colour of a pixel, reduced to which quadrant colour it is.
uint32_t Near(uint32_t c)
{
    // Each channel snaps to 0 or 255, which absorbs JPEG loss: 0xFA0803 becomes 0xFF0000.
    uint32_t out = 0;
    for (int s = 0; s < 24; s += 8) out |= (((c >> s) & 255) > 127 ? 255u : 0u) << s;
    return out;
}

TEST(JpegDecode, TurnsAndCropsWhileDecoding)
{
    std::vector<uint8_t> file = Encode(EncodeJpeg, Quadrants(64, 32), 95);
    // Unturned, the quadrants are red, green, blue and white in reading order. One clockwise turn
    // brings the bottom-left blue to the top left and swaps width and height.
    struct Case { int turns; uint32_t topLeft, topRight, bottomLeft; int w, h; } cases[] = {
        {0, 0xFF0000, 0x00FF00, 0x0000FF, 64, 32},
        {1, 0x0000FF, 0xFF0000, 0xFFFFFF, 32, 64},   // clockwise
        {2, 0xFFFFFF, 0x0000FF, 0x00FF00, 64, 32},
        {3, 0x00FF00, 0xFFFFFF, 0xFF0000, 32, 64},
    };
    for (const Case& c : cases) {
        Transform t;
        t.quarterTurns = c.turns;
        DecodeRequest request;
        request.transform = &t;
        Decoded d = Decode(DecodeJpeg, file, request);
        ASSERT_EQ(d.status, 0u);
        ASSERT_EQ(d.picture.width, c.w);
        ASSERT_EQ(d.picture.height, c.h);
        EXPECT_EQ(Near(d.picture.PixelBgr(2, 2)), c.topLeft) << c.turns;
        EXPECT_EQ(Near(d.picture.PixelBgr(c.w - 3, 2)), c.topRight) << c.turns;
        EXPECT_EQ(Near(d.picture.PixelBgr(2, c.h - 3)), c.bottomLeft) << c.turns;
    }
    // The bottom-right quarter alone.
    Transform t;
    t.crop = true;
    // Right and bottom are exclusive: 64 - 32 = 32 wide and 32 - 16 = 16 high.
    t.cropLeft = 32; t.cropTop = 16; t.cropRight = 64; t.cropBottom = 32;
    DecodeRequest request;
    request.transform = &t;
    Decoded d = Decode(DecodeJpeg, file, request);
    ASSERT_EQ(d.status, 0u);
    // Set by the decoder through request.transform, so a caller can tell that the crop has already
    // been done.
    EXPECT_TRUE(t.cropped);
    EXPECT_EQ(d.picture.width, 32);
    EXPECT_EQ(d.picture.height, 16);
    EXPECT_EQ(Near(d.picture.PixelBgr(1, 1)), 0xFFFFFFu);
    EXPECT_EQ(Near(d.picture.PixelBgr(30, 14)), 0xFFFFFFu);
}

TEST(JpegDecode, GreyPicturesDecodeToEightBitsWithAGreyPalette)
{
    MemoryPicture grey;
    std::vector<uint32_t> ramp;
    // Equal blue, green and red bytes: 16 * 0x010101 = 0x101010.
    for (int i = 0; i < 256; ++i) ramp.push_back(static_cast<uint32_t>(i) * 0x010101u);
    grey.Allocate(16, 8, 8, ramp.data(), 256);
    for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 16; ++x) grey.Row(y)[x] = static_cast<uint8_t>(x * 16);
    Decoded d = Decode(DecodeJpeg, Encode(EncodeJpeg, grey, 100));
    ASSERT_EQ(d.status, 0u);
    EXPECT_EQ(d.picture.bitsPerPixel, 8);
    EXPECT_LE(MaxDifference(grey, d.picture), 4);
}

}  // namespace
}  // namespace imgfmts::test
