/*
 * Checks the box filter that shrinks pictures, from its column table through whole Resample calls
 * to the pool of scaler workspaces. The picture tests build small sources, describe source and
 * target as PixelRects and compare target pixels with averages worked out by hand. Lookup tables
 * are passed with each Resample call, mostly an identity so that they do not alter the averages.
 * The workspace test empties the pool first, because capacities left by earlier calls would upset
 * its exact numbers.
 */
#include <gtest/gtest.h>

#include <numeric>
#include <vector>

#include "imaging/ImagingStatus.h"
#include "imaging/Resample.h"
#include "imaging/ScalerWorkspace.h"

namespace {

// A top-down 24-bit picture whose three channels hold the same grey value.
struct Grey24 {
    int w, h;
    std::vector<BYTE> px;
    Grey24(int w_, int h_) : w(w_), h(h_), px(static_cast<size_t>(w_) * h_ * 3, 0) {}
    void set(int x, int y, BYTE v) { px[(y * w + x) * 3] = px[(y * w + x) * 3 + 1] = px[(y * w + x) * 3 + 2] = v; }
    BYTE at(int x, int y) const { return px[(y * w + x) * 3]; }
    // A negative rw or rh means the rest of the picture from the origin. The pixel pointer is
    // already moved to (ox, oy), and the origin is passed as well so that the resampler can keep
    // the whole picture's grid. In a picture 12 wide, rect(3, 6, 6, 6) starts at byte (6 * 12 + 3)
    // * 3 = 225 with a stride of 36.
    PixelRect rect(int ox = 0, int oy = 0, int rw = -1, int rh = -1) {
        return {px.data() + (oy * w + ox) * 3, 24, rw < 0 ? w - ox : rw, rh < 0 ? h - oy : rh, 3, 3 * w, ox, oy};
    }
};

struct Identity {
    BYTE t[256];
    ChannelTables tables;
    Identity() {
        std::iota(t, t + 256, 0);
        // The tables point into this object's own array, so a copied Identity would still refer to
        // the original's t.
        tables = {t, t, t};
    }
};

TEST(BoxFilterTest, HalfZoomMarksEverySecondColumn) {
    INT32 table[8];
    int limit = 8;
    // The result is the number of target pixels completed. In the table -1 marks a source column
    // inside a target pixel, and another value marks the column where one ends. The limit goes in
    // by pointer, so it is set anew before each call.
    EXPECT_EQ(BuildBoxFilterColumns(table, 0, &limit, 0.5, 4), 4);
    EXPECT_EQ(std::vector<INT32>(table, table + 8), (std::vector<INT32>{-1, 0, -1, 0, -1, 0, -1, 0}));
    // A third: boundaries at columns 2 and 5 with nothing beyond them; starting at
    // column 3 keeps the whole picture's grid.
    limit = 6;
    EXPECT_EQ(BuildBoxFilterColumns(table, 0, &limit, 1.0 / 3, 2), 2);
    EXPECT_EQ(std::vector<INT32>(table, table + 6), (std::vector<INT32>{-1, -1, 0, -1, -1, 0}));
    limit = 6;
    // The limit acts as an end column, not a count: columns 3 to 5 hold one boundary, so one of
    // the two wanted pixels is completed. Six columns counted from 3 would hold two.
    EXPECT_EQ(BuildBoxFilterColumns(table, 3, &limit, 1.0 / 3, 2), 1);
    EXPECT_EQ(std::vector<INT32>(table, table + 3), (std::vector<INT32>{-1, -1, 0}));
    // 0.4: 2.5 source pixels per target pixel; half a column goes on.
    limit = 5;
    // The first target pixel ends at 2.5, inside column 2, and the half passed to the next pixel
    // is stored as 256. The second ends exactly at 5, so column 4 holds 0.
    EXPECT_EQ(BuildBoxFilterColumns(table, 0, &limit, 0.4, 2), 2);
    EXPECT_EQ(std::vector<INT32>(table, table + 5), (std::vector<INT32>{-1, -1, 256, -1, 0}));
}

TEST(ResampleTest, HalfZoomAveragesTwoByTwoBlocks) {
    Grey24 src(4, 4), dst(2, 2);
    const BYTE v[16] = {0, 10, 100, 101, 20, 30, 102, 102, 255, 255, 1, 2, 255, 254, 3, 3};
    for (int i = 0; i < 16; ++i) src.set(i % 4, i / 4, v[i]);
    Identity id;
    PixelRect t = dst.rect(), s = src.rect();
    ASSERT_EQ(Resample(&t, &s, nullptr, 0.5, &id.tables, nullptr, nullptr), 0u);
    // The four results together pin rounding to nearest: 254.75 goes up to 255, while 101.25 and
    // 2.25 go down.
    EXPECT_EQ(dst.at(0, 0), 15);    // (0 + 10 + 20 + 30) / 4
    EXPECT_EQ(dst.at(1, 0), 101);   // 405 / 4 = 101.25
    EXPECT_EQ(dst.at(0, 1), 255);   // 1019 / 4 = 254.75
    EXPECT_EQ(dst.at(1, 1), 2);     // 9 / 4 = 2.25
}

TEST(ResampleTest, IntoRgb565WithTables) {
    Grey24 src(2, 2);
    for (int i = 0; i < 4; ++i) src.set(i % 2, i / 2, 200);
    BYTE inv[256];
    for (int i = 0; i < 256; ++i) inv[i] = static_cast<BYTE>(255 - i);
    ChannelTables neg{inv, inv, inv};
    WORD out = 0;
    PixelRect t{reinterpret_cast<BYTE*>(&out), 16, 1, 1, 2, 2, 0, 0}, s = src.rect();
    ASSERT_EQ(Resample(&t, &s, nullptr, 0.5, &neg, nullptr, nullptr), 0u);
    // 255 - 200 = 55. Red and blue keep 55 >> 3 = 6, green keeps 55 >> 2 = 13, and 6 << 11 | 13 <<
    // 5 | 6 is 0x31A6.
    EXPECT_EQ(out, 0x31A6);   // grey 55
}

TEST(ResampleTest, ThirdLeavesTheSeventhColumnUnread) {
    Grey24 src(7, 3), dst(2, 1);
    for (int x = 0; x < 6; ++x)
        for (int y = 0; y < 3; ++y) src.set(x, y, static_cast<BYTE>(x < 3 ? 30 : 90));
    // The target has two pixels, which use columns 0 to 5. A bright seventh column would lift the
    // 90 if any of it were mixed in.
    for (int y = 0; y < 3; ++y) src.set(6, y, 255);
    Identity id;
    PixelRect t = dst.rect(), s = src.rect();
    ASSERT_EQ(Resample(&t, &s, nullptr, 1.0 / 3, &id.tables, nullptr, nullptr), 0u);
    EXPECT_EQ(dst.at(0, 0), 30);
    EXPECT_EQ(dst.at(1, 0), 90);
}

TEST(ResampleTest, PartialLastColumnAndRowComeOutDarker) {
    Grey24 src(5, 5), dst(3, 3);
    for (int i = 0; i < 25; ++i) src.set(i % 5, i / 5, 200);
    Identity id;
    PixelRect t = dst.rect(), s = src.rect();
    ASSERT_EQ(Resample(&t, &s, nullptr, 0.5, &id.tables, nullptr, nullptr), 0u);
    // Sums are divided by the full 2 x 2 area even where the source runs out. An edge pixel gets 2
    // * 200 / 4 = 100, the corner 200 / 4 = 50.
    const BYTE want[3][3] = {{200, 200, 100}, {200, 200, 100}, {100, 100, 50}};
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(dst.at(x, y), want[y][x]) << x << "," << y;
}

TEST(ResampleTest, CropLinesUpWithTheReducedWhole) {
    Grey24 src(12, 12), whole(4, 4), part(2, 2);
    for (int y = 0; y < 12; ++y)
        for (int x = 0; x < 12; ++x) src.set(x, y, static_cast<BYTE>((x * 37 + y * 11) % 251));
    Identity id;
    PixelRect t = whole.rect(), s = src.rect();
    ASSERT_EQ(Resample(&t, &s, nullptr, 1.0 / 3, &id.tables, nullptr, nullptr), 0u);
    t = part.rect();
    // The crop starts at a multiple of 3 both ways, so its first target pixel is (3 / 3, 6 / 3) =
    // (1, 2) of the reduced whole.
    s = src.rect(3, 6, 6, 6);
    ASSERT_EQ(Resample(&t, &s, nullptr, 1.0 / 3, &id.tables, nullptr, nullptr), 0u);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x) EXPECT_EQ(part.at(x, y), whole.at(x + 1, y + 2)) << x << "," << y;
}

