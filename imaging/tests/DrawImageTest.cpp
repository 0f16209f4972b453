/*
 * Checks drawing of bitmaps with zoom, rotation, clipping, colour keys and colour settings, by
 * reading back single target pixels. Sources are mostly numbered, so that a target pixel tells
 * which source pixel it came from, and targets start at 0 to show what was left untouched.
 * DrawImage places a picture by centre and zoom, DrawImageClipped derives the zoom from the
 * rectangles, and ImageSurface makes scaled copies as new surfaces or of itself. The last test
 * follows the mouse cursor during long reductions through a replaced allocator and a progress
 * callback.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "base/Allocator.h"
#include "imaging/DrawImage.h"
#include "imaging/ImageSurface.h"
#include "imaging/ImagingStatus.h"
#include "imaging/Rgb565.h"
#include "imaging/ScalerWorkspace.h"
#include "platform/windows.h"

namespace {

// A 16-bit bottom-up bitmap whose pixel (x, y) is 100 * y + x + 1 (0 = untouched).
struct Bitmap16 {
    BitmapDescriptor b{};
    Bitmap16(int w, int h, bool numbered) {
        EXPECT_TRUE(AllocBitmap(&b, w, h, 16, nullptr, 0, FALSE));
        // The numbers are unique while the width is at most 100; in a wider bitmap, (100, 0) and
        // (0, 1) would both hold 101.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) set(x, y, numbered ? static_cast<WORD>(100 * y + x + 1) : 0);
    }
    ~Bitmap16() { b.Free(); }
    WORD* row(int y) const { return reinterpret_cast<WORD*>(b.pixels + b.topRowOffset + y * b.stride); }
    WORD at(int x, int y) const { return row(y)[x]; }
    void set(int x, int y, WORD v) { row(y)[x] = v; }
    int w() const { return b.header->biWidth; }
    int h() const { return b.header->biHeight; }
};

TEST(DrawImageTest, PlainCopyAtZoomOne) {
    Bitmap16 src(5, 4, true), dst(5, 4, false);
    // A null target rectangle means the whole target, and a null centre point puts the picture in
    // its middle.
    ASSERT_EQ(DrawImage(&dst.b, nullptr, &src.b, nullptr, 1.0, 0, nullptr), 0u);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 5; ++x) EXPECT_EQ(dst.at(x, y), src.at(x, y));
}

TEST(DrawImageTest, QuarterTurnsAreExactAndCounterClockwise) {
    Bitmap16 src(3, 2, true);
    // Angles in DrawParams are hundredths of a degree. The quarter turns need targets with width
    // and height exchanged.
    struct Case { int rotation; int w, h; } cases[] = {{9000, 2, 3}, {18000, 3, 2}, {27000, 2, 3}, {-9000, 2, 3}};
    for (const auto& c : cases) {
        Bitmap16 dst(c.w, c.h, false);
        DrawParams p;
        p.rotation = c.rotation;
        ASSERT_EQ(DrawImage(&dst.b, nullptr, &src.b, nullptr, 1.0, 0, &p), 0u);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 3; ++x) {
                int tx = x, ty = y;
                // The remainder of a negative number is negative in C++, so 36000 is added before
                // the second one: -9000 becomes 27000, which is q = 3.
                const int q = ((c.rotation % 36000 + 36000) % 36000) / 9000;
                // Source (2, 0), the top right pixel, goes to (0, 0), the top left.
                if (q == 1) { tx = y; ty = 2 - x; }          // counter-clockwise
                if (q == 2) { tx = 2 - x; ty = 1 - y; }
                if (q == 3) { tx = 1 - y; ty = x; }          // clockwise
                EXPECT_EQ(dst.at(tx, ty), src.at(x, y)) << c.rotation << ": " << x << "," << y;
            }
    }
    // Compute only: a 20 x 10 picture turned by 90 covers a 10 x 20 area.
    Bitmap16 big(20, 10, true), screen(40, 40, false);
    DrawParams p;
    p.rotation = 9000;
    RECT r{0, 0, 40, 40};
    // The rectangle goes in as the target area and comes back as the area the picture would cover,
    // while the pixels stay untouched.
    ASSERT_EQ(DrawImage(&screen.b, &r, &big.b, nullptr, 1.0, DRAW_COMPUTE_ONLY, &p), 0u);
    EXPECT_EQ(r.right - r.left, 10);
    EXPECT_EQ(r.bottom - r.top, 20);
    EXPECT_EQ(screen.at(20, 20), 0);
}

TEST(DrawImageTest, ZoomTwoAndCentredPlacement) {
    Bitmap16 src(2, 2, true), dst(6, 6, false);
    ASSERT_EQ(DrawImage(&dst.b, nullptr, &src.b, nullptr, 2.0, 0, nullptr), 0u);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) {
            // Doubled, the picture is 4 x 4 and starts at (6 - 4) / 2 = 1. Target (3, 2), for
            // instance, shows source (1, 0).
            const bool inside = x >= 1 && x < 5 && y >= 1 && y < 5;
            EXPECT_EQ(dst.at(x, y), inside ? src.at((x - 1) / 2, (y - 1) / 2) : 0) << x << "," << y;
        }
    // The centre point as a source point: source pixel (0, 0)'s corner... (1, 1) lands mid-rectangle.
    Bitmap16 dst2(4, 4, false);
    POINT centre{0, 0};
    // With this flag the point names the source pixel that goes to the middle of the target.
    // Source (0, 0) lands on (2, 2), so the target above and to the left of it stays free.
    ASSERT_EQ(DrawImage(&dst2.b, nullptr, &src.b, &centre, 1.0, DRAW_CENTRE_IS_SOURCE, nullptr), 0u);
    EXPECT_EQ(dst2.at(2, 2), src.at(0, 0));
    EXPECT_EQ(dst2.at(3, 3), src.at(1, 1));
    EXPECT_EQ(dst2.at(1, 1), 0);
}

TEST(DrawImageTest, FitZoom) {
    SIZE s{100, 100};
    // The angle is in whole degrees here. Turned by 90 the picture is 100 x 200, so 0.5 makes it
    // fit and the size becomes 50 x 100.
    EXPECT_DOUBLE_EQ(ComputeFitZoom(&s, 200, 100, FALSE, 90), 0.5);
    EXPECT_EQ(s.cx, 50);
    EXPECT_EQ(s.cy, 100);
    s = {100, 100};
    // TRUE asks to cover the area: of the ratios 100 / 200 and 100 / 100 the larger one wins, and
    // the width overflows to 200.
    EXPECT_DOUBLE_EQ(ComputeFitZoom(&s, 200, 100, TRUE, 0), 1.0);
    EXPECT_EQ(s.cx, 200);
    s = {100, 100};
    EXPECT_DOUBLE_EQ(ComputeFitZoom(&s, 0, 100, FALSE, 0), 0.0);
    s = {0, 100};
    // An empty area gives 0 even when covering, where the larger ratio would be 100 / 10.
    EXPECT_DOUBLE_EQ(ComputeFitZoom(&s, 10, 10, TRUE, 0), 0.0);
}

TEST(DrawImageTest, ClippedCoversOrFits) {
    Bitmap16 src(8, 6, true);
    // Cover a square: the 4:3 picture is cropped left and right, every pixel drawn.
    Bitmap16 cover(6, 6, false);
    // The height decides, with zoom 6 / 6 = 1. Two of the eight columns do not fit, one on each
    // side, hence x + 1 in the source.
    ASSERT_EQ(DrawImageClipped(&cover.b, nullptr, &src.b, nullptr, 0, nullptr), 0u);
    for (int y = 0; y < 6; ++y)
        for (int x = 0; x < 6; ++x) EXPECT_EQ(cover.at(x, y), src.at(x + 1, y)) << x << "," << y;
    // Fit inside: bands above and below stay free.
    Bitmap16 fit(8, 8, false);
    // Zoom 1 fits the width, and the two spare rows are split into one above and one below.
    ASSERT_EQ(DrawImageClipped(&fit.b, nullptr, &src.b, nullptr, DRAW_FIT, nullptr), 0u);
    for (int x = 0; x < 8; ++x) {
        EXPECT_EQ(fit.at(x, 0), 0);
        EXPECT_EQ(fit.at(x, 7), 0);
        EXPECT_EQ(fit.at(x, 1), src.at(x, 0));
        EXPECT_EQ(fit.at(x, 6), src.at(x, 5));
    }
    // A source rectangle drawn at zoom 1 into an equal rectangle.
    Bitmap16 part(3, 2, false);
    const RECT sr{4, 3, 7, 5};
    ASSERT_EQ(DrawImageClipped(&part.b, nullptr, &src.b, &sr, DRAW_FIT, nullptr), 0u);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x) EXPECT_EQ(part.at(x, y), src.at(x + 4, y + 3));
    const RECT none{20, 20, 30, 30};
    // The source rectangle lies outside the 8 x 6 picture, which is reported as a status of its
    // own and not as success.
    EXPECT_EQ(DrawImageClipped(&part.b, nullptr, &src.b, &none, 0, nullptr), IMG_E_NOTHINGTODRAW);
}

TEST(DrawImageTest, GeneralAnglesClipAndBackground) {
    Bitmap16 src(8, 8, true), dst(8, 8, false);
    DrawParams p;
    // Not a multiple of 9000, so this is no quarter turn, yet it moves pixels near the middle by
    // far less than one pixel.
    p.rotation = 1;   // a hundredth of a degree: the middle stays where it was
    p.background = RGB(0xFF, 0xFF, 0xFF);
    ASSERT_EQ(DrawImage(&dst.b, nullptr, &src.b, nullptr, 1.0, 0, &p), 0u);
    EXPECT_EQ(dst.at(4, 4), src.at(4, 4));
    EXPECT_EQ(dst.at(5, 3), src.at(5, 3));
    // 45 degrees: the corners of the target lie outside the turned picture.
    Bitmap16 d45(8, 8, false);
    p.rotation = 4500;
    ASSERT_EQ(DrawImage(&d45.b, nullptr, &src.b, nullptr, 0.6, 0, &p), 0u);
    // The corner pixel's offset of (-3.5, -3.5) is 4.95 long, or 8.25 in source pixels at zoom
    // 0.6. That is beyond the picture's half width of 4, so the white background shows.
    EXPECT_EQ(d45.at(0, 0), 0xFFFF);
    // The source row is 4 + 1.18 = 5.18, which falls into row 5.
    EXPECT_EQ(d45.at(4, 4), src.at(4, 5));   // offset (0.5, 0.5) turned by 45 degrees and zoomed: (0, 1.18)
    // A clip that misses the turned area draws nothing.
    Bitmap16 d2(40, 40, false);
    const RECT clip{35, 35, 40, 40};
    p.clip = &clip;
    // The turned picture reaches about 5.7 pixels from the middle at 20, so it ends well before
    // 35. The call still succeeds, and the zeros show that the white background is not painted
    // either.
    ASSERT_EQ(DrawImage(&d2.b, nullptr, &src.b, nullptr, 1.0, 0, &p), 0u);
    for (int y = 0; y < 40; ++y)
        for (int x = 0; x < 40; ++x) ASSERT_EQ(d2.at(x, y), 0);
}

TEST(DrawImageTest, LargeZoomAndTinyZoomStaySafe) {
    Bitmap16 wide(20000, 2, true), dst(64, 64, false);
    DrawParams p;
    p.rotation = 3000;
    // At zoom 500 the picture would be ten million pixels wide, so coordinates must be computed
    // without overflow. The middle of the target still has to show the middle of the source,
    // column 10000.
    ASSERT_EQ(DrawImage(&dst.b, nullptr, &wide.b, nullptr, 500.0, 0, &p), 0u);
    EXPECT_EQ(dst.at(32, 32), wide.at(10000, 1));
    p.rotation = 0;
    ASSERT_EQ(DrawImage(&dst.b, nullptr, &wide.b, nullptr, 500.0, 0, &p), 0u);
    EXPECT_EQ(dst.at(32, 32), wide.at(10000, 1));
    EXPECT_EQ(DrawImage(&dst.b, nullptr, &wide.b, nullptr, 0.0, 0, &p), IMG_E_NOTHINGTODRAW);
    // 20000 pixels at this zoom are far less than one pixel, so it is treated like zoom 0.
    EXPECT_EQ(DrawImage(&dst.b, nullptr, &wide.b, nullptr, 1e-12, 0, &p), IMG_E_NOTHINGTODRAW);
}

TEST(DrawImageTest, KeyAndColourSettingsAtQuarterTurns) {
    Bitmap16 src(2, 1, true), dst(2, 1, false);
    src.set(0, 0, 0xF800);
    src.set(1, 0, 0x001F);
    DrawParams p;
    p.colourKey = RGB(0xFF, 0, 0);   // keys apply to 8-bit sources only
    ColorSettings neg;
    neg.invert = 1;
    p.settings = &neg;
    ASSERT_EQ(DrawImage(&dst.b, nullptr, &src.b, nullptr, 1.0, 0, &p), 0u);
    // Five-bit red 31 widens to 0xF8, not 0xFF, so its inverse is 7. The arguments are in the
    // order blue, green, red.
    EXPECT_EQ(dst.at(0, 0), BgrTo565(255, 255, 7));   // red 0xF8 inverted; blue and green 0 inverted
    EXPECT_EQ(dst.at(1, 0), BgrTo565(7, 255, 255));

    BitmapDescriptor idx{};
    const DWORD colours[2] = {0x00FF0000, 0x000000FF};   // RGBQUAD words: red, blue
    ASSERT_TRUE(AllocBitmap(&idx, 2, 1, 8, colours, 2, FALSE));
    idx.pixels[idx.topRowOffset] = 0;
    idx.pixels[idx.topRowOffset + 1] = 1;
    dst.set(0, 0, 0x1234);
    p.settings = nullptr;
    // RGB puts red in the low byte while the palette words hold it in bits 16 to 23, so the key
    // must be matched by channel. Comparing raw numbers would skip the blue pixel instead of the
    // red one.
    ASSERT_EQ(DrawImage(&dst.b, nullptr, &idx, nullptr, 1.0, 0, &p), 0u);
    EXPECT_EQ(dst.at(0, 0), 0x1234);
    EXPECT_EQ(dst.at(1, 0), 0x001F);
    idx.Free();
}

TEST(DrawImageTest, ScaledCopiesOfSurfaces) {
    ImageSurface s;
    ASSERT_TRUE(s.Create(101, 4, 24, nullptr, 0, nullptr, FALSE));
    ImageSurface t;
    ASSERT_EQ(s.CreateScaledRotated(&t, 0.5, 0, nullptr, nullptr, 0, nullptr, nullptr), 0u);
    // The rounding term is one less than half, so 50.5 goes down to 50.
    EXPECT_EQ(t.GetWidth(), 50);   // (101 x 32768 + 32767) >> 16
    EXPECT_EQ(t.GetHeight(), 2);
    EXPECT_EQ(t.GetBitsPerPixel(), 16);
    // The quarter turn exchanges the sides. Without SCALE_KEEP_24 the copy has 16 bits per pixel,
    // as above.
    ASSERT_EQ(s.CreateScaledRotated(&t, 0.5, 90, nullptr, nullptr, SCALE_KEEP_24, nullptr, nullptr), 0u);
    EXPECT_EQ(t.GetWidth(), 2);
    EXPECT_EQ(t.GetHeight(), 50);
    EXPECT_EQ(t.GetBitsPerPixel(), 24);

    // Area averaging of a 24-bit picture with a crop, kept at 24 bits.
    ImageSurface g;
    ASSERT_TRUE(g.Create(4, 2, 24, nullptr, 0, nullptr, FALSE));
    BitmapDescriptor* b = g.GetBitmap();
    const BYTE v[8] = {10, 20, 30, 40, 50, 60, 70, 80};
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 4; ++x) std::memset(b->pixels + b->topRowOffset + y * b->stride + 3 * x, v[y * 4 + x], 3);
    const RECT crop{2, 0, 4, 2};
    ASSERT_EQ(g.CreateScaledRotated(&t, 0.5, 0, &crop, nullptr, SCALE_KEEP_24, nullptr, nullptr), 0u);
    ASSERT_EQ(t.GetWidth(), 1);
    // The crop leaves columns 2 and 3 of both rows; the 2 rounds the mean: 222 / 4 = 55.
    EXPECT_EQ(t.GetBitmap()->pixels[t.GetBitmap()->topRowOffset], (30 + 40 + 70 + 80 + 2) / 4);

    // 45 degrees counts as 0; the surface takes the copy and is marked modified.
    ASSERT_EQ(g.ScaleRotate(1.0, 45, nullptr, nullptr, 0, nullptr, nullptr), 0u);
    EXPECT_EQ(g.GetWidth(), 4);
    ASSERT_EQ(g.ScaleRotate(0.5, 45, nullptr, nullptr, 0, nullptr, nullptr), 0u);
    EXPECT_EQ(g.GetWidth(), 2);
    EXPECT_EQ(g.GetBitsPerPixel(), 16);
    EXPECT_TRUE(g.GetFlags() & ImageSurface::kModified);
}

// Notes the cursor whenever a reduction asks for its work buffers.
class CursorWatchingAllocator : public Allocator {
public:
    void* Alloc(SIZE_T size) override {
        cursors.push_back(GetCursor());
        return Allocator::Alloc(size);
    }
    void* Realloc(void* block, SIZE_T size) override {
        cursors.push_back(GetCursor());
        return Allocator::Realloc(block, size);
    }
    std::vector<HCURSOR> cursors;
};

// The context is the vector given as progressContext; returning TRUE lets the drawing run on to
// its end.
BOOL NoteCursor(UINT, const LONG*, void*, void* context) {
    static_cast<std::vector<HCURSOR>*>(context)->push_back(GetCursor());
    return TRUE;
}

TEST(DrawImageTest, LongFilteredReductionsShowTheWaitCursorWhenAsked) {
    const HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW), wait = LoadCursorW(nullptr, IDC_WAIT);
    struct Case {
        int w, h;
        DWORD flags;
        bool progress;
        bool shown;
    } cases[] = {
        {800, 700, DRAW_FILTERED | DRAW_WAIT_CURSOR, false, true},    // 560000 source pixels
        {800, 700, DRAW_FILTERED, false, false},                      // not asked
        {700, 700, DRAW_FILTERED | DRAW_WAIT_CURSOR, false, false},   // 490000 is not more
        {800, 700, DRAW_FILTERED | DRAW_WAIT_CURSOR, true, false},    // the caller shows progress
    };
    for (const Case& c : cases) {
        Bitmap16 src(c.w, c.h, false), dst(c.w / 2, c.h / 2, false);
        // Buffers kept from earlier drawing would be reused without an allocation, and the watcher
        // would see nothing. They must also be freed before the allocator is switched.
        FreeScalerWorkspaces();
        CursorWatchingAllocator watcher;
        Allocator* before = GetCurrentAllocator();
        // Switched on after both bitmaps exist, so the first cursor noted belongs to the drawing
        // and not to their creation.
        SetCurrentAllocator(&watcher);
        SetCursor(arrow);
        std::vector<HCURSOR> seen;
        DrawParams params;
        if (c.progress) {
            params.progress = NoteCursor;
            params.progressContext = &seen;
        }
        EXPECT_EQ(DrawImage(&dst.b, nullptr, &src.b, nullptr, 0.5, c.flags, &params), 0u);
        SetCurrentAllocator(before);
        // Must happen while the watcher is still alive, since it goes out of scope at the end of
        // this round.
        FreeScalerWorkspaces();   // through the watcher, which owns the buffers
        ASSERT_FALSE(watcher.cursors.empty()) << c.w;
        EXPECT_EQ(watcher.cursors.front(), c.shown ? wait : arrow) << c.w << " " << c.flags;
        for (HCURSOR during : seen) EXPECT_EQ(during, arrow);
        EXPECT_EQ(GetCursor(), arrow);   // put back afterwards
    }
    SetCursor(nullptr);
}

}  // namespace
