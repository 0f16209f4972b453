/*
 * Checks the geometry that places a zoomed, turned, scrolled and optionally clipped picture in a
 * view, against results worked out by hand. The transform tests build StandaloneViewTransform
 * objects from a view rectangle and a picture size, or from a PictureInfo, apply settings, then
 * read back rectangles, points or the settings themselves. Order matters in several tests, because
 * a setting may re-resolve or reset an earlier one: a turn changes a fit zoom, and a new clip
 * clears the scroll. The last two tests cover the free functions and the static helper for
 * right-angle turns and rectangle interpolation, which need no transform object.
 */
#include "gui/ViewTransform.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

// Both corners are the same point, so a mapping that turns or reorders corners still leaves the
// answer in left and top.
RECT PointRect(LONG x, LONG y) { return {x, y, x, y}; }

POINT ToView(const ViewTransform& t, POINT p) {
    RECT r = PointRect(p.x, p.y);
    t.PictureToView(&r);
    return {r.left, r.top};
}

POINT ToPicture(const ViewTransform& t, POINT p) {
    RECT r = PointRect(p.x, p.y);
    t.ViewToPicture(&r);
    return {r.left, r.top};
}

// Exact on all four edges; RECT is a plain C struct without a comparison operator of its own.
bool SameRect(const RECT& a, const RECT& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}

std::string Show(const RECT& r) {
    return "{" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + "}";
}

}  // namespace

TEST(ViewTransformTest, FitModesResolvePerRotation) {
    struct Case {
        LONG w, h;
        int rotation;
        double requested, expected;
    };
    // The candidates are view extent over picture extent, here 240/2000 = 0.12 and 320/1000 =
    // 0.32. Modes -1 and -3 take the smaller, -2 and -4 the larger, -5 and -6 the width ratio; -1,
    // -2 and -5 stop at 1.0. The 100 x 80 rows tell capped from uncapped: -1 gives 1.0 where -3
    // gives 240/100 = 2.4. Fractional negatives such as -1.5 expect 1.0, and -7 and -100 expect
    // the same 0.12 as -1.
    const Case cases[] = {
        // A landscape picture larger than a 240 x 320 view.
        {2000, 1000, 0, -1.0, 0.12}, {2000, 1000, 0, -2.0, 0.32}, {2000, 1000, 0, -3.0, 0.12},
        {2000, 1000, 0, -4.0, 0.32}, {2000, 1000, 0, -5.0, 0.12}, {2000, 1000, 0, -6.0, 0.12},
        {2000, 1000, 0, -7.0, 0.12}, {2000, 1000, 0, -100.0, 0.12}, {2000, 1000, 0, -1.5, 1.0},
        {2000, 1000, 0, -0.25, 1.0}, {2000, 1000, 0, 0.7, 0.7}, {2000, 1000, 0, 3.0, 3.0},
        // Turned by a quarter the extents swap.
        {2000, 1000, 90, -1.0, 0.16}, {2000, 1000, 90, -2.0, 0.24}, {2000, 1000, 270, -3.0, 0.16},
        {2000, 1000, 270, -4.0, 0.24}, {2000, 1000, 90, -5.0, 0.24}, {2000, 1000, 90, -6.0, 0.24},
        {2000, 1000, 180, -1.0, 0.12}, {2000, 1000, 180, -2.0, 0.32},
        // A small picture is never enlarged by the "never enlarge" modes.
        {100, 80, 0, -1.0, 1.0}, {100, 80, 0, -2.0, 1.0}, {100, 80, 0, -3.0, 2.4}, {100, 80, 0, -4.0, 4.0},
        {100, 80, 0, -5.0, 1.0}, {100, 80, 0, -6.0, 2.4}, {100, 80, 90, -3.0, 3.0}, {100, 80, 90, -4.0, 3.2}, {100, 80, 90, -6.0, 3.0},
    };
    for (const Case& c : cases) {
        StandaloneViewTransform t({0, 0, 240, 320}, {c.w, c.h});
        // The turn comes before the zoom is computed, because it decides which picture extent is
        // divided into the view width: 240/2000 upright, 240/1000 after a quarter turn.
        t.SetRotation(c.rotation);
        EXPECT_NEAR(t.ComputeZoom(c.requested), c.expected, 1e-9)
            << c.w << "x" << c.h << " rotation " << c.rotation << " mode " << c.requested;
        t.SetZoom(c.requested);
        EXPECT_NEAR(t.GetZoom(), c.expected, 1e-9);
        // The mode itself must survive next to the resolved factor, otherwise a later turn could
        // not resolve it again.
        EXPECT_EQ(t.GetRequestedZoom(), c.requested);
    }
}

