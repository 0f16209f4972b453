// The colour picker: its palette, the bands on wide and narrow pickers (also
// too narrow for one swatch), and the picker run with injected taps: the
// preview follows the pen on the saved screen, a release on the swatch picks
// it, a release outside cancels.
#include <gtest/gtest.h>

#include <cstdlib>

#include "gui/ColorPicker.h"
#include "gui/testing/HostTestDevice.h"
#include "gui/testing/ModalScript.h"

namespace {

using platform::PointerAction;

constexpr COLORREF kPickerColour = 0x00E0E0E0;

bool Near(COLORREF a, COLORREF b) {
    // Compares the three colour bytes one at a time and ignores the top byte, so 0xFF538993 and
    // 0x538993 are the same here. Five bits for a channel lose up to 7 of 255, which the tolerance
    // of 8 allows for.
    for (int shift : {0, 8, 16})
        if (std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF)) > 8) return false;
    return true;
}

class ColorPickerTest : public HostTestDevice {
protected:
    void SetUp() override {
        HostTestDevice::SetUp();
        // The base class has already loaded its own skin. It is replaced by one with the same
        // layout plus the picker, and the pointer is cleared so that it does not dangle until the
        // new skin exists.
        delete skin;
        skin = nullptr;
        skinc::LayoutWriter l = MakeLayout();
        const int16_t fill = static_cast<int16_t>(l.AddFill(l.AddBrush(0xFF000000u | kPickerColour)));
        skinc::NodeSpec picker = Node(2079, "ColorPicker", AddRect(l, 2, 40, 236, 240), 0x4000000, fill);
        // Twelve zeroed bytes: 20 goes into byte 10 and byte 11 stays 0, so the pair reads as 20
        // with the low byte first.
        picker.payload.resize(54 - 44 + 2, 0);
        picker.payload[54 - 44] = 20;   // the title's height
        const int at = l.AddNode(0, picker);
        // The title is a child of the picker's node, so its rectangle counts from the picker's
        // corner. Its height matches the 20 written into the payload.
        l.AddNode(at, Node(2073, "Title", AddRect(l, 0, 0, 236, 20), 0x4000000, 0, textStyle));
        WriteSkin("Picker.zpk", l);
        skin = new Skin;
        ASSERT_TRUE(skin->Load(u"Picker", &factory));
        MakeHost();
        AttachPage();
        // Paints the page at once, so that it is on the screen before a picker opens over it.
        UpdateWindow(window);
    }
    static void Press(POINT at) { platform::InjectPointer(PointerAction::Down, at.x, at.y); }
    static void Release(POINT at) { platform::InjectPointer(PointerAction::Up, at.x, at.y); }
    static void Tap(POINT at) {
        Press(at);
        Release(at);
    }
    // With the picker's rectangle at (2, 40, 238, 280): bands inside 12..228 x 70..270,
    // nine columns 22 wide with gaps of 2 from x = 13, shades 27 high from y = 105.
    static POINT Theme(int column, int shade) { return POINT{13 + column * 24 + 11, 105 + shade * 27 + 13}; }
    // The middle of a swatch in the standard row. Columns are 22 + 2 = 24 apart and 11 is half a
    // swatch, so column 3 is at x = 13 + 72 + 11 = 96.
    static POINT Standard(int column) { return POINT{13 + column * 24 + 11, 259}; }
};

TEST(ColorPickerPalette, ColoursOfTheRowsAndNothingOutsideThem) {
    ColorPicker plain(nullptr, 0), none(nullptr, 1);
    struct Case {
        // Band 1 is the standard row, indexed by column. Bands 2 to 10 are the theme's nine
        // columns, indexed by shade from 0 to 4, so Theme(8, 4) on the screen is band 10, index 4.
        int band, index;
        COLORREF plain, none;
    };
    const Case cases[] = {
        {1, 0, 0xFF0000C0, COLORPICKER_NONE}, {1, 8, 0xFF602000, 0xFF602000}, {2, 0, 0xFF000000, 0xFF000000},
        {3, 4, 0xFFFFFFFF, 0xFFFFFFFF},       {10, 4, 0xFF064897, 0xFF064897}, {10, 3, 0xFF096CE3, 0xFF096CE3},
        {2, 5, 0, 0},                         // past the five shades: not the next column's
        {10, 8, 0, 0},                        // nor past the end of the table
        {11, 0, 0, 0},  {1, 9, 0, 0},  {1, -1, 0, 0},  {0, 0, 0, 0},
    };
    for (const Case& c : cases) {
        // Real colours carry 0xFF in the top byte. Black is therefore 0xFF000000 and cannot be
        // confused with the 0 returned for a place outside the palette.
        EXPECT_EQ(plain.GetColor(c.band, c.index), c.plain) << c.band << "," << c.index;
        EXPECT_EQ(none.GetColor(c.band, c.index), c.none) << c.band << "," << c.index;
    }
}

