// Saving a picture with a drawing block through the picture saver: the
// editor's layer draws the objects where they lie on the picture, whatever
// crop, turn and scale the save applies, and a damaged block fails the save
// without touching the target.

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/Stream.h"
#include "browser/DrawingObjects.h"
#include "browser/DrawingRect.h"
#include "browser/DrawingText.h"
#include "imaging/ImageFormatRegistry.h"
#include "imaging/ImageSaver.h"
#include "imaging/ImagingContext.h"
#include "imaging/ImagingStatus.h"
#include "platform/files.h"
#include "platform/modules.h"
#include "platform/testing/DeviceFixture.h"

namespace {

namespace fs = std::filesystem;

// Small enough to compare pixel by pixel, and wider than high so that a quarter turn changes the
// saved size.
constexpr int kW = 80, kH = 60;
const RECT kMark{20, 10, 44, 30};   // where the source is blue and the drawing is red

class DrawingSave : public DeviceTest {
protected:
    // The order matters: the folders must exist before files go into them, and InitImaging returns
    // the allocator that registering the format module needs. The test then has the same picture
    // twice, in memory as shown and on disk as source.png, for the two ways the saver can take its
    // source.
    void SetUp() override {
        DeviceTest::SetUp();
        fs::create_directories(m_root + "/Program Files/Test");
        fs::create_directories(m_root + "/Pictures");
        platform::SetProgramPath(u"\\Program Files\\Test\\test.exe");
        Allocator* allocator = InitImaging(nullptr, nullptr, nullptr);
        // The module is copied into the program's folder under its .so name and registered by its
        // .dll name.
        fs::copy_file(std::string(SUITE_BINARY_DIR) + "/plugins/ZImgFmts.so",
                      m_root + "/Program Files/Test/ZImgFmts.so");
        ASSERT_TRUE(
            RegisterImageFormatModule(u"ZImgFmts.dll", kBuiltinImageFormats, reinterpret_cast<UINT_PTR>(allocator)));
        // A grey picture with a blue block at kMark.
        ASSERT_TRUE(shown.Create(kW, kH, 24, nullptr, 0, nullptr, FALSE));
        BitmapDescriptor* b = shown.GetBitmap();
        for (int y = 0; y < kH; ++y)
            for (int x = 0; x < kW; ++x) {
                // topRowOffset + y * stride finds row y counted from the top, whichever way the
                // rows are stored. Each pixel is 3 bytes: blue, green, red.
                BYTE* p = b->pixels + b->topRowOffset + y * b->stride + 3 * x;
                const bool mark = x >= kMark.left && x < kMark.right && y >= kMark.top && y < kMark.bottom;
                p[0] = mark ? 255 : 128;
                p[1] = mark ? 0 : 128;
                p[2] = mark ? 0 : 128;
            }
        Stream* stream = nullptr;
        ASSERT_EQ(OpenStream(&stream, u"\\Pictures\\source.png", FALSE, 0), 0);
        ASSERT_EQ(shown.Save(stream, u"\\Pictures\\source.png", nullptr, 90), 0u);
        ReleaseStream(stream);
        // The drawing: a red rectangle over the blue block, drawn on the
        // picture at its full size.
        DrawingObjects layer;
        // No view transform is set here, so the reference size is given by hand; it ties the
        // objects' coordinates to the full picture.
        layer.referenceWidth = kW;
        layer.referenceHeight = kH;
        // Without an outline colour the edge takes the fill colour, so the whole object is one red
        // and can be measured as a box.
        auto* r = new DrawingRect(NoColor, RGB(255, 0, 0), 1);
        r->x = kMark.left;
        r->y = kMark.top;
        r->SetSize(SIZE{kMark.right - kMark.left, kMark.bottom - kMark.top});
        ASSERT_TRUE(layer.Append(r));
        int size = 0;
        ASSERT_TRUE(layer.SaveToBuffer(nullptr, &size));
        bytes.resize(static_cast<size_t>(size));
        ASSERT_TRUE(layer.SaveToBuffer(bytes.data(), &size));
        // The block points into bytes and owns nothing: whoever changes the vector must bring
        // pointer and size up to date.
        block = DrawingBlock{bytes.data(), static_cast<DWORD>(bytes.size())};
    }
    // Taken down against the order of SetUp: the surface and the format registry go while imaging
    // is still up.
    void TearDown() override {
        shown.Release(1);
        DestroyImageFormatRegistry();
        ShutdownImaging();
        platform::SetProgramPath(nullptr);
        DeviceTest::TearDown();
    }

