// The picture element (its own picture centred or cropped by the placement
// bits of its image entry, framed by its pen, children only without a
// picture) and the HTML view element (a window made hidden for a hidden
// element, shown and moved with it, a local page painted, the pen capture
// handed over while it is shown and given back when it hides).
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <string>

#include "gui/HtmlViewElement.h"
#include "gui/PictureElement.h"
#include "gui/testing/HostTestDevice.h"
#include "platform/htmlview.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/PngImage.h"

namespace {

constexpr COLORREF kRed = 0x000000FF, kBlue = 0x00FF0000, kGreen = 0x0000FF00;

// A hand-made node of a picture element naming an image entry and a pen entry.
struct PictureNode {
    PictureNode(SHORT imageEntry, SHORT penEntry) {
        std::memcpy(bytes + 44, &imageEntry, 2);
        std::memcpy(bytes + 46, &penEntry, 2);
        node.type = PictureElement::kType;
        node.length = sizeof bytes;
        node.style = ELEMENT_VISIBLE;
        node.record = bytes;
    }
    BYTE bytes[48] = {};
    LayoutNode node{};
};

class PictureHtmlTest : public HostTestDevice {
protected:
    void SetUp() override {
        HostTestDevice::SetUp();
        // A skin with image entries of each placement and a green pen.
        delete skin;
        skinc::LayoutWriter l = MakeLayout();
        const int16_t image = l.AddImage(skinc::ImageRecord{});
        for (uint32_t bits = 0; bits < 4; ++bits) placement[bits] = l.AddImageEntry(image, bits, 0, 255);
        pen = l.AddOutline(l.AddPen(0xFF000000u | kGreen, 1));
        WriteSkin("Pictures.zpk", l);
        skin = new Skin;
        ASSERT_TRUE(skin->Load(u"Pictures", &factory));
        MakeHost();
        AttachPage();
    }
    void TearDown() override {
        HostTestDevice::TearDown();
        HtmlViewElement::ResetInitialisation();
    }
    PictureElement* AddPicture(RECT rect, SHORT imageEntry, SHORT penEntry) {
        nodes.emplace_back(imageEntry, penEntry);
        auto* p = new PictureElement(&rect, 60, &nodes.back().node);
        body->AddChild(p, 1);
        p->OnCreate(body);
        // 20 x 10: the left half red, the right half blue.
        ImageSurface* s = p->GetSurface();
        EXPECT_TRUE(s->Create(20, 10, 24, nullptr, 0, nullptr, FALSE));
        BitmapDescriptor* b = s->GetBitmap();
        for (int y = 0; y < 10; ++y)
            for (int x = 0; x < 20; ++x) {
                BYTE* px = b->pixels + b->topRowOffset + y * b->stride + 3 * x;
                px[0] = x < 10 ? 0 : 255;   // blue
                px[1] = 0;
                px[2] = x < 10 ? 255 : 0;   // red
            }
        return p;
    }
    platform::testing::PngImage Screen() {
        InvalidateRect(window, nullptr, TRUE);
        UpdateWindow(window);
        platform::PaintPendingWindows();
        const std::string png = root + "/screen.png";
        platform::testing::PngImage saved;
        EXPECT_TRUE(platform::SaveScreenPng(png.c_str()));
        EXPECT_TRUE(platform::testing::ReadPng(png, &saved));
        return saved;
    }
    static COLORREF At(const platform::testing::PngImage& png, int x, int y) { return png.ColorAt(x, y) & 0xF8FCF8; }

