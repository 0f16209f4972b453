// The skinned popup menu on a host window on the manual clock: rows, columns
// and placement, keys, and a tracked menu driven by injected taps through a
// submenu, with its marks on the saved screen and the chosen command.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

#include "gui/Dialog.h"
#include "gui/PopupMenu.h"
#include "gui/testing/HostTestDevice.h"
#include "gui/testing/ModalScript.h"
#include "platform/testing/PngImage.h"

namespace {

using platform::PointerAction;

constexpr COLORREF kMenuColour = 0x00C0C0C0;
constexpr COLORREF kHighlightColour = 0x00FF0000;   // blue
constexpr COLORREF kCheckColour = 0x000000FF;       // red
constexpr COLORREF kRadioColour = 0x0000FF00;       // green
// The menu nodes are built from these sizes and the expected rectangles are computed from them, so
// a change here reaches both sides.
constexpr int kRowHeight = 24, kTitleHeight = 20, kMenuWidth = 160;

// Whether two colours differ by less than RGB565 rounding.
bool Near(COLORREF a, COLORREF b) {
    // The shifts pick out the three colour channels one by one. A difference of up to 8 passes, so
    // 0xC0 matches 0xC8 but not 0xC9.
    for (int shift : {0, 8, 16})
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 8) return false;
    return true;
}

// Test elements plus plain elements for pictures and item templates.
class MenuFactory : public TestElementFactory {
public:
    // Both types become plain elements that keep their layout node; the rest goes on to the base
    // factory.
    Element* CreateElement(UINT type, UINT stringId, LayoutNode* node) override {
        if (type == LAYOUT_PICTURE || type == LAYOUT_MENU_ITEM) return new Element(nullptr, type, node);
        return TestElementFactory::CreateElement(type, stringId, node);
    }
};

// The fixture puts a skin with three menu layouts in place of the base one and opens a page on the
// host. The menus are tracked over that page's body, and the page must be the active element again
// once a menu has closed.
class PopupMenuTest : public HostTestDevice {
protected:
    void SetUp() override {
        HostTestDevice::SetUp();
        delete skin;
        // Cleared at once, so the fixture holds no dangling pointer while the new skin file is
        // written.
        skin = nullptr;
        WriteSkin("Menus.zpk", MenuLayout());
        skin = new Skin;
        ASSERT_TRUE(skin->Load(u"Menus", &menuFactory));
        MakeHost();
        LayoutNode* node = FindSkinLayout(skin, "Page");
        ASSERT_NE(node, nullptr);
        page = new Dialog(nullptr, 0, node);
        ASSERT_TRUE(page->AttachToHost(host, nullptr, node, nullptr, 1));
        body = page->FindByName("Body", 2048, 1);
        ASSERT_NE(body, nullptr);
        body->SetFocus();
        UpdateWindow(window);
        // The starting count is taken last, so a test can look at the difference and ignore beeps
        // made before it.
        beeps = platform::BeepCount();
    }

    // Writes a 16-bit value, low byte first, at an offset counted from the start of the node
    // record. The payload begins at byte 44 of that record, so offset 58 lands in payload bytes 14
    // and 15 and a shorter payload grows to 16 bytes. Offsets below 44 must not be passed: the
    // subtraction would wrap to a huge index.
    static void Word(std::vector<uint8_t>* payload, int offset, int value) {
        const size_t at = static_cast<size_t>(offset - 44);
        if (payload->size() < at + 2) payload->resize(at + 2, 0);
        (*payload)[at] = static_cast<uint8_t>(value);
        (*payload)[at + 1] = static_cast<uint8_t>(value >> 8);
    }

