// The state backgrounds of buttons and checkbox marks, drawn from the skin.
#include <gtest/gtest.h>

#include <cstring>

#include "gui/ButtonState.h"
#include "gui/Canvas.h"
#include "gui/LayoutNode.h"
#include "gui/Skin.h"
#include "gui/testing/SkinTestDevice.h"
#include "imaging/Rgb565.h"
#include "tools/skinc/LayoutWriter.h"

namespace {

class ButtonStateTest : public SkinTestDevice {
protected:
    void SetUp() override {
        SkinTestDevice::SetUp();
        skinc::LayoutWriter layout;
        normal = layout.AddFill(layout.AddBrush(0xFFFFFFFF));
        checked = layout.AddFill(layout.AddBrush(0xFF0000FF));   // alpha and a COLORREF: red
        focused = layout.AddFill(layout.AddBrush(0xFF00FF00));
        both = layout.AddFill(layout.AddBrush(0xFFFF0000));      // blue
        skinc::NodeSpec window;
        window.type = 2078;
        window.name = "MainWnd";
        layout.AddNode(0, window);
        WriteSkin("Test.zpk", layout);
        ASSERT_TRUE(skin.Load(u"Test", nullptr));
        // The canvas has no buffer of its own until GetDC gets a DC to be compatible with, so this
        // has to come before the first drawing.
        reference = CreateCompatibleDC(nullptr);
        ASSERT_NE(canvas.GetDC(reference, &area), nullptr);
    }
    void TearDown() override {
        // This drops the one reference taken in SetUp, and the canvas frees its buffer with it.
        // The canvas lets go before the DC it was made from is deleted, and the skin is reset
        // before the base class tears down the device.
        canvas.ReleaseDC(1);
        if (reference) DeleteDC(reference);
        skin.Reset();
        SkinTestDevice::TearDown();
    }
    // A button node with the given background entries (0 = left out).
    LayoutNode Node(uint16_t n, uint16_t c, uint16_t f, uint16_t cf) {
        // Clearing the record first makes an entry of 0 and all bytes between the entries read as
        // left out, whatever the previous node held.
        std::memset(record, 0, sizeof record);
        auto put = [this](int offset, uint16_t v) { std::memcpy(record + offset, &v, 2); };
        put(BUTTON_NORMAL_ENTRY, n);
        put(BUTTON_CHECKED_ENTRY, c);
        put(BUTTON_FOCUSED_ENTRY, f);
        put(BUTTON_CHECKED_FOCUSED_ENTRY, cf);
        LayoutNode node{};
        node.type = 2070;
        node.length = sizeof record;
        // The node points into the fixture's single record, so the next call of Node changes what
        // earlier nodes say. Use each node before making another one.
        node.record = record;
        return node;
    }
    WORD Drawn(const LayoutNode& node, DWORD style) {
        // Black is none of the expected colours, so a call that draws nothing cannot pass by
        // finding the pixel of the case before.
        canvas.FillRect(nullptr, 0xFF000000);
        const RECT box{4, 4, 20, 20};
        EXPECT_TRUE(DrawButtonState(&node, &canvas, &box, style));
        BitmapDescriptor* b = canvas.GetBuffer();
        // The stride counts bytes, so the row is found on the byte pointer and only then indexed
        // as 16-bit pixels. The point (10, 10) lies well inside the box 4..20.
        return reinterpret_cast<WORD*>(b->pixels + b->topRowOffset + 10 * b->stride)[10];
    }

    Skin skin;
    Canvas canvas;
    HDC reference = nullptr;
    const RECT area{0, 0, 32, 32};
    BYTE record[64];
    uint16_t normal = 0, checked = 0, focused = 0, both = 0;
};

TEST_F(ButtonStateTest, EachStateDrawsItsBackgroundOrFallsBackToTheNormalOne) {
    struct Case {
        const char* what;
        bool full;   // all four entries, or only the normal one
        DWORD style;
        COLORREF colour;
    };
    const Case cases[] = {
        {"normal", true, 0, 0xFFFFFF},
        {"checked", true, BUTTON_CHECKED, 0x0000FF},
        {"focused", true, BUTTON_FOCUSED, 0x00FF00},
        {"checked and focused", true, BUTTON_CHECKED | BUTTON_FOCUSED, 0xFF0000},
        {"checked, skin without it", false, BUTTON_CHECKED, 0xFFFFFF},
        {"focused, skin without it", false, BUTTON_FOCUSED, 0xFFFFFF},
        {"both, skin without it", false, BUTTON_CHECKED | BUTTON_FOCUSED, 0xFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const LayoutNode node = c.full ? Node(normal, checked, focused, both) : Node(normal, 0, 0, 0);
        EXPECT_EQ(Drawn(node, c.style), ColorrefTo565(c.colour));
    }
    // Checked and focused without its own entry looks checked.
    const LayoutNode noBoth = Node(normal, checked, focused, 0);
    // The combined entry is 0 here while both single ones exist, so this settles their order:
    // checked wins over focused.
    EXPECT_EQ(ButtonStateEntry(&noBoth, BUTTON_CHECKED | BUTTON_FOCUSED), checked);
    EXPECT_FALSE(DrawButtonState(nullptr, &canvas, &area, 0));
}

}  // namespace