TEST(ViewTransformTest, ClampZoomAnswersTheLimitItself) {
    StandaloneViewTransform t({0, 0, 240, 320}, {2000, 1000});
    // A limit may itself be a fit mode. It is resolved for the comparison (-4 becomes 0.32 here),
    // but the clamp answers the limit as it was given, so a clamped zoom keeps its fit behaviour.
    t.SetZoomLimits(-4.0, 100.0);
    EXPECT_EQ(t.ClampZoom(0.05), -4.0);     // below the fill zoom 0.32
    EXPECT_EQ(t.ClampZoom(0.5), 0.5);
    EXPECT_EQ(t.ClampZoom(-1.0), -4.0);     // fit (0.12) is below fill too
    EXPECT_EQ(t.ClampZoom(250.0), 100.0);
    t.SetZoomLimits(0.01, -1.0);
    EXPECT_EQ(t.ClampZoom(0.5), -1.0);      // the fit zoom 0.12 is the upper limit
    EXPECT_EQ(t.ClampZoom(0.001), 0.01);
    // Lies between 0.01 and the resolved 0.12, so it passes unchanged.
    EXPECT_EQ(t.ClampZoom(0.1), 0.1);
}

// Points of an 800 x 400 picture in a 200 x 400 view at (10, 20), whose
// anchor is (110, 220), mapped both ways for zooms, fit modes and rotations.
TEST(ViewTransformTest, MapsPointsBothWays) {
    struct Case {
        double zoom;
        int rotation;
        POINT picture, view;
    };
    // Each view point is the anchor plus the turned and scaled offset from the picture centre
    // (400, 200). For zoom 0.5 at 90 degrees, picture (0, 0) has the offset (-400, -200), scaled
    // (-200, -100), turned to (-100, 200), which gives (10, 420). The points are chosen to land on
    // whole pixels, so the comparisons can be exact.
    const Case cases[] = {
        {0.25, 0, {0, 0}, {10, 170}},     {0.25, 0, {800, 400}, {210, 270}},  {0.25, 0, {400, 0}, {110, 170}},
        {-1.0, 0, {0, 0}, {10, 170}},     {-3.0, 0, {800, 400}, {210, 270}},  {-5.0, 0, {400, 0}, {110, 170}},
        {-6.0, 0, {0, 400}, {10, 270}},   {-2.0, 0, {0, 0}, {-290, 20}},      {-4.0, 0, {400, 200}, {110, 220}},
        {1.0, 0, {500, 100}, {210, 120}}, {2.0, 0, {350, 100}, {10, 20}},     {2.0, 0, {400, 200}, {110, 220}},
        {0.5, 90, {0, 0}, {10, 420}},     {0.5, 90, {800, 400}, {210, 20}},   {-1.0, 90, {400, 0}, {10, 220}},
        {-4.0, 90, {0, 400}, {210, 420}}, {2.0, 90, {350, 100}, {-90, 320}},
        {0.25, 180, {0, 0}, {210, 270}},  {-3.0, 180, {800, 400}, {10, 170}}, {0.25, 180, {400, 0}, {110, 270}},
        {0.5, 270, {0, 0}, {210, 20}},    {-1.0, 270, {800, 400}, {10, 420}}, {0.5, 270, {400, 0}, {210, 220}},
        {-6.0, 270, {0, 400}, {10, 20}},
    };
    for (const Case& c : cases) {
        StandaloneViewTransform t({10, 20, 210, 420}, {800, 400});
        // The limits take in each zoom of the table, resolved fit modes included (0.25 to 1.0), so
        // limiting cannot explain a mismatch.
        t.SetZoomLimits(0.01, 100.0);
        t.SetRotation(c.rotation);
        t.SetZoom(c.zoom);
        const POINT v = ToView(t, c.picture);
        EXPECT_EQ(v.x, c.view.x) << "zoom " << c.zoom << " rotation " << c.rotation << " point " << c.picture.x
                                 << "," << c.picture.y;
        EXPECT_EQ(v.y, c.view.y) << "zoom " << c.zoom << " rotation " << c.rotation;
        // Starts from the expected view point and not from v, so an error in the forward mapping
        // cannot be cancelled by the same error on the way back.
        const POINT p = ToPicture(t, c.view);
        EXPECT_EQ(p.x, c.picture.x) << "back, zoom " << c.zoom << " rotation " << c.rotation;
        EXPECT_EQ(p.y, c.picture.y) << "back, zoom " << c.zoom << " rotation " << c.rotation;
    }
}