    // Extends the base layout with menu nodes that differ in their column count and in whether
    // they have child nodes. Fills are added first because the nodes refer to them by index.
    skinc::LayoutWriter MenuLayout() {
        skinc::LayoutWriter l = MakeLayout();
        constexpr uint32_t kVisible = 0x4000000, kPointerTransparent = 0x80000;
        const int16_t menuFill = static_cast<int16_t>(l.AddFill(l.AddBrush(0xFF000000u | kMenuColour)));
        const int16_t highlight = static_cast<int16_t>(l.AddFill(l.AddBrush(0xFF000000u | kHighlightColour)));
        const int16_t checkFill = static_cast<int16_t>(l.AddFill(l.AddBrush(0xFF000000u | kCheckColour)));
        const int16_t radioFill = static_cast<int16_t>(l.AddFill(l.AddBrush(0xFF000000u | kRadioColour)));
        auto menu = [&](const char* name, int columns, bool marks) {
            // The rectangle has a width but no height: the tests expect the height to follow from
            // the rows.
            skinc::NodeSpec n = Node(2080, name, AddRect(l, 0, 0, kMenuWidth, 0), 0, menuFill, textStyle);
            Word(&n.payload, 58, highlight);
            Word(&n.payload, 70, kRowHeight);
            Word(&n.payload, 74, 0);
            Word(&n.payload, 78, kTitleHeight);
            Word(&n.payload, 80, 24);
            Word(&n.payload, 82, 4);
            Word(&n.payload, 86, columns);
            const int at = l.AddNode(0, n);
            // Without marks the node gets no children at all, neither the two mark pictures nor
            // the item template.
            if (!marks) return;
            // The tracked test samples a mark 14 pixels right of and 12 below its row's corner,
            // the middle of this 12 by 12 rectangle at 8, 6. Moving the rectangle means moving
            // those sample points too.
            l.AddNode(at, Node(2076, "Check", AddRect(l, 8, 6, 12, 12), kVisible | kPointerTransparent, checkFill));
            l.AddNode(at, Node(2076, "Radio", AddRect(l, 8, 6, 12, 12), kVisible | kPointerTransparent, radioFill));
            l.AddNode(at, Node(2072, "", AddRect(l, 0, 0, 10, 10), kVisible, checkFill));
        };
        // This one has to come first: the tracked test passes a null node and expects the skin's
        // first menu node, with its marks.
        menu("Menu", 1, true);
        menu("Wide", 2, false);
        menu("NoColumns", 0, false);
        return l;
    }

    // The type number must stay the one that MenuLayout gives its menu nodes.
    LayoutNode* MenuNode(const char* name) { return skin->FindChildNode(name, 2080, nullptr, 0xFFF); }

    // A tap injected at a screen point; it is handled when the loop runs.
    static void Tap(POINT at) {
        platform::InjectPointer(PointerAction::Down, at.x, at.y);
        platform::InjectPointer(PointerAction::Up, at.x, at.y);
    }
    static POINT Centre(const RECT& r) { return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2}; }

    // The skin is loaded with this factory's address, so it lives as long as the fixture and not
    // just during SetUp.
    MenuFactory menuFactory;
    unsigned beeps = 0;
};

// A row keeps 31 characters of its text, here up to and including the space after "than".
TEST_F(PopupMenuTest, RowsKeepShortTextsAndSubmenusBelongToTheirRow) {
    MenuItemList list;
    MenuItem* item = list.AddItem(7, u"A text that is far longer than thirty-one characters", 0, 3, 99);
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(std::u16string(item->text), u"A text that is far longer than ");
    EXPECT_EQ(item->iconIndex, 3);
    MenuItem* more = list.AddItem(8, u"More", MENU_SUBMENU, -1, 0);
    ASSERT_NE(more->submenu, nullptr);
    // The id 8 passed in is dropped: a row that opens a submenu carries no command of its own.
    EXPECT_EQ(more->commandId, 0u);
    EXPECT_EQ(more->submenu->GetParent(), &list);
    more->submenu->AddItem(9, u"Deep", MENU_SUBMENU, -1, 0);
    // A null text is accepted. With the two rows above this makes 47, the last at index 46 with id
    // 100 + 44 = 144.
    for (int i = 0; i < 45; ++i) list.AddItem(100 + i, nullptr, 0, -1, 0);   // grows past two steps
    EXPECT_EQ(list.GetCount(), 47);
    EXPECT_EQ(list.GetItem(46)->commandId, 144u);
    // The rows are fetched again through the list instead of through the pointers from before it
    // grew, so the parent links are checked as they stand now.
    EXPECT_EQ(list.GetItem(1)->submenu->GetItem(0)->submenu->GetParent(), list.GetItem(1)->submenu);
    list.RemoveAll();   // the sanitizer checks that the pages went with their rows
    EXPECT_EQ(list.GetCount(), 0);
}

