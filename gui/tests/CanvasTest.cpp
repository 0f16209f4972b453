/*
 * Draws with a Canvas into small 16-bit bitmaps and compares single pixels with values worked out
 * by hand or with the 5-6-5 helpers. The first group of tests hands the canvas a ready bitmap and
 * covers fills, layout rectangles, blits, masks, stretching, frames and copies. The later group
 * lets the canvas make its own buffer through GetDC, which needs a reference DC first and counts
 * its users, so successful calls are paired with ReleaseDC. Those tests also check that gradients,
 * the clip and the DC agree on one coordinate system, whose origin is the corner of the rectangle
 * given to GetDC.
 */
#include <gtest/gtest.h>

#include <vector>

#include "base/Allocator.h"
#include "gui/BitmapView.h"
#include "gui/Canvas.h"
#include "gui/Gradient.h"
#include "gui/ScreenCapture.h"
#include "gui/LayoutRect.h"
#include "imaging/Rgb565.h"
#include "platform/gdi.h"
#include "platform/rect.h"

namespace {

// A 16-bit bitmap (bottom-up, as allocated) with helpers.
struct Bmp {
    BitmapDescriptor b{};
    Bmp(int w, int h, int bpp = 16, WORD fill = 0) {
        EXPECT_TRUE(AllocBitmap(&b, w, h, bpp, nullptr, 0, FALSE));
        // Only 16-bit bitmaps are filled, because set writes whole WORDs; at other depths the fill
        // argument has no effect.
        if (bpp == 16)
            for (int y = 0; y < h; ++y)
                for (int x = 0; x < w; ++x) set(x, y, fill);
    }
    ~Bmp() { b.Free(); }
    // Row 0 is the top row of the picture. In a bottom-up bitmap it is not at the start of the
    // pixels, which is why topRowOffset is added; the stride is in bytes.
    BYTE* row(int y) const { return b.pixels + b.topRowOffset + y * b.stride; }
    WORD at(int x, int y) const { return reinterpret_cast<WORD*>(row(y))[x]; }
    void set(int x, int y, WORD v) { reinterpret_cast<WORD*>(row(y))[x] = v; }
};

TEST(CanvasTest, FillsSolidTranslucentAndShade) {
    Bmp buf(4, 2, 16, 0xFFFF);
    Canvas canvas(&buf.b);
    const RECT left{0, 0, 2, 2};
    // Colours have red in the low byte and alpha in the high one, so 0x0000FF becomes 31 in the
    // top five bits, 0xF800.
    canvas.FillRect(&left, 0xFF0000FF);   // opaque red
    EXPECT_EQ(buf.at(0, 0), 0xF800);
    EXPECT_EQ(buf.at(1, 1), 0xF800);
    EXPECT_EQ(buf.at(2, 0), 0xFFFF);
    // Alpha 0 replaces every pixel with the colour's grey level.
    const RECT right{2, 0, 4, 2};
    canvas.FillRect(&right, 0x00306090);   // grey (0x90 + 0x60 + 0x30) / 3 = 0x60
    EXPECT_EQ(buf.at(3, 1), BgrTo565(0x60, 0x60, 0x60));
    // Half alpha keeps about half of the pixel and adds half the grey.
    Bmp b2(1, 1, 16, 0xFFFF);
    Canvas c2(&b2.b);
    c2.FillRect(nullptr, 0x80000000);
    EXPECT_EQ(b2.at(0, 0), BgrTo565(124, 126, 124));   // half of 248, 252 and 248
    // Over black, white at alpha 43 leaves exactly 212 / 255 of white.
    Bmp b5(1, 1, 16, 0);
    Canvas c5(&b5.b);
    // Below 255 the alpha is the share of the old pixel that stays: 0x2B keeps 43 / 255 of the
    // black and adds 255 - 43 = 212 parts of white. At 0xFF, as in the first fill, the colour
    // itself is written instead.
    c5.FillRect(nullptr, 0x2BFFFFFF);
    EXPECT_EQ(b5.at(0, 0), BgrTo565(212, 212, 212));
    // The no-colour value darkens to about 1/32.
    Bmp b3(1, 1, 16, 0xFFFF);
    Canvas c3(&b3.b);
    c3.FillRect(nullptr, CANVAS_SHADE);
    // Full red and blue are 31 and full green is 63. Divided by 32 and rounded down they give 0, 0
    // and 1, so a trace of green is all that is left.
    EXPECT_EQ(b3.at(0, 0), (0 << 11) | (1 << 5) | 0);
    Bmp b4(1, 1, 16, 0xFFFF);
    Canvas c4(&b4.b);
    c4.ShadeRect(nullptr, 255);   // k = 0: unchanged
    EXPECT_EQ(b4.at(0, 0), 0xFFFF);
}

TEST(CanvasTest, LayoutRectangles) {
    RECT r;
    const RECT parent{0, 0, 200, 100};
    // A width of 0 reaches to the parent's right edge, 200, rather than making the rectangle
    // empty. The height with 0x8000 set puts the bottom 20 above the parent's, at 100 - 20 = 80.
    // The cast keeps that bit pattern, which is negative as a SHORT.
    EXPECT_EQ(ResolveLayoutRect(&r, 10, 0x1000 | 50, 0, static_cast<SHORT>(0x8000 | 20), &parent), 0u);
    EXPECT_EQ(r.left, 10);
    EXPECT_EQ(r.top, 50);
    EXPECT_EQ(r.right, 200);
    EXPECT_EQ(r.bottom, 80);
    EXPECT_EQ(ResolveLayoutRect(&r, 0x7FFF, 1, 2, 3, &parent), 0u);
    EXPECT_EQ(r.right, 0);
    // 0x2000 in a position centres that axis and is reported in the result: (200 - 50) / 2 = 75
    // across and (100 - 20) / 2 = 40 down.
    EXPECT_EQ(ResolveLayoutRect(&r, 0x2000, 0x2000, 50, 20, &parent), LAYOUT_CENTRED_X | LAYOUT_CENTRED_Y);
    EXPECT_EQ(r.left, 75);
    EXPECT_EQ(r.right, 125);
    EXPECT_EQ(r.top, 40);
    EXPECT_EQ(r.bottom, 60);
    // Without a parent the numbers are taken as they are: 3 + 5 = 8 and 4 + 6 = 10.
    EXPECT_EQ(ResolveLayoutRect(&r, 3, 4, 5, 6, nullptr), 0u);
    EXPECT_EQ(r.right, 8);
    EXPECT_EQ(r.bottom, 10);
}

TEST(CanvasTest, BlitClipsAndOffsetsTheSource) {
    Bmp src(3, 3);
    // The + 1 keeps each source pixel different from 0, the value of untouched pixels in the
    // destination.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) src.set(x, y, static_cast<WORD>(10 * y + x + 1));
    Bmp buf(4, 4);
    Canvas canvas(&buf.b);
    const RECT clip{1, 1, 4, 4};
    canvas.SetClip(&clip, nullptr);
    BlitParams p;
    p.source = &src.b;
    // The clip cuts the first row and column off the destination, and the source start has to move
    // by the same amount. Pixel (1, 1) therefore gets source pixel (1, 1), which is 12, and not
    // the 1 of the source's corner.
    ASSERT_TRUE(canvas.Blit(RECT{0, 0, 3, 3}, &p));
    EXPECT_EQ(buf.at(0, 0), 0);
    EXPECT_EQ(buf.at(1, 1), src.at(1, 1));
    EXPECT_EQ(buf.at(2, 2), src.at(2, 2));
    EXPECT_EQ(buf.at(3, 3), 0);
    // Nothing visible: 0.
    EXPECT_FALSE(canvas.Blit(RECT{-5, -5, -2, -2}, &p));
    // With a source rectangle.
    const RECT part{2, 1, 3, 3};
    p.sourceRect = &part;
    // The source rectangle is one pixel wide and two high, like the destination, so (3, 1) gets 13
    // and (3, 2) gets 23.
    ASSERT_TRUE(canvas.Blit(RECT{3, 1, 4, 3}, &p));
    EXPECT_EQ(buf.at(3, 1), src.at(2, 1));
    EXPECT_EQ(buf.at(3, 2), src.at(2, 2));
}

TEST(CanvasTest, MaskedBlits) {
    Bmp buf(2, 1);
    Canvas canvas(&buf.b);
    BitmapDescriptor mask{};
    ASSERT_TRUE(AllocBitmap(&mask, 2, 1, 8, nullptr, 0, FALSE));
    // A mask byte of 255 acts as the full blend weight 31, and 0 leaves the destination as it was.
    mask.pixels[mask.topRowOffset] = 255;
    mask.pixels[mask.topRowOffset + 1] = 0;
    // Mask only: the fill colour through the mask.
    BlitParams p;
    p.mask = &mask;
    p.fillColour = RGB(0, 0, 255);
    ASSERT_TRUE(canvas.Blit(RECT{0, 0, 2, 1}, &p));
    EXPECT_EQ(buf.at(0, 0), Blend565(0, 0x001F, 31));
    EXPECT_EQ(buf.at(1, 0), 0);
    // A 16-bit source through a mask is drawn, not silently skipped.
    Bmp s16(2, 1, 16, 0xFFFF);
    // The blit before left blue here; the pixel goes back to black so that the expected blend
    // starts from 0 again.
    buf.set(0, 0, 0);
    p.source = &s16.b;
    ASSERT_TRUE(canvas.Blit(RECT{0, 0, 2, 1}, &p));
    EXPECT_EQ(buf.at(0, 0), Blend565(0, 0xFFFF, 31));
    EXPECT_EQ(buf.at(1, 0), 0);
    // A 24-bit source with a mask is refused.
    Bmp s24(2, 1, 24);
    p.source = &s24.b;
    EXPECT_FALSE(canvas.Blit(RECT{0, 0, 2, 1}, &p));
    // An 8-bit source tinted by the fill colour, through the mask.
    BitmapDescriptor idx{};
    const DWORD colours[2] = {0x00000000, 0x00FFFFFF};
    ASSERT_TRUE(AllocBitmap(&idx, 2, 1, 8, colours, 2, FALSE));
    // Both pixels use the white palette entry, so a difference between them can come only from the
    // mask.
    idx.pixels[idx.topRowOffset] = 1;
    idx.pixels[idx.topRowOffset + 1] = 1;
    buf.set(0, 0, 0);
    p.source = &idx;
    p.fillColour = 0xFF0000FF;   // opaque red tint
    ASSERT_TRUE(canvas.Blit(RECT{0, 0, 2, 1}, &p));
    // Each channel of the palette colour is scaled by the tint, 255 * 255 >> 8 = 254 for red and 0
    // for the others. The arguments run blue, green, red.
    const WORD tinted = BgrTo565(255 * 0 >> 8, 0, (255 * 255 >> 8) + 0);
    EXPECT_EQ(buf.at(0, 0), Blend565(0, tinted, 31));
    idx.Free();
    mask.Free();
}

TEST(CanvasTest, StretchKeepsOneRepeatedPixelWhenShort) {
    Bmp src(5, 1);
    for (int x = 0; x < 5; ++x) src.set(x, 0, static_cast<WORD>(x + 1));
    Bmp buf(9, 1);
    Canvas canvas(&buf.b);
    BlitParams p;
    p.source = &src.b;
    // x = 2 names the source column to repeat, and -1 means that no row is. Columns 0 and 1 stay
    // the head, and 3 and 4 the tail. In 9 pixels the middle one is repeated 9 - 4 = 5 times, at x
    // = 2 to 6.
    const POINT at{2, -1};
    ASSERT_TRUE(canvas.StretchBlit(RECT{0, 0, 9, 1}, &p, &at, nullptr));
    EXPECT_EQ((std::vector<WORD>{buf.at(0, 0), buf.at(1, 0), buf.at(2, 0), buf.at(3, 0), buf.at(6, 0), buf.at(7, 0),
                                 buf.at(8, 0)}),
              (std::vector<WORD>{1, 2, 3, 3, 3, 4, 5}));
    // A destination shorter than head and tail: a stretched run of one pixel.
    Bmp small(4, 1);
    Canvas c2(&small.b);
    // With 4 pixels the head takes two and the repeated column still takes one, which leaves room
    // for just the first tail pixel: the 5 is cut off.
    ASSERT_TRUE(c2.StretchBlit(RECT{0, 0, 4, 1}, &p, &at, nullptr));
    EXPECT_EQ((std::vector<WORD>{small.at(0, 0), small.at(1, 0), small.at(2, 0), small.at(3, 0)}),
              (std::vector<WORD>{1, 2, 3, 4}));
}

TEST(CanvasTest, FillOutsideAndFrame) {
    Bmp buf(6, 6);
    Canvas canvas(&buf.b);
    const RECT outer{0, 0, 6, 6}, inner{2, 2, 4, 4};
    canvas.FillOutside(&outer, &inner, 0xFFFFFFFF);
    EXPECT_EQ(buf.at(0, 0), 0xFFFF);
    EXPECT_EQ(buf.at(2, 2), 0);
    EXPECT_EQ(buf.at(4, 3), 0xFFFF);
    EXPECT_EQ(buf.at(3, 5), 0xFFFF);
    Bmp b2(4, 4);
    Canvas c2(&b2.b);
    const RECT away{10, 10, 12, 12};
    c2.FillOutside(&outer, &away, 0xFFFFFFFF);   // inner outside the clip: all of outer
    // The hole must not be drawn where the inner rectangle cannot be seen; this point was inside
    // the hole in the case above.
    EXPECT_EQ(b2.at(2, 2), 0xFFFF);

    Bmp b3(5, 5);
    Canvas c3(&b3.b);
    const RECT frame{0, 0, 5, 5};
    // Right and bottom are exclusive, so a frame of thickness 1 on a 5 by 5 rectangle lies in
    // column 4 and row 4, and the centre stays black.
    c3.DrawFrame(&frame, RGB(0, 255, 0), 1);
    EXPECT_EQ(b3.at(0, 0), 0x07E0);
    EXPECT_EQ(b3.at(4, 2), 0x07E0);
    EXPECT_EQ(b3.at(2, 4), 0x07E0);
    EXPECT_EQ(b3.at(2, 2), 0);
}

TEST(CanvasTest, CopyToBitmapAndViews) {
    Bmp buf(4, 3);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 4; ++x) buf.set(x, y, static_cast<WORD>(10 * y + x));
    Canvas canvas(&buf.b);
    BitmapDescriptor out{};
    out.Init(nullptr, nullptr, nullptr);
    const RECT part{1, 1, 3, 3};
    // The copy starts at (1, 1), which holds 11, and its second pixel in the second row is (2, 2),
    // which holds 22. Checking both shows that the row order survives as well as the offset.
    ASSERT_TRUE(canvas.CopyToBitmap(&out, &part, nullptr));
    ASSERT_EQ(out.header->biWidth, 2);
    EXPECT_EQ(reinterpret_cast<WORD*>(out.pixels + out.topRowOffset)[0], 11);
    EXPECT_EQ(reinterpret_cast<WORD*>(out.pixels + out.topRowOffset + out.stride)[1], 22);
    out.Free();