TEST(ViewTransformTest, DisplayRectMapsBackToThePictureOrClip) {
    const double zooms[] = {-1.0, -2.0, -3.0, -4.0, -5.0, -6.0, 0.3, 1.0, 1.7};
    // The all-zero entry stands for no clip; its right edge of 0 selects the null pointer and the
    // full picture below.
    const RECT clips[] = {{0, 0, 0, 0}, {100, 50, 700, 333}};
    for (int rotation : {0, 90, 180, 270}) {
        for (double zoom : zooms) {
            for (const RECT& clip : clips) {
                StandaloneViewTransform t({0, 0, 240, 320}, {800, 400});
                t.SetRotation(rotation);
                t.SetZoom(zoom);
                t.SetClipRect(clip.right ? &clip : nullptr);
                RECT d;
                t.GetDisplayRect(&d);
                t.ViewToPicture(&d);
                const RECT want = clip.right ? clip : RECT{0, 0, 800, 400};
                // A tolerance of 2 picture pixels is needed because display edges are whole view
                // pixels. At the smallest zoom, 0.3, a view pixel spans about 3.3 picture pixels,
                // so being half a pixel off is already about 1.7. Whatever the rotation, the edges
                // must come back as the picture's own left, top, right and bottom.
                EXPECT_NEAR(d.left, want.left, 2) << rotation << " " << zoom;
                EXPECT_NEAR(d.top, want.top, 2) << rotation << " " << zoom;
                EXPECT_NEAR(d.right, want.right, 2) << rotation << " " << zoom;
                EXPECT_NEAR(d.bottom, want.bottom, 2) << rotation << " " << zoom;
            }
        }
    }
}

TEST(ViewTransformTest, ClipRectIsCutToThePictureAndCentred) {
    StandaloneViewTransform t({0, 0, 240, 320}, {800, 400});
    const RECT beyond = {600, -50, 900, 300};
    // A nonzero scroll beforehand lets the 0 read below show that setting a clip clears it.
    t.PutScroll({5, 5});
    t.SetClipRect(&beyond);
    EXPECT_TRUE(SameRect(t.GetClipRect(), RECT{600, 0, 800, 300}));
    EXPECT_EQ(t.GetScroll().x, 0);
    // At zoom 1 the clip's centre lies at the anchor.
    const POINT v = ToView(t, {700, 150});
    EXPECT_EQ(v.x, 120);
    EXPECT_EQ(v.y, 160);
    const RECT outside = {900, 500, 1000, 600};
    t.SetClipRect(&outside);
    // A clip that misses the picture altogether gives an empty rectangle, not one with its edges
    // reversed.
    EXPECT_TRUE(SameRect(t.GetClipRect(), RECT{0, 0, 0, 0}));
}

TEST(ViewTransformTest, PanKeepsThePictureInPlace) {
    // The last point lies outside the view; the anchor is expected to accept it unchanged.
    const POINT points[] = {{0, 0}, {17, 300}, {239, 5}, {-40, 400}};
    for (int rotation : {0, 90, 180, 270}) {
        for (double zoom : {-1.0, 0.5, 2.0}) {
            StandaloneViewTransform t({0, 0, 240, 320}, {800, 400});
            t.SetRotation(rotation);
            t.SetZoom(zoom);
            RECT before;
            t.GetDisplayRect(&before);
            for (const POINT& p : points) {
                // The anchor moves to p while the picture must stay where it is, so the offset
                // between them has to absorb the move. The pans follow one another on the same
                // object, so an error made by one would carry into the next.
                t.SetPan(&p);
                EXPECT_EQ(t.GetCenter().x, p.x);
                EXPECT_EQ(t.GetCenter().y, p.y);
                RECT after;
                t.GetDisplayRect(&after);
                EXPECT_TRUE(SameRect(before, after)) << rotation << " " << zoom << " " << Show(after);
            }
            // Null takes the pan back to 0, and this too must leave the picture in place.
            t.SetPan(nullptr);
            EXPECT_EQ(t.GetPan().x, 0);
            RECT back;
            t.GetDisplayRect(&back);
            EXPECT_TRUE(SameRect(before, back));
        }
    }
}

