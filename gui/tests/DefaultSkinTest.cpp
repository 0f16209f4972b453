// The default skin packages as built: both variants load in both sizes and
// hold what the framework looks up by name.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "base/NameHash.h"
#include "gui/ButtonState.h"
#include "gui/Canvas.h"
#include "gui/Framework.h"
#include "gui/LayoutNode.h"
#include "gui/SettingsList.h"
#include "gui/Skin.h"
#include "gui/testing/SkinTestDevice.h"
#include "imaging/ImageSurface.h"

namespace {

class DefaultSkinTest : public SkinTestDevice {
protected:
    // Load finds a package by name in the skin directory, so this has to run before the skin is
    // loaded.
    void Install(const std::string& file) {
        std::filesystem::copy_file(std::string(SUITE_BINARY_DIR) + "/skins/" + file, Skins() + "/" + file,
                                   std::filesystem::copy_options::overwrite_existing);
    }
};

TEST_F(DefaultSkinTest, EveryPackageHoldsTheMainWindowWithItsBars) {
    for (const char* file : {"Default.zpk", "Default.VGA.zpk", "Black.zpk", "Black.VGA.zpk"}) Install(file);
    struct Case {
        const char16_t* name;
        int width, height, scale;
    };
    // The scale is the factor for the lengths checked below: the VGA packages must give exactly
    // twice the pixels of the small ones.
    const Case cases[] = {{u"Default", 240, 320, 1}, {u"Default.VGA", 480, 640, 2}, {u"Black", 240, 320, 1},
                          {u"Black.VGA", 480, 640, 2}};
    for (const Case& c : cases) {
        // Narrows the name unit by unit, which is enough for these plain ASCII names; it labels
        // failures with the package.
        SCOPED_TRACE(std::string(c.name, c.name + std::char_traits<char16_t>::length(c.name)));
        Skin skin;
        // No element factory is needed, as the test looks at layout nodes and creates no elements.
        ASSERT_TRUE(skin.Load(c.name, nullptr));
        LayoutNode* window = FindSkinLayout(&skin, "MainWnd");
        ASSERT_NE(window, nullptr);
        // The window node does not hold its bars directly: the 16-bit values at offsets 44 and 50
        // select skin entries whose texts are the names of the bars' layouts. Both names are
        // checked before they are used for a search.
        const char* top = skin.GetEntry(window->GetShort(44)).GetText();
        const char* bottom = skin.GetEntry(window->GetShort(50)).GetText();
        ASSERT_NE(top, nullptr);
        ASSERT_NE(bottom, nullptr);
        LayoutNode* titleBar = skin.FindChildNode(top, 2048, nullptr, 2048);
        LayoutNode* bottomBar = skin.FindChildNode(bottom, 2048, nullptr, 2048);
        ASSERT_NE(titleBar, nullptr);
        ASSERT_NE(bottomBar, nullptr);
        // Passing the title bar as the parent limits the search to its own nodes, so a Close or
        // Title elsewhere in the skin would not satisfy the test.
        LayoutNode* close = skin.FindChildNode("Close", 2070, titleBar, 4095);
        LayoutNode* title = skin.FindChildNode("Title", 2073, titleBar, 4095);
        ASSERT_NE(close, nullptr);
        ASSERT_NE(title, nullptr);
        LayoutNode* message = skin.FindChildNode("Message", 2073, window, 4095);
        ASSERT_NE(message, nullptr);
        // The colour for the disabled state is a child node of the label, so the search starts at
        // the label's first child.
        LayoutNode* disabled = FindLayoutNode(message->firstChild, "disabled", 10, 0, 4095);
        ASSERT_NE(disabled, nullptr);
        EXPECT_NE(disabled->GetColour(), 0u);

        for (int orientation : {0, 1}) {
            // Landscape swaps the sides: 240 x 320 becomes 320 x 240.
            const int w = orientation ? c.height : c.width, h = orientation ? c.width : c.height;
            const RECT screen{0, 0, w, h};
            RECT win, bar, button, low;
            // Rectangles are worked out from the outside in: the screen bounds the window, the
            // window its bars, and a bar its buttons. Each result is the input of a later call, so
            // a zero return stops the test there.
            ASSERT_NE(skin.ComputeRect(window, &win, &screen, orientation), 0u);
            EXPECT_EQ(win.right, w);
            EXPECT_EQ(win.bottom, h);
            ASSERT_NE(skin.ComputeRect(titleBar, &bar, &win, orientation), 0u);
            EXPECT_EQ(bar.top, 0);
            // The bar's height depends on the scale and not on the orientation: 26 pixels, or 52
            // in the VGA packages.
            EXPECT_EQ(bar.bottom, 26 * c.scale);
            EXPECT_EQ(bar.right, w);
            ASSERT_NE(skin.ComputeRect(close, &button, &bar, orientation), 0u);
            EXPECT_EQ(button.right, w);
            EXPECT_EQ(button.right - button.left, 30 * c.scale);
            ASSERT_NE(skin.ComputeRect(bottomBar, &low, &win, orientation), 0u);
            EXPECT_EQ(low.bottom, h);
            EXPECT_EQ(low.bottom - low.top, 30 * c.scale);
            // The two buttons share the bottom bar.
            LayoutNode* right = skin.FindChildNode("Right", 2070, bottomBar, 4095);
            ASSERT_NE(right, nullptr);
            RECT r;
            ASSERT_NE(skin.ComputeRect(right, &r, &low, orientation), 0u);
            // The right button starts three units past the middle and ends three before the edge:
            // 123 to 237 on a width of 240, and 326 to 634 on a VGA screen in landscape, 640 wide.
            EXPECT_EQ(r.left, w / 2 + 3 * c.scale);
            EXPECT_EQ(r.right, w - 3 * c.scale);
        }
        // The pictures are rendered at the package's scale with their alpha.
        ImageSurface* back = skin.GetEntryBitmap(skin.FindChildNode("Left", 2070, bottomBar, 4095)->content, 0);
        ASSERT_NE(back, nullptr);
        // The picture itself has the larger size, 48 pixels wide in the VGA packages; it is not
        // stretched from 24 when drawn.
        EXPECT_EQ(back->GetWidth(), 24 * c.scale);
        EXPECT_EQ(back->GetBitsPerPixel(), 32);
        // Text styles measure in the package's fonts.
        Canvas canvas;
        const RECT area{0, 0, c.width, 40};
        HDC reference = CreateCompatibleDC(nullptr);
        HDC dc = canvas.GetDC(reference, &area);
        RECT m{0, 0, c.width, 40};
        // DT_CALCRECT measures without drawing, and the return value is the text's height. It must
        // be more than 10 units yet less than the title bar's 26, so that a title fits into the
        // bar.
        const int height = skin.DrawText(dc, title->textEntry, u"Pictures", -1, &m, DT_CALCRECT);
        EXPECT_GT(height, 10 * c.scale);
        EXPECT_LT(height, 26 * c.scale);
        // The canvas gives its DC back before the reference DC it was made from is deleted.
        canvas.ReleaseDC(1);
        DeleteDC(reference);
    }
}

TEST_F(DefaultSkinTest, TheListTemplateStylesRowsTextsAndMarks) {
    for (const char* file : {"Default.zpk", "Black.zpk"}) Install(file);
    for (const char16_t* name : {u"Default", u"Black"}) {
        Skin skin;
        ASSERT_TRUE(skin.Load(name, nullptr));
        LayoutNode* listNode = skin.FindChildNode("List", 2052, nullptr, 4095);
        ASSERT_NE(listNode, nullptr);
        // The row template is a child of the list's node, and it is this child that the list below
        // takes as its style.
        LayoutNode* rows = FindChildLayoutNode(listNode, "rows", LAYOUT_ROW_TEMPLATE, 0, 4095);
        ASSERT_NE(rows, nullptr);
        SettingsList list;
        const RECT rect{0, 0, 240, 300};
        // The list gets its rectangle, style and item count before it is asked for anything, since
        // the row height comes from the template.
        list.SetRect(&rect);
        list.SetStyleNode(rows);
        list.SetItemCount(20, -1, 0);
        EXPECT_EQ(list.GetItemSize().cy, 30);
        EXPECT_EQ(list.GetViewMode(), 2u);
        // Every resource the template names is an entry of the skin.
        for (int offset = 84; offset <= 108; offset += 2) {
            // The loop reads thirteen 16-bit fields, from offset 84 to 108; the trace names the
            // offset of a field that fails.
            SCOPED_TRACE(offset);
            EXPECT_TRUE(skin.GetEntry(rows->GetShort(offset)).IsValid());
        }
        for (const char* mark : {"checkbox", "radiobox", "OpenPage"}) {
            SCOPED_TRACE(mark);
            LayoutNode* node = FindChildLayoutNode(rows, mark, 2070, 0, 4095);
            ASSERT_NE(node, nullptr);
            // A mark needs a valid picture entry for both its plain and its checked state.
            EXPECT_TRUE(skin.GetEntry(ButtonStateEntry(node, 0)).IsValid());
            EXPECT_TRUE(skin.GetEntry(ButtonStateEntry(node, BUTTON_CHECKED)).IsValid());
        }
        // Valid entries are not enough for the checkbox: if both states named the same one,
        // ticking it would change nothing on the screen.
        EXPECT_NE(ButtonStateEntry(FindChildLayoutNode(rows, "checkbox", 2070, 0, 4095), BUTTON_CHECKED),
                  ButtonStateEntry(FindChildLayoutNode(rows, "checkbox", 2070, 0, 4095), 0));
    }
    // The package of the large screen doubles the template's lengths with every other length.
    Install("Default.VGA.zpk");
    Skin skin;
    ASSERT_TRUE(skin.Load(u"Default.VGA", nullptr));
    LayoutNode* rows = FindChildLayoutNode(skin.FindChildNode("List", 2052, nullptr, 4095), "rows", LAYOUT_ROW_TEMPLATE, 0, 4095);
    ASSERT_NE(rows, nullptr);
    SettingsList list;
    const RECT rect{0, 0, 480, 600};
    list.SetRect(&rect);
    list.SetStyleNode(rows);
    list.SetItemCount(20, -1, 0);
    // Twice the 30 pixels of the small package.
    EXPECT_EQ(list.GetItemSize().cy, 60);
    // The view mode is a choice and not a length, so it must stay 2 and not be doubled.
    EXPECT_EQ(list.GetViewMode(), 2u);
}

}  // namespace