TEST(ResampleTest, TinyZoomDoesNotOverflow) {
    Grey24 src(400, 400), dst(2, 2);
    std::fill(src.px.begin(), src.px.end(), 255);
    Identity id;
    PixelRect t = dst.rect(), s = src.rect();
    // One target pixel gathers 200 * 200 = 40000 source pixels, so a channel sum reaches 40000 *
    // 255 = 10200000 before any weighting. In 32 unsigned bits that leaves room for a factor of
    // about 421.
    ASSERT_EQ(Resample(&t, &s, nullptr, 1.0 / 200, &id.tables, nullptr, nullptr), 0u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(dst.at(i % 2, i / 2), 255);
}

TEST(ResampleTest, IndexedAnd16BitSources) {
    const DWORD table[2] = {0x00000000, 0x00FF8040};   // RGBQUAD words: blue low
    const BYTE idx8[4] = {1, 1, 1, 1};
    Identity id;
    WORD out = 0;
    PixelRect t{reinterpret_cast<BYTE*>(&out), 16, 1, 1, 2, 2, 0, 0};
    PixelRect s8{const_cast<BYTE*>(idx8), 8, 2, 2, 1, 2, 0, 0};
    ASSERT_EQ(Resample(&t, &s8, table, 0.5, &id.tables, nullptr, nullptr), 0u);
    // 255 >> 3 = 31, 128 >> 2 = 32 and 64 >> 3 = 8 pack to 0xF800 | 0x0400 | 0x0008.
    EXPECT_EQ(out, 0xFC08);   // (255, 128, 64)
    const WORD px16[4] = {0xFFFF, 0xFFFF, 0x0000, 0x0000};
    PixelRect s16{reinterpret_cast<BYTE*>(const_cast<WORD*>(px16)), 16, 2, 2, 2, 4, 0, 0};
    ASSERT_EQ(Resample(&t, &s16, nullptr, 0.5, &id.tables, nullptr, nullptr), 0u);
    // Average of (248, 252, 248) and black, halves rounded up.
    EXPECT_EQ(out, 0x7BEF);   // (124, 126, 124)
}

// Returning 0 cancels the resampling; CountCalls returns 1 to let it go on.
BOOL StopAtOnce(UINT, const LONG*, void*, void*) { return 0; }
BOOL CountCalls(UINT code, const LONG* record, void*, void* ctx) {
    EXPECT_EQ(code, 2u);
    // Both values are the source's 8 x 8, not the target's 4 x 4.
    EXPECT_EQ(record[1], 8);
    EXPECT_EQ(record[2], 8);
    ++*static_cast<int*>(ctx);
    return 1;
}

TEST(ResampleTest, CallbackCancelsBeforeAnyRowAndIsCalledWhileGoingOn) {
    Grey24 src(8, 8), dst(4, 4);
    std::fill(src.px.begin(), src.px.end(), 9);
    std::fill(dst.px.begin(), dst.px.end(), 77);
    Identity id;
    PixelRect t = dst.rect(), s = src.rect();
    EXPECT_EQ(Resample(&t, &s, nullptr, 0.5, &id.tables, StopAtOnce, nullptr), IMG_E_ABORTED);
    for (BYTE b : dst.px) ASSERT_EQ(b, 77);
    int calls = 0;
    ASSERT_EQ(Resample(&t, &s, nullptr, 0.5, &id.tables, CountCalls, &calls), 0u);
    EXPECT_GT(calls, 0);
    EXPECT_EQ(dst.at(3, 3), 9);
}

TEST(ResampleTest, UnsupportedPairs) {
    BYTE buf[64] = {};
    Identity id;
    // The tests above reduce 24 to 24 bits and 8, 16 and 24 to 16. Neither 16 to 24 nor 32 to 16
    // is accepted.
    PixelRect t24{buf, 24, 1, 1, 3, 3, 0, 0}, s16{buf + 16, 16, 2, 2, 2, 4, 0, 0}, s32{buf + 16, 32, 2, 2, 4, 8, 0, 0};
    PixelRect t16{buf, 16, 1, 1, 2, 2, 0, 0};
    EXPECT_EQ(Resample(&t24, &s16, nullptr, 0.5, &id.tables, nullptr, nullptr), IMG_E_UNSUPPORTED);
    EXPECT_EQ(Resample(&t16, &s32, nullptr, 0.5, &id.tables, nullptr, nullptr), IMG_E_UNSUPPORTED);
}

TEST(ScalerWorkspaceTest, SlotsAndGrowth) {
    FreeScalerWorkspaces();   // start from fresh workspaces
    // Null pixel pointers will do, since acquiring a workspace is about sizes here.
    PixelRect dst{nullptr, 16, 10, 10, 2, 20, 0, 0}, src{nullptr, 24, 1000, 10, 3, 3000, 0, 0};
    std::vector<ScalerWorkspace*> claimed;
    for (int i = 0; i < kScalerWorkspaces; ++i) {
        ScalerWorkspace* w = AcquireScalerWorkspace(&dst, &src, 0.5, nullptr, 3);
        ASSERT_NE(w, nullptr) << i;
        for (ScalerWorkspace* other : claimed) EXPECT_NE(w, other);
        claimed.push_back(w);
    }
    EXPECT_EQ(AcquireScalerWorkspace(&dst, &src, 0.5, nullptr, 3), nullptr);   // all claimed
    for (ScalerWorkspace* w : claimed) EXPECT_EQ(ReleaseScalerWorkspace(w), 1);
    ScalerWorkspace* a = claimed[0];
    // With all slots free again the first one is handed out, so the checks below follow a single
    // workspace as it grows.
    EXPECT_EQ(AcquireScalerWorkspace(&dst, &src, 0.5, nullptr, 3), a);
    EXPECT_EQ(a->columnCapacity, 1002);
    EXPECT_EQ(a->rowCapacity, (10 + 4) * 3);
    EXPECT_EQ(a->rowsPerStep, 1);
    ReleaseScalerWorkspace(a);
    src.width = 2000;
    a = AcquireScalerWorkspace(&dst, &src, 0.1, nullptr, 3);
    EXPECT_EQ(a->columnCapacity, 2002);
    EXPECT_EQ(a->rowsPerStep, 3);   // n = 9 whole source pixels, / 3
    ReleaseScalerWorkspace(a);
    src.width = 500;
    a = AcquireScalerWorkspace(&dst, &src, 0.5, nullptr, 3);
    // Capacity does not shrink: a source 500 wide keeps the 2002 columns made for 2000.
    EXPECT_EQ(a->columnCapacity, 2002);
    ReleaseScalerWorkspace(a);
    FreeScalerWorkspaces();
    // The clamp table is still readable after the workspaces are freed, and indices above 255 give
    // 255.
    EXPECT_EQ(g_scalerClampTable[255], 255);
    EXPECT_EQ(g_scalerClampTable[300], 255);
    EXPECT_EQ(g_scalerClampTable[17], 17);
}

}  // namespace
