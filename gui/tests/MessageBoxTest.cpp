// The popup dialog and the skinned message box on a host window: button
// sets, labels and their centred row, icons, a long text growing the box,
// answers of modal runs, the base library's message seam, and formats that
// are filled only with the arguments their letters name.
#include <gtest/gtest.h>

#include "base/ResourceStrings.h"
#include "base/ShowMessage.h"
#include "gui/SkinMessageBox.h"
#include "gui/TextElement.h"
#include "gui/testing/HostTestDevice.h"
#include "platform/testing/PngImage.h"

namespace {

// All three channels are equal, so the one value serves both as a COLORREF and, under 0xFF000000,
// as the brush colour in BoxLayout, whichever order each keeps red and blue in.
constexpr COLORREF kBoxColour = 0x00C0C0C0;

// Fixture that swaps the skin for one with a popup message box and makes page a Dialog with the
// focus in its body. The tests run real modal loops on this host and end each by a command posted
// beforehand.
class MessageBoxTest : public HostTestDevice {
protected:
    void SetUp() override {
        HostTestDevice::SetUp();
        delete skin;
        // Cleared at once, so that a step failing before the new skin exists leaves no dangling
        // pointer for the teardown.
        skin = nullptr;
        WriteSkin("Boxes.zpk", BoxLayout());
        skin = new Skin;
        ASSERT_TRUE(skin->Load(u"Boxes", &factory));
        // Button texts come from the program's own string table.
        LoadLanguageModule(reinterpret_cast<HINSTANCE>(0x400000), nullptr, LANGUAGE_MODULE_NONE);
        MakeHost();
        // The page is a dialog, so that it renders dimmed behind the box.
        LayoutNode* node = FindSkinLayout(skin, "Page");
        ASSERT_NE(node, nullptr);
        page = new Dialog(nullptr, 0, node);
        ASSERT_TRUE(page->AttachToHost(host, nullptr, node, nullptr, 1));
        body = page->FindByName("Body", 2048, 1);
        ASSERT_NE(body, nullptr);
        body->SetFocus();
        UpdateWindow(window);
        // Read from the system because the gap between buttons is expected in borders, not in
        // fixed pixels.
        border = GetSystemMetrics(SM_CXBORDER);
    }
    void TearDown() override {
        // The handler is process-wide, so it is taken away before the host and skin that a skinned
        // box needs.
        SetShowMessageHandler(nullptr);
        HostTestDevice::TearDown();
        ResetLanguageForTests();
    }
    skinc::LayoutWriter BoxLayout() {
        skinc::LayoutWriter l = MakeLayout();
        auto rect = [&](int16_t x, int16_t y, uint16_t w, uint16_t h) { return AddRect(l, x, y, w, h); };
        auto node = [](auto... fields) { return Node(fields...); };
        constexpr uint32_t kVisible = 0x4000000;
        const int16_t font = l.AddFont(14, l.AddWideText(u"DejaVu Sans"), 0);
        const uint16_t wrapping = l.AddTextStyle(font, 0, skinc::kNoColour, DT_WORDBREAK);
        const uint16_t fill = l.AddFill(l.AddBrush(0xFF000000u | kBoxColour));
        // Already centred on the 240 x 320 screen: (240 - 200) / 2 = 20 and (320 - 120) / 2 = 100.
        // The rectangles of the children below are relative to this corner.
        skinc::NodeSpec box = node(2079, "MessageBox", rect(20, 100, 200, 120), kVisible, fill);
        box.dimAlpha = 128;
        const int boxNode = l.AddNode(0, box);
        l.AddNode(boxNode, node(2073, "Title", rect(10, 5, 180, 20), kVisible, 0, textStyle));
        // The left margin is 50 and the right one 200 - 190 = 10, which leaves room for an icon.
        // The word-breaking style lets a long text take several lines.
        l.AddNode(boxNode, node(2073, "Text", rect(50, 30, 140, 20), 0, 0, wrapping));
        // The three buttons share one rectangle on purpose: any spacing the tests measure must
        // come from the box arranging its row, not from the layout.
        for (const char* name : {"Yes", "No", "Cancel"}) {
            const int b = l.AddNode(boxNode, node(2070, name, rect(10, 80, 50, 30), kVisible));
            l.AddNode(b, node(2073, "", rect(0, 0, 0, 0), kVisible, 0, textStyle));
        }
        return l;
    }
    // Reads the label as the button's first child, the order BoxLayout adds it in. Anything but a
    // text element gives "?", which matches no expected label, so the test fails on a comparison
    // instead of a null pointer. The button itself must not be null.
    static std::u16string LabelOf(Element* button) {
        auto* label = dynamic_cast<TextElement*>(button->GetChild(0));
        return label ? std::u16string(label->GetText()) : u"?";
    }
    int border = 1;
};

TEST_F(MessageBoxTest, ButtonSetsAreLabelledAndCentred) {
    struct Case {
        const char* what;
        UINT style;
        UINT answerWith;   // the command posted to end the run
        std::vector<std::u16string> labels;
        std::vector<UINT> ids;
    };
    const Case cases[] = {
        {"ok", MB_OK, IDOK, {u"OK"}, {IDOK}},
        {"ok cancel", MB_OKCANCEL, IDCANCEL, {u"OK", u"Cancel"}, {IDOK, IDCANCEL}},
        {"yes no", MB_YESNO, IDNO, {u"Yes", u"No"}, {IDYES, IDNO}},
        {"yes no cancel", MB_YESNOCANCEL | MB_ICONQUESTION, IDCANCEL, {u"Yes", u"No", u"Cancel"},
         {IDYES, IDNO, IDCANCEL}},
    };
    const int gap = 5 * border;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SkinMessageBox box(skin->FindChildNode("MessageBox", LAYOUT_POPUP, nullptr, LAYOUT_POPUP));
        box.SetTexts(u"Proceed?", u"Caption");
        box.SetStyle(c.style);
        // Posted before Run because Run does not return until the box is answered; the command
        // waits in the queue until the modal loop fetches it.
        PostMessageW(window, WM_COMMAND, c.answerWith, 0);
        EXPECT_EQ(box.Run(nullptr, SkinMessageBox::BindingTable()), c.answerWith);
        const RECT boxRect = box.GetRect();
        EXPECT_EQ(boxRect.left, 20);
        const size_t shown = c.labels.size();
        // Goes over all three buttons, not just the expected ones: unused buttons must still exist
        // but be hidden, and their labels and places are not looked at.
        for (size_t i = 0; i < 3; ++i) {
            Element* b = box.GetButton(static_cast<int>(i));
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->IsVisible() != 0, i < shown) << i;
            if (i >= shown) continue;
            EXPECT_EQ(LabelOf(b), c.labels[i]);
            EXPECT_EQ(b->GetCommandId(), c.ids[i]);
            EXPECT_EQ(b->GetRect().right - b->GetRect().left, 50);
        }
        // The row is centred in the box, buttons 5 borders apart.
        const int rowLeft = box.GetButton(0)->GetRect().left;
        const int rowRight = box.GetButton(static_cast<int>(shown) - 1)->GetRect().right;
        // Whole pixels can leave the margins one apart: with a border of 1, two buttons take 50 +
        // 5 + 50 = 105 of 200, leaving 47 and 48. Three buttons are allowed one gap more.
        EXPECT_LE(std::abs((rowLeft - boxRect.left) - (boxRect.right - rowRight)), 1 + (shown == 3 ? gap : 0));
        if (shown > 1) {
            EXPECT_EQ(box.GetButton(1)->GetRect().left - box.GetButton(0)->GetRect().right, gap);
        }
        // The box's top of 100 plus the button's 80 in the layout.
        EXPECT_EQ(box.GetButton(0)->GetRect().top, 180);   // rows keep their top
        // Makes the page active again while the box still exists, since the box is destroyed at
        // the end of this pass and the next case has to start from the page.
        host->GetFocusManager().SetActiveElement(page, 1, 1);
    }
}

