// Dialogs on a host window on the manual clock: bars and body from the
// layout, layout around the input panel, the dimmed background behind a
// dialog (on the saved screen), modal runs with their end codes and the
// input dropped after them, and opening the same dialog twice.
#include <gtest/gtest.h>

#include <cstdio>

#include "gui/Dialog.h"
#include "gui/testing/HostTestDevice.h"
#include "platform/shellui.h"
#include "platform/testing/PngImage.h"

namespace {

constexpr COLORREF kBarColour = 0x00FF0000;      // blue
constexpr COLORREF kDialogColour = 0x0000FF00;   // green

class DialogTest : public HostTestDevice {
protected:
    void SetUp() override {
        HostTestDevice::SetUp();
        // The test pages plus dialogs with bars.
        delete skin;
        skin = nullptr;
        WriteSkin("Dialogs.zpk", DialogLayout());
        skin = new Skin;
        ASSERT_TRUE(skin->Load(u"Dialogs", &factory));
        MakeHost();
        // The page is a dialog too, so that it renders dimmed behind others.
        LayoutNode* node = FindSkinLayout(skin, "Page");
        ASSERT_NE(node, nullptr);
        page = new Dialog(nullptr, 0, node);
        ASSERT_TRUE(page->AttachToHost(host, nullptr, node, nullptr, 1));
        body = page->FindByName("Body", 2048, 1);
        ASSERT_NE(body, nullptr);
        body->SetFocus();
        UpdateWindow(window);
    }
    void TearDown() override {
        SipShowIM(SIPF_OFF);
        HostTestDevice::TearDown();
    }