TEST_F(PopupMenuTest, ColumnsShareTheWidthAndAMenuWithoutColumnsIsOneColumn) {
    const int m = GetSystemMetrics(SM_CXBORDER);
    struct Case {
        const char* node;
        int items;
        int columns;
    };
    const Case cases[] = {{"Wide", 5, 2}, {"NoColumns", 3, 1}, {"Menu", 4, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.node);
        PopupMenu menu(MenuNode(c.node));
        for (int i = 0; i < c.items; ++i) menu.GetRoot()->AddItem(100 + i, u"Row", 0, -1, 0);
        menu.LayoutPage(menu.GetRoot(), host);
        // Rounded up, so a partly filled last row counts: 5 items in 2 columns give (5 + 1) / 2 =
        // 3 rows.
        const int rows = (c.items + c.columns - 1) / c.columns;
        const RECT r = menu.GetRect();
        EXPECT_EQ(r.right - r.left, kMenuWidth);
        // Five border widths lie above the first row and five below the last one; the item check
        // below uses the upper five.
        EXPECT_EQ(r.bottom - r.top, rows * kRowHeight + 10 * m);
        EXPECT_EQ(r.left, (240 - kMenuWidth) / 2);   // centred without a point
        const int width = kMenuWidth / c.columns;
        for (int i = 0; i < c.items; ++i) {
            RECT item;
            ASSERT_TRUE(menu.GetItemRect(i, &item));
            // Items fill a row from left to right before the next one starts: item 3 of the
            // two-column menu sits in column 1 of row 1.
            EXPECT_EQ(item.left, r.left + (i % c.columns) * width) << i;
            EXPECT_EQ(item.top, r.top + 5 * m + (i / c.columns) * kRowHeight) << i;
            EXPECT_EQ(item.right - item.left, width) << i;
        }
        RECT none;
        EXPECT_FALSE(menu.GetItemRect(c.items, &none));
    }
}

// Checks hit testing and key selection on a page that was laid out but is not tracked, by handing
// the key messages straight to the menu.
TEST_F(PopupMenuTest, KeysWalkTheSelectableRowsAndTheTitleIsNeverHit) {
    PopupMenu menu(MenuNode("Menu"));
    MenuItemList* root = menu.GetRoot();
    root->AddItem(0, u"Title", MENU_TITLE, -1, 0);
    for (int i = 1; i <= 3; ++i) root->AddItem(100 + i, u"Row", 0, -1, 0);
    menu.LayoutPage(root, host);
    ASSERT_TRUE(menu.HasTitleRow());
    RECT title, first;
    ASSERT_TRUE(menu.GetItemRect(0, &title));
    ASSERT_TRUE(menu.GetItemRect(1, &first));
    EXPECT_EQ(title.bottom - title.top, kTitleHeight);
    EXPECT_EQ(first.top, title.bottom);
    EXPECT_EQ(menu.ItemFromPoint(Centre(title)), -1);
    EXPECT_EQ(menu.ItemFromPoint(Centre(first)), 1);
    EXPECT_EQ(menu.ItemFromPoint(POINT{first.left - 1, first.top}), -1);

    struct Step {
        UINT key;
        int hot;
    };
    // The hot row carries over from step to step, so the order matters. The first down key lands
    // on row 1 past the title, up from row 1 wraps to row 3, and down from row 3 wraps to row 1.
    const Step steps[] = {{VK_DOWN, 1}, {VK_UP, 3}, {VK_DOWN, 1}, {VK_DOWN, 2}, {VK_DOWN, 3}, {VK_DOWN, 1}, {VK_UP, 3},
                          {VK_UP, 2}};
    for (const Step& s : steps) {
        EXPECT_EQ(menu.OnMessage(WM_KEYUP, s.key, 0), 1);
        EXPECT_EQ(menu.GetHotItem(), s.hot) << s.key;
    }
}