TEST_F(MessageBoxTest, LongTextGrowsTheBoxAndKeepsItCentred) {
    LayoutNode* node = skin->FindChildNode("MessageBox", LAYOUT_POPUP, nullptr, LAYOUT_POPUP);
    {
        SkinMessageBox box(node);
        box.SetTexts(u"Short.", nullptr);
        PostMessageW(window, WM_COMMAND, IDOK, 0);
        box.Run(nullptr, SkinMessageBox::BindingTable());
        EXPECT_EQ(box.GetRect().bottom - box.GetRect().top, 120);
        // Without an icon the text takes the icon's side: margins equal.
        const RECT t = box.GetTextLabel()->GetRect();
        // The layout's margins are 50 and 10, so they can only be equal if the box has changed the
        // label's rectangle.
        EXPECT_EQ(t.left - box.GetRect().left, box.GetRect().right - t.right);
        host->GetFocusManager().SetActiveElement(page, 1, 1);
    }
    SkinMessageBox box(node);
    box.SetTexts(u"A much longer message that needs several lines in the box, more than one line "
                 u"of the label can hold, so that the box has to grow downwards to show it all.",
                 nullptr);
    PostMessageW(window, WM_COMMAND, IDOK, 0);
    box.Run(nullptr, SkinMessageBox::BindingTable());
    const RECT r = box.GetRect();
    EXPECT_GT(r.bottom - r.top, 120);
    // Growing must also move the top up: a box 180 high, for instance, would belong at (320 - 180)
    // / 2 = 70 instead of 100. The width stays 200.
    EXPECT_EQ(r.top, (Framework().GetScreenHeight() - (r.bottom - r.top)) / 2);
    EXPECT_EQ(r.left, (Framework().GetScreenWidth() - 200) / 2);
    EXPECT_GT(box.GetTextLabel()->GetRect().bottom - box.GetTextLabel()->GetRect().top, 20);
    host->GetFocusManager().SetActiveElement(page, 1, 1);
}