    // The bounding boxes of the red and the blue pixels of a saved picture.
    struct Boxes {
        // Both boxes start inside out, so the first matching pixel sets all four edges. A right
        // edge still at -1 means that no pixel of the colour was found.
        RECT red{1 << 20, 1 << 20, -1, -1};
        RECT blue{1 << 20, 1 << 20, -1, -1};
        int width = 0, height = 0;
    };
    // Right and bottom are exclusive, as in a RECT: the single pixel (20, 10) gives {20, 10, 21,
    // 11}, which can be compared with kMark directly.
    static void Grow(RECT* r, int x, int y) {
        r->left = std::min<LONG>(r->left, x);
        r->top = std::min<LONG>(r->top, y);
        r->right = std::max<LONG>(r->right, x + 1);
        r->bottom = std::max<LONG>(r->bottom, y + 1);
    }
    // Loads a saved picture and copies it at scale 1 without a turn, asking for 32 bits, so that
    // the pixels can be read directly whatever format the file had. If the load fails, the boxes
    // stay empty and the size 0.
    Boxes Read(const WCHAR* path) {
        Boxes boxes;
        ImageSurface back;
        EXPECT_EQ(back.LoadFromFile(path, nullptr), 0u);
        if (!back.HasBitmap()) return boxes;
        boxes.width = back.GetWidth();
        boxes.height = back.GetHeight();
        ImageSurface rgb;
        EXPECT_EQ(back.CreateScaledRotated(&rgb, 1.0, 0, nullptr, nullptr, 32, nullptr, nullptr), 0u);
        const BitmapDescriptor* b = rgb.GetBitmap();
        for (int y = 0; y < rgb.GetHeight(); ++y)
            for (int x = 0; x < rgb.GetWidth(); ++x) {
                const BYTE* p = b->pixels + b->topRowOffset + y * b->stride + b->bytesPerPixel * x;
                int blue = 0, red = 0;
                // The copy may have 16 bits per pixel: blue in the low five bits, red in the top
                // five. Shifted up to a byte, the highest value is 248, which still passes the
                // limit of 200 below.
                if (b->bytesPerPixel == 2) {
                    const WORD w = static_cast<WORD>(p[0] | p[1] << 8);
                    blue = (w & 0x1F) << 3;
                    red = (w >> 11) << 3;
                } else {
                    blue = p[0];
                    red = p[2];
                }
                // The grey of 128 passes neither test, nor does an even blend of grey with red or
                // blue, about 191. Pixels mixed at a scaled edge can therefore drop out of the
                // box.
                if (red > 200 && blue < 60) Grow(&boxes.red, x, y);
                if (blue > 200 && red < 60) Grow(&boxes.blue, x, y);
            }
        return boxes;
    }
    // Describes one save. The options point at the fixture's block, so a test that changes bytes
    // or block must do so before saving.
    ImageExportOptions Options(const RECT& crop, int rotation, double scale, bool drawing) {
        ImageExportOptions o(0, 0, 0);
        o.sourceWidth = kW;
        o.sourceHeight = kH;
        o.crop = crop;
        o.rotation = rotation;
        o.scale = scale;
        o.drawing = drawing ? &block : nullptr;
        return o;
    }