TEST_F(ColorPickerTest, NarrowPickersHaveFewerColumnsAndAtLeastOne) {
    struct Case {
        int width;
        int columns;
        int gap;
    };
    // The bands lose 10 pixels on each side. Width 236 leaves 216: nine columns take 198, and the
    // other 18 over eight gaps give 2. Width 220 leaves 200: seven columns take 154, and 46 over
    // six gaps give 7. From 30 down not even one column fits, yet one remains, with no gap.
    const Case cases[] = {{236, 9, 2}, {220, 7, 7}, {30, 1, 0}, {12, 1, 0}, {0, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        ColorPicker picker("ColorPicker", 0);
        const RECT rect{0, 0, c.width, 240};
        picker.SetRect(&rect);
        EXPECT_EQ(picker.GetColumns(), c.columns);
        EXPECT_EQ(picker.GetGap(), c.gap);
        const RECT& standard = picker.GetBand(1);
        // There is one gap fewer than there are columns: 9 * 22 + 8 * 2 = 214. A single column
        // stays 22 wide even when the picker is narrower than that.
        EXPECT_EQ(standard.right - standard.left, c.columns * 22 + (c.columns - 1) * c.gap);
        // Every point of the picker hits a band or nothing, without dividing by zero.
        const RECT r = picker.GetRect();
        for (int y = r.top; y < r.bottom; y += 3)
            for (int x = r.left - 10; x < r.right + 10; x += 3) {
                // 1 is not a palette colour, so finding it unchanged after a hit would mean that
                // HitTest reported a band without giving its colour.
                COLORREF colour = 1;
                const int band = picker.HitTest(POINT{x, y}, &colour);
                if (band >= 1) {
                    EXPECT_NE(colour, 1u);
                }
                // A miss is thus a negative number, and 0 is not returned for a point at all.
                EXPECT_NE(band, 0);
            }
    }
}

TEST_F(ColorPickerTest, ThePreviewFollowsThePenAndAReleaseOnTheSwatchPicksIt) {
    COLORREF colour = 0xFF0000FF;
    // The script calls this with a picture of the screen while ShowColorPicker is still running
    // its own loop. The injected pointer events are what moves that loop on to the next step.
    auto steps = [&](int step, const platform::testing::PngImage& screen) {
        auto* picker = dynamic_cast<ColorPicker*>(host->GetActiveElement());
        ASSERT_NE(picker, nullptr);
        switch (step) {
        case 0:
            EXPECT_TRUE(Near(screen.ColorAt(120, 85), 0x0000FF));         // the preview: the given colour
            EXPECT_TRUE(Near(screen.ColorAt(1, 100), kBodyColour));        // outside: the page
            EXPECT_TRUE(Near(screen.ColorAt(120, 102), kPickerColour));    // between the bands
            EXPECT_TRUE(Near(screen.ColorAt(Standard(0).x, Standard(0).y), 0x000000));   // the cross of no colour
            EXPECT_TRUE(Near(screen.ColorAt(Standard(3).x, Standard(3).y), 0x00FFFF));
            EXPECT_TRUE(Near(screen.ColorAt(Theme(2, 2).x, Theme(2, 2).y), 0x538993));
            EXPECT_TRUE(Near(screen.ColorAt(Theme(8, 4).x, Theme(8, 4).y), 0x064897));
            EXPECT_TRUE(Near(screen.ColorAt(Theme(2, 2).x - 11, Theme(2, 2).y), 0x909090));   // the band's frame
            // Only the press is sent here. The release waits for the next step, so that the screen
            // in between shows the preview already changed and the picker still open.
            Press(Theme(2, 2));
            break;
        case 1:
            EXPECT_EQ(picker->GetCurrentColor(), 0xFF538993u);
            EXPECT_TRUE(Near(screen.ColorAt(120, 85), 0x538993));   // the preview changed at the press
            Release(Theme(2, 2));
            break;
        // Reached only if the picker did not close. A release at (1, 1), outside it, cancels the
        // picker so that the test fails instead of hanging.
        default: ADD_FAILURE() << "still running"; Release(POINT{1, 1});
        }
    };
    ModalScript script(window, root + "/picker.png", steps);
    EXPECT_TRUE(ShowColorPicker(body, &colour, 20001, 1));
    EXPECT_EQ(colour, 0xFF538993u);
    // Two steps mean that the release in step 1 ended the picker at once.
    EXPECT_EQ(script.Steps(), 2);
    EXPECT_EQ(host->GetActiveElement(), page);
}

TEST_F(ColorPickerTest, ReleasingOutsideCancelsAndThePassedColourIsNoChange) {
    struct Case {
        const char* what;
        COLORREF given;
        POINT press, release;
        BOOL changed;
        COLORREF after;
    };
    const Case cases[] = {
        {"released outside after the preview changed", 0xFF0000FF, Standard(3), POINT{1, 300}, 0, 0xFF0000FF},
        {"the passed colour again", 0xFF00FFFF, Standard(3), Standard(3), 0, 0xFF00FFFF},
        {"no colour", 0xFF00FFFF, Standard(0), Standard(0), 1, COLORPICKER_NONE},
        {"a drag to another swatch", 0xFF0000FF, Standard(3), Standard(5), 1, 0xFF50B000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case works on its own copy, so a cancelled picker can be seen to leave the given
        // colour as it was.
        COLORREF colour = c.given;
        // ShowColorPicker does not return until the picker closes, so the whole gesture is queued
        // beforehand and its loop then reads it. The release decides the result: pressing on
        // column 3 and releasing on column 5 picks 0xFF50B000.
        Press(c.press);
        platform::InjectPointer(PointerAction::Move, c.release.x, c.release.y);
        Release(c.release);
        EXPECT_EQ(ShowColorPicker(body, &colour, 20001, 1), c.changed);
        EXPECT_EQ(colour, c.after);
        // The page is active again after a pick and after a cancel alike, so the next case starts
        // from the same state.
        EXPECT_EQ(host->GetActiveElement(), page);
    }
}

}  // namespace
