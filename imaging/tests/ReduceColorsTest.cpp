/*
 * Checks colour reduction of pictures in memory, both through ImageSurface::ReduceColors and by
 * driving the context's converter directly. The fixture starts the imaging engine before its tests
 * and shuts it down afterwards, while one plain test runs with no engine at all. Sources get a
 * byte pattern with uneven low bits, so finding those bits clear afterwards shows that dithering
 * took place. Flag 0x400 marks a reduction to 65536 colours, flag 0x200 the reductions to 4096 and
 * 16.
 */
#include <gtest/gtest.h>

#include "imaging/ColorConverter.h"
#include "imaging/DitherConverter.h"
#include "imaging/ImageSurface.h"
#include "imaging/ImagingContext.h"
#include "imaging/ImagingStatus.h"

namespace {

class Reduce : public ::testing::Test {
protected:
    void SetUp() override { InitImaging(nullptr, nullptr, nullptr); }
    void TearDown() override
    {
        // A reduction that stops on the abort flag leaves it set, so it is cleared here or it
        // could stop the next test's work.
        SetImageAbortFlag(0);
        ShutdownImaging();
    }
    static BYTE* Row(ImageSurface& s, int y)
    {
        BitmapDescriptor* b = s.GetBitmap();
        return b->pixels + b->topRowOffset + y * b->stride;
    }
    static void Fill24(ImageSurface& s, int w, int h)
    {
        // Fills the 3 * w colour bytes and leaves row padding alone. Row 0 starts 3, 16, 29, so
        // its low bits are not clear beforehand.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < 3 * w; ++x) Row(s, y)[x] = static_cast<BYTE>(x * 13 + y * 7 + 3);
    }
};

TEST_F(Reduce, TrueColourIsDitheredInPlaceAndMarked)
{
    ImageSurface s;
    ASSERT_TRUE(s.Create(9, 4, 24, nullptr, 0, nullptr, FALSE));
    Fill24(s, 9, 4);
    EXPECT_EQ(s.ReduceColors(65536), 0u);
    EXPECT_EQ(s.GetFlags() & 0x400, 0x400u);
    // 9 pixels of 3 bytes make 27. Multiples of 8 mean 32 levels per channel, although the picture
    // is still stored with 24 bits.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 27; ++x) EXPECT_EQ(Row(s, y)[x] % 8, 0);

    ImageSurface rgb565;
    ASSERT_TRUE(rgb565.Create(4, 2, 16, nullptr, 0, nullptr, FALSE));
    Row(rgb565, 0)[0] = 0xFF;
    EXPECT_EQ(rgb565.ReduceColors(65536), 0u);   // 65536 is not more than 1 << 16
    EXPECT_EQ(rgb565.GetFlags() & 0x400, 0u);
    EXPECT_EQ(Row(rgb565, 0)[0], 0xFF);
    // 4096 is below 1 << 16, so the same surface that was left alone above is now reduced.
    EXPECT_EQ(rgb565.ReduceColors(4096), 0u);
    EXPECT_EQ(rgb565.GetFlags() & 0x200, 0x200u);
}

TEST_F(Reduce, AnAbortedReductionAnswersTheCancelStatusAndLeavesTheFlagSet)
{
    ImageSurface s;
    ASSERT_TRUE(s.Create(8, 8, 24, nullptr, 0, nullptr, FALSE));
    Fill24(s, 8, 8);
    SetImageAbortFlag(1);
    EXPECT_EQ(s.ReduceColors(4096), IMG_E_ABORTED);
    EXPECT_EQ(s.GetFlags() & 0x200, 0u);
    EXPECT_EQ(GetImageAbortFlag(), 1u);    // another party's request is not cleared
}

TEST_F(Reduce, TheContextKeepsOneErrorDiffusionConverter)
{
    ImagingContext* context = GetImagingContext();
    ASSERT_NE(context, nullptr);
    ColorConverter* converter = context->GetColorConverter();
    ASSERT_NE(converter, nullptr);
    EXPECT_NE(dynamic_cast<DitherConverter*>(converter), nullptr);
    EXPECT_EQ(context->GetColorConverter(), converter);
    // It works in place and polls the engine's abort flag.
    ImageSurface s;
    ASSERT_TRUE(s.Create(6, 3, 24, nullptr, 0, nullptr, FALSE));
    Fill24(s, 6, 3);
    ASSERT_TRUE(converter->Prepare(s.GetBitmap(), s.GetBitmap(), 4096));
    ASSERT_TRUE(converter->Convert());
    // 4096 colours are 16 levels for each of three channels, hence steps of 16.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 18; ++x) EXPECT_EQ(Row(s, y)[x] % 16, 0);
    SetImageAbortFlag(1);
    // Prepare succeeds with the flag raised; it is Convert that notices it.
    ASSERT_TRUE(converter->Prepare(s.GetBitmap(), s.GetBitmap(), 4096));
    EXPECT_FALSE(converter->Convert());
    EXPECT_TRUE(converter->WasAborted());
}

TEST(ReduceWithoutEngine, TrueColourIsStillDitheredWithAConverterOfItsOwn)
{
    // A plain TEST skips the fixture's InitImaging, and this also confirms that earlier fixtures
    // shut the engine down.
    ASSERT_EQ(GetImagingContext(), nullptr);
    ImageSurface s;
    ASSERT_TRUE(s.Create(5, 2, 24, nullptr, 0, nullptr, FALSE));
    BitmapDescriptor* b = s.GetBitmap();
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 15; ++x) b->pixels[b->topRowOffset + y * b->stride + x] = static_cast<BYTE>(x * 17 + y);
    EXPECT_EQ(s.ReduceColors(65536), 0u);
    EXPECT_EQ(s.GetFlags() & 0x400, 0x400u);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 15; ++x) EXPECT_EQ(b->pixels[b->topRowOffset + y * b->stride + x] % 8, 0);
}

TEST_F(Reduce, SixteenColourResultsHaveFourBitsPerPixel)
{
    ImageSurface s;
    ASSERT_TRUE(s.Create(6, 3, 24, nullptr, 0, nullptr, FALSE));
    Fill24(s, 6, 3);
    ASSERT_EQ(s.ReduceColors(16), 0u);
    EXPECT_EQ(s.GetBitsPerPixel(), 4);
    EXPECT_EQ(s.GetWidth(), 6);
    EXPECT_EQ(s.GetFlags() & 0x200, 0x200u);
    ASSERT_EQ(s.ReduceColors(256), 0u);    // 4-bit pictures are not reduced again
    EXPECT_EQ(s.GetBitsPerPixel(), 4);

    ImageSurface big;
    ASSERT_TRUE(big.Create(6, 3, 24, nullptr, 0, nullptr, FALSE));
    Fill24(big, 6, 3);
    ASSERT_EQ(big.ReduceColors(256), 0u);
    EXPECT_EQ(big.GetBitsPerPixel(), 8);
}

}  // namespace