TEST(ViewTransformTest, FitModeCentresThePictureOnTheViewWhateverThePan) {
    for (int rotation : {0, 90, 180, 270}) {
        StandaloneViewTransform t({0, 0, 240, 320}, {800, 400});
        t.SetRotation(rotation);
        const POINT finger = {30, 40};
        // Panned before the zoom is set, so the fit mode has to overrule an anchor at the finger:
        // the picture centre (400, 200) must land at (120, 160), not at (30, 40).
        t.SetPan(&finger);
        t.SetZoom(-1.0);
        const POINT v = ToView(t, {400, 200});
        EXPECT_EQ(v.x, 120) << rotation;
        EXPECT_EQ(v.y, 160) << rotation;
    }
}

TEST(ViewTransformTest, ClampPanCoversTheViewOrCentres) {
    const RECT view = {0, 0, 240, 320};
    // Each nonzero entry has at least one component far beyond the picture, which forces the clamp
    // to act on that axis.
    const POINT scrolls[] = {{100000, 100000}, {-100000, 50}, {30, -100000}, {0, 0}};
    for (int rotation : {0, 90, 180, 270}) {
        for (const POINT& s : scrolls) {
            // Larger than the view on both axes: no gap at any edge, and the
            // scroll goes no further than the edge.
            StandaloneViewTransform big(view, {800, 900});
            big.SetRotation(rotation);
            big.SetZoom(1.0);
            big.PutScroll(s);
            big.ClampPan();
            RECT d;
            big.GetDisplayRect(&d);
            EXPECT_LE(d.left, view.left) << rotation;
            EXPECT_GE(d.right, view.right) << rotation;
            EXPECT_LE(d.top, view.top) << rotation;
            EXPECT_GE(d.bottom, view.bottom) << rotation;
            // With no scroll the big picture sits centred with a surplus on each side (left is 120
            // - 400 = -280 when upright), so no edge touches the view. Otherwise at least one edge
            // must meet it exactly, which catches a clamp that stops too early.
            if (s.x || s.y) {
                EXPECT_TRUE(d.left == view.left || d.right == view.right || d.top == view.top ||
                            d.bottom == view.bottom)
                    << rotation << " " << Show(d);
            }
            // Smaller on both axes: centred on the view centre whatever the anchor.
            StandaloneViewTransform small(view, {100, 60});
            small.SetRotation(rotation);
            small.SetZoom(1.0);
            const POINT finger = {10, 300};
            small.SetPan(&finger);
            small.PutScroll(s);
            small.ClampPan();
            small.GetDisplayRect(&d);
            // left + right is twice the centre, 2 x 120, so the check holds without knowing the
            // width, which changes between 100 and 60 with a quarter turn.
            EXPECT_EQ(d.left + d.right, 240) << rotation << " " << Show(d);
            EXPECT_EQ(d.top + d.bottom, 320) << rotation << " " << Show(d);
        }
    }
}

TEST(ViewTransformTest, ZoomingScalesTheScroll) {
    StandaloneViewTransform t({0, 0, 240, 320}, {2000, 2000});
    t.SetZoomLimits(0.01, 100.0);
    t.SetZoom(1.0);
    t.PutScroll({100, -51});
    // The scroll is in view pixels and grows by new zoom over old, which keeps the same picture
    // point at the anchor.
    t.SetZoom(2.0);
    EXPECT_EQ(t.GetScroll().x, 200);
    EXPECT_EQ(t.GetScroll().y, -102);
    // The ratio is 0.5/2.0 = 1/4, applied to the stored (200, -102) and not to the scroll first
    // put in.
    t.SetZoom(0.5);
    EXPECT_EQ(t.GetScroll().x, 50);
    EXPECT_EQ(t.GetScroll().y, -26);   // -25.5 rounds away from zero
}

