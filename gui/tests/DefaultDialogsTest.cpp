// The dialogs of the default skin as built, run over a page with injected
// input and checked on the saved screen: the message box asks with its icon
// and answers the tapped button, the popup menu shows its check mark, opens
// its submenu and answers the chosen command, the colour picker picks, and
// an edit field of the skin's look paints its placeholder.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "base/ResourceStrings.h"
#include "gui/ButtonElement.h"
#include "gui/ColorPicker.h"
#include "gui/EditElement.h"
#include "gui/Dialog.h"
#include "gui/PictureElement.h"
#include "gui/PopupMenu.h"
#include "gui/SkinMessageBox.h"
#include "gui/testing/HostTestDevice.h"
#include "gui/testing/ModalScript.h"

namespace {

using platform::PointerAction;

// Buttons and pictures as the programs make them.
class DialogsFactory : public TestElementFactory {
public:
    // Buttons and pictures get their real classes here, since the tests tap the one and sample the
    // colours of the other; a type that is neither goes to the base factory.
    Element* CreateElement(UINT type, UINT stringId, LayoutNode* node) override {
        if (type == ButtonElement::kType)
            return ButtonElement::ButtonElementForNode(nullptr, type, nullptr, ButtonElement::kNoColour, 0, node);
        if (type == PictureElement::kType) return new PictureElement(nullptr, type, node);
        return TestElementFactory::CreateElement(type, stringId, node);
    }
};

// Compares red, green and blue one by one, with both ends of the range included: a red of 0x3A
// (58) accepts 46 to 70. The top byte of a COLORREF plays no part, so a colour with 0xFF there
// still matches one without.
bool Near(COLORREF a, COLORREF b) {
    auto d = [](int x, int y) { return std::abs(x - y) <= 12; };
    return d(GetRValue(a), GetRValue(b)) && d(GetGValue(a), GetGValue(b)) && d(GetBValue(a), GetBValue(b));
}

// Integer division drops a half pixel: the rectangle 20, 60, 220, 86 gives (120, 73).
POINT Centre(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

// Down and up land on the same point, so the pair counts as a tap and not as a drag.
void Tap(POINT p) {
    platform::InjectPointer(PointerAction::Down, p.x, p.y);
    platform::InjectPointer(PointerAction::Up, p.x, p.y);
}

// A COLORREF keeps red in its low byte, so this is red 0x3A, green 0x6D, blue 0xB5: a blue, not
// the orange it looks like when read as RRGGBB.
constexpr COLORREF kSelection = 0xB56D3A;   // the default palette's selection and question colour

class DefaultDialogsTest : public HostTestDevice {
protected:
    // The order matters: the base set-up provides the skin pointer and the directories, the
    // package must lie in the skin directory before Load looks for it, and the page needs both the
    // loaded skin and the host.
    void SetUp() override {
        HostTestDevice::SetUp();
        LoadLanguageModule(reinterpret_cast<HINSTANCE>(0x400000), nullptr, LANGUAGE_MODULE_NONE);
        delete skin;
        // Without overwrite_existing the copy would throw if a package of that name were already
        // in the directory.
        std::filesystem::copy_file(std::string(SUITE_BINARY_DIR) + "/skins/Default.zpk", Skins() + "/Default.zpk",
                                   std::filesystem::copy_options::overwrite_existing);
        skin = new Skin;
        ASSERT_TRUE(skin->Load(u"Default", &dialogsFactory));
        MakeHost();
        LayoutNode* main = FindSkinLayout(skin, "MainWnd");
        ASSERT_NE(main, nullptr);
        page = new Dialog(nullptr, 0, main);   // a dialog renders dimmed behind others
        ASSERT_TRUE(page->AttachToHost(host, nullptr, main, nullptr, 1));
        // Paints the page at once instead of waiting for a message loop, so that a test can read
        // the page's colour from the screen before it opens a dialog.
        UpdateWindow(window);
    }
    // Undoes SetUp in reverse: the base takes its things down first, and the language module is
    // reset after that.
    void TearDown() override {
        HostTestDevice::TearDown();
        ResetLanguageForTests();
    }
    // The skin gets a pointer to this factory. As a fixture member it is destroyed only after
    // TearDown has run, so it outlives the work done there.
    DialogsFactory dialogsFactory;
};

TEST_F(DefaultDialogsTest, TheMessageBoxAsksWithItsIconOverTheDimmedPageAndAnswersTheTappedButton) {
    // Read before the box opens, as the undimmed reference for the comparison below. The lambda is
    // called on the spot, so the screen's DC is released before the test goes on.
    const COLORREF pageColour = [] {
        HDC screen = GetDC(nullptr);
        const COLORREF c = GetPixel(screen, 2, 300);
        ReleaseDC(nullptr, screen);
        return c;
    }();
    // The script calls this while ShowMessageText is still waiting in its modal loop, with the
    // step number from 0 and a picture of the screen. It has to end the dialog, or the call below
    // would not return.
    auto steps = [&](int step, const platform::testing::PngImage& screen) {
        // The cast gives null if something other than a message box is active. ASSERT_NE then
        // leaves this lambda, not the whole test.
        auto* box = dynamic_cast<SkinMessageBox*>(host->GetActiveElement());
        ASSERT_NE(box, nullptr);
        // A second step means that the tap did not close the box. The failure is recorded and a
        // cancel command posted, so that the test ends instead of waiting for an answer.
        if (step > 0) {
            ADD_FAILURE() << "still asking";
            PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
            return;
        }
        // The page is dimmed around the box; the icon shows the question cell.
        const RECT r = box->GetRect();
        // The sample lies four pixels above the box, at the screen's left edge. Its red must have
        // dropped by more than 60: a page red of 240 would have to be below 180 now.
        EXPECT_LT(GetRValue(screen.ColorAt(2, r.top - 4)), GetRValue(pageColour) - 60);
        ASSERT_NE(box->GetIcon(), nullptr);
        EXPECT_TRUE(Near(screen.ColorAt(Centre(box->GetIcon()->GetRect()).x - 6, Centre(box->GetIcon()->GetRect()).y),
                         kSelection));
        // Yes and No side by side, Cancel hidden; the text is shown.
        ASSERT_NE(box->GetButton(2), nullptr);
        // The box still has its third button object with MB_YESNO; it is hidden, not absent, which
        // is why the pointer is checked first.
        EXPECT_FALSE(box->GetButton(2)->IsVisible());
        EXPECT_TRUE(box->GetTextLabel()->IsVisible());
        // The right edge of a RECT is exclusive, so a strict less-than also demands a gap of at
        // least one pixel between the buttons.
        EXPECT_LT(box->GetButton(0)->GetRect().right, box->GetButton(1)->GetRect().left);
        Tap(Centre(box->GetButton(1)->GetRect()));
    };
    ModalScript script(window, root + "/box.png", steps);
    // Blocks until the box is answered, so the checks in the lambda run inside this call. The
    // script must therefore exist before it.
    EXPECT_EQ(ShowMessageText(nullptr, u"Delete the picture?", u"Question", MB_YESNO | MB_ICONQUESTION), IDNO);
    // One step proves that the lambda ran at all and that its first tap was enough.
    EXPECT_EQ(script.Steps(), 1);
}

// Each icon style shows its own cell: an error its red stop sign, a warning
// its yellow triangle, not the blue question mark.
TEST_F(DefaultDialogsTest, TheMessageBoxShowsTheIconOfItsStyle) {
    struct Case {
        UINT style;
        // A plain function pointer is enough because the lambdas in the table capture nothing.
        bool (*looks)(COLORREF);   // the cell's colour, left of its middle
    };
    // The limits also keep the question cell out: with red 58, green 109 and blue 181 it fails the
    // first test, as 58 is not above 189, and the second, as 58 is not above 0xC0.
    const Case cases[] = {
        {MB_ICONHAND, [](COLORREF c) { return GetRValue(c) > GetGValue(c) + 80 && GetRValue(c) > GetBValue(c) + 80; }},
        {MB_ICONEXCLAMATION, [](COLORREF c) { return GetRValue(c) > 0xC0 && GetGValue(c) > 0x90 && GetBValue(c) < 0x80; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "style " << std::hex << c.style);
        auto steps = [&](int step, const platform::testing::PngImage& screen) {
            auto* box = dynamic_cast<SkinMessageBox*>(host->GetActiveElement());
            ASSERT_NE(box, nullptr);
            // The colour is judged on the first picture; a later step would just try again to
            // close the box.
            if (step == 0) {
                ASSERT_NE(box->GetIcon(), nullptr);
                const POINT at = Centre(box->GetIcon()->GetRect());
                const COLORREF seen = screen.ColorAt(at.x - 6, at.y + 3);
                EXPECT_TRUE(c.looks(seen)) << std::hex << seen;
            }
            // Outside the condition on purpose: a failed colour check is an EXPECT and lets the
            // lambda go on to here, so a wrong icon does not leave the box open. The command is
            // posted, so it is handled after the lambda has returned.
            PostMessageW(window, WM_COMMAND, IDOK, 0);
        };
        ModalScript script(window, root + "/icon.png", steps);
        ShowMessageText(nullptr, u"Something happened.", u"Title", MB_OK | c.style);
        EXPECT_EQ(script.Steps(), 1);
    }
}

TEST_F(DefaultDialogsTest, ThePopupMenuShowsItsCheckMarkOpensItsSubmenuAndAnswersTheChosenCommand) {
    PopupMenu menu(nullptr);
    MenuItemList* rows = menu.GetRoot();
    // The script addresses rows by their position: Open is 0, Checked 1 and More 2. Adding or
    // moving a row here shifts the indexes used below.
    rows->AddItem(101, u"Open", 0, -1, 0);
    rows->AddItem(102, u"Checked", MENU_CHECK, -1, 0);
    // AddItem returns the new row, and MENU_SUBMENU gives it a list of its own to fill. More and
    // Back carry command 0; the rows meant to be chosen have numbers of their own.
    MenuItemList* sub = rows->AddItem(0, u"More", MENU_SUBMENU, -1, 0)->submenu;
    sub->AddItem(0, u"Back", MENU_BACK, -1, 0);
    sub->AddItem(201, u"Inner", 0, -1, 0);
    auto steps = [&](int step, const platform::testing::PngImage& screen) {
        RECT row{};
        switch (step) {
        case 0: {
            ASSERT_TRUE(menu.GetItemRect(1, &row));
            int marked = 0;
            // Counts the pixels of the selection colour in the last 30 columns of the row, over
            // its full height.
            for (int x = row.right - 30; x < row.right; ++x)
                for (int y = row.top; y < row.bottom; ++y) marked += Near(screen.ColorAt(x, y), kSelection);
            EXPECT_GT(marked, 20);   // the check mark at the row's right
            ASSERT_TRUE(menu.GetItemRect(0, &row));
            // The same strip of the unchecked row must hold none. This shows that the colour
            // counted above comes from the mark and not from the row's background.
            int unmarked = 0;
            for (int x = row.right - 30; x < row.right; ++x)
                for (int y = row.top; y < row.bottom; ++y) unmarked += Near(screen.ColorAt(x, y), kSelection);
            EXPECT_EQ(unmarked, 0);
            ASSERT_TRUE(menu.GetItemRect(2, &row));
            // Opens the submenu; the menu stays modal, so the script comes round again as step 1.
            Tap(Centre(row));
            break;
        }
        case 1:
            // GetItemRect now speaks of the page being shown, so row 1 below is Inner, behind Back
            // at 0.
            EXPECT_EQ(menu.GetPage(), sub);
            ASSERT_TRUE(menu.GetItemRect(1, &row));
            Tap(Centre(row));
            break;
        default: ADD_FAILURE() << "still open"; PostMessageW(window, WM_KEYUP, VK_ESCAPE, 0);
        }
    };
    ModalScript script(window, root + "/menu.png", steps);
    // Track returns the command of the row tapped last, 201, although that row belongs to the
    // submenu.
    EXPECT_EQ(menu.Track(page, nullptr, 0, 0, 1), 201u);
    EXPECT_EQ(script.Steps(), 2);
}

TEST_F(DefaultDialogsTest, TheColourPickerPicksTheTappedShade) {
    // Red in COLORREF order, with 0xFF in the top byte. The variable is both the colour the picker
    // starts from and the place where it puts the choice.
    COLORREF colour = 0xFF0000FF;
    auto steps = [&](int step, const platform::testing::PngImage& screen) {
        auto* picker = dynamic_cast<ColorPicker*>(host->GetActiveElement());
        ASSERT_NE(picker, nullptr);
        if (step > 0) {
            ADD_FAILURE() << "still picking";
            Tap(POINT{1, 1});
            return;
        }
        EXPECT_EQ(picker->GetColumns(), 9);   // nine swatches fit the small screen
        // Band 0 is expected to show the colour passed in; Near ignores the top byte.
        EXPECT_TRUE(Near(screen.ColorAt(Centre(picker->GetBand(0)).x, Centre(picker->GetBand(0)).y), 0x0000FF));
        // The theme columns begin at band 2, hence the offset.
        const RECT column = picker->GetBand(2 + 4);   // theme column 4
        // Five shades share the column's height less two pixels. With a height of 62 a shade is 12
        // high, and the tap goes to 3 * 12 + 6 = 42, the middle of the fourth shade, which has
        // index 3.
        const int shade = (column.bottom - column.top - 2) / 5;
        Tap(POINT{(column.left + column.right) / 2, column.top + 3 * shade + shade / 2});
    };
    ModalScript script(window, root + "/picker.png", steps);
    // Returns true when a colour was picked; the lambda's tap supplies it from inside this call.
    EXPECT_TRUE(ShowColorPicker(page, &colour, 15000, 0));
    EXPECT_EQ(colour, 0xFF343795u);   // column 4, shade 3
}

TEST_F(DefaultDialogsTest, AnEditFieldOfTheSkinsLookShowsItsFrameAndPlaceholderThenItsText) {
    LayoutNode* look = skin->FindChildNode("EditField", EditElement::kType, nullptr, 4095);
    ASSERT_NE(look, nullptr);
    const RECT rect{20, 60, 220, 86};
    // The field is placed by the same rectangle that the pixel checks below read, so the two must
    // stay in step.
    auto* field = new EditElement(&rect, 5, look, 20020);   // "Type a name"
    page->AddChild(field, 1);
    field->ModifyStyle(0, ELEMENT_EXPLICIT_RECT | ELEMENT_VISIBLE, 0);
    field->OnCreate(page);
    EXPECT_NE(field->GetBorderEntry(), 0);
    EXPECT_NE(field->GetPlaceholderEntry(), 0);
    // Repaints the window and counts the dark pixels inside the field. Three pixels are left out
    // on each side so that the frame does not count, which leaves 194 by 20 pixels here.
    auto inked = [&] {
        InvalidateRect(window, nullptr, TRUE);
        UpdateWindow(window);
        HDC screen = GetDC(nullptr);
        int n = 0;
        for (int y = rect.top + 3; y < rect.bottom - 3; ++y)
            for (int x = rect.left + 3; x < rect.right - 3; ++x) n += GetRValue(GetPixel(screen, x, y)) < 200;
        const COLORREF frame = GetPixel(screen, rect.left, (rect.top + rect.bottom) / 2);
        const COLORREF inside = GetPixel(screen, rect.left + 3, (rect.top + rect.bottom) / 2);
        ReleaseDC(nullptr, screen);
        EXPECT_NE(frame, inside);   // the frame is drawn round the field
        return n;
    };
    // Measured while the field is still empty, since the text set below takes the placeholder's
    // place.
    const int hint = inked();
    EXPECT_GT(hint, 20);   // the placeholder
    field->SetText(u"W", 0);
    const int text = inked();
    EXPECT_GT(text, 5);
    EXPECT_LT(text, hint);   // one letter instead of the placeholder
}

}  // namespace