    skinc::LayoutWriter DialogLayout() {
        skinc::LayoutWriter l = MakeLayout();
        auto rect = [&](int16_t x, int16_t y, uint16_t w, uint16_t h) { return AddRect(l, x, y, w, h); };
        auto node = [](auto... fields) { return Node(fields...); };
        constexpr uint32_t kVisible = 0x4000000;
        const uint16_t barFill = l.AddFill(l.AddBrush(0xFF000000u | kBarColour));
        const uint16_t dialogFill = l.AddFill(l.AddBrush(0xFF000000u | kDialogColour));
        const int top = l.AddNode(0, node(2048, "TopBar", rect(0, 0, 0, 30), kVisible, barFill));
        l.AddNode(top, node(2070, "Close", rect(150, 0, 50, 30), kVisible));
        l.AddNode(0, node(2048, "BottomBar", rect(0, 130, 0, 40), kVisible, barFill));
        const uint16_t topName = l.AddText("TopBar"), bottomName = l.AddText("BottomBar"),
                       missingName = l.AddText("NoSuchBar");
        auto bars = [](uint16_t a, uint16_t b, uint16_t c, uint16_t d) {
            std::vector<uint8_t> p;
            for (uint16_t v : {a, b, c, d}) {
                p.push_back(static_cast<uint8_t>(v));
                p.push_back(static_cast<uint8_t>(v >> 8));
            }
            return p;
        };
        skinc::NodeSpec ask = node(2078, "Ask", rect(20, 60, 200, 200), kVisible | DIALOG_HIDE_CLOSE, dialogFill);
        ask.dimAlpha = 128;
        ask.payload = bars(topName, missingName, 0, bottomName);
        const int askNode = l.AddNode(0, ask);
        l.AddNode(askNode, node(2073, "Question", rect(10, 10, 180, 24), kVisible));
        l.AddNode(askNode, node(2073, "Answer", rect(10, 40, 180, 24), kVisible));
        skinc::NodeSpec keep = node(2078, "KeepClose", rect(20, 60, 200, 200), kVisible, dialogFill);
        keep.payload = bars(topName, 0, 0, 0);
        l.AddNode(0, keep);
        const int plain = l.AddNode(0, node(2078, "Plain", rect(20, 60, 200, 100), kVisible, dialogFill));
        l.AddNode(plain, node(2073, "Line", rect(10, 10, 180, 24), kVisible));
        return l;
    }
    COLORREF ScreenPixel(int x, int y) {
        HDC screen = GetDC(nullptr);
        const COLORREF c = GetPixel(screen, x, y);
        ReleaseDC(nullptr, screen);
        return c;
    }
};

TEST_F(DialogTest, BarsAroundTheBodyWithTheLayoutContentInside) {
    Dialog* d = Dialog::CreateFromSkin("Ask");
    ASSERT_NE(d->GetLayoutNode(), nullptr);
    d->Open(host, nullptr, 1);
    Element* topBar = d->GetBar(DIALOG_TOP_BAR);
    Element* bottomBar = d->GetBar(DIALOG_BOTTOM_BAR);
    Element* dialogBody = d->GetBody();
    ASSERT_NE(topBar, nullptr);
    ASSERT_NE(bottomBar, nullptr);
    ASSERT_NE(dialogBody, nullptr);
    EXPECT_EQ(d->GetBar(DIALOG_SECOND_BAR), nullptr);   // its entry names no node
    // The layout's labels moved into the body, in order; the dialog holds bars and body.
    ASSERT_EQ(dialogBody->GetChildCount(), 2);
    EXPECT_STREQ(dialogBody->GetChild(0)->GetLayoutNode()->name, "Question");
    EXPECT_STREQ(dialogBody->GetChild(1)->GetLayoutNode()->name, "Answer");
    EXPECT_EQ(d->GetChildCount(), 3);
    EXPECT_EQ(d->GetFocusedChild(), dialogBody);
    // Style bit 0x10 hides the top bar's Close button.
    Element* close = topBar->FindByName("Close", 2070, 1);
    ASSERT_NE(close, nullptr);
    EXPECT_FALSE(close->IsVisible());
    // Bars at the edges of the dialog, the body between them.
    EXPECT_EQ(topBar->GetRect().top, 60);
    EXPECT_EQ(topBar->GetRect().bottom, 90);
    EXPECT_EQ(bottomBar->GetRect().bottom, 260);
    EXPECT_EQ(dialogBody->GetRect().top, 90);
    EXPECT_EQ(dialogBody->GetRect().bottom, 220);
    EXPECT_EQ(dialogBody->GetChild(0)->GetRect().top, 100);

    // Opened again: no second set of bars or children.
    d->Open(host, nullptr, 1);
    EXPECT_EQ(d->GetChildCount(), 3);
    EXPECT_EQ(d->GetBody(), dialogBody);
    EXPECT_EQ(dialogBody->GetChildCount(), 2);
    host->GetFocusManager().SetActiveElement(page, 1, 1);
    delete d;

    Dialog* keep = Dialog::CreateFromSkin("KeepClose");
    keep->Open(host, nullptr, 1);
    ASSERT_NE(keep->GetBar(DIALOG_TOP_BAR), nullptr);
    EXPECT_TRUE(keep->GetBar(DIALOG_TOP_BAR)->FindByName("Close", 2070, 1)->IsVisible());
    host->GetFocusManager().SetActiveElement(page, 1, 1);
    delete keep;
}

TEST_F(DialogTest, DialogWithoutBarsHasNoBodyAndMissingLayoutsNoNode) {
    Dialog* d = Dialog::CreateFromSkin("Plain");
    d->Open(host, nullptr, 1);
    EXPECT_EQ(d->GetBody(), nullptr);
    ASSERT_EQ(d->GetChildCount(), 1);
    EXPECT_EQ(d->GetRect().top, 60);
    // Keys go to the element behaviour: the label child is not navigable, so nothing moves.
    EXPECT_EQ(d->OnMessage(WM_KEYDOWN, VK_DOWN, 0), 1);
    host->GetFocusManager().SetActiveElement(page, 1, 1);
    delete d;

    Dialog* missing = Dialog::CreateFromSkin("NoSuchLayout");
    EXPECT_EQ(missing->GetLayoutNode(), nullptr);
    missing->Open(host, nullptr, 0);
    EXPECT_EQ(missing->GetChildCount(), 0);
    host->GetFocusManager().SetActiveElement(page, 1, 1);
    delete missing;
}

TEST_F(DialogTest, BodyEndsAtTheInputPanelWhenItWasShown) {
    Dialog* d = Dialog::CreateFromSkin("Ask");
    d->Open(host, nullptr, 1);
    SIPINFO sip{};
    sip.cbSize = sizeof sip;
    SipShowIM(SIPF_ON);
    ASSERT_TRUE(SHSipInfo(SPI_GETSIPINFO, 0, &sip, 0));
    ASSERT_TRUE(sip.fdwFlags & SIPF_ON);
    const RECT client = host->GetFocusManager().ClientRect();
    d->Layout(&client, 1);
    EXPECT_EQ(d->GetBody()->GetRect().bottom, sip.rcVisibleDesktop.bottom);
    d->Layout(&client, 2);
    EXPECT_EQ(d->GetBody()->GetRect().bottom, 220);   // above the bottom bar
    host->GetFocusManager().SetActiveElement(page, 1, 1);
    delete d;
}

TEST_F(DialogTest, OpenDialogShowsOverTheDimmedPageOnTheSavedScreen) {
    const COLORREF before = ScreenPixel(5, 200);
    EXPECT_EQ(before, kBodyColour);
    Dialog* d = Dialog::CreateFromSkin("Ask");
    d->Open(host, nullptr, 1);
    UpdateWindow(window);
    const std::string png = std::string(SUITE_BINARY_DIR) + "/dialog-over-page.png";
    ASSERT_TRUE(platform::SaveScreenPng(png.c_str()));
    platform::testing::PngImage saved;
    ASSERT_TRUE(platform::testing::ReadPng(png, &saved));
    std::remove(png.c_str());
    // Outside the dialog the page, darkened by half.
    const COLORREF dimmed = saved.ColorAt(5, 200);
    EXPECT_LT(GetRValue(dimmed), 160);
    EXPECT_GT(GetRValue(dimmed), 90);
    EXPECT_LT(GetGValue(dimmed), 160);
    EXPECT_EQ(GetBValue(dimmed), 0);
    // The bars and the dialog's own fill.
    EXPECT_EQ(saved.ColorAt(40, 70), kBarColour);
    EXPECT_EQ(saved.ColorAt(40, 240), kBarColour);
    EXPECT_EQ(saved.ColorAt(40, 150), kDialogColour);
    host->GetFocusManager().SetActiveElement(page, 1, 1);
    delete d;
}

TEST_F(DialogTest, RenderToBitmapAnswersWhetherItDrew) {
    auto* d = static_cast<Dialog*>(page);
    BitmapDescriptor bitmap;
    bitmap.Init(nullptr, nullptr, nullptr);
    const RECT all{0, 0, 240, 320};
    ASSERT_TRUE(d->RenderToBitmap(&bitmap, &all, 0));
    EXPECT_NE(bitmap.pixels, nullptr);
    bitmap.Free();
    bitmap.Init(nullptr, nullptr, nullptr);
    const RECT empty{10, 10, 10, 40};
    EXPECT_FALSE(d->RenderToBitmap(&bitmap, &empty, 128));
    EXPECT_EQ(bitmap.pixels, nullptr);
}

TEST_F(DialogTest, DoModalAnswersTheEndCodeAndDropsQueuedInput) {
    struct Case {
        const char* what;
        WPARAM command;
        UINT code;
    };
    const Case cases[] = {{"cancel", IDCANCEL, IDCANCEL}, {"ok", IDOK, IDOK}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Dialog* d = Dialog::CreateFromSkin("Ask");
        // The end command first; the input behind it is still waiting when the loop ends.
        PostMessageW(window, WM_COMMAND, c.command, 0);
        PostMessageW(window, WM_KEYDOWN, VK_DOWN, 0);
        PostMessageW(window, WM_LBUTTONDOWN, 0, MAKELPARAM(50, 50));
        PostMessageW(window, WM_USER + 7, 0, 0);
        EXPECT_EQ(d->DoModal(body, nullptr, 1), c.code);
        MSG m;
        EXPECT_FALSE(PeekMessageW(&m, nullptr, WM_KEYFIRST, WM_KEYLAST, PM_NOREMOVE));
        EXPECT_FALSE(PeekMessageW(&m, nullptr, 512, 525, PM_NOREMOVE));
        EXPECT_TRUE(PeekMessageW(&m, nullptr, WM_USER + 7, WM_USER + 7, PM_REMOVE));
        // The page is active again and keeps its focus.
        EXPECT_EQ(host->GetActiveElement(), page);
        EXPECT_TRUE(page->IsVisible());
        EXPECT_EQ(page->GetFocusedChild(), body);
        delete d;
    }
    // Ended with code 0 the answer is 0.
    struct ZeroDialog : Dialog {
        ZeroDialog() : Dialog("Plain") {}
        BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
            if (LOWORD(wParam) != 4321) return Dialog::OnCommand(wParam, lParam);
            EndDialog(0);
            return 1;
        }
    };
    auto* zero = new ZeroDialog;
    PostMessageW(window, WM_COMMAND, 4321, 0);
    EXPECT_EQ(zero->DoModal(body, nullptr, 1), 0u);
    EXPECT_EQ(host->GetActiveElement(), page);
    delete zero;
}

}  // namespace