    BitmapView view;
    // The view has a header of its own: it reports a width of 2 while the bitmap underneath still
    // says 4.
    InitBitmapView(&view, &buf.b, &part);
    EXPECT_EQ(view.bitmap.header->biWidth, 2);
    EXPECT_EQ(buf.b.header->biWidth, 4);
    EXPECT_EQ(reinterpret_cast<WORD*>(view.bitmap.pixels + view.bitmap.topRowOffset + view.bitmap.stride)[1], 22);
}

}  // namespace

namespace {

TEST(SurfaceTest, DcIsCountedAndTheBufferOutlivesIt) {
    Canvas canvas;
    const RECT r{0, 0, 8, 4};
    // The first DC needs one to be compatible with.
    EXPECT_EQ(canvas.GetDC(nullptr, &r), nullptr);
    EXPECT_EQ(canvas.GetMemoryDC(), nullptr);
    EXPECT_EQ(canvas.GetBuffer()->pixels, nullptr);
    HDC reference = CreateCompatibleDC(nullptr);
    HDC dc = canvas.GetDC(reference, &r);
    ASSERT_NE(dc, nullptr);
    BYTE* pixels = canvas.GetBuffer()->pixels;
    ASSERT_NE(pixels, nullptr);
    EXPECT_EQ(canvas.GetDC(nullptr, &r), dc);   // later calls only count
    EXPECT_EQ(canvas.GetBuffer()->pixels, pixels);   // not reallocated
    canvas.FillRect(nullptr, 0xFF00FF00);
    // Present into another memory DC over a bitmap of the same size.
    BitmapDescriptor target{};
    ASSERT_TRUE(AllocBitmap(&target, 8, 4, 16, nullptr, 0, FALSE));
    // The bitmap is laid over target's pixels, so what Present draws can be read directly from
    // target. It must therefore be deleted before target is freed.
    HBITMAP hb = platform::CreateBitmapOnPixels(reinterpret_cast<const BITMAPINFO*>(target.header), target.pixels);
    HDC other = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(other, hb);
    canvas.Present(other);
    EXPECT_EQ(reinterpret_cast<WORD*>(target.pixels + target.topRowOffset)[3], 0x07E0);
    // GDI does not delete a bitmap that is still selected into a DC, so the old one goes back
    // first.
    SelectObject(other, old);
    DeleteDC(other);
    DeleteObject(hb);
    target.Free();
    // Two calls of GetDC succeeded, so two releases are due; the failed first call was not
    // counted.
    canvas.ReleaseDC(1);
    EXPECT_NE(canvas.GetBuffer()->pixels, nullptr);   // one reference left
    canvas.ReleaseDC(1);
    EXPECT_EQ(canvas.GetMemoryDC(), nullptr);
    EXPECT_EQ(canvas.GetBuffer()->pixels, nullptr);   // freed with the last reference
    DeleteDC(reference);
}

TEST(SurfaceTest, GradientsLandWhereThePixelPrimitivesDrawAndObeyTheClip) {
    ResetGradientFill();
    Canvas canvas;
    const RECT band{12, 22, 16, 26};
    EXPECT_FALSE(canvas.FillGradient(&band, RGB(255, 0, 0), RGB(255, 0, 0), 0));   // no DC yet
    HDC reference = CreateCompatibleDC(nullptr);
    // A buffer over (10, 20)-(30, 30): its first pixel is the point (10, 20).
    const RECT area{10, 20, 30, 30};
    ASSERT_NE(canvas.GetDC(reference, &area), nullptr);
    // Takes the same coordinates as the drawing calls and subtracts the area's origin: (12, 22) is
    // column 2 of row 2 in the buffer.
    auto at = [&](int x, int y) {
        const BitmapDescriptor* b = canvas.GetBuffer();
        return reinterpret_cast<const WORD*>(b->pixels + b->topRowOffset + (y - 20) * b->stride)[x - 10];
    };
    canvas.FillRect(nullptr, 0xFF000000);
    const RECT corner{10, 20, 11, 21};
    canvas.FillRect(&corner, 0xFFFFFFFF);
    EXPECT_EQ(at(10, 20), 0xFFFF);
    ASSERT_TRUE(canvas.FillGradient(&band, RGB(255, 0, 0), RGB(255, 0, 0), 0));
    EXPECT_EQ(at(12, 22), 0xF800);
    EXPECT_EQ(at(15, 25), 0xF800);
    EXPECT_EQ(at(11, 22), 0);
    EXPECT_EQ(at(16, 25), 0);
    EXPECT_EQ(at(12, 26), 0);
    // A horizontal ramp from black to blue, cut by the clip at x = 20.
    const RECT clip{10, 20, 20, 30};
    RECT previous;
    canvas.SetClip(&clip, &previous);
    const RECT ramp{10, 28, 30, 30};
    ASSERT_TRUE(canvas.FillGradient(&ramp, RGB(0, 0, 0), RGB(0, 0, 255), 1));
    EXPECT_EQ(at(10, 28), 0);
    // The ramp runs over its whole 20 pixels and is then cut, so x = 19 is nearly half way and
    // blue is about 14 of 31. Squeezed into the 10 visible pixels it would be close to full blue
    // here.
    EXPECT_GT(at(19, 29) & 0x1F, 8);
    EXPECT_LT(at(19, 29) & 0x1F, 16);   // about half way
    EXPECT_EQ(at(20, 29), 0);            // outside the clip
    canvas.SetClip(&previous, nullptr);
    canvas.ReleaseDC(1);
    DeleteDC(reference);
    ResetGradientFill();
}

// The DC's clip (text and gradients obey it) follows every clip change,
// back to an earlier rectangle too, and a remade DC gets its own.
TEST(SurfaceTest, DcClipFollowsEveryChange) {
    Canvas canvas;
    HDC reference = CreateCompatibleDC(nullptr);
    const RECT area{10, 20, 30, 30};
    HDC dc = canvas.GetDC(reference, &area);
    ASSERT_NE(dc, nullptr);
    // The DC is fetched anew on each call, so the same helper also reads the one made after the
    // release below.
    auto box = [&] {
        RECT r{};
        GetClipBox(canvas.GetMemoryDC(), &r);
        return r;
    };
    // The two do not overlap, so a new clip that was merely intersected with the old one would be
    // empty. Both lie inside the area, as the box read back would otherwise be smaller than the
    // rectangle set.
    const RECT a{12, 21, 18, 27}, b{20, 22, 29, 29};
    const RECT* steps[] = {&a, &b, &a, &a, &area, &b};
    for (const RECT* step : steps) {
        canvas.SetClip(step, nullptr);
        const RECT got = box();
        EXPECT_TRUE(EqualRect(&got, step)) << got.left << "," << got.top << "," << got.right << "," << got.bottom;
    }
    canvas.ReleaseDC(0);
    ASSERT_NE(canvas.GetDC(reference, &area), nullptr);
    // This is also the last clip set before the release. Setting the same rectangle again must
    // still reach the new DC.
    canvas.SetClip(&b, nullptr);
    const RECT again = box();
    EXPECT_TRUE(EqualRect(&again, &b));
    canvas.ReleaseDC(1);
    DeleteDC(reference);
}

}  // namespace

namespace {

TEST(SurfaceTest, WindowDcOnTheScreenAndCapture) {
    Canvas canvas;
    const RECT r{0, 0, 16, 8};
    // The handle belongs to no window, so the call fails. A null window below stands for the
    // screen.
    EXPECT_EQ(canvas.GetWindowDC(reinterpret_cast<HWND>(static_cast<intptr_t>(0x5151)), &r), nullptr);
    HDC dc = canvas.GetWindowDC(nullptr, &r);
    ASSERT_NE(dc, nullptr);
    EXPECT_EQ(canvas.GetWindowDC(nullptr, &r), dc);   // counted
    canvas.ReleaseDC(0);
    canvas.ReleaseDC(1);
    BitmapDescriptor shot{};
    const RECT area{0, 0, 10, 5};
    // The capture fills the empty descriptor with a bitmap as wide as the area, and the caller has
    // to free it.
    ASSERT_TRUE(CaptureScreenRect(&shot, &area));
    EXPECT_EQ(shot.header->biWidth, 10);
    shot.Free();
}

}  // namespace
