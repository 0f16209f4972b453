/*
 * Checks GDI drawing by painting into in-memory bitmaps and reading the pixels back, through
 * GetPixel or straight from memory. Most tests build a Canvas, which ties a DIB section to a
 * memory DC, draw with the calls under test, and compare with literal colours or with colours
 * recorded beforehand. An object must leave its DC before it can be deleted, so the tests keep
 * what SelectObject returns and put it back first. The checks go from bitmap layout and handles
 * through blits and shapes to text, where font sizes are measured and compared with each other
 * more than with fixed numbers.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "platform/gdi.h"
#include "platform/rect.h"

namespace {

// A DIB section of the given depth selected into a memory DC.
struct Canvas {
    HDC dc = nullptr;
    HBITMAP bitmap = nullptr;
    // The bitmap the new DC came with. The destructor selects it again so that the DIB section is
    // free to be deleted.
    HGDIOBJ previous = nullptr;
    // Start of the pixel memory, which belongs to the bitmap and is gone with it. Rows are
    // bottom-up, so this is the lowest picture row.
    BYTE* bits = nullptr;
    int width, height, bpp;

    // The 565 masks and the palette are written to the same place behind the header, so a caller
    // gives one or the other. An empty palette leaves biClrUsed at 0.
    Canvas(int w, int h, int depth, bool rgb565 = false, const std::vector<RGBQUAD>& palette = {})
        : width(w), height(h), bpp(depth) {
        // BITMAPINFO declares room for a single colour entry; the larger zeroed buffer holds the
        // header plus a full table of 256.
        std::vector<BYTE> buffer(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD), 0);
        auto* info = reinterpret_cast<BITMAPINFO*>(buffer.data());
        info->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info->bmiHeader.biWidth = w;
        // A positive height makes the rows bottom-up, which Row relies on.
        info->bmiHeader.biHeight = h;
        info->bmiHeader.biPlanes = 1;
        info->bmiHeader.biBitCount = static_cast<WORD>(depth);
        // With BI_RGB a 16-bit bitmap is 5-5-5; BI_BITFIELDS makes the three masks below decide
        // the layout.
        info->bmiHeader.biCompression = rgb565 ? BI_BITFIELDS : BI_RGB;
        if (rgb565) {
            DWORD masks[3] = {0xF800, 0x07E0, 0x001F};
            std::memcpy(info->bmiColors, masks, sizeof masks);
        }
        if (!palette.empty()) {
            std::memcpy(info->bmiColors, palette.data(), palette.size() * sizeof(RGBQUAD));
            info->bmiHeader.biClrUsed = static_cast<DWORD>(palette.size());
        }
        void* p = nullptr;
        bitmap = CreateDIBSection(nullptr, info, DIB_RGB_COLORS, &p, nullptr, 0);
        bits = static_cast<BYTE*>(p);
        dc = CreateCompatibleDC(nullptr);
        previous = SelectObject(dc, bitmap);
    }
    // The order matters: a selected bitmap refuses deletion, so it is swapped out and the DC
    // dropped before the bitmap goes.
    ~Canvas() {
        SelectObject(dc, previous);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
    int Stride() const { return platform::DibStride(width, bpp); }
    // Memory row of picture row y (bottom-up).
    BYTE* Row(int y) const { return bits + static_cast<size_t>(height - 1 - y) * Stride(); }
    // Reads the stored bits and so bypasses the clip and the viewport origin that GetPixel obeys.
    // The offset x * 2 fits 16-bit bitmaps only.
    WORD Pixel16(int x, int y) const {
        WORD v;
        std::memcpy(&v, Row(y) + x * 2, 2);
        return v;
    }
    // Paints through the DC, so a clip or viewport origin set earlier limits or shifts the fill.
    // The brush is passed to FillRect and never selected, so it can be deleted at once.
    void Fill(COLORREF c) {
        HBRUSH b = CreateSolidBrush(c);
        RECT r{0, 0, width, height};
        FillRect(dc, &r, b);
        DeleteObject(b);
    }
    // Bounding box of pixels that differ from the background colour.
    RECT Ink(COLORREF background) const {
        // Starts inside out, so the first differing pixel sets all four sides. If none differs,
        // the box stays {width, height, 0, 0}, and a right side of 0 tells a test that nothing was
        // drawn.
        RECT box{width, height, 0, 0};
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (GetPixel(dc, x, y) != background) {
                    box.left = std::min<LONG>(box.left, x);
                    box.top = std::min<LONG>(box.top, y);
                    // Right and bottom are exclusive like those of any RECT: a lone pixel at x = 5
                    // gives left 5 and right 6.
                    box.right = std::max<LONG>(box.right, x + 1);
                    box.bottom = std::max<LONG>(box.bottom, y + 1);
                }
        return box;
    }
};

TEST(DibSection, GeometryAndObjectForEveryDepth) {
    for (int bpp : {1, 4, 8, 16, 24, 32}) {
        SCOPED_TRACE(bpp);
        // A width of 13 leaves padding at the end of each row for all depths below 32.
        Canvas c(13, 5, bpp);
        ASSERT_NE(c.bitmap, nullptr);
        ASSERT_NE(c.bits, nullptr);
        DIBSECTION ds{};
        // The size passed selects the answer: the full DIBSECTION here, only the leading BITMAP
        // further down. Both must name the same pixel memory.
        ASSERT_EQ(GetObjectW(c.bitmap, sizeof ds, &ds), static_cast<int>(sizeof ds));
        EXPECT_EQ(ds.dsBm.bmWidth, 13);
        EXPECT_EQ(ds.dsBm.bmHeight, 5);
        EXPECT_EQ(ds.dsBm.bmBitsPixel, bpp);
        // Rows are rounded up to whole 32-bit words. At 24 bits, 13 pixels are 312 bits, (312 +
        // 31) / 32 is 10 words, which makes 40 bytes.
        EXPECT_EQ(ds.dsBm.bmWidthBytes, ((13 * bpp + 31) / 32) * 4);
        EXPECT_EQ(ds.dsBm.bmBits, c.bits);
        EXPECT_EQ(ds.dsBmih.biHeight, 5);
        BITMAP bm{};
        EXPECT_EQ(GetObjectW(c.bitmap, sizeof bm, &bm), static_cast<int>(sizeof bm));
        EXPECT_EQ(bm.bmBits, c.bits);
        // The pixels start zeroed.
        for (int i = 0; i < c.Stride() * 5; ++i) ASSERT_EQ(c.bits[i], 0);
    }
}

TEST(DibSection, BottomUpRowsAndRgb565Fields) {
    Canvas c(4, 3, 16, true);
    SetPixel(c.dc, 0, 0, RGB(255, 0, 0));
    SetPixel(c.dc, 1, 2, RGB(0, 255, 0));
    SetPixel(c.dc, 2, 1, RGB(0, 0, 255));
    // Row 0 of the picture is the last row in memory.
    WORD first;
    std::memcpy(&first, c.bits + 2 * c.Stride(), 2);
    EXPECT_EQ(first, 0xF800);
    WORD green;
    // Picture row 2 is the first row in memory, and x = 1 lies two bytes in at 16 bits per pixel.
    std::memcpy(&green, c.bits + 2, 2);
    EXPECT_EQ(green, 0x07E0);
    EXPECT_EQ(c.Pixel16(2, 1), 0x001F);
    EXPECT_EQ(GetPixel(c.dc, 0, 0), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(c.dc, 1, 2), RGB(0, 255, 0));
    DIBSECTION ds{};
    GetObjectW(c.bitmap, sizeof ds, &ds);
    EXPECT_EQ(ds.dsBmih.biCompression, static_cast<DWORD>(BI_BITFIELDS));
    EXPECT_EQ(ds.dsBitfields[0], 0xF800u);
    EXPECT_EQ(ds.dsBitfields[1], 0x07E0u);
    // Plain 16-bit DIBs are 5-5-5.
    Canvas plain(2, 2, 16);
    SetPixel(plain.dc, 0, 0, RGB(255, 0, 0));
    // Five red bits sit on top of ten bits of green and blue: 31 << 10 is 0x7C00, where 565 would
    // give 0xF800.
    EXPECT_EQ(plain.Pixel16(0, 0), 0x7C00);
    // Outside the bitmap: nothing written, CLR_INVALID.
    EXPECT_EQ(SetPixel(c.dc, 4, 0, RGB(1, 2, 3)), CLR_INVALID);
    EXPECT_EQ(GetPixel(c.dc, -1, 0), CLR_INVALID);
}

TEST(DibSection, PalettesPickTheNearestEntry) {
    // RGBQUAD lists blue, green, red and a reserved byte, so entry 1 is red and entry 2 is green.
    std::vector<RGBQUAD> palette = {{0, 0, 0, 0}, {0, 0, 255, 0}, {0, 255, 0, 0}, {255, 255, 255, 0}};
    Canvas c(8, 2, 8, false, palette);
    SetPixel(c.dc, 0, 0, RGB(250, 10, 10));   // nearest: red (index 1)
    SetPixel(c.dc, 1, 0, RGB(240, 240, 240)); // white (3)
    EXPECT_EQ(c.Row(0)[0], 1);
    EXPECT_EQ(c.Row(0)[1], 3);
    EXPECT_EQ(GetPixel(c.dc, 0, 0), RGB(255, 0, 0));
    RGBQUAD table[4];
    EXPECT_EQ(GetDIBColorTable(c.dc, 0, 4, table), 4u);
    EXPECT_EQ(table[2].rgbGreen, 255);
    RGBQUAD blue{255, 0, 0, 0};
    // The bitmap stores indices, not colours. Making entry 1 blue therefore recolours the pixel at
    // (0, 0) without any drawing.
    EXPECT_EQ(SetDIBColorTable(c.dc, 1, 1, &blue), 1u);
    EXPECT_EQ(GetPixel(c.dc, 0, 0), RGB(0, 0, 255));

    Canvas mono(10, 1, 1, false, {{0, 0, 0, 0}, {255, 255, 255, 0}});
    SetPixel(mono.dc, 1, 0, RGB(255, 255, 255));
    SetPixel(mono.dc, 9, 0, RGB(200, 200, 200));
    // The leftmost pixel is the highest bit of its byte. x = 1 sets 0x80 >> 1, which is 0x40; x =
    // 9 is the second pixel of the second byte and gives 0x40 again. The light grey drawn there is
    // nearer to white than to black.
    EXPECT_EQ(mono.Row(0)[0], 0x40);
    EXPECT_EQ(mono.Row(0)[1], 0x40);
    Canvas nibble(3, 1, 4, false, palette);
    SetPixel(nibble.dc, 1, 0, RGB(0, 255, 0));
    // Two pixels share a byte with the left one in the high half, so green's index 2 at x = 1
    // lands in the low half and makes 0x02.
    EXPECT_EQ(nibble.Row(0)[0], 0x02);
}

TEST(DibSection, BadHeadersAreRefused) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 4;
    info.bmiHeader.biHeight = 4;
    info.bmiHeader.biPlanes = 1;
    // A non-null start value shows that a refused call clears the pointer instead of leaving it as
    // it was.
    void* bits = reinterpret_cast<void*>(1);
    info.bmiHeader.biBitCount = 12;
    EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    EXPECT_EQ(bits, nullptr);
    // The depth is valid from here on, so the refusals that follow are due to the width, and in
    // the last call to the null header.
    info.bmiHeader.biBitCount = 16;
    info.bmiHeader.biWidth = 0;
    EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    // At four rows of 16-bit pixels this would need only 8 MB, so it is the width of 1048576
    // itself that has to be refused.
    info.bmiHeader.biWidth = 1 << 20;
    EXPECT_EQ(CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
    EXPECT_EQ(CreateDIBSection(nullptr, nullptr, DIB_RGB_COLORS, &bits, nullptr, 0), nullptr);
}

TEST(DibSection, TopDownAndCallerPixels) {
    // The vector owns the pixels and the bitmap draws straight into them, so the vector has to
    // outlive the bitmap.
    std::vector<uint32_t> pixels(4 * 2, 0);
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = 4;
    // A negative height means top-down: picture row 0 comes first in memory, and pixel (1, 0) is
    // pixels[1].
    info.bmiHeader.biHeight = -2;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    HBITMAP bm = platform::CreateBitmapOnPixels(&info, pixels.data());
    ASSERT_NE(bm, nullptr);
    HDC dc = CreateCompatibleDC(nullptr);
    HGDIOBJ old = SelectObject(dc, bm);
    SetPixel(dc, 1, 0, RGB(0x11, 0x22, 0x33));
    EXPECT_EQ(pixels[1], 0x00112233u);   // top row first, B G R X in memory
    SelectObject(dc, old);
    DeleteDC(dc);
    DeleteObject(bm);
}

TEST(Gdi, SelectedObjectsCannotBeDeleted) {
    Canvas c(2, 2, 16);
    // The Canvas still has its bitmap selected. The refused deletion must leave it intact, because
    // the end of the test tries to select it again.
    EXPECT_FALSE(DeleteObject(c.bitmap));
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(1, 2, 3));
    HGDIOBJ oldPen = SelectObject(c.dc, pen);
    // A new memory DC starts with the stock black pen, which is what the first selection hands
    // back.
    EXPECT_EQ(oldPen, GetStockObject(BLACK_PEN));
    EXPECT_EQ(GetCurrentObject(c.dc, OBJ_PEN), pen);
    EXPECT_FALSE(DeleteObject(pen));
    SelectObject(c.dc, oldPen);
    EXPECT_TRUE(DeleteObject(pen));
    // The first successful call ended the handle, so a repeat has to answer FALSE.
    EXPECT_FALSE(DeleteObject(pen));
    EXPECT_TRUE(DeleteObject(GetStockObject(WHITE_BRUSH)));   // stock objects stay
    EXPECT_EQ(GetObjectType(GetStockObject(WHITE_BRUSH)), static_cast<DWORD>(OBJ_BRUSH));
    // A bitmap goes into one memory DC at a time.
    HDC other = CreateCompatibleDC(nullptr);
    EXPECT_EQ(SelectObject(other, c.bitmap), nullptr);
    DeleteDC(other);
}

// The handle table grows and removes entries in every order: each live
// handle still answers with its own object, each deleted one with none.
TEST(Gdi, HandlesSurviveGrowthAndRemovalInAnyOrder) {
    constexpr int kCount = 3000;
    std::vector<HBRUSH> brushes(kCount);
    std::vector<bool> live(kCount, true);
    // The colour i + 1 marks each brush with its index, so a lookup that lands on a neighbour's
    // entry shows up as a wrong colour.
    for (int i = 0; i < kCount; ++i) brushes[i] = CreateSolidBrush(static_cast<COLORREF>(i + 1));
    // A failing ASSERT leaves only this lambda: the current check ends there, but the test goes on
    // with its next step.
    const auto check = [&] {
        for (int i = 0; i < kCount; ++i) {
            LOGBRUSH lb{};
            if (live[i]) {
                ASSERT_EQ(GetObjectW(brushes[i], sizeof lb, &lb), static_cast<int>(sizeof lb)) << i;
                ASSERT_EQ(lb.lbColor, static_cast<COLORREF>(i + 1)) << i;
            } else {
                ASSERT_EQ(GetObjectType(brushes[i]), 0u) << i;
            }
        }
    };
    // Every third from the front, then runs from the back, then new ones into the holes.
    for (int i = 0; i < kCount; i += 3) live[i] = !DeleteObject(brushes[i]);
    check();
    // Walks 2999, 2992, 2985 and so on. Steps of 7 also meet multiples of 3, such as 2985, which
    // the first pass already deleted; the live test skips those.
    for (int i = kCount - 1; i >= 0; i -= 7)
        if (live[i]) live[i] = !DeleteObject(brushes[i]);
    check();
    // Multiples of 3 are all deleted by now, so no live handle is overwritten here and lost.
    for (int i = 0; i < kCount; i += 3) {
        brushes[i] = CreateSolidBrush(static_cast<COLORREF>(i + 1));
        live[i] = true;
    }
    // Handles removed by the backward pass and not replaced must still answer with no type,
    // although a thousand new brushes have been made since.
    check();
    for (int i = 0; i < kCount; ++i) {
        if (live[i]) {
            EXPECT_TRUE(DeleteObject(brushes[i])) << i;
        }
    }
}

// Long-lived handles among many made and deleted after them: new handles
// land on the slots of old ones, and removals out of the middle of such runs
// must leave every live handle findable.
TEST(Gdi, HandlesStayFindableThroughChurn) {
    struct Made {
        HBRUSH brush;
        COLORREF color;
    };
    // Every 97th brush goes to kept, 413 in all, and lives until the end. The others go to recent,
    // which hovers around 300.
    std::vector<Made> kept, recent;
    const auto check = [](const std::vector<Made>& made) {
        for (const Made& m : made) {
            LOGBRUSH lb{};
            ASSERT_EQ(GetObjectW(m.brush, sizeof lb, &lb), static_cast<int>(sizeof lb));
            ASSERT_EQ(lb.lbColor, m.color);
        }
    };
    for (int i = 0; i < 40000; ++i) {
        const COLORREF color = static_cast<COLORREF>(i + 1);
        (i % 97 == 0 ? kept : recent).push_back(Made{CreateSolidBrush(color), color});
        // Once recent reaches 301 entries, each pass that adds one also deletes one, so the table
        // keeps turning over at a nearly constant size.
        if (recent.size() > 300) {
            // The multiplication scatters the victims over the whole vector, yet picks the same
            // ones on each run. The first deletion comes at i = 304: 304 * 7919 % 301 is 279, near
            // the recent end.
            const size_t doomed = static_cast<size_t>(i) * 7919 % recent.size();
            ASSERT_TRUE(DeleteObject(recent[doomed].brush));
            // Asked before another brush is made, so nothing can have taken the freed slot yet.
            ASSERT_EQ(GetObjectType(recent[doomed].brush), 0u);
            recent.erase(recent.begin() + static_cast<ptrdiff_t>(doomed));
        }
        // Looking up some 700 brushes on every pass would be slow. This runs 20 times, the last
        // time on the final pass, i = 39999.
        if (i % 2000 == 1999) {
            check(kept);
            check(recent);
        }
    }
    for (const Made& m : kept) EXPECT_TRUE(DeleteObject(m.brush));
    for (const Made& m : recent) EXPECT_TRUE(DeleteObject(m.brush));
}

TEST(Blit, CopiesAcrossDepthsWithClippingAndRops) {
    Canvas src(4, 4, 32);
    Canvas dst(6, 6, 16, true);
    src.Fill(RGB(255, 0, 0));
    SetPixel(src.dc, 3, 3, RGB(0, 0, 255));
    dst.Fill(RGB(0, 0, 0));
    // Partly outside the target: the rest is clipped.
    ASSERT_TRUE(BitBlt(dst.dc, 3, 3, 4, 4, src.dc, 0, 0, SRCCOPY));
    EXPECT_EQ(dst.Pixel16(3, 3), 0xF800);
    // The blue source pixel (3, 3) would land on (6, 6), beyond the 6x6 target, so the corner
    // shows red from source (2, 2).
    EXPECT_EQ(dst.Pixel16(5, 5), 0xF800);
    EXPECT_EQ(dst.Pixel16(2, 2), 0x0000);
    ASSERT_TRUE(BitBlt(dst.dc, 0, 0, 1, 1, src.dc, 3, 3, SRCCOPY));
    EXPECT_EQ(dst.Pixel16(0, 0), 0x001F);

    struct Case { DWORD rop; WORD before; WORD expected; };
    // The source pixel is red, 0xF800 in 565, and the operations work on the raw 16 bits.
    // SRCINVERT over 0x001F gives 0xF81F, and NOTSRCCOPY turns 0xF800 into 0x07FF. The last three
    // entries do not depend on the source at all.
    const Case cases[] = {
        {SRCINVERT, 0x001F, 0xF81F},  // red ^ blue
        {SRCAND, 0xFFFF, 0xF800},
        {SRCPAINT, 0x001F, 0xF81F},
        {NOTSRCCOPY, 0x0000, 0x07FF},
        {DSTINVERT, 0x0F0F, 0xF0F0},
        {BLACKNESS, 0x1234, 0x0000},
        {WHITENESS, 0x1234, 0xFFFF},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.rop);
        // Puts the starting bits straight into memory, two bytes in for x = 1, so that no colour
        // conversion can alter them.
        std::memcpy(dst.Row(1) + 2, &k.before, 2);
        BitBlt(dst.dc, 1, 1, 1, 1, src.dc, 0, 0, k.rop);
        EXPECT_EQ(dst.Pixel16(1, 1), k.expected);
    }
    // PATCOPY uses the selected brush.
    HBRUSH green = CreateSolidBrush(RGB(0, 255, 0));
    HGDIOBJ oldBrush = SelectObject(dst.dc, green);
    PatBlt(dst.dc, 0, 5, 2, 1, PATCOPY);
    EXPECT_EQ(dst.Pixel16(1, 5), 0x07E0);
    SelectObject(dst.dc, oldBrush);
    DeleteObject(green);
    // A source DC is needed when the operation reads the source.
    EXPECT_FALSE(BitBlt(dst.dc, 0, 0, 1, 1, nullptr, 0, 0, SRCCOPY));
}

TEST(Blit, OverlappingCopyWithinOneBitmap) {
    Canvas c(5, 1, 16, true);
    for (int x = 0; x < 5; ++x) SetPixel(c.dc, x, 0, RGB(x * 50, 0, 0));
    // Recorded by reading back, since 565 keeps only five bits of red and the stored colours
    // differ from those passed to SetPixel.
    COLORREF before[5];
    for (int x = 0; x < 5; ++x) before[x] = GetPixel(c.dc, x, 0);
    // Source columns 0 to 3 and target columns 1 to 4 share three pixels. A plain left-to-right
    // copy would read pixels it had just overwritten and smear the first one along the row.
    BitBlt(c.dc, 1, 0, 4, 1, c.dc, 0, 0, SRCCOPY);
    for (int x = 1; x < 5; ++x) EXPECT_EQ(GetPixel(c.dc, x, 0), before[x - 1]);
}

// Whole rows between bitmaps of one layout go as one block; every other
// pairing row by row. Either way each target row gets its source row, rows
// beyond the source stay, and nothing beside the copied rows changes.
TEST(Blit, WholeRowsInEveryLayout) {
    // A DIB section in its own memory DC, like Canvas but with a choice of row order, and with the
    // same order of teardown.
    struct Dib {
        HBITMAP bitmap = nullptr;
        HDC dc = nullptr;
        HGDIOBJ previous = nullptr;
        Dib(int w, int h, int bpp, bool topDown) {
            BITMAPINFO info{};
            info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
            info.bmiHeader.biWidth = w;
            info.bmiHeader.biHeight = topDown ? -h : h;
            info.bmiHeader.biPlanes = 1;
            info.bmiHeader.biBitCount = static_cast<WORD>(bpp);
            void* bits = nullptr;
            bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
            dc = CreateCompatibleDC(nullptr);
            previous = SelectObject(dc, bitmap);
        }
        ~Dib() {
            SelectObject(dc, previous);
            DeleteDC(dc);
            DeleteObject(bitmap);
        }
    };
    // The mask keeps the top five bits of each channel. Blue depends on salt alone, 8 for the
    // source's 9 and 200 for the target's 200, so a pixel from the wrong bitmap cannot pass for
    // the right one.
    auto shade = [](int x, int y, int salt) { return RGB((x * 40 + salt) & 0xF8, (y * 24 + salt) & 0xF8, salt & 0xF8); };
    // The Top flags choose top-down rows in memory. y and height are the target rows, sy is the
    // source row that belongs to y.
    struct Case { int bpp, srcWidth, srcHeight; bool srcTop, dstTop; int y, height, sy; };
    const Case cases[] = {
        {16, 6, 8, false, false, 0, 8, 0},    // the whole bitmap, as a frame is presented
        {16, 6, 8, false, false, 2, 3, 4},    // a band of rows from elsewhere
        {16, 6, 8, true, true, 1, 5, 0},
        {16, 6, 8, false, true, 0, 8, 0},     // rows reversed in memory
        {16, 6, 8, true, false, 3, 4, 1},
        {16, 6, 4, false, false, 0, 8, 0},    // a shorter source: its rows only
        {16, 6, 8, false, false, -2, 6, 0},   // starting above the target
        {16, 5, 8, false, false, 0, 8, 0},    // rows padded to four bytes
        {24, 6, 8, false, false, 1, 6, 1},
        {32, 6, 8, false, false, 0, 8, 0},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.bpp << " bits, " << k.srcWidth << "x" << k.srcHeight << " rows "
                                        << k.y << "+" << k.height << " from " << k.sy);
        const int w = k.srcWidth, h = 8;
        Dib src(w, k.srcHeight, k.bpp, k.srcTop), dst(w, h, k.bpp, k.dstTop);
        for (int y = 0; y < k.srcHeight; ++y)
            for (int x = 0; x < w; ++x) SetPixel(src.dc, x, y, shade(x, y, 9));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) SetPixel(dst.dc, x, y, shade(x, y, 200));
        // Eight by eight is enough for the table: widths go up to 6 and heights up to 8. A wider
        // or taller case needs larger arrays.
        COLORREF before[8][8], from[8][8];
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) before[y][x] = GetPixel(dst.dc, x, y);
        for (int y = 0; y < k.srcHeight; ++y)
            for (int x = 0; x < w; ++x) from[y][x] = GetPixel(src.dc, x, y);
        ASSERT_TRUE(BitBlt(dst.dc, 0, k.y, w, k.height, src.dc, 0, k.sy, SRCCOPY));
        for (int y = 0; y < h; ++y) {
            // Works out the source row for target row y. With y = -2, height 6 and sy = 0, target
            // row 0 shows source row 2, rows 0 to 3 are copied and rows 4 to 7 stay.
            const int sy = k.sy + (y - k.y);
            // The bounds on sy cover the shorter source: with 4 source rows and a height of 8,
            // target rows 4 to 7 keep their old colours.
            const bool copied = y >= k.y && y < k.y + k.height && sy >= 0 && sy < k.srcHeight;
            for (int x = 0; x < w; ++x)
                EXPECT_EQ(GetPixel(dst.dc, x, y), copied ? from[sy][x] : before[y][x]) << x << "," << y;
        }
    }
}

TEST(Blit, StretchScalesAndMirrors) {
    Canvas src(2, 1, 24);
    SetPixel(src.dc, 0, 0, RGB(255, 0, 0));
    SetPixel(src.dc, 1, 0, RGB(0, 0, 255));
    Canvas dst(4, 2, 24);
    // Both directions double, so each source pixel covers a 2x2 block: columns 0 and 1 are red, 2
    // and 3 blue.
    ASSERT_TRUE(StretchBlt(dst.dc, 0, 0, 4, 2, src.dc, 0, 0, 2, 1, SRCCOPY));
    EXPECT_EQ(GetPixel(dst.dc, 1, 1), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dst.dc, 2, 0), RGB(0, 0, 255));
    // A width of -4 from x = 4 covers columns 3 down to 0, which mirrors the picture and puts blue
    // on the left.
    ASSERT_TRUE(StretchBlt(dst.dc, 4, 0, -4, 1, src.dc, 0, 0, 2, 1, SRCCOPY));
    EXPECT_EQ(GetPixel(dst.dc, 0, 0), RGB(0, 0, 255));
    EXPECT_EQ(GetPixel(dst.dc, 3, 0), RGB(255, 0, 0));
    // Colour-keyed copy leaves keyed pixels alone.
    dst.Fill(RGB(1, 1, 1));
    // Red is the key, so the red source pixel leaves the grey ground at x = 0 and only the blue
    // one is copied.
    TransparentBlt(dst.dc, 0, 0, 2, 1, src.dc, 0, 0, 2, 1, RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(dst.dc, 0, 0), RGB(1, 1, 1));
    EXPECT_EQ(GetPixel(dst.dc, 1, 0), RGB(0, 0, 255));
}

TEST(Shapes, RectangleEllipsePolygonAndLines) {
    Canvas c(20, 20, 32);
    c.Fill(RGB(0, 0, 0));
    HPEN pen = CreatePen(PS_SOLID, 1, RGB(255, 0, 0));
    HBRUSH brush = CreateSolidBrush(RGB(0, 255, 0));
    HGDIOBJ oldPen = SelectObject(c.dc, pen);
    HGDIOBJ oldBrush = SelectObject(c.dc, brush);
    Rectangle(c.dc, 2, 2, 8, 6);
    EXPECT_EQ(GetPixel(c.dc, 2, 2), RGB(255, 0, 0));
    // Right and bottom are exclusive, so the outline of 2, 2, 8, 6 ends at (7, 5).
    EXPECT_EQ(GetPixel(c.dc, 7, 5), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(c.dc, 8, 6), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(c.dc, 3, 3), RGB(0, 255, 0));

    c.Fill(RGB(0, 0, 0));
    Ellipse(c.dc, 0, 0, 20, 10);
    EXPECT_EQ(GetPixel(c.dc, 10, 5), RGB(0, 255, 0));     // centre: brush
    EXPECT_EQ(GetPixel(c.dc, 0, 0), RGB(0, 0, 0));        // corner: outside
    EXPECT_EQ(GetPixel(c.dc, 0, 5), RGB(255, 0, 0));      // left end: pen
    EXPECT_EQ(GetPixel(c.dc, 10, 10), RGB(0, 0, 0));

    c.Fill(RGB(0, 0, 0));
    POINT tri[] = {{0, 0}, {10, 0}, {0, 10}};
    Polygon(c.dc, tri, 3);
    EXPECT_EQ(GetPixel(c.dc, 2, 2), RGB(0, 255, 0));
    // The slanted side runs along x + y = 10, which leaves (8, 8) well outside.
    EXPECT_EQ(GetPixel(c.dc, 8, 8), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(c.dc, 5, 0), RGB(255, 0, 0));

    c.Fill(RGB(0, 0, 0));
    POINT line[] = {{0, 10}, {5, 10}, {5, 15}};
    Polyline(c.dc, line, 3);
    EXPECT_EQ(GetPixel(c.dc, 0, 10), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(c.dc, 5, 10), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(c.dc, 5, 14), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(c.dc, 5, 15), RGB(0, 0, 0));   // the last point is left out

    // R2_XORPEN twice restores the picture.
    SetROP2(c.dc, R2_XORPEN);
    MoveToEx(c.dc, 0, 19, nullptr);
    LineTo(c.dc, 4, 19);
    // The ground is black here, so XOR with the red pen shows plain red, and drawing the line
    // again brings back 0.
    EXPECT_EQ(GetPixel(c.dc, 1, 19), RGB(255, 0, 0));
    // The first LineTo moved the current position to (4, 19), so the start must be set again to
    // retrace the same pixels.
    MoveToEx(c.dc, 0, 19, nullptr);
    LineTo(c.dc, 4, 19);
    EXPECT_EQ(GetPixel(c.dc, 1, 19), RGB(0, 0, 0));
    // The mode stays with the DC, so without this reset the rectangle below would be combined with
    // the ground by XOR.
    SetROP2(c.dc, R2_COPYPEN);

    // A null pen: only the brush, one pixel short at right and bottom.
    c.Fill(RGB(0, 0, 0));
    SelectObject(c.dc, GetStockObject(NULL_PEN));
    Rectangle(c.dc, 0, 0, 4, 4);
    EXPECT_EQ(GetPixel(c.dc, 0, 0), RGB(0, 255, 0));
    EXPECT_EQ(GetPixel(c.dc, 2, 2), RGB(0, 255, 0));
    EXPECT_EQ(GetPixel(c.dc, 3, 3), RGB(0, 0, 0));

    // Both objects must be out of the DC before the deletions below can succeed.
    SelectObject(c.dc, oldPen);
    SelectObject(c.dc, oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);
}

TEST(Shapes, ClipRectangleAndViewportOrigin) {
    Canvas c(10, 10, 32);
    c.Fill(RGB(0, 0, 0));
    HBRUSH white = static_cast<HBRUSH>(static_cast<void*>(GetStockObject(WHITE_BRUSH)));
    SetViewportOrgEx(c.dc, 2, 3, nullptr);
    RECT r{0, 0, 2, 2};
    FillRect(c.dc, &r, white);
    EXPECT_EQ(GetPixel(c.dc, 0, 0), RGB(255, 255, 255));   // logical (0,0) is device (2,3)
    // Back at the zero origin, logical and device coordinates agree, so the same pixel is now read
    // at (2, 3).
    SetViewportOrgEx(c.dc, 0, 0, nullptr);
    EXPECT_EQ(GetPixel(c.dc, 2, 3), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(c.dc, 1, 3), RGB(0, 0, 0));

    c.Fill(RGB(0, 0, 0));
    EXPECT_EQ(IntersectClipRect(c.dc, 4, 4, 6, 6), SIMPLEREGION);
    RECT all{0, 0, 10, 10};
    FillRect(c.dc, &all, white);
    EXPECT_EQ(GetPixel(c.dc, 3, 4), CLR_INVALID);   // outside the clip
    RECT box;
    EXPECT_EQ(GetClipBox(c.dc, &box), SIMPLEREGION);
    EXPECT_EQ(box.left, 4);
    EXPECT_EQ(box.right, 6);
    // GetPixel answers CLR_INVALID outside the clip, so the clip has to go before the surrounding
    // pixels can be shown to be untouched.
    SelectClipRgn(c.dc, nullptr);
    EXPECT_EQ(GetPixel(c.dc, 4, 4), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(c.dc, 3, 4), RGB(0, 0, 0));
    EXPECT_EQ(GetPixel(c.dc, 6, 6), RGB(0, 0, 0));
    // One column wide with an exclusive right side: only x = 0 may be painted, and x = 1 stays
    // black.
    HRGN rgn = CreateRectRgn(0, 0, 1, 10);
    SelectClipRgn(c.dc, rgn);
    FillRect(c.dc, &all, white);
    SelectClipRgn(c.dc, nullptr);
    EXPECT_EQ(GetPixel(c.dc, 0, 9), RGB(255, 255, 255));
    EXPECT_EQ(GetPixel(c.dc, 1, 9), RGB(0, 0, 0));
    DeleteObject(rgn);
}

TEST(Shapes, GradientFillRamps) {
    Canvas c(11, 3, 32);
    // Each vertex holds x, y, red, green, blue and alpha. Channels have 16 bits with the colour in
    // the high byte, so 0xFF00 means 255. Red and blue rise together while green stays 0.
    TRIVERTEX v[2] = {{0, 0, 0, 0, 0, 0}, {11, 3, 0xFF00, 0, 0xFF00, 0}};
    GRADIENT_RECT mesh{0, 1};
    ASSERT_TRUE(GradientFill(c.dc, v, 2, &mesh, 1, GRADIENT_FILL_RECT_H));
    EXPECT_EQ(GetPixel(c.dc, 0, 1), RGB(0, 0, 0));
    // The end colour belongs to x = 11, one past the bitmap. A linear ramp gives 255 * 10 / 11,
    // about 231, in the last column, so the test asks only for more than 220.
    EXPECT_GT(GetRValue(GetPixel(c.dc, 10, 1)), 220);
    EXPECT_LT(GetRValue(GetPixel(c.dc, 3, 1)), GetRValue(GetPixel(c.dc, 7, 1)));
    // A horizontal ramp varies with x alone, so rows 0 and 2 agree; for the vertical one below,
    // columns 0 and 10 do.
    EXPECT_EQ(GetPixel(c.dc, 5, 0), GetPixel(c.dc, 5, 2));
    ASSERT_TRUE(GradientFill(c.dc, v, 2, &mesh, 1, GRADIENT_FILL_RECT_V));
    EXPECT_EQ(GetPixel(c.dc, 0, 0), GetPixel(c.dc, 10, 0));
    EXPECT_LT(GetRValue(GetPixel(c.dc, 0, 0)), GetRValue(GetPixel(c.dc, 0, 2)));
    // Vertex index 5 is past the two vertices given, so the call has to fail.
    GRADIENT_RECT bad{0, 5};
    EXPECT_FALSE(GradientFill(c.dc, v, 2, &bad, 1, GRADIENT_FILL_RECT_H));
}

TEST(Shapes, ScrollDcMovesPixelsAndReportsTheExposedBand) {
    Canvas c(4, 6, 32);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 4; ++x) SetPixel(c.dc, x, y, RGB(y * 10, 0, 0));
    RECT view{0, 0, 4, 6};
    RECT update{};
    // Everything moves up two rows: row 0 shows old row 2 with red 20, and row 3 shows old row 5
    // with red 50. Rows 4 and 5 have no source left and make up the update rectangle.
    ASSERT_TRUE(ScrollDC(c.dc, 0, -2, &view, &view, nullptr, &update));
    EXPECT_EQ(GetPixel(c.dc, 0, 0), RGB(20, 0, 0));
    EXPECT_EQ(GetPixel(c.dc, 3, 3), RGB(50, 0, 0));
    EXPECT_EQ(update.top, 4);
    EXPECT_EQ(update.bottom, 6);
    EXPECT_EQ(update.left, 0);
    EXPECT_EQ(update.right, 4);
    // One column to the right leaves only column 0 without a source, over the full height.
    ASSERT_TRUE(ScrollDC(c.dc, 1, 0, &view, &view, nullptr, &update));
    EXPECT_EQ(update.left, 0);
    EXPECT_EQ(update.right, 1);
    EXPECT_EQ(update.bottom, 6);
}

// Every direction, over a scroll rectangle inside the bitmap and a clip that
// cuts it: pixels inside the clip and the moved rectangle come from their
// source, all others keep what they had.
TEST(Shapes, ScrollDcMovesOverlappingRowsInEveryDirection) {
    struct Case {
        int dx, dy;
    };
    // The signs cover both directions on each axis and three diagonals. In the last case the eight
    // scroll rows move nine down, past the bottom of the clip, so no pixel may change.
    const Case cases[] = {{0, 3}, {0, -3}, {2, 0}, {-2, 0}, {3, 2}, {-3, -2}, {2, -3}, {-1, 4}, {0, 9}};
    for (int depth : {16, 32})
        for (const Case& k : cases) {
            SCOPED_TRACE(::testing::Message() << depth << " bits, " << k.dx << "," << k.dy);
            Canvas c(12, 10, depth, depth == 16);
            COLORREF before[10][12];
            for (int y = 0; y < 10; ++y)
                for (int x = 0; x < 12; ++x) {
                    SetPixel(c.dc, x, y, RGB(x * 16, y * 20, (x + y) * 8));
                    // Read back after writing, so the rounding of 16-bit pixels is part of the
                    // expected colours.
                    before[y][x] = GetPixel(c.dc, x, y);
                }
            // The clip sticks out above and to the right of the scroll rectangle and cuts it at
            // left and bottom, so either one can be the limit.
            const RECT scroll{1, 1, 11, 9}, clip{2, 0, 12, 8};
            RECT update{};
            ASSERT_TRUE(ScrollDC(c.dc, k.dx, k.dy, &scroll, &clip, nullptr, &update));
            for (int y = 0; y < 10; ++y)
                for (int x = 0; x < 12; ++x) {
                    const POINT p{x, y};
                    const int sx = x - k.dx, sy = y - k.dy;
                    const POINT s{sx, sy};
                    // A pixel changes only if it lies in the clip and its source lies in the
                    // scroll rectangle. With dx = 2, (3, 1) takes (1, 1), but (2, 1) would need
                    // (0, 1), outside the rectangle, and stays. Vacated pixels also keep their
                    // colour: they are reported, not erased.
                    const bool moved = PtInRect(&clip, p) && PtInRect(&scroll, s);
                    EXPECT_EQ(GetPixel(c.dc, x, y), moved ? before[sy][sx] : before[y][x]) << x << "," << y;
                }
        }
}

// ---- Text --------------------------------------------------------------------

struct FontFixture : ::testing::Test {
    // The caller owns the font and deletes it after selecting it out of the DC. A negative height
    // asks for the size of the characters themselves, not of the whole line cell.
    HFONT Make(LONG height, LONG escapement = 0, LONG weight = FW_NORMAL) {
        LOGFONTW lf{};
        lf.lfHeight = height;
        lf.lfEscapement = escapement;
        lf.lfWeight = weight;
        std::u16string face = u"DejaVu Sans";
        // Copies the 11 characters without a terminator; lf starts zeroed, so the name still ends
        // properly.
        std::copy(face.begin(), face.end(), lf.lfFaceName);
        return CreateFontIndirectW(&lf);
    }
};

TEST_F(FontFixture, MetricsAndExtents) {
    Canvas c(10, 10, 16, true);
    HFONT font = Make(-20);
    HGDIOBJ old = SelectObject(c.dc, font);
    TEXTMETRICW tm{};
    ASSERT_TRUE(GetTextMetricsW(c.dc, &tm));
    // The cell may be taller than the 20 pixels asked for, because a negative height leaves out
    // the internal leading. Hence a range and not an exact number.
    EXPECT_GE(tm.tmHeight, 20);
    EXPECT_LE(tm.tmHeight, 26);
    EXPECT_EQ(tm.tmHeight, tm.tmAscent + tm.tmDescent);
    SIZE a{}, b{};
    ASSERT_TRUE(GetTextExtentPoint32W(c.dc, u"i", 1, &a));
    ASSERT_TRUE(GetTextExtentPoint32W(c.dc, u"WWWW", 4, &b));
    EXPECT_GT(a.cx, 0);
    EXPECT_GT(b.cx, 4 * a.cx);
    EXPECT_EQ(b.cy, tm.tmHeight);
    int fit = -1;
    int dx[4] = {};
    SIZE s{};
    // Half the full width has room for two of the four equal letters. dx receives running widths
    // from the start of the text, so its last entry is the whole extent.
    ASSERT_TRUE(GetTextExtentExPointW(c.dc, u"WWWW", 4, b.cx / 2, &fit, dx, &s));
    EXPECT_EQ(fit, 2);
    EXPECT_EQ(dx[3], b.cx);
    EXPECT_EQ(s.cx, b.cx);
    // A bold font is wider than the regular one.
    HFONT bold = Make(-20, 0, FW_BOLD);
    // Selecting the bold font also takes the regular one out of the DC, so restoring old later
    // frees both for deletion.
    SelectObject(c.dc, bold);
    SIZE boldSize{};
    GetTextExtentPoint32W(c.dc, u"WWWW", 4, &boldSize);
    EXPECT_GT(boldSize.cx, b.cx);
    SelectObject(c.dc, old);
    DeleteObject(font);
    DeleteObject(bold);
    LOGFONTW system{};
    ASSERT_EQ(GetObjectW(GetStockObject(SYSTEM_FONT), sizeof system, &system), static_cast<int>(sizeof system));
    EXPECT_EQ(std::u16string(system.lfFaceName), u"DejaVu Sans");
}

TEST_F(FontFixture, DrawTextGlyphsLandInsideTheCalculatedRectangle) {
    Canvas c(200, 100, 16, true);
    c.Fill(RGB(255, 255, 255));
    HFONT font = Make(-16);
    HGDIOBJ old = SelectObject(c.dc, font);
    SetTextColor(c.dc, RGB(0, 0, 0));
    SetBkMode(c.dc, TRANSPARENT);
    RECT calc{20, 10, 180, 90};
    // DT_CALCRECT fits the rectangle to the text and returns its height. Left and top stay, while
    // right and bottom move in from 180 and 90.
    const int h = DrawTextW(c.dc, u"Hello\r\nWorld", -1, &calc, DT_CALCRECT | DT_NOPREFIX);
    EXPECT_EQ(calc.left, 20);
    EXPECT_EQ(calc.top, 10);
    EXPECT_GT(calc.right, 40);
    EXPECT_EQ(h, calc.bottom - calc.top);
    TEXTMETRICW tm{};
    GetTextMetricsW(c.dc, &tm);
    EXPECT_EQ(h, 2 * tm.tmHeight);
    EXPECT_EQ(c.Ink(RGB(255, 255, 255)).right, 0);   // measuring drew nothing
    // Draws with a copy, so calc remains as measured for the comparisons with the ink.
    RECT draw = calc;
    DrawTextW(c.dc, u"Hello\r\nWorld", -1, &draw, DT_NOPREFIX);
    const RECT ink = c.Ink(RGB(255, 255, 255));
    EXPECT_GE(ink.left, calc.left);
    EXPECT_GE(ink.top, calc.top);
    EXPECT_LE(ink.right, calc.right);
    EXPECT_LE(ink.bottom, calc.bottom);
    EXPECT_GT(ink.bottom, calc.top + tm.tmHeight);   // the second line is there
    SelectObject(c.dc, old);
    DeleteObject(font);
}

TEST_F(FontFixture, DrawTextWrapsAlignsAndEllipsizes) {
    Canvas c(300, 200, 16, true);
    HFONT font = Make(-14);
    HGDIOBJ old = SelectObject(c.dc, font);
    SIZE word{}, widest{};
    GetTextExtentPoint32W(c.dc, u"alpha", 5, &word);
    GetTextExtentPoint32W(c.dc, u"gamma", 5, &widest);
    // The wrapped width checked below is that of the widest line, and the test takes gamma for it,
    // so it first makes sure that alpha is narrower.
    ASSERT_GT(widest.cx, word.cx);
    TEXTMETRICW tm{};
    GetTextMetricsW(c.dc, &tm);
    // Four spare pixels let each word fit but not two side by side, so the three words need three
    // lines. The bottom of 0 is no limit, since measuring replaces it.
    RECT narrow{0, 0, widest.cx + 4, 0};
    DrawTextW(c.dc, u"alpha beta gamma", -1, &narrow, DT_CALCRECT | DT_WORDBREAK);
    EXPECT_EQ(narrow.bottom, 3 * tm.tmHeight);
    // The measured right side is that of the longest line, not the width passed in.
    EXPECT_EQ(narrow.right, widest.cx);
    // A single line ignores breaks.
    RECT one{0, 0, 300, 0};
    DrawTextW(c.dc, u"a\r\nb", -1, &one, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_EQ(one.bottom, tm.tmHeight);
    // The end ellipsis keeps the line inside the rectangle.
    RECT small{0, 0, word.cx, 0};
    DrawTextW(c.dc, u"alphabetagamma", -1, &small, DT_CALCRECT | DT_SINGLELINE | DT_END_ELLIPSIS);
    EXPECT_LE(small.right, word.cx);
    EXPECT_GT(small.right, 0);
    // Prefix marks are not drawn unless DT_NOPREFIX.
    RECT p1{0, 0, 300, 0}, p2{0, 0, 300, 0};
    DrawTextW(c.dc, u"&File", -1, &p1, DT_CALCRECT | DT_SINGLELINE);
    // With the mark taken as a prefix, &File has to measure exactly like File.
    DrawTextW(c.dc, u"File", -1, &p2, DT_CALCRECT | DT_SINGLELINE);
    EXPECT_EQ(p1.right, p2.right);
    // Right alignment puts the ink at the right edge; vertical centring in the middle.
    c.Fill(RGB(255, 255, 255));
    SetBkMode(c.dc, TRANSPARENT);
    RECT box{0, 0, 300, 100};
    DrawTextW(c.dc, u"x", 1, &box, DT_RIGHT | DT_VCENTER | DT_SINGLELINE);
    const RECT ink = c.Ink(RGB(255, 255, 255));
    EXPECT_GT(ink.left, 280);
    // The box is 100 high, so the middle is 50. The margin of 15 on either side allows for where
    // the small letter sits in its line cell.
    EXPECT_GT(ink.top, 35);
    EXPECT_LT(ink.bottom, 65);
    SelectObject(c.dc, old);
    DeleteObject(font);
}

TEST_F(FontFixture, RotatedTextCoversTheRotatedBox) {
    // Escapement counts tenths of a degree counter-clockwise, so these are the four right-angle
    // directions.
    for (LONG esc : {0L, 900L, 1800L, 2700L}) {
        SCOPED_TRACE(esc);
        Canvas c(200, 200, 32);
        c.Fill(RGB(255, 255, 255));
        HFONT font = Make(-18, esc);
        HGDIOBJ old = SelectObject(c.dc, font);
        SetBkMode(c.dc, TRANSPARENT);
        SIZE sz{};
        // The size is taken along the text's own direction, so cx is its length and cy its line
        // height at each angle. The expected boxes below turn it.
        GetTextExtentPoint32W(c.dc, u"Rotate", 6, &sz);
        ExtTextOutW(c.dc, 100, 100, 0, nullptr, u"Rotate", 6, nullptr);
        const RECT ink = c.Ink(RGB(255, 255, 255));
        RECT expected;
        switch (esc) {
        // The point (100, 100) is the top left of the unturned cell and stays fixed. At 90 degrees
        // the text runs upwards from it, with its line height extending to the right; each further
        // turn moves the box to the next quadrant.
        case 900: expected = RECT{100, 100 - sz.cx, 100 + sz.cy, 100}; break;
        case 1800: expected = RECT{100 - sz.cx, 100 - sz.cy, 100, 100}; break;
        case 2700: expected = RECT{100 - sz.cy, 100, 100, 100 + sz.cx}; break;
        default: expected = RECT{100, 100, 100 + sz.cx, 100 + sz.cy}; break;
        }
        EXPECT_GE(ink.left, expected.left);
        EXPECT_GE(ink.top, expected.top);
        EXPECT_LE(ink.right, expected.right);
        EXPECT_LE(ink.bottom, expected.bottom);
        // The ink spans most of the long side.
        const int longSide = (esc == 900 || esc == 2700) ? ink.bottom - ink.top : ink.right - ink.left;
        EXPECT_GT(longSide, sz.cx * 3 / 4);
        SelectObject(c.dc, old);
        DeleteObject(font);
    }
}

// A text drawn through a clip band shows exactly the pixels of the whole
// text inside the band and leaves the rest alone, over a striped ground (so
// that blends over several colours meet), at both depths.
TEST_F(FontFixture, ClippedTextDrawsTheSamePixelsInsideTheBand) {
    for (int depth : {16, 32}) {
        SCOPED_TRACE(depth);
        Canvas whole(120, 40, depth, depth == 16), band(120, 40, depth, depth == 16);
        // Both canvases get the same stripes, seven pixels wide, so any difference afterwards
        // comes from the text.
        for (Canvas* c : {&whole, &band})
            for (int y = 0; y < 40; ++y)
                for (int x = 0; x < 120; ++x) SetPixel(c->dc, x, y, (x / 7) % 2 ? RGB(250, 240, 10) : RGB(10, 60, 200));
        COLORREF ground[40][120];
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 120; ++x) ground[y][x] = GetPixel(band.dc, x, y);
        HFONT font = Make(-22);
        // The band cuts the text on all sides, through glyphs as well as between them, since the
        // text is drawn from (2, 2).
        const RECT clip{17, 9, 83, 21};
        HRGN region = CreateRectRgnIndirect(&clip);
        SelectClipRgn(band.dc, region);
        // The DC keeps its own copy of the region, so the clip still holds for the drawing below
        // after the handle is gone.
        DeleteObject(region);
        for (Canvas* c : {&whole, &band}) {
            HGDIOBJ old = SelectObject(c->dc, font);
            SetBkMode(c->dc, TRANSPARENT);
            SetTextColor(c->dc, RGB(200, 20, 30));
            RECT r{2, 2, 118, 38};
            DrawTextW(c->dc, u"Quagmire jolt", -1, &r, DT_SINGLELINE | DT_NOPREFIX);
            SelectObject(c->dc, old);
        }
        SelectClipRgn(band.dc, nullptr);   // read every pixel back
        int inked = 0;
        for (int y = 0; y < 40; ++y)
            for (int x = 0; x < 120; ++x) {
                const POINT p{x, y};
                const bool inside = PtInRect(&clip, p) != FALSE;
                const COLORREF got = GetPixel(band.dc, x, y);
                EXPECT_EQ(got, inside ? GetPixel(whole.dc, x, y) : ground[y][x]) << x << "," << y;
                // Counts the pixels the text really changed. Without it the comparison would also
                // pass if neither canvas had been drawn on.
                inked += inside && got != ground[y][x];
            }
        EXPECT_GT(inked, 20);   // the band crosses the glyphs
        DeleteObject(font);
    }
}

// Text on a 16-bit bitmap is the text the same drawing puts on a 32-bit
// bitmap, reduced to 16 bits: the blends are worked out on the 8-bit
// channels of the 16-bit ground either way. Grounds of one colour, of
// colours changing along the text and across it; RGB565 and 555 pixels.
TEST_F(FontFixture, TextOn16BitsIsTheTextOn32BitsReduced) {
    // Blue has five bits in both layouts, so only the red and green widths are listed.
    struct Layout { bool rgb565; int rBits, gBits; };
    const Layout layouts[] = {{true, 5, 6}, {false, 5, 5}};
    // Kind 0 fills with colour; kinds 1 and 2 compute a ramp along x or down y and ignore it.
    struct Ground { int kind; COLORREF colour; };
    const Ground grounds[] = {{0, RGB(255, 255, 255)}, {0, RGB(20, 90, 200)}, {1, 0}, {2, 0}};
    const COLORREF inks[] = {RGB(0, 0, 0), RGB(200, 20, 30), RGB(240, 230, 20)};
    HFONT fonts[] = {Make(-22), Make(-15, 0, FW_BOLD)};
    for (const Layout& layout : layouts)
        for (const Ground& ground : grounds)
            for (COLORREF ink : inks)
                for (HFONT font : fonts) {
                    SCOPED_TRACE(testing::Message() << (layout.rgb565 ? "565 " : "555 ") << ground.kind << " ink "
                                                    << std::hex << ink << (font == fonts[0] ? " regular" : " bold"));
                    Canvas narrow(140, 30, 16, layout.rgb565), wide(140, 30, 32);
                    auto reduce = [&](COLORREF c) {
                        // Keeps the top bits of each channel and packs them. In 565, RGB(200, 20,
                        // 30) becomes 25 << 11, 5 << 5 and 3, together 0xC8A3. In 555 red moves
                        // down to bit 10.
                        return static_cast<WORD>(((GetRValue(c) >> (8 - layout.rBits)) << (5 + layout.gBits)) |
                                                 ((GetGValue(c) >> (8 - layout.gBits)) << 5) | (GetBValue(c) >> 3));
                    };
                    std::vector<COLORREF> under(140 * 30);
                    for (int y = 0; y < 30; ++y)
                        for (int x = 0; x < 140; ++x) {
                            COLORREF c = ground.colour;
                            // Runs over the full width: red is 0 at x = 0 and 255 at x = 139, with
                            // blue going the other way.
                            if (ground.kind == 1) c = RGB(x * 255 / 139, 128, 255 - x * 255 / 139);   // along
                            if (ground.kind == 2) c = RGB(40, y * 8, 90 + y * 5);                     // across
                            SetPixel(narrow.dc, x, y, c);
                            under[y * 140 + x] = GetPixel(narrow.dc, x, y);   // the 16-bit colour exactly
                            // The wide canvas gets the colour as the 16-bit one stored it, so both
                            // blends start from the same ground and only the final reduction
                            // differs.
                            SetPixel(wide.dc, x, y, under[y * 140 + x]);
                        }
                    for (Canvas* c : {&narrow, &wide}) {
                        HGDIOBJ old = SelectObject(c->dc, font);
                        SetBkMode(c->dc, TRANSPARENT);
                        SetTextColor(c->dc, ink);
                        RECT r{3, 2, 137, 28};
                        DrawTextW(c->dc, u"Wavy jig & frolic", -1, &r, DT_SINGLELINE | DT_NOPREFIX | DT_VCENTER);
                        SelectObject(c->dc, old);
                    }
                    int mismatches = 0, inked = 0;
                    // Stops after five mismatches, so a wrong blend reports a few pixels and not
                    // up to 4200 for each combination.
                    for (int y = 0; y < 30 && mismatches < 5; ++y)
                        for (int x = 0; x < 140 && mismatches < 5; ++x) {
                            inked += GetPixel(wide.dc, x, y) != under[y * 140 + x];
                            const WORD expected = reduce(GetPixel(wide.dc, x, y));
                            const WORD got = narrow.Pixel16(x, y);
                            if (got != expected) {
                                ++mismatches;
                                ADD_FAILURE() << x << "," << y << ": " << std::hex << got << " instead of " << expected;
                            }
                        }
                    EXPECT_GT(inked, 200);   // the text was drawn, blends and all
                }
    // The two fonts serve all combinations and were selected out after each drawing, so they can
    // go here.
    for (HFONT font : fonts) DeleteObject(font);
}

TEST_F(FontFixture, OpaqueBackgroundAndClippedOutput) {
    Canvas c(100, 40, 32);
    c.Fill(RGB(255, 255, 255));
    HFONT font = Make(-14);
    HGDIOBJ old = SelectObject(c.dc, font);
    SetBkMode(c.dc, OPAQUE);
    SetBkColor(c.dc, RGB(0, 0, 255));
    SetTextColor(c.dc, RGB(255, 255, 0));
    // No rectangle or option is given, so the blue behind the letters comes from the OPAQUE mode
    // alone.
    ExtTextOutW(c.dc, 0, 0, 0, nullptr, u"ii", 2, nullptr);
    SIZE sz{};
    GetTextExtentPoint32W(c.dc, u"ii", 2, &sz);
    EXPECT_EQ(GetPixel(c.dc, 0, 0), RGB(0, 0, 255));             // cell filled in the background colour
    EXPECT_EQ(GetPixel(c.dc, sz.cx, 0), RGB(255, 255, 255));      // but not beyond
    c.Fill(RGB(255, 255, 255));
    SetBkMode(c.dc, TRANSPARENT);
    RECT clip{0, 0, 3, 40};
    // The clip rectangle ends at x = 3. Ink's right side is exclusive, so a value of 3 allows ink
    // in columns 0 to 2 only.
    ExtTextOutW(c.dc, 0, 0, ETO_CLIPPED, &clip, u"WWW", 3, nullptr);
    EXPECT_LE(c.Ink(RGB(255, 255, 255)).right, 3);
    SelectObject(c.dc, old);
    DeleteObject(font);
}

}  // namespace
