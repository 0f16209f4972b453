#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "base/BitmapDescriptor.h"
#include "base/Stream.h"
#include "imaging/ImageSurface.h"
#include "library/testing/BrowserServicesDouble.h"
#include "library/FolderPreviewComposer.h"
#include "library/testing/LibraryDevice.h"
#include "platform/display.h"
#include "platform/testing/PngImage.h"

namespace {

// A w x h picture of one colour (COLORREF) at the given depth.
void Solid(ImageSurface& s, int w, int h, int bits, COLORREF colour, BYTE alpha = 0xFF)
{
    ASSERT_TRUE(s.Create(w, h, bits, nullptr, 0, nullptr, FALSE));
    BitmapDescriptor* b = s.GetBitmap();
    BYTE red = colour & 0xFF, green = (colour >> 8) & 0xFF, blue = (colour >> 16) & 0xFF;
    WORD p16 = static_cast<WORD>(((red >> 3) << 11) | ((green >> 2) << 5) | (blue >> 3));
    for (int y = 0; y < h; ++y) {
        BYTE* row = b->pixels + b->topRowOffset + y * b->stride;
        for (int x = 0; x < w; ++x) {
            if (bits == 32) {
                BYTE px[4] = {blue, green, red, alpha};
                std::memcpy(row + 4 * x, px, 4);
            } else if (bits == 24) {
                row[3 * x] = blue;
                row[3 * x + 1] = green;
                row[3 * x + 2] = red;
            } else {
                std::memcpy(row + 2 * x, &p16, 2);
            }
        }
    }
}

// Pixel (x, y) from the top as 0xAARRGGBB.
DWORD At(ImageSurface& s, int x, int y)
{
    BitmapDescriptor* b = s.GetBitmap();
    DWORD v;
    std::memcpy(&v, b->pixels + b->topRowOffset + y * b->stride + 4 * x, 4);
    return v;
}

struct Picture {
    DWORD status = 0;
    int w = 60, h = 50, bits = 24;
    COLORREF colour = 0;
    DWORD flags = 0;
};

class ListSource : public PreviewPictureSource {
public:
    std::vector<Picture> pictures;
    std::vector<int> asked;
    BrowserServices* browser = nullptr;   // whose frame the pictures get
    ImageSurface* GetImageFrame(RECT* inner) override { return browser ? browser->GetImageFrame(inner) : nullptr; }
    DWORD LoadPicture(ImageSurface* surface, int index) override
    {
        asked.push_back(index);
        const Picture& p = pictures[static_cast<size_t>(index)];
        if (p.status) return p.status;
        Solid(*surface, p.w, p.h, p.bits, p.colour);
        if (p.flags) surface->SetFlags(surface->GetFlags() | p.flags);
        return 0;
    }
};

class ComposerTest : public LibraryDeviceTest {
protected:
    void TearDown() override
    {
        large.Release(TRUE);   // before the engine's allocator goes
        small.Release(TRUE);
        LibraryDeviceTest::TearDown();
    }
    DWORD Compose(ListSource& source, int count)
    {
        large.Release(TRUE);
        small.Release(TRUE);
        return ComposeFolderPreview(nullptr, &source, count, &large, SIZE{80 * b, 47 * b}, &small,
                                    SIZE{60 * b, 47 * b});
    }
    ImageSurface large, small;
    const int b = GetSystemMetrics(SM_CXBORDER);   // the screen's border width scales every size
};

TEST_F(ComposerTest, StatusesOfEmptyFailedAndCancelledRuns)
{
    ListSource source;
    source.pictures.resize(6);
    EXPECT_EQ(Compose(source, 0), kPreviewNoPictures);
    for (auto& p : source.pictures) p.status = 0x20000004;
    EXPECT_EQ(Compose(source, 5), kPreviewEmpty);
    EXPECT_EQ(source.asked.size(), 5u);

    // Failed pictures are skipped; a cancel ends the run at once.
    source.pictures[1].status = 0;
    source.pictures[3].status = kPreviewCancelled;
    source.asked.clear();
    EXPECT_EQ(Compose(source, 6), kPreviewCancelled);
    EXPECT_EQ(source.asked, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_FALSE(large.HasBitmap());
}

TEST_F(ComposerTest, OnePictureInASkinFrameIsBothPreviewsWithSoftCorners)
{
    BrowserServicesDouble browser;
    ImageSurface frame;
    Solid(frame, 50, 40, 32, 0x808080, 0xC0);
    browser.frame = &frame;
    browser.frameInner = RECT{3, 3, 47, 37};
    ListSource source;
    source.browser = &browser;
    source.pictures.resize(1);
    source.pictures[0].colour = 0x0000FF;   // red
    ASSERT_EQ(Compose(source, 1), 0u);
    for (ImageSurface* s : {&large, &small}) {
        ASSERT_EQ(s->GetWidth(), 50);
        ASSERT_EQ(s->GetHeight(), 40);
        EXPECT_EQ(s->GetBitsPerPixel(), 32);
        EXPECT_TRUE(s->GetFlags() & kComposedPreview);
        // The picture sits inside the frame with the frame's alpha, its
        // copied area one pixel in and its corners transparent white.
        EXPECT_EQ(At(*s, 20, 20) & 0xFFF0F0F0u, 0xC0F00000u);
        EXPECT_EQ(At(*s, 1, 1), 0xC0808080u);
        EXPECT_EQ(At(*s, 4, 4), 0x00FFFFFFu);
        EXPECT_EQ(At(*s, 45, 35), 0x00FFFFFFu);
        EXPECT_EQ(At(*s, 5, 4) & 0xFFF0F0F0u, 0xC0F00000u);
    }
}

TEST_F(ComposerTest, ThreeDrawnFramesOfEveryDepthStackAndSaveAsPng)
{
    ListSource source;
    source.pictures.resize(4);
    source.pictures[0].colour = 0x0000FF;   // red, 24 bits: the front one
    source.pictures[1].status = 0x20000004;  // skipped
    source.pictures[2].colour = 0x00FF00;   // green, 16 bits: the top middle one
    source.pictures[2].bits = 16;
    source.pictures[3].colour = 0xFF0000;   // blue, 24 bits: the tilted one
    std::srand(1);
    ASSERT_EQ(Compose(source, 4), 0u);
    const int w = 80 * b, h = 47 * b;
    ASSERT_EQ(large.GetWidth(), w);
    ASSERT_EQ(large.GetHeight(), h);
    ASSERT_EQ(small.GetWidth(), 60 * b);
    // The front picture (40 x 40 borders) sits at the bottom right, one row above the edge.
    EXPECT_EQ(At(large, 60 * b, 27 * b) & 0xFFF0F0F0u, 0xFFF00000u);
    EXPECT_EQ(At(large, 40 * b, 7 * b - 1), 0xFF000000u);       // its black outer edge
    EXPECT_EQ(At(large, 40 * b + 1, 7 * b) & 0xFFF0F0F0u, 0xFFF0F0F0u);  // its white border
    EXPECT_EQ(At(large, 25 * b, 5 * b), 0xFF00FC00u);           // the 16-bit picture read as RGB565
    DWORD back = At(large, 5 * b, 25 * b);                       // the tilted blue one at the left
    EXPECT_GT(back & 0xFF, 0xC0u);
    EXPECT_LT((back >> 16) & 0xFF, 0x40u);
    EXPECT_EQ(At(large, w - 1, h - 1) >> 24, 0u);                // nothing there: transparent
    EXPECT_EQ(At(large, 0, 0) >> 24, 0u);                        // above the tilted one

    // The same seed gives the same tilt, so the same preview.
    std::vector<DWORD> first;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) first.push_back(At(large, x, y));
    std::srand(1);
    ASSERT_EQ(Compose(source, 4), 0u);
    size_t i = 0;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) ASSERT_EQ(At(large, x, y), first[i++]);