    uint16_t placement[4] = {};
    uint16_t pen = 0;
    std::deque<PictureNode> nodes;
};

TEST_F(PictureHtmlTest, APictureIsCentredOrCroppedByItsPlacementBitsAndFramedByItsPen) {
    // Larger than its element with both bits: the centre of the picture, cropped.
    AddPicture(RECT{10, 150, 20, 155}, placement[3], 0);
    // Smaller than its element with both bits: centred, framed in green.
    AddPicture(RECT{100, 150, 140, 180}, placement[3], pen);
    // No placement bits: at the top-left corner, cut by nothing but the screen.
    AddPicture(RECT{160, 150, 200, 180}, placement[0], 0);
    const platform::testing::PngImage png = Screen();
    EXPECT_EQ(At(png, 10, 150), kRed & 0xF8FCF8);    // columns 5..9 of the picture
    EXPECT_EQ(At(png, 14, 152), kRed & 0xF8FCF8);
    EXPECT_EQ(At(png, 15, 152), kBlue & 0xF8FCF8);   // columns 10..14
    EXPECT_EQ(At(png, 19, 154), kBlue & 0xF8FCF8);
    EXPECT_NE(At(png, 20, 152), kBlue & 0xF8FCF8);   // nothing beyond the element
    EXPECT_NE(At(png, 12, 156), kRed & 0xF8FCF8);
    // 40 x 30 around 20 x 10: at (110, 160); the frame is the drawn rectangle's edge.
    EXPECT_EQ(At(png, 110, 160), kGreen & 0xF8FCF8);
    EXPECT_EQ(At(png, 111, 161), kRed & 0xF8FCF8);
    EXPECT_EQ(At(png, 128, 165), kBlue & 0xF8FCF8);
    EXPECT_NE(At(png, 109, 165), kRed & 0xF8FCF8);
    EXPECT_EQ(At(png, 160, 150), kRed & 0xF8FCF8);
    EXPECT_EQ(At(png, 179, 159), kBlue & 0xF8FCF8);
    EXPECT_NE(At(png, 181, 159), kBlue & 0xF8FCF8);
}

TEST_F(PictureHtmlTest, WithoutAPictureOrAnImageEntryOnlyTheChildrenAreDrawn) {
    PictureElement* p = AddPicture(RECT{10, 150, 60, 180}, 0, 0);
    p->GetSurface()->Release(TRUE);
    const COLORREF before = At(Screen(), 30, 165);
    auto* child = new Element(nullptr, 0, nullptr);
    *child->GetRectPointer() = RECT{20, 160, 40, 170};
    p->AddChild(child, 1);
    // The child element draws nothing of its own either: the area stays the page's.
    EXPECT_EQ(At(Screen(), 30, 165), before);
    EXPECT_EQ(before, kBodyColour & 0xF8FCF8);
}

TEST_F(PictureHtmlTest, AnHtmlViewIsMadeHiddenForAHiddenElementAndFollowsItsVisibilityAndRectangle) {
    std::filesystem::create_directories(root + "/Pages");
    std::ofstream(root + "/Pages/red.htm") << "<html><body style=\"background:#ff0000;margin:0\">x</body></html>";
    RECT rect{20, 60, 220, 160};
    auto* view = new HtmlViewElement(nullptr, &rect, 7004);
    body->AddChild(view, 0);
    ASSERT_TRUE(view->Navigate(u"\\Pages\\red.htm", 0x1020));
    HWND html = view->GetWindow();
    ASSERT_NE(html, nullptr);
    EXPECT_FALSE(IsWindowVisible(html));
    EXPECT_EQ(GetDlgCtrlID(html), 7004);
    // Shown while the host holds the pen: the view takes it and gives it back when hidden.
    SetCapture(window);
    view->Show(1);
    EXPECT_TRUE(IsWindowVisible(html));
    EXPECT_EQ(GetCapture(), nullptr);
    ASSERT_TRUE(platform::testing::Eventually([&] {
        Pump();
        return At(Screen(), 120, 150) == (kRed & 0xF8FCF8);
    }));
    // Laid out again in a new place, the window follows.
    RECT moved{30, 70, 130, 170};
    view->SetRect(&moved);
    RECT r{};
    GetWindowRect(html, &r);
    EXPECT_EQ(r.left, 30);
    EXPECT_EQ(r.top, 70);
    view->Show(0);
    EXPECT_FALSE(IsWindowVisible(html));
    EXPECT_EQ(GetCapture(), window);
    EXPECT_EQ(host->GetFocusManager().GetPumpRequest(), 1u);
    ReleaseCapture();
    // Destroyed with the element (taken out of the body, which deletes it).
    body->RemoveChild(view);
    EXPECT_FALSE(IsWindow(html));
}

}  // namespace
