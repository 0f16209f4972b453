// Drawing with a loaded skin: fills, outlines, gradients, images cut into
// cells, cropped, centred and stretched as nine-grids, text styles, and the
// reference-counted image cache.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "gui/Canvas.h"
#include "gui/Gradient.h"
#include "gui/Skin.h"
#include "gui/SkinFont.h"
#include "gui/testing/SkinTestDevice.h"
#include "imaging/Rgb565.h"
#include "platform/system.h"
#include "tools/skinc/LayoutWriter.h"
#include "tools/skinc/SkinSource.h"

namespace {

// The debug output handler is a plain function without a context argument, so the collected texts
// live in a global. A test has to clear it before installing the handler.
std::vector<std::u16string> g_traces;
void CollectTrace(const WCHAR* text) { g_traces.emplace_back(text); }

using skinc::LayoutWriter;

class CountingSkin : public Skin {
public:
    DWORD DecodeImage(ImageSurface* image, Stream* stream, const WCHAR* name, ImageLoadOptions* options) override {
        // Counted before the base class runs, so attempts that fail are included.
        ++decodes;
        return Skin::DecodeImage(image, stream, name, options);
    }
    int decodes = 0;
};

// Draws into an off-screen canvas of 64 x 48 pixels and reads the result straight from its 16-bit
// buffer, so a test can name exact pixels. The skin counts decodes, which makes the behaviour of
// the image cache visible.
class SkinDrawTest : public SkinTestDevice {
protected:
    void SetUp() override {
        SkinTestDevice::SetUp();
        reference = CreateCompatibleDC(nullptr);
        dc = canvas.GetDC(reference, &area);
        ASSERT_NE(dc, nullptr);
        SetBkMode(dc, TRANSPARENT);   // as the host window paints
        // A black start makes kBlack mean "not drawn here" in the tests.
        canvas.FillRect(nullptr, 0xFF000000);
    }
    void TearDown() override {
        // The canvas gives up its DC before the reference DC it was made compatible with is
        // deleted. This also runs when SetUp stopped early, hence the check of reference.
        canvas.ReleaseDC(1);
        if (reference) DeleteDC(reference);
        skin.Reset();
        SkinTestDevice::TearDown();
    }
    WORD At(int x, int y) {
        BitmapDescriptor* b = canvas.GetBuffer();
        // The row offset is added before the cast and x after it, so x counts 16-bit pixels.
        // Nothing checks the range: x must stay below 64 and y below 48.
        return reinterpret_cast<WORD*>(b->pixels + b->topRowOffset + y * b->stride)[x];
    }
    // A root-level window so that the layout has a root.
    void Window(LayoutWriter& layout) {
        skinc::NodeSpec n;
        n.type = 2078;
        n.name = "MainWnd";
        layout.AddNode(0, n);
    }
    // The slot lies in the package's own entry data, so the pointer shows live state: a test can
    // keep it and watch the count change. A name that is not in the package gives null.
    SkinImageSlot* SlotOf(const char16_t* picture) {
        const int i = skin.GetPackage()->FindEntry(picture);
        return i < 0 ? nullptr : reinterpret_cast<SkinImageSlot*>(skin.GetPackage()->GetEntryData(i));
    }