    Stream* out = nullptr;
    ASSERT_EQ(OpenStream(&out, u"\\preview.png", FALSE, 0), 0);
    ASSERT_EQ(large.Save(out, u"x.png", nullptr, 95), 0u);
    ReleaseStream(out);
    platform::testing::PngImage png;
    ASSERT_TRUE(platform::testing::ReadPng(L("preview.png"), &png));
    ASSERT_EQ(png.width, w);
    ASSERT_EQ(png.height, h);
    EXPECT_EQ(png.ColorAt(60 * b, 27 * b) & 0xF0F0F0u, 0x0000F0u);
    EXPECT_EQ(png.ColorAt(25 * b, 5 * b), 0x00FC00u);
    EXPECT_EQ(png.rgba[((h - 1) * static_cast<size_t>(w) + w - 1) * 4 + 3], 0);
    EXPECT_EQ(png.rgba[(27 * b * static_cast<size_t>(w) + 60 * b) * 4 + 3], 255);
}

TEST_F(ComposerTest, OfTwoPicturesTheFirstSitsTopRightInFrontOfTheTiltedSecond)
{
    ListSource source;
    source.pictures.resize(2);
    source.pictures[0].colour = 0x0000FF;   // red
    source.pictures[1].colour = 0x00FF00;   // green
    ASSERT_EQ(Compose(source, 2), 0u);
    EXPECT_EQ(At(large, 60 * b, 20 * b) & 0xFFF0F0F0u, 0xFFF00000u);
    DWORD back = At(large, 5 * b, 25 * b);
    EXPECT_GT((back >> 8) & 0xFF, 0xC0u);
    EXPECT_LT((back >> 16) & 0xFF, 0x40u);
    EXPECT_EQ(At(large, 60 * b, 46 * b) >> 24, 0u);   // below the front one: empty
}

