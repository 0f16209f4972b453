/*
 * Places, hits and inverts the eight handles of a selected object and turns pointer motion into
 * changes of its position and size. Drawing and invalidating share one set of points, so they
 * cover the same squares; hit testing computes its own. Zones enter and leave ResizeByZone in
 * screen orientation, while the motion must already have gone through RotateDragDelta. No state is
 * kept between calls.
 */
#include "browser/DrawingGeometry.h"

#include "gui/Element.h"
#include "platform/display.h"

namespace {

int HandleUnit() { return GetSystemMetrics(SM_CXBORDER); }

// The drawn handle points: corners, then the middles of the edges.
void HandlePoints(const RECT& r, POINT out[8]) {
    out[0] = {r.left - 1, r.top - 1};
    out[1] = {r.left - 1, r.bottom + 1};
    out[2] = {r.right + 1, r.top - 1};
    out[3] = {r.right + 1, r.bottom + 1};
    out[4] = {r.left - 1 + (r.right - r.left) / 2, r.top - 1};
    out[5] = {r.left - 1, r.top - 1 + (r.bottom - r.top) / 2};
    out[6] = {r.right + 1 - (r.right - r.left) / 2, r.bottom + 1};
    out[7] = {r.right + 1, r.bottom + 1 - (r.bottom - r.top) / 2};
}

RECT HandleSquare(POINT p) {
    const int u5 = 5 * HandleUnit();
    return RECT{p.x - u5, p.y - u5, p.x + u5, p.y + u5};
}

// Rotates within four bits, the top bit wrapping to the lowest. Zone 9 (left, top) with k = 1
// gives 18 | 1, masked to 3 (left, bottom).
int RotateLeft4(int z, int k) { return ((z << k) | ((z << k) >> 4)) & 15; }

}  // namespace

int NormalizeAngle(int angle) { return angle >= 360 ? angle % 360 : angle; }

int UprightTextAngle(int rotation) {
    switch (rotation) {
    case 90: return 270;
    case 180: return 180;
    case 270: return 90;
    default: return 0;
    }
}

int HitTestHandles(POINT p, const RECT& rect) {
    const LONG l = rect.left, t = rect.top;
    const LONG hw = (rect.right - rect.left) / 2, hh = (rect.bottom - rect.top) / 2;
    const LONG r = rect.right - 1, b = rect.bottom - 1;
    const struct {
        LONG x, y;
        int zone;
    } handles[] = {{l, t, 9}, {l, b, 3}, {r, t, 12}, {r, b, 6}, {l + hw, t, 8}, {l, t + hh, 1}, {r - hw, b, 2}, {r, b - hh, 4}};
    // Corners come first in the table, so on a rectangle small enough for the areas to overlap, a
    // corner wins over an edge.
    const int near = 6 * HandleUnit();
    for (const auto& h : handles)
        if (h.x - near < p.x && p.x < h.x + near && h.y - near < p.y && p.y < h.y + near) return h.zone;
    return kZoneNone;
}

void DrawHandles(HDC dc, const RECT& rect) {
    POINT points[8];
    HandlePoints(rect, points);
    // Inverting lets a second call with the same rectangle restore the pixels.
    const int oldRop = SetROP2(dc, R2_NOT);
    HGDIOBJ oldBrush = SelectObject(dc, GetStockObject(BLACK_BRUSH));
    HGDIOBJ oldPen = SelectObject(dc, GetStockObject(BLACK_PEN));
    for (const POINT& p : points) {
        const RECT s = HandleSquare(p);
        Rectangle(dc, s.left, s.top, s.right, s.bottom);
    }
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    SetROP2(dc, oldRop);
}

void InvalidateHandles(Element* host, const RECT& rect) {
    if (!host) return;
    POINT points[8];
    HandlePoints(rect, points);
    for (const POINT& p : points) {
        const RECT s = HandleSquare(p);
        host->Invalidate(&s);
    }
}

int RotateZone(int rotation, int zone) {
    const int k = rotation == 90 ? 3 : rotation == 180 ? 2 : rotation == 270 ? 1 : 0;
    return RotateLeft4(zone, k);
}

int ResizeByZone(int rotation, int zone, POINT* position, POINT delta, SIZE* size) {
    int z = RotateZone(rotation, zone);
    const int z0 = z;
    if (z & kZoneRight) {
        size->cx += delta.x;
    } else if (z & kZoneLeft) {
        position->x += delta.x;
        size->cx -= delta.x;
    }
    if (z & kZoneBottom) {
        size->cy += delta.y;
    } else if (z & kZoneTop) {
        position->y += delta.y;
        size->cy -= delta.y;
    }
    // The edge was pulled past its opposite. Width 10, right handle, motion -15: cx becomes -5,
    // the position moves 5 left, the width ends as 5 and the left handle takes over.
    if (size->cx < 0) {
        position->x += size->cx;
        size->cx = -size->cx;
        z = (z & ~(kZoneLeft | kZoneRight)) | ((z & kZoneLeft) ? kZoneRight : kZoneLeft);
    }
    if (size->cy < 0) {
        position->y += size->cy;
        size->cy = -size->cy;
        z = (z & ~(kZoneTop | kZoneBottom)) | ((z & kZoneTop) ? kZoneBottom : kZoneTop);
    }
    if (z == z0) return zone;
    // Undoes RotateZone: both shifts together make 4, a full turn.
    const int back = rotation == 90 ? 1 : rotation == 180 ? 2 : rotation == 270 ? 3 : 0;
    return RotateLeft4(z, back);
}

void RotateDragDelta(int rotation, POINT* d) {
    // The input is previous minus current, so the unrotated case negates it; at 180 degrees the
    // second negation cancels the first.
    const POINT in = *d;
    switch (rotation) {
    case 90: *d = {in.y, -in.x}; break;
    case 180: *d = in; break;
    case 270: *d = {-in.y, in.x}; break;
    default: *d = {-in.x, -in.y}; break;
    }
}