    ImageSurface shown;
    // The storage behind block; it has to stay alive and in place for as long as a save uses the
    // block.
    std::vector<BYTE> bytes;
    DrawingBlock block{};
};

// One pixel of play on each edge, as scaling an image and scaling a drawing's coordinates can
// round differently.
void ExpectNear(const RECT& a, const RECT& b) {
    EXPECT_NEAR(a.left, b.left, 1);
    EXPECT_NEAR(a.top, b.top, 1);
    EXPECT_NEAR(a.right, b.right, 1);
    EXPECT_NEAR(a.bottom, b.bottom, 1);
}

// The drawing covers exactly what the blue block became without it.
TEST_F(DrawingSave, TheDrawingLandsOnItsPlaceThroughCropTurnAndScale) {
    // One combination of crop, quarter turn and scale, with the source either read from the file
    // or copied from the shown surface.
    struct Case {
        RECT crop;
        int rotation;
        double scale;
        bool fromFile;
    };
    // An all-zero crop takes the whole picture. For the last case kMark less the crop's corner
    // (12, 4) is {8, 6, 32, 26}, and at half size {4, 3, 16, 13}; both the blue block and the
    // drawing must end up there.
    const Case cases[] = {
        {{0, 0, 0, 0}, 0, 1.0, false},  {{10, 5, 70, 50}, 0, 1.0, false}, {{10, 5, 70, 50}, 90, 1.0, false},
        {{10, 5, 70, 50}, 180, 1.0, true}, {{4, 2, 76, 58}, 270, 0.5, false}, {{0, 0, 0, 0}, 90, 0.5, true},
        {{12, 4, 64, 40}, 0, 0.5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "crop " << c.crop.left << "," << c.crop.top << " rotation " << c.rotation
                                        << " scale " << c.scale << (c.fromFile ? " from the file" : " shown"));
        Boxes plain, drawn;
        // The same save is done without the drawing and then with it. The first result gives the
        // expected place, so the test needs no turning or scaling arithmetic of its own.
        for (bool drawing : {false, true}) {
            ImageExportOptions o = Options(c.crop, c.rotation, c.scale, drawing);
            ImageSaver saver;
            ASSERT_TRUE(saver.SetOptions(&o));
            if (c.fromFile)
                ASSERT_EQ(saver.LoadScaled(u"\\Pictures\\source.png"), 0u);
            else
                ASSERT_EQ(saver.TakeCopyOf(&shown), 0u);
            const WCHAR* out = drawing ? u"\\Pictures\\drawn.png" : u"\\Pictures\\plain.png";
            ASSERT_EQ(saver.SaveFile(out, nullptr, nullptr), 0u);
            (drawing ? drawn : plain) = Read(out);
        }
        EXPECT_EQ(drawn.width, plain.width);
        EXPECT_EQ(drawn.height, plain.height);
        // Without this check a crop that lost the blue block would make the next one pass for
        // nothing.
        ASSERT_GT(plain.blue.right, 0);
        EXPECT_EQ(drawn.blue.right, -1) << "blue left uncovered";
        ExpectNear(drawn.red, plain.blue);
    }
    EXPECT_EQ(shown.GetWidth(), kW);   // the shown picture is never drawn on
}

// When the scaling runs out of memory before it made a picture GDI can draw
// on, the save fails and keeps the target: it is not written without the
// drawing.
TEST_F(DrawingSave, ADrawingThatCannotBeDrawnFailsTheSave) {
    const std::string target = m_root + "/Pictures/keep.png";
    // The target is a good picture beforehand, so a failed save that wrote to it would show in its
    // size.
    fs::copy_file(m_root + "/Pictures/source.png", target);
    const auto before = fs::file_size(target);
    // 400 times the size is more than a bitmap can address: out of memory
    // at once, without allocating.
    ImageExportOptions o = Options(RECT{0, 0, 0, 0}, 0, 400.0, true);
    ImageSaver saver;
    ASSERT_TRUE(saver.SetOptions(&o));
    ASSERT_EQ(saver.TakeCopyOf(&shown), 0u);   // a plain-memory copy: the drawing waits for the scaling
    ASSERT_TRUE(saver.SetOptions(&o));
    // The saver reports the lack of memory as its own error, not as a success with the drawing
    // left out.
    EXPECT_EQ(saver.SaveFile(u"\\Pictures\\keep.png", nullptr, nullptr), IMG_E_SAVEMEMORY);
    EXPECT_EQ(fs::file_size(target), before);
}

TEST_F(DrawingSave, ADamagedBlockFailsTheSaveAndKeepsTheTarget) {
    const std::string target = m_root + "/Pictures/keep.png";
    fs::copy_file(m_root + "/Pictures/source.png", target);
    const auto before = fs::file_size(target);
    // The block is 52 + 55 = 107 bytes and becomes 100, so its one record has 48 of its 55 bytes.
    // Shrinking a vector does not move its data, so the pointer in block stays good and the size
    // alone has to follow.
    bytes.resize(bytes.size() - 7);   // the last record runs past the block
    block.size = static_cast<DWORD>(bytes.size());
    // The shown copy and the file take different ways through the saver, and both must refuse the
    // block.
    for (bool fromFile : {false, true}) {
        ImageExportOptions o = Options(RECT{0, 0, 0, 0}, 90, 1.0, true);
        ImageSaver saver;
        ASSERT_TRUE(saver.SetOptions(&o));
        ASSERT_EQ(fromFile ? saver.LoadScaled(u"\\Pictures\\source.png") : saver.TakeCopyOf(&shown), 0u);
        // The damage comes back as an error of its own, distinct from running out of memory.
        EXPECT_EQ(saver.SaveFile(u"\\Pictures\\keep.png", nullptr, nullptr), IMG_E_CORRUPT);
        EXPECT_EQ(fs::file_size(target), before);
        // The saver's temporary files carry this mark in their names; a failed save must not leave
        // one in the folder.
        for (const auto& entry : fs::directory_iterator(m_root + "/Pictures"))
            EXPECT_EQ(entry.path().filename().string().find("___Temp"), std::string::npos);
    }
}

// A text of the drawing is in the saved picture, where it lies on it.
TEST_F(DrawingSave, ATextIsDrawnIntoTheSavedPicture) {
    // This layer takes the place of the red rectangle made in SetUp, which would otherwise be
    // counted as part of the text.
    DrawingObjects layer;
    layer.referenceWidth = kW;
    layer.referenceHeight = kH;
    auto* text = new DrawingText();
    text->color = RGB(255, 0, 0);
    // No offset for the shadow, so the measured box is that of the letters.
    text->shadowOffset = 0;
    text->textStyle.fontHeight = 20;
    text->textStyle.style = kTextBold;
    // The size of the literal includes its terminator, so the copied name ends properly.
    std::memcpy(text->textStyle.faceName, u"Tahoma", sizeof(u"Tahoma"));
    ASSERT_TRUE(text->SetText(u"HH"));
    text->x = 40;
    text->y = 32;
    text->UpdateBounds();
    ASSERT_TRUE(layer.Append(text));
    int size = 0;
    ASSERT_TRUE(layer.SaveToBuffer(nullptr, &size));
    bytes.resize(static_cast<size_t>(size));
    ASSERT_TRUE(layer.SaveToBuffer(bytes.data(), &size));
    // Growing the vector may have moved its data, so the block is built anew after the bytes are
    // written.
    block = DrawingBlock{bytes.data(), static_cast<DWORD>(bytes.size())};
    for (bool fromFile : {false, true}) {
        SCOPED_TRACE(fromFile ? "from the file" : "shown");
        ImageExportOptions o = Options(RECT{0, 0, 0, 0}, 0, 1.0, true);
        ImageSaver saver;
        ASSERT_TRUE(saver.SetOptions(&o));
        ASSERT_EQ(fromFile ? saver.LoadScaled(u"\\Pictures\\source.png") : saver.TakeCopyOf(&shown), 0u);
        ASSERT_EQ(saver.SaveFile(u"\\Pictures\\text.png", nullptr, nullptr), 0u);
        const Boxes boxes = Read(u"\\Pictures\\text.png");
        ASSERT_GT(boxes.red.right, 0) << "the text is not in the file";
        // The text may not begin left of or above its position. The rectangle from SetUp starts at
        // (20, 10) and would fail both checks, so they also show that the new block was the one
        // drawn.
        EXPECT_GE(boxes.red.left, 40);
        EXPECT_GE(boxes.red.top, 32);
        EXPECT_LE(boxes.red.bottom, kH);
    }
}

}  // namespace