TEST_F(ComposerTest, FramesWiderThanThePreviewAreClippedOnEverySide)
{
    BrowserServicesDouble browser;
    ImageSurface frame;
    Solid(frame, 200, 150, 32, 0x808080);
    browser.frame = &frame;
    browser.frameInner = RECT{3, 3, 197, 147};
    ListSource source;
    source.browser = &browser;
    source.pictures.resize(3);
    source.pictures[0].colour = 0x0000FF;
    source.pictures[1].colour = 0x00FF00;
    source.pictures[2].colour = 0xFF0000;
    ASSERT_EQ(Compose(source, 3), 0u);
    // The front picture sits left of and above the canvas, at (80b - 200, 47b - 201):
    // its lower middle part shows at the top left.
    int x = 80 * b - 200, y = 47 * b - 201;
    ASSERT_LT(x, 0);
    EXPECT_EQ(At(large, 0, 0) & 0xFFF0F0F0u, 0xFFF00000u);
    EXPECT_EQ(At(large, 10, 148 + y), 0xFF808080u);   // the frame below the picture
    EXPECT_EQ(At(large, 10, 146 + y) & 0xFFF0F0F0u, 0xFFF00000u);
}

TEST_F(ComposerTest, ComposedPreviewsAreFramedAtTheirOwnSize)
{
    ListSource source;
    source.pictures.resize(1);
    source.pictures[0].w = 100;
    source.pictures[0].h = 60;
    source.pictures[0].flags = kComposedPreview;
    ASSERT_EQ(Compose(source, 1), 0u);
    EXPECT_EQ(large.GetWidth(), 100);
    EXPECT_EQ(large.GetHeight(), 60);
    source.pictures[0].flags = 0;
    ASSERT_EQ(Compose(source, 1), 0u);
    EXPECT_EQ(large.GetWidth(), 40 * b);   // refitted into the inner area of the drawn frame
    EXPECT_EQ(large.GetHeight(), 40 * b);
}

}  // namespace
