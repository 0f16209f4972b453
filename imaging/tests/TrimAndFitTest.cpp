/*
 * Checks border trimming and fitted copies on small pictures built in memory, whose expected sizes
 * and pixel values can be worked out by hand. Pic writes dark bands straight into a surface's
 * pixels, and the trim tests check the size left or the refusal. Below that, the line test feeds
 * single pixel rows to the border check. The last test covers scale, target size and which part of
 * a tall picture is kept.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "imaging/BorderTrim.h"
#include "imaging/ImageSurface.h"
#include "imaging/ImagingStatus.h"

namespace {

// Fields are shifted but not masked, so r5 and b5 must stay within 0 to 31 and g6 within 0 to 63.
// Rgb(2, 5, 2) gives 4096 + 160 + 2 = 0x10A2.
WORD Rgb(int r5, int g6, int b5) { return static_cast<WORD>((r5 << 11) | (g6 << 5) | b5); }

// A 16-bit surface filled with `fill`, with dark rows or columns painted in.
struct Pic {
    ImageSurface s;
    Pic(int w, int h, WORD fill) {
        EXPECT_TRUE(s.Create(w, h, 16, nullptr, 0, nullptr, FALSE));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) set(x, y, fill);
    }
    // topRowOffset and stride count bytes, so the sum is made on the byte pointer before the cast
    // to WORD.
    WORD* row(int y) { return reinterpret_cast<WORD*>(s.GetBitmap()->pixels + s.GetBitmap()->topRowOffset + y * s.GetBitmap()->stride); }
    void set(int x, int y, WORD v) { row(y)[x] = v; }
    void rows(int from, int to, WORD v) {
        for (int y = from; y < to; ++y)
            for (int x = 0; x < s.GetWidth(); ++x) set(x, y, v);
    }
    void columns(int from, int to, WORD v) {
        for (int y = 0; y < s.GetHeight(); ++y)
            for (int x = from; x < to; ++x) set(x, y, v);
    }
};

TEST(BorderTrimTest, LineTest) {
    struct Case { std::vector<WORD> line; BOOL want; } cases[] = {
        {std::vector<WORD>(10, 0), 1},
        {{Rgb(1, 3, 1), 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1},                  // near-black limits
        {{Rgb(2, 5, 2), 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1},                  // 90 % near-black
        {{Rgb(2, 5, 2), Rgb(2, 5, 2), 0, 0, 0, 0, 0, 0, 0, 0}, 0},       // exactly 80 %: not enough
        {std::vector<WORD>(10, Rgb(2, 5, 2)), 0},                        // very dark grey: neither
    };
    for (const auto& c : cases)
        EXPECT_EQ(IsBorderLine16(reinterpret_cast<const BYTE*>(c.line.data()), static_cast<int>(c.line.size()), 3), c.want);
    // Four bright pixels still make a border line of 100; five do not.
    std::vector<WORD> line(100, 0);
    for (int i = 0; i < 4; ++i) line[i] = 0xFFFF;
    EXPECT_TRUE(IsBorderLine16(reinterpret_cast<const BYTE*>(line.data()), 100, 2));
    line[4] = 0xFFFF;
    EXPECT_FALSE(IsBorderLine16(reinterpret_cast<const BYTE*>(line.data()), 100, 2));
    const BYTE bgr[6] = {8, 8, 8, 0, 0, 0};   // (8, 8, 8) -> RGB565 (1, 2, 1): near-black
    EXPECT_TRUE(IsBorderLine24(bgr, 2, 3));
}

TEST(BorderTrimTest, TrimsEqualAmountsOnBothSides) {
    Pic a(20, 40, 0x7BEF);
    a.rows(0, 10, 0);
    a.rows(30, 40, 0);
    ASSERT_TRUE(TrimUniformBorders(&a.s));
    EXPECT_EQ(a.s.GetHeight(), 20);
    EXPECT_EQ(a.s.GetWidth(), 20);

    Pic b(20, 40, 0x7BEF);
    b.rows(0, 10, 0);
    b.rows(28, 40, 0);   // 12 rows below: 10 come off each side
    ASSERT_TRUE(TrimUniformBorders(&b.s));
    // The smaller band sets the cut: 40 - 2 * 10 = 20, so two of the dark rows below remain.
    EXPECT_EQ(b.s.GetHeight(), 20);

    Pic c(30, 10, 0x7BEF);
    c.columns(0, 5, 0);
    c.columns(25, 30, 0);
    ASSERT_TRUE(TrimUniformBorders(&c.s));
    EXPECT_EQ(c.s.GetWidth(), 20);
}

TEST(BorderTrimTest, LeavesOtherPicturesAlone) {
    Pic dark(10, 10, 0);   // dark on all four sides
    EXPECT_FALSE(TrimUniformBorders(&dark.s));
    EXPECT_EQ(dark.s.GetHeight(), 10);
    Pic none(10, 10, 0xFFFF);
    EXPECT_FALSE(TrimUniformBorders(&none.s));
    Pic one(10, 10, 0xFFFF);
    one.rows(0, 2, 0);   // one side only
    EXPECT_FALSE(TrimUniformBorders(&one.s));
    ImageSurface s8;
    ASSERT_TRUE(s8.Create(4, 4, 8, nullptr, 0, nullptr, FALSE));
    EXPECT_FALSE(TrimUniformBorders(&s8));
    ImageSurface empty;
    EXPECT_FALSE(TrimUniformBorders(&empty));
    // A two-row picture with dark rows and bright side columns: trimming one
    // row from each side would leave nothing.
    Pic flat(20, 2, 0);
    flat.columns(0, 1, 0xFFFF);
    flat.columns(19, 20, 0xFFFF);
    EXPECT_FALSE(TrimUniformBorders(&flat.s));
    EXPECT_EQ(flat.s.GetHeight(), 2);
}

TEST(FittedCopyTest, FitScaleAndCover) {
    ImageSurface wide;
    ASSERT_TRUE(wide.Create(200, 100, 24, nullptr, 0, nullptr, FALSE));
    // The two axes ask for 50/200 = 0.25 and 50/100 = 0.5. TRUE takes the smaller, so the whole
    // picture fits; FALSE takes the larger, so it covers the square.
    EXPECT_DOUBLE_EQ(wide.GetFitScale(SIZE{50, 50}, TRUE), 0.25);
    EXPECT_DOUBLE_EQ(wide.GetFitScale(SIZE{50, 50}, FALSE), 0.5);
    ImageSurface t;
    ASSERT_EQ(wide.CreateFittedCopy(&t, 50, 50, 0x108, FALSE, nullptr), 0u);
    EXPECT_EQ(t.GetWidth(), 50);
    EXPECT_EQ(t.GetHeight(), 50);
    // t still holds the 50 x 50 copy, which the new one must replace. At scale 0.25 the picture
    // keeps its shape.
    ASSERT_EQ(wide.CreateFittedCopy(&t, 50, 50, 0x104, FALSE, nullptr), 0u);
    EXPECT_EQ(t.GetWidth(), 50);
    EXPECT_EQ(t.GetHeight(), 25);

    // A tall picture covering a square keeps its bottom (or its middle) part.
    ImageSurface tall;
    ASSERT_TRUE(tall.Create(2, 4, 24, nullptr, 0, nullptr, FALSE));
    BitmapDescriptor* b = tall.GetBitmap();
    // The rows read 40, 80, 120 and 160 from the top, so a result tells which rows went into it.
    // Six bytes are the two 24-bit pixels of a row.
    for (int y = 0; y < 4; ++y) std::memset(b->pixels + b->topRowOffset + y * b->stride, 40 * (y + 1), 6);
    ASSERT_EQ(tall.CreateFittedCopy(&t, 1, 1, 32, FALSE, nullptr), 0u);
    ASSERT_EQ(t.GetWidth(), 1);
    // Covering 1 x 1 from 2 x 4 takes scale 0.5, so two of the four rows are averaged: the bottom
    // pair gives 140 here, the middle pair 100 with TRUE below.
    EXPECT_EQ(t.GetBitmap()->pixels[t.GetBitmap()->topRowOffset], (120 + 160) / 2);
    ASSERT_EQ(tall.CreateFittedCopy(&t, 1, 1, 32, TRUE, nullptr), 0u);
    EXPECT_EQ(t.GetBitmap()->pixels[t.GetBitmap()->topRowOffset], (80 + 120) / 2);

    ImageSurface empty;
    EXPECT_EQ(empty.CreateFittedCopy(&t, 5, 5, 0, FALSE, nullptr), IMG_E_NOTHINGTODRAW);
}

}  // namespace