TEST(ViewTransformTest, AutomaticRotation) {
    struct Case {
        RECT view;
        LONG w, h;
        int requested, expected;
    };
    // Requests -1 and -2 turn by 90 and 270, but only when picture and view differ in orientation
    // and the picture does not fit the view. Other negative requests give 0, and a plain angle
    // such as 180 is taken as it is.
    const Case cases[] = {
        {{0, 0, 240, 320}, 2000, 1000, -1, 90},  {{0, 0, 240, 320}, 2000, 1000, -2, 270},
        {{0, 0, 240, 320}, 200, 100, -1, 0},     // smaller than the view: never turned
        {{0, 0, 240, 320}, 1000, 2000, -1, 0},   // same orientation
        {{0, 0, 320, 240}, 1000, 2000, -2, 270}, {{0, 0, 320, 240}, 2000, 1000, -1, 0},
        {{0, 0, 300, 300}, 500, 900, -1, 90},    // a square view counts as landscape
        {{0, 0, 240, 320}, 2000, 1000, -45, 0},  {{0, 0, 240, 320}, 2000, 1000, -3, 0},
        {{0, 0, 240, 320}, 2000, 1000, 180, 180},
    };
    for (const Case& c : cases) {
        StandaloneViewTransform t(c.view, {c.w, c.h});
        t.SetZoom(-1.0);
        t.SetRotation(c.requested);
        EXPECT_EQ(t.GetRotation(), c.expected) << c.w << "x" << c.h << " " << c.requested;
        EXPECT_EQ(t.GetRequestedRotation(), c.requested);
    }
    // The fit zoom follows the turn.
    StandaloneViewTransform t({0, 0, 240, 320}, {2000, 1000});
    // Resolves to 0.12 while still upright; the turn afterwards must resolve the mode again to the
    // smaller of 240/1000 and 320/2000, which is 0.16.
    t.SetZoom(-1.0);
    t.SetRotation(-1);
    EXPECT_NEAR(t.GetZoom(), 0.16, 1e-9);
}

TEST(ViewTransformTest, ResetPutsTheFocusPointAtTheAnchor) {
    for (int rotation : {0, 90, 180, 270}) {
        StandaloneViewTransform t({0, 0, 240, 320}, {2000, 1000});
        // Leftover scroll and pan, so the checks below fail if Reset keeps either of them.
        t.PutScroll({999, 999});
        const POINT finger = {5, 5};
        t.SetPan(&finger);
        const POINT focus = {1500, 300};
        t.Reset(1.0, rotation, &focus);
        EXPECT_EQ(t.GetPan().x, 0);
        const POINT v = ToView(t, focus);
        EXPECT_EQ(v.x, 120) << rotation;
        EXPECT_EQ(v.y, 160) << rotation;
    }
    // A focus outside the picture centres that axis.
    StandaloneViewTransform t({0, 0, 240, 320}, {2000, 1000});
    // -5 lies left of the picture and 2500 below its 1000 rows, so both axes fall back to the
    // picture centre (1000, 500).
    const POINT outside = {-5, 2500};
    t.Reset(1.0, 0, &outside);
    const POINT v = ToView(t, {1000, 500});
    EXPECT_EQ(v.x, 120);
    EXPECT_EQ(v.y, 160);
}

TEST(ViewTransformTest, ZeroZoomIsNeverDividedBy) {
    StandaloneViewTransform t({0, 0, 240, 320}, {800, 400});
    t.SetZoom(0.0);
    // A positive zoom must be stored even for a request of 0, since mapping back to the picture
    // divides by it.
    EXPECT_GT(t.GetZoom(), 0.0);
    RECT r = {0, 0, 240, 320};
    t.ViewToPicture(&r);
    EXPECT_LT(r.left, r.right);
    // A fit mode over an empty view resolves to 0 as well.
    StandaloneViewTransform empty({0, 0, 0, 0}, {800, 400});
    empty.SetZoom(-3.0);
    EXPECT_GT(empty.GetZoom(), 0.0);
    RECT e = {0, 0, 10, 10};
    empty.ViewToPicture(&e);
    // Only the order of the edges is asked here, as the view gives no meaningful scale.
    EXPECT_LE(e.left, e.right);
    // A picture without size does not divide either.
    StandaloneViewTransform none({0, 0, 240, 320}, {0, 0});
    // 240 is the answer for extents counted as 1: the smaller of 240/1 and 320/1.
    EXPECT_NEAR(none.ComputeZoom(-3.0), 240.0, 1e-9);
}