    CountingSkin skin;
    Canvas canvas;
    const RECT area{0, 0, 64, 48};
    HDC dc = nullptr;
    HDC reference = nullptr;   // the DC the canvas's memory DC is made compatible with
};

// RGB565 values as At returns them: red in the top five bits, green in the middle six, blue in the
// low five.
constexpr WORD kRed = 0xF800, kGreen = 0x07E0, kBlue = 0x001F, kWhite = 0xFFFF, kBlack = 0;

// Equal within one step of each channel (alpha blending of opaque pixels may round).
bool Near(WORD a, WORD b) {
    const int d[3] = {(a >> 11) - (b >> 11), ((a >> 5) & 0x3F) - ((b >> 5) & 0x3F), (a & 0x1F) - (b & 0x1F)};
    // Green has six bits, so a difference of 2 there equals one step of the five-bit channels.
    return std::abs(d[0]) <= 1 && std::abs(d[1]) <= 2 && std::abs(d[2]) <= 1;
}

TEST_F(SkinDrawTest, FillsOutlinesColoursAndGradients) {
    LayoutWriter layout;
    // Brush colours carry alpha in the top byte and red in the lowest, so this is opaque red.
    const uint16_t fill = layout.AddFill(layout.AddBrush(0xFF0000FF));
    const uint16_t outline = layout.AddOutline(layout.AddPen(0x00FF00, 2));
    const uint16_t colour = layout.AddColour(0x123456);
    const uint16_t gradient = layout.AddGradient(0x0000FF, 0xFF0000, 0);
    // A gradient without a second colour, which DrawResource is expected to refuse below.
    const uint16_t flat = layout.AddGradient(0x0000FF, skinc::kNoColour, 0);
    const uint16_t text = layout.AddText("words");
    Window(layout);
    WriteSkin("Test.zpk", layout);
    ASSERT_TRUE(skin.Load(u"Test", nullptr));

    // A fill gives its colour back with the alpha byte, while outlines and plain colours come back
    // without one.
    EXPECT_EQ(skin.GetColor(fill), 0xFF0000FFu);
    EXPECT_EQ(skin.GetColor(outline), 0x00FF00u);
    EXPECT_EQ(skin.GetColor(colour), 0x123456u);
    // Entry 0, a negative id, an id past the end and a text have no colour. Neither has the
    // gradient: it can be drawn, but it has no single colour to report.
    for (int id : {0, -3, static_cast<int>(text), static_cast<int>(gradient), 9999})
        EXPECT_EQ(skin.GetColor(id), SKIN_NO_COLOUR) << id;
    EXPECT_EQ(skin.GetResourceObject(text), nullptr);   // its first word is no object index

    const RECT r{4, 4, 20, 12};
    EXPECT_TRUE(skin.DrawResource(&canvas, fill, &r, -1));
    // Right and bottom are exclusive: (19, 11) is the last red pixel and (20, 12) is untouched.
    EXPECT_EQ(At(4, 4), kRed);
    EXPECT_EQ(At(19, 11), kRed);
    EXPECT_EQ(At(20, 12), kBlack);
    const RECT frame{30, 4, 40, 14};
    EXPECT_TRUE(skin.DrawResource(&canvas, outline, &frame, -1));
    // The pen is 2 wide and drawn inwards from the edge, so both (30, 4) and (31, 5) are green,
    // while the middle of the frame stays unfilled.
    EXPECT_EQ(At(30, 4), kGreen);
    EXPECT_EQ(At(31, 5), kGreen);
    EXPECT_EQ(At(35, 9), kBlack);
    EXPECT_FALSE(skin.DrawResource(&canvas, text, &r, -1));
    EXPECT_FALSE(skin.DrawResource(&canvas, 0, &r, -1));

    // Whether gradients are available is state shared by the whole run, so it is reset before use
    // and again at the end for the tests that follow.
    ResetGradientFill();
    const RECT band{0, 20, 8, 40};
    // This refusal must not count as a failed gradient, or the next draw would find gradients
    // switched off.
    EXPECT_FALSE(skin.DrawResource(&canvas, flat, &band, -1));
    ASSERT_TRUE(skin.DrawResource(&canvas, gradient, &band, -1));
    EXPECT_EQ(At(2, 20), kRed);
    // The last row stops just short of the end colour: blue is 30 of 31, and up to 2 steps of red
    // may remain.
    EXPECT_EQ(At(2, 39) & kBlue, kBlue & 0x1E);   // nearly blue at the bottom
    EXPECT_LE(At(2, 39) >> 11, 2);
    // One failed gradient switches them off for the rest of the run.
    EXPECT_FALSE(FillGradient(reinterpret_cast<HDC>(static_cast<intptr_t>(0x4321)), &band, 0, 0xFFFFFF, 1));
    // The same call succeeded above; the failure on the made-up DC is what makes it fail now.
    EXPECT_FALSE(skin.DrawResource(&canvas, gradient, &band, -1));
    ResetGradientFill();
}

TEST_F(SkinDrawTest, ImagesAreCutIntoCellsCroppedCentredAndStretched) {
    // 10 x 10: left half green, right half blue.
    const std::vector<uint8_t> halves = Picture(10, 10, 24, [](int x, int) { return x < 5 ? 0x00FF00u : 0x0000FFu; });
    // 3 x 3 opaque white with a red centre, as the nine-grid of a button.
    const std::vector<uint8_t> button =
        Picture(3, 3, 32, [](int x, int y) { return x == 1 && y == 1 ? 0xFFFF0000u : 0xFFFFFFFFu; });
    LayoutWriter layout;
    skinc::ImageRecord plain;
    plain.normalName = layout.AddWideText(u"Halves.png");
    const uint16_t cropped = layout.AddImageEntry(layout.AddImage(plain), 0, 0, 255);
    // The same picture through a second image record, this time with the flags that centre it.
    const uint16_t centred = layout.AddImageEntry(layout.AddImage(plain), 0x3, 0, 255);
    skinc::ImageRecord cells = plain;
    // Two columns cut the 10 pixel wide picture into cells 5 wide.
    cells.columns = 2;
    const uint16_t strip = layout.AddImageEntry(layout.AddImage(cells), 0, 1, 255);
    skinc::ImageRecord nine;
    nine.normalName = layout.AddWideText(u"Button.png");
    // Column 1, the red one, is repeated to fill the width, which leaves columns 0 and 2 as
    // borders.
    nine.stretchX = 1;
    nine.stretchY = 0;   // rows repeat the one after the stretch point
    const uint16_t stretched = layout.AddImageEntry(layout.AddImage(nine), 0, 0, 255);
    const uint16_t faded = layout.AddImageEntry(layout.AddImage(nine), 0, 0, 128);
    Window(layout);
    WriteSkin("Test.zpk", layout, {{u"Halves.png", halves}, {u"Button.png", button}});
    ASSERT_TRUE(skin.Load(u"Test", nullptr));

    // A 4 x 4 rectangle shows the picture's centre: two green, two blue columns.
    const RECT small{0, 0, 4, 4};
    // Of 10 columns 4 fit, so (10 - 4) / 2 = 3 are cut off on the left. Columns 3 and 4 are green,
    // 5 and 6 blue.
    ASSERT_TRUE(skin.DrawResource(&canvas, cropped, &small, -1));
    EXPECT_EQ(At(0, 0), kGreen);
    EXPECT_EQ(At(1, 3), kGreen);
    EXPECT_EQ(At(2, 0), kBlue);
    EXPECT_EQ(At(3, 3), kBlue);
    EXPECT_EQ(At(4, 0), kBlack);
    // Centred in a 20 x 20 rectangle: the picture sits at (5, 5).
    const RECT big{10, 10, 30, 30};
    // The margin is (20 - 10) / 2 = 5, so the picture covers 15 to 24 in both directions and
    // leaves the rest of the rectangle alone.
    ASSERT_TRUE(skin.DrawResource(&canvas, centred, &big, -1));
    EXPECT_EQ(At(14, 14), kBlack);
    EXPECT_EQ(At(15, 15), kGreen);
    EXPECT_EQ(At(24, 24), kBlue);
    EXPECT_EQ(At(25, 25), kBlack);
    // The entry's default cell 1 of two columns is the blue half; cell 0 the green one.
    const RECT cell{40, 0, 45, 10};
    // Cell -1 asks for the default stored in the entry; an explicit cell, as in the next draw,
    // overrides it.
    ASSERT_TRUE(skin.DrawResource(&canvas, strip, &cell, -1));
    EXPECT_EQ(At(40, 0), kBlue);
    ASSERT_TRUE(skin.DrawResource(&canvas, strip, &cell, 0));
    EXPECT_EQ(At(44, 9), kGreen);
    BitmapView view{}, mask{};
    ASSERT_TRUE(skin.GetEntryImage(strip, &view, &mask, -1, SKIN_NO_COLOUR));
    // The view covers one cell, not the whole picture, so its width is 10 / 2.
    EXPECT_EQ(view.bitmap.header->biWidth, 5);

    // The nine-grid keeps the white border one pixel wide and stretches the red centre.
    const RECT wide{0, 20, 30, 34};
    // In this 30 x 14 rectangle the border is columns 0 and 29 and rows 20 and 33, with red
    // filling 1 to 28 and 21 to 32 between them.
    ASSERT_TRUE(skin.DrawResource(&canvas, stretched, &wide, -1));
    EXPECT_TRUE(Near(At(0, 20), kWhite));
    EXPECT_TRUE(Near(At(29, 33), kWhite));
    EXPECT_TRUE(Near(At(1, 21), kRed));
    EXPECT_TRUE(Near(At(27, 31), kRed));
    EXPECT_TRUE(Near(At(15, 33), kWhite));
    // A 32-bit picture ignores the entry's alpha.
    const RECT fadedRect{32, 20, 40, 28};
    ASSERT_TRUE(skin.DrawResource(&canvas, faded, &fadedRect, -1));
    // If alpha 128 were applied, white over the black canvas would come out near half brightness,
    // far outside what Near accepts.
    EXPECT_TRUE(Near(At(32, 20), kWhite));
}

TEST_F(SkinDrawTest, TheImageCacheDecodesOnceAndDeletesAfterTheLastRelease) {
    const std::vector<uint8_t> picture = Picture(4, 4, 24, [](int, int) { return 0xFF0000u; });
    LayoutWriter layout;
    skinc::ImageRecord record;
    record.normalName = layout.AddWideText(u"Shared.png");
    const uint16_t first = layout.AddImageEntry(layout.AddImage(record), 0, 0, 255);
    // A separate record and entry, but the same file name: the cache is keyed by the picture, so
    // both entries end up in one slot.
    const uint16_t second = layout.AddImageEntry(layout.AddImage(record), 0, 0, 255);
    skinc::ImageRecord broken;
    broken.normalName = layout.AddWideText(u"Broken.png");
    const uint16_t bad = layout.AddImageEntry(layout.AddImage(broken), 0, 0, 255);
    skinc::ImageRecord missing;
    missing.normalName = layout.AddWideText(u"Missing.png");
    // Missing.png is deliberately left out of the package written below.
    const uint16_t absent = layout.AddImageEntry(layout.AddImage(missing), 0, 0, 255);
    Window(layout);
    WriteSkin("Test.zpk", layout, {{u"Shared.png", picture}, {u"Broken.png", {'j', 'u', 'n', 'k'}}});
    ASSERT_TRUE(skin.Load(u"Test", nullptr));

    ImageSurface* a = skin.GetEntryBitmap(first, 0);
    ImageSurface* b = skin.GetEntryBitmap(second, 0);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    EXPECT_EQ(skin.decodes, 1);
    SkinImageSlot* slot = SlotOf(u"Shared.png");
    ASSERT_NE(slot, nullptr);
    // One reference for each of the two entries that hold the picture.
    EXPECT_EQ(slot->references, 2);
    skin.ReleaseEntryImage(first);
    EXPECT_EQ(slot->references, 1);
    EXPECT_EQ(slot->image, a);
    // If this second release counted, the picture would be deleted while the other entry still
    // uses it.
    skin.ReleaseEntryImage(first);   // released already: nothing more
    EXPECT_EQ(slot->references, 1);
    skin.ReleaseEntryImage(second);
    // The last release drops the decoded image, but the slot itself stays in the package and can
    // be filled again.
    EXPECT_EQ(slot->image, nullptr);
    EXPECT_EQ(skin.decodes, 1);
    // Drawn again, it is decoded again.
    EXPECT_NE(skin.GetEntryBitmap(first, 0), nullptr);
    EXPECT_EQ(skin.decodes, 2);

    // A picture that cannot be decoded is tried once in this load, and its
    // failure reaches the debug trace.
    g_traces.clear();
    platform::SetDebugOutputHandler(&CollectTrace);
    EXPECT_EQ(skin.GetEntryBitmap(bad, 0), nullptr);
    EXPECT_EQ(skin.GetEntryBitmap(bad, 0), nullptr);
    // Releasing the entry must not wipe the failure mark, or the next request would decode and
    // trace once more.
    skin.ReleaseEntryImage(bad);
    EXPECT_EQ(skin.GetEntryBitmap(bad, 0), nullptr);
    platform::SetDebugOutputHandler(nullptr);
    // Three requests, one trace.
    EXPECT_EQ(g_traces, (std::vector<std::u16string>{u"\"Broken.png\" loading FAILED \n"}));
    // Two decodes of Shared.png and one attempt at Broken.png.
    EXPECT_EQ(skin.decodes, 3);
    // A failed slot holds a marker instead of null, because null means "not loaded" and would
    // invite another try.
    EXPECT_EQ(SlotOf(u"Broken.png")->image, SkinImageSlot::Failed());
    EXPECT_EQ(skin.GetEntryBitmap(absent, 0), nullptr);
    const RECT r{0, 0, 4, 4};
    EXPECT_FALSE(skin.DrawResource(&canvas, absent, &r, -1));
    // A picture that is not in the package does not reach the decoder, so the count stays where it
    // was.
    EXPECT_EQ(skin.decodes, 3);
    // Reset empties the cache with the layout.
    skin.Reset();
    EXPECT_EQ(skin.GetRootNode(), nullptr);
    EXPECT_EQ(skin.GetEntryCount(), 0);
}

TEST_F(SkinDrawTest, TextStylesMeasureAndDraw) {
    LayoutWriter layout;
    const uint16_t face = layout.AddWideText(u"DejaVu Sans");
    const int16_t normal = layout.AddFont(12, face, 0);
    const int16_t large = layout.AddFont(24, face, SKIN_FONT_BOLD);
    const int16_t shrinking = layout.AddFont(24, face, SKIN_FONT_SHRINK);
    const uint16_t body = layout.AddTextStyle(normal, 0xFFFFFF, skinc::kNoColour, DT_SINGLELINE);
    const uint16_t title = layout.AddTextStyle(large, 0x0000FF, 0x00FF00, DT_SINGLELINE);
    const uint16_t fitted = layout.AddTextStyle(shrinking, 0xFFFFFF, skinc::kNoColour, DT_SINGLELINE);
    Window(layout);
    WriteSkin("Test.zpk", layout);
    ASSERT_TRUE(skin.Load(u"Test", nullptr));

    // Returns height and width: the height is DrawText's result, the width comes from the
    // rectangle that DT_CALCRECT rewrites. The 1000 pixel start leaves ample room for these short
    // texts.
    auto measure = [&](int style, const char16_t* text) {
        RECT r{0, 0, 1000, 1000};
        const int height = skin.DrawText(dc, style, text, -1, &r, DT_CALCRECT);
        return std::make_pair(height, static_cast<int>(r.right - r.left));
    };
    const auto shortBody = measure(body, u"Photo");
    const auto longBody = measure(body, u"Photo album");
    const auto shortTitle = measure(title, u"Photo");
    EXPECT_GT(shortBody.first, 0);
    EXPECT_GT(longBody.second, shortBody.second);
    // On a single line the height comes from the font, so a longer text changes the width alone.
    EXPECT_EQ(longBody.first, shortBody.first);
    EXPECT_GT(shortTitle.first, shortBody.first);
    EXPECT_GT(shortTitle.second, shortBody.second);
    // Entry 0 is no text style, so nothing is measured and the missing rectangle does no harm.
    EXPECT_EQ(skin.DrawText(dc, 0, u"Photo", -1, nullptr, DT_CALCRECT), 0);
    EXPECT_EQ(measure(body, u"").first, 0);

    // The title draws in red over a green shadow moved by one pixel.
    RECT r{0, 0, 64, 48};
    EXPECT_GT(skin.DrawText(dc, title, u"I", -1, &r, 0), 0);
    bool red = false, green = false;
    for (int y = 0; y < 48; ++y)
        for (int x = 0; x < 64; ++x) {
            const WORD p = At(x, y);
            red = red || p == kRed;
            // The shadow is matched by range, green above 40 of 63 and red below 8 of 31, since
            // blended glyph edges need not reach pure green. White and the red of the title itself
            // fail the red limit.
            green = green || ((p >> 5 & 0x3F) > 40 && (p >> 11) < 8);
        }
    EXPECT_TRUE(red);
    EXPECT_TRUE(green);

    // A shrinking font draws a long text into a narrow rectangle and keeps its own height.
    SkinFont* font = static_cast<SkinFont*>(skin.GetObjectAt(shrinking));
    RECT narrow{0, 0, 60, 48};
    EXPECT_GT(skin.DrawText(dc, fitted, u"A very long caption of a photo", -1, &narrow, 0), 0);
    // Fitting one text must not alter the shared font, or later texts in this style would come out
    // smaller.
    EXPECT_EQ(font->GetHeight(), 24);
}

// A package compiled from the readable source loads and draws.
TEST_F(SkinDrawTest, APackageMadeByTheCompilerLoads) {
    // The source names dot.png without a path and the compiler is given root to look in, so the
    // file has to be there first.
    WriteFile(root + "/dot.png", Picture(2, 2, 24, [](int, int) { return 0x00FF00u; }));
    const std::string source = R"(
set accent #FF0000
brush Back $accent
font Body 10 bold face="DejaVu Sans"
textstyle BodyText Body #FFFFFF flags=vcentre|singleline
image Dot dot.png
grid Cells uniform 1 2
text Word "hello"
node TitleBar panel {
  rect 0,0,0,0 size=0,20
  background Back
  node Close button { place 0,0,20,20 }
}
node MainWnd window {
  place 0,0,0,0 0,0,0,0
  bars TitleBar - - -
  grid Cells
  node Title label { text BodyText }
  node - label { }
  node Pic picture { background Dot }
}
)";
    skinc::SkinSource compiler;
    ASSERT_TRUE(compiler.Parse(source, root, "test.skin")) << compiler.Error();
    std::vector<uint8_t> package;
    ASSERT_TRUE(compiler.Compile(&package));
    // Written as finished bytes into the skins directory, so Load sees exactly what the compiler
    // produced.
    WriteFile(Skins() + "/Compiled.zpk", package);
    ASSERT_TRUE(skin.Load(u"Compiled", nullptr));
    LayoutNode* window = FindSkinLayout(&skin, "MainWnd");
    ASSERT_NE(window, nullptr);
    // The short at offset 44 is the id of a text entry holding the bar's name, not a node. The bar
    // is then found by that name, at the root and not below the window.
    const SkinEntry bar = skin.GetEntry(window->GetShort(44));
    ASSERT_NE(bar.GetText(), nullptr);
    EXPECT_STREQ(bar.GetText(), "TitleBar");
    LayoutNode* titleBar = skin.FindChildNode(bar.GetText(), 2048, nullptr, 2048);
    ASSERT_NE(titleBar, nullptr);
    RECT r;
    const RECT screen{0, 0, 240, 320};
    ASSERT_NE(skin.ComputeRect(titleBar, &r, &screen, 0), 0u);
    // The bar's height comes from size=0,20 in the source.
    EXPECT_EQ(r.bottom, 20);
    EXPECT_TRUE(skin.DrawResource(&canvas, titleBar->content, &r, -1));
    // The source writes colours as #RRGGBB, so #FF0000 is red here, although the same digits in a
    // COLORREF would be blue.
    EXPECT_EQ(At(10, 10), kRed);
    LayoutNode* title = skin.FindChildNode("Title", 2073, window, 4095);
    ASSERT_NE(title, nullptr);
    ASSERT_NE(skin.ComputeRect(title, &r, &screen, 0), 0u);
    // The 240 pixel wide area is split into two equal columns, and Title, the first label, takes
    // the first of them.
    EXPECT_EQ(r.right, 120);   // the first of two grid columns
    RECT m{0, 0, 200, 50};
    EXPECT_GT(skin.DrawText(dc, title->textEntry, u"Hi", -1, &m, DT_CALCRECT), 0);
    EXPECT_NE(skin.FindChildNode(nullptr, 2073, window, 4095), nullptr);
    LayoutNode* picture = skin.FindChildNode("Pic", 2076, window, 4095);
    ASSERT_NE(picture, nullptr);
    ImageSurface* dot = skin.GetEntryBitmap(picture->content, 0);
    ASSERT_NE(dot, nullptr);
    // Two pixels wide, as dot.png was made, so the compiler embedded the picture and the skin
    // decoded it.
    EXPECT_EQ(dot->GetWidth(), 2);
}

}  // namespace