TEST_F(MessageBoxTest, ShownBoxOnTheSavedScreenAndItsAnswer) {
    SkinMessageBox box(skin->FindChildNode("MessageBox", LAYOUT_POPUP, nullptr, LAYOUT_POPUP));
    box.SetTexts(u"Saved?", u"Title");
    box.SetStyle(MB_OK);
    // While the box runs: paint, save the screen, then the OK button's click command.
    static SkinMessageBox* running;
    static HWND target;
    // Passed through statics because a timer callback is a plain function pointer, and only a
    // lambda without captures converts to one.
    running = &box;
    target = window;
    SetTimer(window, 77, 10, [](HWND, UINT, UINT_PTR, DWORD) {
        KillTimer(target, 77);
        // Paints now, so that the saved screen holds the box and not what was there before it.
        UpdateWindow(target);
        const std::string png = std::string(SUITE_BINARY_DIR) + "/message-box.png";
        ASSERT_TRUE(platform::SaveScreenPng(png.c_str()));
        platform::testing::PngImage saved;
        ASSERT_TRUE(platform::testing::ReadPng(png, &saved));
        std::remove(png.c_str());
        const RECT r = running->GetRect();
        const COLORREF inside = saved.ColorAt(r.left + 2, r.top + 2);   // the box's grey, as 16 bits keep it
        // A tolerance of 8 is one step of a 5-bit colour channel (256 / 32), the most that 16-bit
        // storage should shift it.
        EXPECT_NEAR(GetRValue(inside), GetRValue(kBoxColour), 8);
        EXPECT_NEAR(GetGValue(inside), GetGValue(kBoxColour), 8);
        const COLORREF outside = saved.ColorAt(5, 5);
        EXPECT_LT(GetRValue(outside), 200);   // the page behind is dimmed
        // Sends the id the button itself carries, so the IDOK expected from Run also shows that
        // the first button was given the right command.
        PostMessageW(target, WM_COMMAND, MAKEWPARAM(running->GetButton(0)->GetCommandId(), 0), 0);
    });
    // Takes the clock past the timer's 10 ms, so that it is already due when the modal loop
    // starts.
    platform::AdvanceClock(20);
    EXPECT_EQ(box.Run(nullptr, SkinMessageBox::BindingTable()), static_cast<UINT>(IDOK));
    host->GetFocusManager().SetActiveElement(page, 1, 1);
}