TEST(ViewTransformTest, CopyFromTakesTheWholeState) {
    StandaloneViewTransform a({0, 0, 240, 320}, {800, 400});
    a.SetZoomLimits(0.1, 8.0);
    a.SetRotation(90);
    a.SetZoom(2.0);
    const POINT finger = {50, 60};
    a.SetPan(&finger);
    const RECT clip = {10, 10, 500, 300};
    a.SetClipRect(&clip);
    // Put after SetClipRect, which would otherwise clear it.
    a.PutScroll({7, -9});
    // Same view and picture size as the source object, so equal display rectangles depend on the
    // copied settings alone.
    StandaloneViewTransform b({0, 0, 240, 320}, {800, 400});
    b.CopyFrom(&a);
    RECT da, db;
    a.GetDisplayRect(&da);
    b.GetDisplayRect(&db);
    EXPECT_TRUE(SameRect(da, db));
    EXPECT_EQ(b.GetMinZoom(), 0.1);
    EXPECT_EQ(b.GetMaxZoom(), 8.0);
    EXPECT_EQ(b.GetRequestedZoom(), 2.0);
    EXPECT_EQ(b.GetRotation(), 90);
}

TEST(ViewTransformTest, StandaloneFromPictureInfo) {
    PictureInfo info;
    info.width = 2000;
    info.height = 1000;
    info.zoom = -1.0;
    info.rotation = 90;
    const RECT view = {0, 0, 240, 320};
    StandaloneViewTransform t(&view, &info);
    EXPECT_EQ(t.GetRotation(), 90);
    // 0.16 and not 0.12 shows that the constructor resolves the fit zoom for the turned picture.
    EXPECT_NEAR(t.GetZoom(), 0.16, 1e-9);
}

TEST(ViewTransformTest, RightAngleGeometry) {
    // Angles outside 0 to 359 wrap round, so 450 and -270 both act as 90. Angles between right
    // angles answer the sign of their sine: 45 gives 1 and 200 gives -1.
    const std::pair<int, int> sines[] = {{0, 0},   {90, 1},   {180, 0}, {270, -1}, {360, 0},
                                         {-90, -1}, {450, 1}, {-270, 1}, {45, 1},  {200, -1}};
    for (auto [degrees, sine] : sines) EXPECT_EQ(RightAngleSine(degrees), sine) << degrees;

    struct Case {
        int degrees;
        POINT in, out;
    };
    // A turn by 90 takes (x, y) to (y, -x), counter-clockwise on a screen whose y grows downwards,
    // and 270 takes it to (-y, x). A null centre means turning about the origin.
    const Case about0[] = {{0, {3, 4}, {3, 4}},     {90, {3, 4}, {4, -3}},  {180, {3, 4}, {-3, -4}},
                           {270, {3, 4}, {-4, 3}},  {-90, {3, 4}, {-4, 3}}, {720, {3, 4}, {3, 4}}};
    for (const Case& c : about0) {
        POINT p = c.in;
        RotatePoints(&p, 1, c.degrees, nullptr);
        EXPECT_EQ(p.x, c.out.x) << c.degrees;
        EXPECT_EQ(p.y, c.out.y) << c.degrees;
    }
    // About a centre the centre stays and a RECT passes as two points.
    const POINT centre = {10, 20};
    POINT r[2] = {{10, 20}, {13, 24}};
    // The offset (3, 4) from the centre becomes (4, -3), giving (14, 17). The corners are not
    // sorted again: the second y, 17, is now above the first, 20, so a rectangle turned this way
    // may need its edges put in order.
    RotatePoints(r, 2, 90, &centre);
    EXPECT_EQ(r[0].x, 10);
    EXPECT_EQ(r[0].y, 20);
    EXPECT_EQ(r[1].x, 14);
    EXPECT_EQ(r[1].y, 17);

    POINT moved = {1, 1};
    const POINT offset = {5, 0};
    // The offset is turned first and then added: (5, 0) at 270 becomes (0, 5), and (1, 1) moves to
    // (1, 6).
    ViewTransform::RotateOffset(&moved, &offset, 270);
    EXPECT_EQ(moved.x, 1);
    EXPECT_EQ(moved.y, 6);
}

TEST(ViewTransformTest, Interpolation) {
    const RECT from = {0, 0, 100, 100}, to = {10, -10, 60, 200};
    RECT r;
    LerpRect(&r, &from, &to, 0.5);
    EXPECT_TRUE(SameRect(r, RECT{5, -5, 80, 150}));
    // The raw values are 3.3, -3.3, 86.8 and 133. Rounding to nearest would give 87 for the right
    // edge, and rounding down would give -4 for the top.
    LerpRect(&r, &from, &to, 0.33);
    EXPECT_TRUE(SameRect(r, RECT{3, -3, 86, 133}));   // truncated towards zero
    // The end of the interpolation must hit the target exactly, with nothing lost to truncation.
    LerpRect(&r, &from, &to, 1.0);
    EXPECT_TRUE(SameRect(r, to));
}