TEST_F(PopupMenuTest, APointPlacesTheMenuBelowOrAboveIt) {
    const int m = GetSystemMetrics(SM_CXBORDER);
    // Six items in the two columns of "Wide" make three rows. With a border of 1 that is 72 + 10 =
    // 82 pixels, so a menu above y = 300 starts at 218, while one above y = 40 would start at -42
    // and is held at 0.
    const int height = 3 * kRowHeight + 10 * m;
    struct Case {
        POINT point;
        int placement;
        int top;
    };
    const Case cases[] = {
        {{10, 40}, 0, 40},             // fits below
        {{10, 300}, 0, 300 - height},  // near the bottom: above the point
        {{10, 200}, 1, 200 - height},  // asked to open above
        {{10, 40}, 1, 0},              // above, but the screen ends: at its top
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.point.y);
        PopupMenu menu(MenuNode("Wide"));
        for (int i = 0; i < 6; ++i) menu.GetRoot()->AddItem(100 + i, u"Row", 0, -1, 0);
        // Track runs its own message loop and returns when the menu closes, so the key that
        // dismisses it has to be waiting beforehand.
        PostMessageW(window, WM_KEYUP, VK_ESCAPE, 0);
        EXPECT_EQ(menu.Track(body, &c.point, 0, c.placement, 1), 0u);
        EXPECT_EQ(menu.GetRect().top, c.top);
        // With a point given, the left edge is the point's x and the menu is no longer centred.
        EXPECT_EQ(menu.GetRect().left, 10);
        EXPECT_EQ(menu.GetRect().bottom - menu.GetRect().top, height);
        EXPECT_EQ(host->GetActiveElement(), page);
    }
}