TEST_F(MessageBoxTest, BaseMessagesUseTheSkinnedBox) {
    InstallSkinMessageBox();
    PostMessageW(window, WM_COMMAND, IDYES, 0);
    EXPECT_EQ(ShowMessage(u"Delete it?", u"Files", MB_YESNO), IDYES);
    // ShowMessage has put the page back by itself; the tests that run a box directly do this by
    // hand.
    EXPECT_EQ(host->GetActiveElement(), page);
    // Texts by id keep their "%".
    PostMessageW(window, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(ShowMessageById(20001, 20003, MB_OK), IDOK);
    // Without a message box layout the box cannot run.
    LayoutNode* notPopup = FindSkinLayout(skin, "Page");
    // No command is posted here because no loop may start; 0 is not the id of any button.
    EXPECT_EQ(SkinMessageBox::Show(nullptr, 20001, u"x", MB_OK, notPopup), 0);
}

TEST_F(MessageBoxTest, FormatsTakeOnlyTheArgumentsTheirLettersName) {
    struct Case {
        const char* what;
        const char16_t* format;
        std::vector<MessageArg> args;
        bool ok;
        const char16_t* text;
    };
    // Refused formats expect an empty text as well as a failure. In the width case 12.25 lies
    // exactly between two tenths and gives 12.2, padded to five places, and %-3d pads the 7 on its
    // right.
    const Case cases[] = {
        {"int and text", u"Copied %d of %s", {MessageArg(3), MessageArg(u"files")}, true, u"Copied 3 of files"},
        {"width and percent", u"%5.1f%% %-3d|%x", {MessageArg(12.25), MessageArg(7), MessageArg(255u)}, true,
         u" 12.2% 7  |ff"},
        {"star width", u"[%*d]", {MessageArg(4), MessageArg(9)}, true, u"[   9]"},
        {"narrow text", u"%hs", {MessageArg("abc")}, true, u"abc"},
        {"text for an int", u"Copied %s", {MessageArg(3)}, false, u""},
        {"int for a text", u"%d", {MessageArg(u"files")}, false, u""},
        {"too few", u"%d and %d", {MessageArg(1)}, false, u""},
        {"writes memory", u"%n", {MessageArg(static_cast<const void*>(nullptr))}, false, u""},
        {"null text", u"%s", {MessageArg(static_cast<const WCHAR*>(nullptr))}, false, u""},
        {"unknown letter", u"%q", {MessageArg(1)}, false, u""},
        {"dangling percent", u"50%", {}, false, u""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        WCHAR out[64];
        EXPECT_EQ(FormatMessageText(out, 64, c.format, c.args.data(), static_cast<int>(c.args.size())) != 0, c.ok);
        // The buffer starts uninitialised, so this also requires a refused format to leave a
        // terminated, empty string.
        EXPECT_EQ(std::u16string(out), std::u16string(c.text));
    }
    // A cut text stays terminated.
    WCHAR small[6];
    // Six units hold five characters and the terminator, so "long text" becomes "long " and the
    // call still succeeds. The temporary vector lives until the end of the full expression, long
    // enough for the call.
    EXPECT_TRUE(FormatMessageText(small, 6, u"%s", std::vector<MessageArg>{MessageArg(u"long text")}.data(), 1));
    EXPECT_EQ(std::u16string(small), u"long ");

    // A format that names other arguments is shown as it stands, never filled.
    InstallSkinMessageBox();
    PostMessageW(window, WM_COMMAND, IDOK, 0);
    // A single integer fits neither %s, yet the box must still run and return its answer.
    EXPECT_EQ(ShowMessageFormatText(nullptr, nullptr, MB_OK, 20001, u"%s at %s", 5), IDOK);
    PostMessageW(window, WM_COMMAND, IDOK, 0);
    // Here a string id stands in the place of the format text, followed by an integer and a text.
    EXPECT_EQ(ShowMessageFormat(nullptr, nullptr, MB_OK, 20001, 20002, 3, u"files"), IDOK);
}

}  // namespace
