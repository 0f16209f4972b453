// The drawing frame, its mapping to the screen at every rotation, and the
// selection handles.

#include <gtest/gtest.h>

#include "browser/DrawingGeometry.h"
#include "browser/DrawingObjects.h"
#include "platform/display.h"

namespace {

// Value-initialising the transform leaves each field not set here at zero, and with every factor
// at 1 a difference between input and output comes from the turn alone. The tests below pick their
// own reference size when they need to reach the limits of a LONG.
DrawingTransform Rotated(int rotation, LONG w = 640, LONG h = 480) {
    DrawingTransform t{};
    t.referenceWidth = w;
    t.referenceHeight = h;
    t.zoom = t.scaleX = t.scaleY = 1.0;
    t.rotation = rotation;
    return t;
}

// At 90 degrees the view's x is the drawing's y, and the view's y is the reference width less the
// drawing's x: (10, 20) becomes (20, 640 - 10 = 630). The way back subtracts from the same width.
TEST(DrawingTransform, PointsAndRectanglesTurnAndComeBack) {
    DrawingTransform t = Rotated(90);
    LONG x = 10, y = 20;
    t.RotatePointToView(&x, &y);
    EXPECT_EQ(x, 20);
    EXPECT_EQ(y, 630);
    t.RotatePointFromView(&x, &y);
    EXPECT_EQ(x, 10);
    EXPECT_EQ(y, 20);

    // Width and height differ so that a swap of the axes shows. At 270 degrees the corners (0, 0)
    // and (10, 5) go to (480, 0) and (475, 10), which sorted give {475, 0, 480, 10}. An angle that
    // is no quarter turn, such as 45, leaves the rectangle as it is.
    const RECT r{0, 0, 10, 5};
    struct Case {
        int rotation;
        RECT view;
    } cases[] = {{0, {0, 0, 10, 5}}, {90, {0, 630, 5, 640}}, {180, {630, 475, 640, 480}}, {270, {475, 0, 480, 10}},
                 {45, {0, 0, 10, 5}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rotation);
        DrawingTransform turned = Rotated(c.rotation);
        RECT v = r;
        turned.RotateRectToView(&v);
        EXPECT_EQ(v.left, c.view.left);
        EXPECT_EQ(v.top, c.view.top);
        EXPECT_EQ(v.right, c.view.right);
        EXPECT_EQ(v.bottom, c.view.bottom);
        // A turn exchanges which corner comes first, so the edges have to be put back in order; an
        // unsorted rectangle would have a negative width or height.
        EXPECT_LT(v.left, v.right);
        EXPECT_LT(v.top, v.bottom);
        turned.RotateRectFromView(&v);
        EXPECT_EQ(v.left, r.left);
        EXPECT_EQ(v.bottom, r.bottom);
        // The first, an inner and the last column of the 640 wide frame: a mapping off by one at
        // the far edge would not return to 639.
        for (LONG px : {0, 7, 639}) {
            POINT p{px, 33};
            turned.PointToScreen(&p);
            turned.PointToDrawing(&p);
            EXPECT_EQ(p.x, px);
            EXPECT_EQ(p.y, 33);
        }
    }
}

TEST(DrawingTransform, ViewTransformFollowsTheShownPicture) {
    DrawingObjects layer;
    // The first picture sets the reference size; zoom 2 with the picture's (100, 50) at screen (10, 20).
    layer.SetViewTransform(SIZE{640, 480}, POINT{10, 20}, POINT{100, 50}, 2.0, 0);
    EXPECT_EQ(layer.referenceWidth, 640);
    POINT p{10, 20};
    // (10 - 10) / 2 + 100 = 100: the screen origin is taken off before the zoom is undone, then
    // the picture's own origin is added.
    layer.transform->ScaleToDrawing(&p);
    EXPECT_EQ(p.x, 100);
    EXPECT_EQ(p.y, 50);
    p = POINT{100, 50};
    layer.transform->ScaleToScreen(&p);
    EXPECT_EQ(p.x, 10);
    EXPECT_EQ(p.y, 20);

    // The full bitmap, twice as wide: a reference pixel covers two bitmap pixels at zoom 1.
    layer.SetViewTransform(SIZE{1280, 960}, POINT{0, 0}, POINT{0, 0}, 1.0, 0);
    // The reference width stays 640 from the first call, so the zoom becomes 1.0 * 1280 / 640 = 2
    // and objects keep their place on the larger bitmap.
    EXPECT_DOUBLE_EQ(layer.transform->zoom, 2.0);
    RECT r{10, 10, 20, 30};
    layer.transform->RectToScreen(&r);
    EXPECT_EQ(r.left, 20);
    EXPECT_EQ(r.bottom, 60);
    EXPECT_EQ(layer.referenceWidth, 640);
}

// Turning by 180 degrees subtracts from the size, which here passes both ends of a LONG by 5. The
// results stop at 2147483647 and -2147483647 instead of wrapping round.
TEST(DrawingTransform, HostileSizesDoNotOverflow) {
    DrawingTransform t = Rotated(180, 2147483647, -2147483647);
    LONG x = -5, y = 5;
    t.RotatePointToView(&x, &y);
    EXPECT_EQ(x, 2147483647);
    EXPECT_EQ(y, -2147483647);
    t.scaleX = t.scaleY = 0;   // a transform never set
    POINT p{1 << 30, -(1 << 30)};
    // No result is checked here; the call just has to get through a scale of zero.
    t.ScaleToScreen(&p);
    POINT q{5, 5};
    t.zoom = 1e300;
    t.scaleX = t.scaleY = 1e300;
    t.ScaleToDrawing(&q);
    EXPECT_EQ(q.x, 2147483647);
}

TEST(DrawingGeometry, Angles) {
    EXPECT_EQ(UprightTextAngle(90), 270);
    EXPECT_EQ(UprightTextAngle(270), 90);
    EXPECT_EQ(UprightTextAngle(180), 180);
    EXPECT_EQ(UprightTextAngle(45), 0);
    EXPECT_EQ(NormalizeAngle(270 + 90), 0);
    EXPECT_EQ(NormalizeAngle(359), 359);
    EXPECT_EQ(NormalizeAngle(65535 + 270), (65535 + 270) % 360);
}

// The result is a set of edge bits: 1 left, 2 bottom, 4 right, 8 top. A corner joins two of them,
// as 9 does for top and left, and 0 means no handle. The reach is half open: 6 * u - 1 away still
// hits, 6 * u misses. Right and bottom handles sit on the last pixel inside, 199 and 159.
TEST(DrawingGeometry, HandlesAreHitWithinSixUnits) {
    const int u = GetSystemMetrics(SM_CXBORDER);
    const RECT r{100, 100, 200, 160};
    EXPECT_EQ(HitTestHandles(POINT{100, 100}, r), 9);
    EXPECT_EQ(HitTestHandles(POINT{100 + 6 * u - 1, 100}, r), 9);
    EXPECT_EQ(HitTestHandles(POINT{100 + 6 * u, 100}, r), 0);
    EXPECT_EQ(HitTestHandles(POINT{100, 159}, r), 3);
    EXPECT_EQ(HitTestHandles(POINT{199, 100}, r), 12);
    EXPECT_EQ(HitTestHandles(POINT{199, 159}, r), 6);
    EXPECT_EQ(HitTestHandles(POINT{150, 100}, r), 8);
    EXPECT_EQ(HitTestHandles(POINT{100, 130}, r), 1);
    EXPECT_EQ(HitTestHandles(POINT{149, 159}, r), 2);
    EXPECT_EQ(HitTestHandles(POINT{199, 129}, r), 4);
    EXPECT_EQ(HitTestHandles(POINT{150, 130}, r), 0);
    const RECT empty{50, 50, 50, 50};
    EXPECT_EQ(HitTestHandles(POINT{50, 50}, empty), 9);   // the first handle wins
}

TEST(DrawingGeometry, ZonesTurnWithTheDisplay) {
    EXPECT_EQ(RotateZone(0, 1), 1);
    EXPECT_EQ(RotateZone(90, kZoneLeft), kZoneTop);     // the screen's left edge is the drawing's top
    EXPECT_EQ(RotateZone(180, kZoneLeft), kZoneRight);
    EXPECT_EQ(RotateZone(270, kZoneLeft), kZoneBottom);
    // A corner turns edge by edge, so its result is the union of its two turned edges.
    EXPECT_EQ(RotateZone(90, 9), RotateZone(90, 1) | RotateZone(90, 8));
    EXPECT_EQ(RotateZone(0, kZoneBody), 0);
}

TEST(DrawingGeometry, DraggingAnEdgePastTheOtherTurnsTheObjectOver) {
    POINT position{0, 0};
    SIZE size{10, 10};
    // The right edge goes from 10 to -5, so the object now spans -5 to 0. The returned zone is the
    // edge the pointer holds from then on, and a caller must pass it to the next step.
    EXPECT_EQ(ResizeByZone(0, kZoneRight, &position, POINT{-15, 0}, &size), kZoneLeft);
    EXPECT_EQ(size.cx, 5);
    EXPECT_EQ(position.x, -5);
    // The drag goes on as a left-edge drag.
    EXPECT_EQ(ResizeByZone(0, kZoneLeft, &position, POINT{-3, 0}, &size), kZoneLeft);
    EXPECT_EQ(position.x, -8);
    EXPECT_EQ(size.cx, 8);
    // At 90 degrees the screen's bottom-right corner is the drawing's bottom-left.
    position = {0, 0};
    size = {10, 10};
    // Zones are given and returned as the screen sees them, while the motion is in drawing units:
    // x + 4 moves the drawing's left edge and narrows the object to 6, y + 2 lowers its bottom to
    // 12.
    EXPECT_EQ(ResizeByZone(90, 6, &position, POINT{4, 2}, &size), 6);
    EXPECT_EQ(position.x, 4);
    EXPECT_EQ(size.cx, 6);
    EXPECT_EQ(size.cy, 12);
    // Pulled past the top: the drawing's top-left, which is the screen's bottom-left.
    EXPECT_EQ(ResizeByZone(90, 6, &position, POINT{0, -20}, &size), kZoneLeft | kZoneBottom);
    EXPECT_EQ(position.y, -8);
    EXPECT_EQ(size.cy, 8);
}

// The delta handed in runs against the motion: at 0 degrees both signs flip, at 90 degrees (3, 4)
// gives (4, -3), and at 180 degrees the two reversals cancel out.
TEST(DrawingGeometry, DragDeltas) {
    const struct {
        int rotation;
        POINT motion;
    } cases[] = {{0, {-3, -4}}, {90, {4, -3}}, {180, {3, 4}}, {270, {-4, 3}}};
    for (const auto& c : cases) {
        POINT d{3, 4};
        RotateDragDelta(c.rotation, &d);
        EXPECT_EQ(d.x, c.motion.x) << c.rotation;
        EXPECT_EQ(d.y, c.motion.y) << c.rotation;
    }
}

}  // namespace
