// Drawing objects: how they draw and are hit, and the stored drawing block,
// written, read back and refused when damaged.

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "browser/DrawingLine.h"
#include "browser/DrawingObjects.h"
#include "browser/DrawingRect.h"
#include "browser/DrawingText.h"
#include "platform/messages.h"

namespace {

// A white 32-bit DIB section in a memory DC.
struct Page {
    // Tests draw through this DC and read the result back with GetPixel.
    HDC dc;
    HBITMAP bitmap;
    // The bitmap the DC held at first, kept so that it can be selected again before the DC goes.
    HGDIOBJ old;
    // The zeroed header means uncompressed pixels, and a positive height stores the rows
    // bottom-up; GDI coordinates still count from the top. The section's memory starts out black,
    // so it is filled before use.
    Page(int w, int h) {
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = w;
        info.bmiHeader.biHeight = h;
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        bitmap = CreateDIBSection(nullptr, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        dc = CreateCompatibleDC(nullptr);
        old = SelectObject(dc, bitmap);
        RECT all{0, 0, w, h};
        FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    }
    // GDI does not delete a bitmap that is selected into a DC, so the old one goes back first.
    ~Page() {
        SelectObject(dc, old);
        DeleteDC(dc);
        DeleteObject(bitmap);
    }
};

// COLORREF keeps red in its low byte, so the defaults are a red outline and a green fill, with a
// pen of 3. The tests hand the new object to a layer with Append and do not delete it themselves.
DrawingRect* Rect(LONG x, LONG y, LONG w, LONG h, COLORREF outline = 0x0000FF, COLORREF fill = 0x00FF00) {
    auto* r = new DrawingRect(outline, fill, 3);
    r->x = x;
    r->y = y;
    r->SetSize(SIZE{w, h});
    return r;
}

// Saving takes two calls: without a buffer it reports the size, then it fills a buffer of that
// size. Starting from -1 keeps a size that was not set from passing as an empty block.
std::vector<BYTE> Save(DrawingObjects& layer) {
    int size = -1;
    EXPECT_TRUE(layer.SaveToBuffer(nullptr, &size));
    std::vector<BYTE> block(static_cast<size_t>(size));
    EXPECT_TRUE(layer.SaveToBuffer(block.data(), &size));
    return block;
}

// Writes the low byte first, as the block stores its numbers: 10 at offset 48 becomes 0A 00 00 00.
// The four bytes from the offset on must lie inside the block.
void Put32(std::vector<BYTE>& b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<BYTE>(v >> (8 * i));
}

// Nothing to save is a success with size 0, and loading no data is a success too, so a picture
// without a drawing needs no special case.
TEST(DrawingBlock, AnEmptyLayerHasNoBlock) {
    DrawingObjects layer;
    int size = -1;
    EXPECT_TRUE(layer.SaveToBuffer(nullptr, &size));
    EXPECT_EQ(size, 0);
    EXPECT_TRUE(layer.Load(nullptr, nullptr, 0));
    EXPECT_EQ(layer.GetCount(), 0);
    EXPECT_EQ(layer.textColor, 0xFFFFFFu);   // a new text's own default
}

// One object of each kind goes through the block and back. Negative positions, absent colours and
// defaults that the test did not set, such as the face name, have to survive as well.
TEST(DrawingBlock, ObjectsComeBackInOrderWithTheReferenceSize) {
    DrawingObjects layer;
    layer.referenceWidth = 640;
    layer.referenceHeight = 480;
    layer.Append(Rect(1, 2, 30, 40));
    layer.Append(new DrawingEllipse(NoColor, 0x123456, 5));
    auto* text = new DrawingText();
    text->x = -7;
    text->y = 9;
    text->textStyle.angle = 270;
    text->textStyle.fontHeight = 24;
    ASSERT_TRUE(text->SetText(u"Caption"));
    layer.Append(text);
    auto* line = new DrawingLine(0xFF0000, NoColor, 2);
    line->points = {{0, 0}, {5, 9}, {12, 3}};
    line->x = 100;
    line->y = 200;
    line->UpdateBounds();
    layer.Append(line);

    const std::vector<BYTE> block = Save(layer);
    // A head of 52 bytes, then for each object a record head of 51 and its payload: 4 for a shape,
    // 84 and two per character for a text, 24 and eight per point for a line. That is 52 + 110 +
    // 149 + 99 = 410 bytes; the text is stored without a terminator.
    ASSERT_EQ(block.size(), 52u + (51 + 4) * 2 + (51 + 84 + 2 * 7) + (51 + 24 + 8 * 3));
    EXPECT_EQ(std::memcmp(block.data(), "ZDrwObj", 7), 0);
    EXPECT_EQ(block[40], 110);
    // The low byte of the record count.
    EXPECT_EQ(block[44], 4);

    DrawingObjects back;
    // Set beforehand to show that a successful load clears the flag.
    back.modified = 1;
    ASSERT_TRUE(back.Load(nullptr, block.data(), static_cast<UINT>(block.size())));
    EXPECT_EQ(back.modified, 0);
    EXPECT_EQ(back.referenceWidth, 640);
    EXPECT_EQ(back.referenceHeight, 480);
    ASSERT_EQ(back.GetCount(), 4);
    EXPECT_EQ(back.GetAt(0)->kind, kDrawingRect);
    EXPECT_EQ(back.GetAt(0)->x, 1);
    EXPECT_EQ(back.GetAt(0)->height, 40);
    EXPECT_EQ(back.GetAt(0)->lineWidth, 3);
    EXPECT_EQ(back.GetAt(0)->bounds.right, layer.GetAt(0)->bounds.right);
    EXPECT_EQ(back.GetAt(1)->kind, kDrawingEllipse);
    EXPECT_EQ(back.GetAt(1)->color, NoColor);
    EXPECT_EQ(back.GetAt(1)->lineWidth, 5);
    auto* t = static_cast<DrawingText*>(back.GetAt(2));
    ASSERT_EQ(t->kind, kDrawingText);
    EXPECT_EQ(std::u16string(t->GetText()), u"Caption");
    EXPECT_EQ(std::u16string(t->textStyle.faceName), u"Tahoma");
    EXPECT_EQ(t->textStyle.angle, 270);
    EXPECT_EQ(t->textStyle.fontHeight, 24);
    EXPECT_EQ(t->textStyle.style, 9);
    EXPECT_EQ(t->x, -7);
    auto* l = static_cast<DrawingLine*>(back.GetAt(3));
    ASSERT_EQ(l->points.size(), 3u);
    EXPECT_EQ(l->points[1].x, 5);
    EXPECT_EQ(l->points[2].y, 3);
    EXPECT_EQ(l->y, 200);
    // Saving what was loaded gives the same bytes, so reading loses nothing that writing puts in.
    EXPECT_EQ(Save(back), block);

    // The same layer through the engine's interface, as the image control and the saver hold it.
    DrawingLayer& engine = back;
    EXPECT_EQ(engine.GetObjectCount(), 4);
    // Loading replaces the objects: a second load gives 4 again, not 8.
    EXPECT_TRUE(engine.Load(nullptr, block.data(), static_cast<UINT>(block.size())));
    EXPECT_EQ(engine.GetObjectCount(), 4);
    engine.SetViewTransform(SIZE{1280, 960}, POINT{0, 0}, POINT{0, 0}, 1.0, 1.0, 90);
    EXPECT_DOUBLE_EQ(back.transform->zoom, 2.0);
    EXPECT_EQ(back.transform->rotation, 90);
    // One byte less than the head. The refused load also drops the objects that were there before.
    EXPECT_FALSE(engine.Load(nullptr, block.data(), 51));
    EXPECT_EQ(engine.GetObjectCount(), 0);

    std::vector<BYTE> small(block.size() - 1);
    // With true the layer is written out, and a buffer one byte short gives -1.
    EXPECT_EQ(layer.Serialize(small.data(), static_cast<int>(small.size()), true), -1);
    // The failed load above emptied this layer, so the 410 bytes counted here come from the block:
    // with false it is read. The size of 0 does not act as a limit.
    EXPECT_EQ(back.Serialize(const_cast<BYTE*>(block.data()), 0, false), static_cast<int>(block.size()));
}

TEST(DrawingBlock, UnknownKindsAreSkippedAndEmptyTextsKept) {
    DrawingObjects layer;
    layer.Append(Rect(0, 0, 5, 5));
    layer.Append(Rect(9, 9, 5, 5));
    layer.Append(new DrawingText());   // no string
    std::vector<BYTE> block = Save(layer);
    // Records of a rectangle take 51 + 4 = 55 bytes and begin with the kind. The record's size
    // stays valid, so the reader can step over it and still find the text behind it.
    block[52 + 55] = 7;   // the second rectangle becomes an unknown kind
    DrawingObjects back;
    ASSERT_TRUE(back.Load(nullptr, block.data(), static_cast<UINT>(block.size())));
    ASSERT_EQ(back.GetCount(), 2);
    EXPECT_EQ(back.GetAt(0)->kind, kDrawingRect);
    EXPECT_EQ(back.GetAt(1)->kind, kDrawingText);
    // A text without a string comes back as null, not as an empty string.
    EXPECT_EQ(static_cast<DrawingText*>(back.GetAt(1))->GetText(), nullptr);
    Page page(20, 20);
    back.GetAt(1)->Draw(page.dc, nullptr);   // draws nothing
    EXPECT_EQ(GetPixel(page.dc, 1, 1), RGB(255, 255, 255));
}

TEST(DrawingBlock, DamagedBlocksAreRefusedAndLeaveTheLayerEmpty) {
    DrawingObjects layer;
    layer.Append(Rect(0, 0, 5, 5));
    auto* text = new DrawingText();
    text->SetText(u"abc");
    layer.Append(text);
    auto* line = new DrawingLine(0, NoColor, 1);
    line->points = {{0, 0}, {4, 4}};
    layer.Append(line);
    const std::vector<BYTE> good = Save(layer);
    // Where each record begins: the rectangle at 52, the text at 107, the line at 248, after the 6
    // bytes of "abc". The offsets used below are counted from these.
    const size_t rect = 52, textAt = rect + 55, lineAt = textAt + 51 + 84 + 6;

    struct Case {
        const char* what;
        std::vector<BYTE> block;
    };
    std::vector<Case> cases;
    // Each case starts from a fresh copy of the good block, so it carries one kind of damage
    // alone.
    auto with = [&](const char* what, auto change) {
        std::vector<BYTE> b = good;
        change(b);
        cases.push_back({what, b});
    };
    with("wrong magic", [](std::vector<BYTE>& b) { b[0] = 'X'; });
    with("shorter than its head", [](std::vector<BYTE>& b) { b.resize(51); });
    with("cut inside the last record", [](std::vector<BYTE>& b) { b.resize(b.size() - 3); });
    // Offset 48 holds the block's total size, offset 44 the record count.
    with("total below the head", [](std::vector<BYTE>& b) { Put32(b, 48, 10); });
    // The total says 258, inside the line's record head, although the buffer itself goes on.
    with("total ends inside a record", [&](std::vector<BYTE>& b) { Put32(b, 48, static_cast<uint32_t>(lineAt + 10)); });
    with("more records than the block holds", [](std::vector<BYTE>& b) { Put32(b, 44, 0x7FFFFFFF); });
    // Read as a signed number this is -1, which a check against an upper limit alone would let
    // through.
    with("negative count", [](std::vector<BYTE>& b) { Put32(b, 44, 0xFFFFFFFF); });
    // The payload size is the 16-bit number after the kind byte; here it becomes 65535.
    with("payload size past the end", [&](std::vector<BYTE>& b) { b[lineAt + 1] = 0xFF, b[lineAt + 2] = 0xFF; });
    // Four characters instead of three would take two bytes of the line's record. The block is
    // long enough for that, so the length must be checked against the record.
    with("text length past its record", [&](std::vector<BYTE>& b) { Put32(b, textAt + 51 + 80, 4); });
    // Doubled in 32 bits this length wraps round, so the check must not rely on such a product.
    with("huge text length", [&](std::vector<BYTE>& b) { Put32(b, textAt + 51 + 80, 0xFFFFFFFF); });
    with("point count past its record", [&](std::vector<BYTE>& b) { Put32(b, lineAt + 51 + 20, 3); });
    // 3 bytes where a rectangle needs 4.
    with("rectangle payload too short", [&](std::vector<BYTE>& b) { b[rect + 1] = 3; });
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        DrawingObjects back;
        // An object already in the layer, to show that a refused block leaves none behind.
        back.Append(Rect(1, 1, 1, 1));
        EXPECT_FALSE(back.Load(nullptr, c.block.data(), static_cast<UINT>(c.block.size())));
        EXPECT_EQ(back.GetCount(), 0);
    }
}

// A record's payload size has 16 bits, at most 65535. A line holds 8188 points, 24 + 8 * 8188 =
// 65528 bytes; one more would need 65536. Longer lines are split, while a text that does not fit
// makes the save fail.
TEST(DrawingBlock, OversizedObjectsAreSplitOrRefusedNeverCut) {
    DrawingObjects layer;
    auto* line = new DrawingLine(0x0000FF, NoColor, 2);
    for (LONG i = 0; i < 20000; ++i) line->points.push_back(POINT{i, i % 50});
    line->Rebase();
    layer.Append(line);
    const std::vector<BYTE> block = Save(layer);
    DrawingObjects back;
    ASSERT_TRUE(back.Load(nullptr, block.data(), static_cast<UINT>(block.size())));
    ASSERT_EQ(back.GetCount(), 3);   // 8188 + 8188 + the rest, each starting where the last ended
    std::vector<POINT> joined;
    for (int i = 0; i < back.GetCount(); ++i) {
        auto* piece = static_cast<DrawingLine*>(back.GetAt(i));
        // Later pieces repeat the last point of the piece before, so their first point is left
        // out. 8188 + 8188 + 3626 points less the two repeated ones give 20000.
        for (size_t k = i ? 1 : 0; k < piece->points.size(); ++k)
            joined.push_back(POINT{piece->points[k].x + piece->x, piece->points[k].y + piece->y});
    }
    ASSERT_EQ(joined.size(), 20000u);
    // The first new point behind the first joint: a lost or doubled point would shift it.
    EXPECT_EQ(joined[8188].x, 8188);
    EXPECT_EQ(joined[19999].y, 19999 % 50);

    DrawingObjects tooLong;
    auto* text = new DrawingText();
    // 84 + 2 * 32726 = 65536, one byte too many. One character less gives 65534, which fits.
    text->SetText(std::u16string(32726, u'x').c_str());
    tooLong.Append(text);
    int size = -1;
    EXPECT_FALSE(tooLong.SaveToBuffer(nullptr, &size));
    // A refused save reports size 0, not the size it would have needed.
    EXPECT_EQ(size, 0);
    text->SetText(std::u16string(32725, u'x').c_str());
    EXPECT_TRUE(tooLong.SaveToBuffer(nullptr, &size));
    EXPECT_EQ(size, 52 + 51 + 65534);
}

TEST(DrawingObjects, RectanglesDrawWithTheirPenAndFill) {
    Page page(60, 60);
    DrawingObjects layer;
    layer.SetViewTransform(SIZE{60, 60}, POINT{0, 0}, POINT{0, 0}, 1.0, 0);
    layer.Append(Rect(10, 10, 30, 30, 0x0000FF, 0x00FF00));
    layer.Append(Rect(45, 45, 10, 10, NoColor, 0xFF0000));
    layer.Draw(page.dc);
    EXPECT_EQ(GetPixel(page.dc, 25, 25), 0x00FF00u);
    // The pen of 3 is centred on the edge at x = 10, so it also covers x = 11, inside the
    // rectangle.
    EXPECT_EQ(GetPixel(page.dc, 11, 25), 0x0000FFu);
    EXPECT_EQ(GetPixel(page.dc, 45, 50), 0xFF0000u);   // outlined in its fill colour
    EXPECT_EQ(GetPixel(page.dc, 5, 5), RGB(255, 255, 255));
}

TEST(DrawingLineObject, CollectsTheStrokeAndIsHitNearIt) {
    DrawingLine line(0, NoColor, 2);
    line.OnPointer(nullptr, WM_LBUTTONDOWN, POINT{0, 0}, nullptr);
    line.OnPointer(nullptr, WM_MOUSEMOVE, POINT{5, 5}, nullptr);
    line.OnPointer(nullptr, WM_MOUSEMOVE, POINT{10, 10}, nullptr);   // (5, 5) is the midpoint: replaced
    ASSERT_EQ(line.points.size(), 2u);
    // (10, 10) is not halfway between (0, 0) and (10, 40), so it stays as a corner and the release
    // adds a third point.
    line.OnPointer(nullptr, WM_LBUTTONUP, POINT{10, 40}, nullptr);
    ASSERT_EQ(line.points.size(), 3u);
    EXPECT_EQ(line.x, 0);
    EXPECT_EQ(line.height, 40);

    DrawingLine across(0, NoColor, 2);
    across.points = {{20, 20}, {80, 20}, {80, 90}};
    across.UpdateBounds();
    // The bounds reach past the points by the line width: 20 - 2 = 18.
    EXPECT_EQ(across.bounds.left, 18);
    // A hit reaches 7 units from the line and 8 is a miss, on the level segment here and on the
    // upright one at x = 80 below.
    EXPECT_TRUE(across.HitTest(POINT{50, 27}, nullptr));
    EXPECT_FALSE(across.HitTest(POINT{50, 28}, nullptr));
    EXPECT_TRUE(across.HitTest(POINT{87, 50}, nullptr));
    EXPECT_FALSE(across.HitTest(POINT{88, 50}, nullptr));
    DrawingLine slope(0, NoColor, 2);
    slope.points = {{0, 0}, {100, 50}};
    // At x = 50 the line is at y = 25. The point 6 below it is about 5.4 away measured square to
    // the line, the one 20 below about 17.9.
    EXPECT_TRUE(slope.HitTest(POINT{50, 31}, nullptr));
    EXPECT_FALSE(slope.HitTest(POINT{50, 45}, nullptr));

    Page page(100, 100);
    // All factors are 1 and the rest is zero, so the line lands on its own coordinates and its
    // first segment crosses (50, 20).
    DrawingTransform zoomed{100, 100, 1.0, 1.0, 1.0, 0, 0, 0};
    across.Draw(page.dc, &zoomed);
    EXPECT_NE(GetPixel(page.dc, 50, 20), RGB(255, 255, 255));
}

}  // namespace
