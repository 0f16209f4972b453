/*
 * Checks a font wrapper that scales a logical font to the screen, measures text of several lines
 * and draws it turned by quarter circles or with a shadow. Text goes into a white bitmap in
 * memory, and the rectangle the font reports is compared with the measured size and with the
 * pixels that really changed. Create has to come before measuring or drawing, because it makes the
 * font and selects it into the DC. The scale follows the screen size, which is shared state, so
 * tests that depend on it set it first.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "gui/ScaledFont.h"
#include "platform/display.h"

namespace {

// A white 32-bit DIB section in a memory DC.
struct Page {
    HDC dc;
    HBITMAP bitmap;
    HGDIOBJ old;
    int width, height;
    Page(int w, int h) : width(w), height(h) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = w;
        // A positive height makes the bitmap bottom-up. The tests read it through GetPixel, whose
        // y counts from the top either way.
        info.bmiHeader.biHeight = h;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        dc = CreateCompatibleDC(nullptr);
        old = SelectObject(dc, bitmap);
        RECT all{0, 0, w, h};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
        SetTextColor(dc, RGB(0, 0, 0));
    }
    // The order matters: a bitmap cannot be deleted properly while a DC has it selected, so the
    // old one goes back first, then the DC and last the bitmap are deleted.
    ~Page() {
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    // Finds the smallest box around the pixels that are not white or, given a colour, around those
    // of exactly that colour. Right and bottom are exclusive: a single pixel at 3, 4 gives 3, 4,
    // 4, 5.
    RECT Ink(COLORREF match = CLR_INVALID) const {
        // Starts inside out, so the first hit sets all four edges. A blank page keeps this box,
        // with a right edge of 0.
        RECT box{width, height, 0, 0};
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const COLORREF c = GetPixel(dc, x, y);
                if (match == CLR_INVALID ? c == RGB(255, 255, 255) : c != match) continue;
                box.left = std::min<LONG>(box.left, x);
                box.top = std::min<LONG>(box.top, y);
                box.right = std::max<LONG>(box.right, x + 1);
                box.bottom = std::max<LONG>(box.bottom, y + 1);
            }
        return box;
    }
};

// A negative height asks for the character height instead of the cell height. The escapement
// counts tenths of a degree anticlockwise, so 900 makes the text run upwards.
LOGFONTW Face(LONG height, LONG escapement = 0) {
    LOGFONTW lf{};
    lf.lfHeight = height;
    lf.lfEscapement = escapement;
    lf.lfWeight = FW_NORMAL;
    std::memcpy(lf.lfFaceName, u"DejaVu Sans", sizeof(u"DejaVu Sans"));
    return lf;
}

// Touching edges count as inside. The inverted box of a blank page can pass as well, so callers
// need a second check that there is ink.
bool Inside(const RECT& inner, const RECT& outer) {
    return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
           inner.bottom <= outer.bottom;
}

TEST(ScaledFontTest, CreateScalesByTheBorderMetricAndReleaseRestores) {
    // The larger screen doubles the border metric, so height -12 becomes -24 and width 5 becomes
    // 10.
    platform::SetScreenSize(480, 640);
    Page page(10, 10);
    HGDIOBJ before = GetCurrentObject(page.dc, OBJ_FONT);
    ScaledFont font;
    LOGFONTW lf = Face(-12);
    lf.lfWidth = 5;
    ASSERT_EQ(font.Create(page.dc, lf), 1);
    LOGFONTW made{};
    GetObjectW(font.GetHandle(), sizeof made, &made);
    EXPECT_EQ(made.lfHeight, -24);
    EXPECT_EQ(made.lfWidth, 10);
    // Create leaves the font selected in the DC; Release puts back the one that was there before.
    EXPECT_EQ(GetCurrentObject(page.dc, OBJ_FONT), font.GetHandle());
    font.Release();
    EXPECT_EQ(GetCurrentObject(page.dc, OBJ_FONT), before);
    platform::SetScreenSize(240, 320);
    // The same object can be created again after Release and takes the scale of the new screen
    // size.
    ASSERT_EQ(font.Create(page.dc, Face(-12)), 1);
    EXPECT_EQ(font.GetLogFont().lfHeight, -12);
}

TEST(ScaledFontTest, MeasuresLinesWithoutTouchingTheText) {
    platform::SetScreenSize(240, 320);
    Page page(10, 10);
    ScaledFont font;
    font.Create(page.dc, Face(-16));
    const WCHAR text[] = u"A\r\nBB";
    WCHAR copy[8];
    // The text goes in through a writable buffer, so the comparison at the end would show a line
    // break overwritten during measuring.
    std::memcpy(copy, text, sizeof text);
    int last = 0;
    SIZE size{};
    font.MeasureTextLines(&size, page.dc, copy, &last);
    SIZE bb{}, a{};
    GetTextExtentPoint32W(page.dc, u"BB", 2, &bb);
    GetTextExtentPoint32W(page.dc, u"A", 1, &a);
    // The width is that of the widest line, the height the sum of both lines, and the extra result
    // the height of the last line.
    EXPECT_EQ(size.cx, bb.cx);
    EXPECT_EQ(size.cy, 2 * bb.cy);
    EXPECT_EQ(last, bb.cy);
    EXPECT_EQ(std::memcmp(copy, text, sizeof text), 0);
    // Read-only text is fine too.
    font.MeasureTextLines(&size, page.dc, u"single", nullptr);
    EXPECT_EQ(size.cy, bb.cy);
}

TEST(ScaledFontTest, RotatedTextCoversTheReportedRectangle) {
    platform::SetScreenSize(240, 320);
    struct Case {
        LONG escapement;
        const WCHAR* text;
    };
    const Case cases[] = {{0, u"Caption\r\nline"},   {900, u"Caption\r\nline"}, {1800, u"Caption\r\nline"},
                          {2700, u"Caption\r\nline"}, {1800, u"Up"},             {900, u"Stamp"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.escapement);
        Page page(300, 300);
        // Declared after the page, so the font is destroyed while its DC still exists.
        ScaledFont font;
        ASSERT_EQ(font.Create(page.dc, Face(-18, c.escapement)), 1);
        int last = 0;
        SIZE size{};
        font.MeasureTextLines(&size, page.dc, c.text, &last);
        // Left and top are the anchor on input, and the call fills in the rest. The middle of the
        // page leaves 150 pixels in each direction the text can run.
        RECT r{150, 150, 0, 0};
        ASSERT_EQ(font.DrawRotatedText(page.dc, c.text, &r, 0), 1);
        RECT expected;
        switch (c.escapement) {
        // The anchor is the corner where the text starts. Turned by 90 degrees it runs up from
        // there, so the measured width becomes the height of the box and the lines stack to the
        // right.
        case 900: expected = RECT{150, 150 - size.cx, 150 + size.cy, 150}; break;
        case 1800: expected = RECT{150 - size.cx, 150 - size.cy, 150, 150}; break;
        case 2700: expected = RECT{150 - size.cy, 150, 150, 150 + size.cx}; break;
        default: expected = RECT{150, 150, 150 + size.cx, 150 + size.cy}; break;
        }
        EXPECT_EQ(r.left, expected.left);
        EXPECT_EQ(r.top, expected.top);
        EXPECT_EQ(r.right, expected.right);
        EXPECT_EQ(r.bottom, expected.bottom);
        const RECT ink = page.Ink();
        EXPECT_TRUE(Inside(ink, r)) << ink.left << "," << ink.top << "," << ink.right << "," << ink.bottom;
        // The ink fills most of the long side of the rectangle.
        const bool upright = c.escapement == 0 || c.escapement == 1800;
        const LONG inkLong = upright ? ink.right - ink.left : ink.bottom - ink.top;
        // A blank page fails here: its box gives 0 - 300, far below the measured width.
        EXPECT_GT(inkLong, size.cx * 3 / 4);
    }
}

TEST(ScaledFontTest, AnchorAt900MatchesTheRotatedBox) {
    platform::SetScreenSize(240, 320);
    Page page(200, 200);
    ScaledFont font;
    font.Create(page.dc, Face(-14, 900));
    SIZE size{};
    font.MeasureTextLines(&size, page.dc, u"A\r\nBB", nullptr);
    RECT r{10, 100, 0, 0};
    // The last argument 1 only computes the rectangle; 0, as in the test above, draws as well.
    font.DrawRotatedText(page.dc, u"A\r\nBB", &r, 1);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 100 - size.cx);
    EXPECT_EQ(r.right, 10 + size.cy);
    EXPECT_EQ(r.bottom, 100);
    EXPECT_EQ(page.Ink().right, 0);   // measuring drew nothing
}

TEST(ScaledFontTest, ShadowGrowsTheRectangleByTheOffset) {
    platform::SetScreenSize(240, 320);
    Page page(200, 100);
    ScaledFont font;
    font.Create(page.dc, Face(-16));
    RECT plain{20, 20, 0, 0};
    // A measuring call gives the rectangle without a shadow as the yardstick.
    font.DrawRotatedText(page.dc, u"Shadow", &plain, 1);
    RECT r{20, 20, 0, 0};
    EXPECT_EQ(font.DrawShadowText(page.dc, u"Shadow", &r, RGB(255, 0, 0), 2, 0), 1);
    EXPECT_EQ(r.left, plain.left);
    EXPECT_EQ(r.top, plain.top);
    // An offset of 2 moves the shadow right and down, so only these two edges grow.
    EXPECT_EQ(r.right, plain.right + 2);
    EXPECT_EQ(r.bottom, plain.bottom + 2);
    EXPECT_EQ(GetTextColor(page.dc), RGB(0, 0, 0));   // restored
    // Both colours reached the page: the shadow peeks out right and below.
    bool red = false, black = false;
    for (int y = 0; y < 100; ++y)
        for (int x = 0; x < 200; ++x) {
            const COLORREF c = GetPixel(page.dc, x, y);
            red = red || c == RGB(255, 0, 0);
            black = black || c == RGB(0, 0, 0);
        }
    EXPECT_TRUE(red);
    EXPECT_TRUE(black);
    RECT same{20, 20, 0, 0};
    // With offset 0 the rectangle equals that of the plain text.
    font.DrawShadowText(page.dc, u"Shadow", &same, RGB(255, 0, 0), 0, 1);
    EXPECT_EQ(same.right, plain.right);
}

// A missing font, an empty text and a null text are each answered with 0 instead of a crash.
TEST(ScaledFontTest, NothingToDrawAnswersZero) {
    Page page(10, 10);
    ScaledFont font;
    RECT r{0, 0, 0, 0};
    EXPECT_EQ(font.DrawRotatedText(page.dc, u"x", &r, 1), 0);   // no font yet
    font.Create(page.dc, Face(-12));
    EXPECT_EQ(font.DrawRotatedText(page.dc, u"", &r, 1), 0);
    EXPECT_EQ(font.DrawRotatedText(page.dc, nullptr, &r, 1), 0);
}

}  // namespace