// Drives one Track call through five steps. Each step checks the screen saved before it and then
// injects the input that leads to the next one: into the submenu, back, into it again, pen down on
// a row, pen up.
TEST_F(PopupMenuTest, TrackedMenuOpensItsSubmenuShowsMarksAndAnswersTheTappedCommand) {
    PopupMenu menu(nullptr);   // the skin's first menu node
    MenuItemList* root = menu.GetRoot();
    root->AddItem(0, u"Actions", MENU_TITLE, -1, 0);
    root->AddItem(101, u"Open", 0, -1, 0);
    root->AddItem(102, u"Checked", MENU_CHECK, -1, 0);
    MenuItem* more = root->AddItem(0, u"More", MENU_SUBMENU, -1, 0);
    MenuItemList* sub = more->submenu;
    root->AddItem(103, u"Disabled", MENU_DISABLED, -1, 0);
    // Row 0 of the submenu leads back to the parent page, so the radio row has index 1 there.
    sub->AddItem(0, u"Back", MENU_BACK, -1, 0);
    sub->AddItem(201, u"Radio", MENU_RADIO, -1, 0);
    sub->AddItem(202, u"Deep", 0, -1, 0);

    // A failing ASSERT leaves this lambda only. The step then sends no further input, while the
    // menu's loop and the test itself go on.
    auto steps = [&](int step, const platform::testing::PngImage& saved) {
        RECT row;
        switch (step) {
        case 0: {
            // Rows of the first page: 0 title, 1 Open, 2 Checked, 3 More, 4 Disabled.
            EXPECT_EQ(menu.GetPage(), root);
            const RECT r = menu.GetRect();
            // Two pixels down is still in the margin above the first row, so the plain menu fill
            // must show.
            EXPECT_TRUE(Near(saved.ColorAt(r.right - 10, r.top + 2), kMenuColour));
            ASSERT_TRUE(menu.GetItemRect(2, &row));
            EXPECT_TRUE(Near(saved.ColorAt(row.left + 14, row.top + 12), kCheckColour));   // the check mark
            ASSERT_TRUE(menu.GetItemRect(1, &row));
            EXPECT_TRUE(Near(saved.ColorAt(row.left + 14, row.top + 12), kMenuColour));    // no mark
            ASSERT_TRUE(menu.GetItemRect(4, &row));
            // This tap goes first on purpose: had it closed the menu or chosen a command, the tap
            // on More could not open the submenu that the next step expects.
            Tap(Centre(row));   // disabled: a beep and nothing else
            ASSERT_TRUE(menu.GetItemRect(3, &row));
            Tap(Centre(row));
            break;
        }
        case 1: {
            // The submenu is shown as another page of the same menu object, not as a second menu.
            EXPECT_EQ(menu.GetPage(), sub);
            EXPECT_EQ(platform::BeepCount(), beeps + 1);
            EXPECT_FALSE(menu.HasTitleRow());
            ASSERT_TRUE(menu.GetItemRect(1, &row));
            EXPECT_TRUE(Near(saved.ColorAt(row.left + 14, row.top + 12), kRadioColour));   // the radio mark
            // The tapped row is hot: the highlight band lies behind its text.
            ASSERT_TRUE(menu.GetItemRect(0, &row));
            Tap(Centre(row));   // back to the first page
            break;
        }
        case 2: {
            EXPECT_EQ(menu.GetPage(), root);
            ASSERT_TRUE(menu.GetItemRect(3, &row));
            Tap(Centre(row));
            break;
        }
        case 3: {
            // Only the press is injected here; the release waits for the next step, so the screen
            // saved in between shows the pressed state.
            ASSERT_TRUE(menu.GetItemRect(1, &row));
            // Pressed on the radio row, the highlight shows while the pen is down.
            platform::InjectPointer(PointerAction::Down, Centre(row).x, Centre(row).y);
            break;
        }
        case 4: {
            ASSERT_TRUE(menu.GetItemRect(1, &row));
            EXPECT_EQ(menu.GetHotItem(), 1);
            EXPECT_TRUE(Near(saved.ColorAt(row.right - 12, row.top + 4), kHighlightColour));
            // Releasing on the same row chooses command 201 and ends Track.
            platform::InjectPointer(PointerAction::Up, Centre(row).x, Centre(row).y);
            break;
        }
        // Reached when the menu outlives its five steps. Escape closes it, so the test fails
        // instead of hanging.
        default: ADD_FAILURE() << "the menu still runs"; PostMessageW(window, WM_KEYUP, VK_ESCAPE, 0);
        }
    };
    // The script must be in place before Track, which does not return until the menu has closed.
    ModalScript script(window, this->root + "/menu.png", steps);
    EXPECT_EQ(menu.Track(body, nullptr, 0, 0, 1), 201u);
    EXPECT_EQ(script.Steps(), 5);
    EXPECT_EQ(menu.GetChosenId(), 201u);
    EXPECT_EQ(host->GetActiveElement(), page);
    // The item template is hidden; the marks stay children of the menu.
    Element* templ = menu.FindByName(nullptr, LAYOUT_MENU_ITEM, 1);
    ASSERT_NE(templ, nullptr);
    EXPECT_FALSE(templ->IsVisible());
}

// Each way of leaving without a choice answers 0 and hands activity back to the page.
TEST_F(PopupMenuTest, ATapOutsideTheRowsOrBackOnTheFirstPageDismisses) {
    struct Case {
        const char* what;
        bool tap;
        UINT key;
    };
    const Case cases[] = {{"tap outside", true, 0}, {"left on the first page", false, VK_LEFT},
                          {"back key", false, VK_BACK}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PopupMenu menu(MenuNode("Menu"));
        menu.GetRoot()->AddItem(101, u"Open", 0, -1, 0);
        // The menu is centred, with its left edge at x = 40, so a tap at 5, 5 misses it.
        if (c.tap) Tap(POINT{5, 5});
        else PostMessageW(window, WM_KEYUP, c.key, 0);
        EXPECT_EQ(menu.Track(body, nullptr, 0, 0, 1), 0u);
        EXPECT_EQ(host->GetActiveElement(), page);
    }
    // A skin without a menu layout: nothing runs.
    PopupMenu notMenu(FindSkinLayout(skin, "Page"));
    // No closing key is queued here, so Track has to return on its own.
    EXPECT_EQ(notMenu.Track(body, nullptr, 0, 0, 1), 0u);
}

}  // namespace
