/*
 * Converts points and rectangles between screen pixels and the unrotated drawing, with the view
 * frame as the step between. Towards the screen a point is rotated first and scaled after; the way
 * back undoes these in reverse order, because scale and offset belong to the view frame. Results
 * are rounded and clamped to whole pixels, so a round trip may differ slightly.
 */
#include "browser/DrawingTransform.h"

#include "base/Numbers.h"

LONG RoundClamped(double v) {
    // The negated test also catches NaN, for which every ordered comparison is false. The lower
    // limit is -2147483647, so a result can be negated without overflow.
    if (!(v > -2147483647.0)) return v != v ? 0 : -2147483647;   // NaN, or below the range
    if (v > 2147483647.0) return 2147483647;
    return RoundToInt(v);
}

namespace {
// Takes the sum in 64 bits, where two LONG values cannot overflow: 2147483647 + 1 comes back as
// 2147483647.
LONG Clamp(int64_t v) { return v > 2147483647 ? 2147483647 : v < -2147483647 ? -2147483647 : static_cast<LONG>(v); }
}  // namespace

LONG ClampedSum(LONG a, LONG b) { return Clamp(static_cast<int64_t>(a) + b); }
LONG ClampedDifference(LONG a, LONG b) { return Clamp(static_cast<int64_t>(a) - b); }

namespace {

LONG Minus(LONG a, LONG b) { return ClampedDifference(a, b); }
LONG Round(double v) { return RoundClamped(v); }
LONG ToDrawing(LONG v, double scale, double offset) { return Round(v * scale + offset); }
// Inverse of ToDrawing: with scale 0.5 and offset 10, screen 100 becomes 60 and 60 becomes 100
// again. A scale of 0 makes the quotient infinite or NaN, which Round turns into a limit or 0.
LONG ToScreen(LONG v, double scale, double offset) { return Round((v - offset) / scale); }

}  // namespace

void DrawingTransform::ScaleToDrawing(POINT* point) const {
    point->x = ToDrawing(point->x, scaleX, offsetX);
    point->y = ToDrawing(point->y, scaleY, offsetY);
}

void DrawingTransform::ScaleToScreen(POINT* point) const {
    point->x = ToScreen(point->x, scaleX, offsetX);
    point->y = ToScreen(point->y, scaleY, offsetY);
}

void DrawingTransform::RotatePointToView(LONG* x, LONG* y) const {
    // Both inputs are copied first, as each result may need the coordinate the other one
    // overwrites. With a 400 x 300 reference at 90 degrees, (100, 50) becomes (50, 300).
    const LONG px = *x, py = *y, w = referenceWidth, h = referenceHeight;
    switch (rotation) {
    case 90: *x = py, *y = Minus(w, px); break;
    case 180: *x = Minus(w, px), *y = Minus(h, py); break;
    case 270: *x = Minus(h, py), *y = px; break;
    default: break;
    }
}

void DrawingTransform::RotatePointFromView(LONG* x, LONG* y) const {
    const LONG px = *x, py = *y, w = referenceWidth, h = referenceHeight;
    // The 90 and 270 cases are not those of RotatePointToView swapped, since w and h stay the
    // unrotated size: (50, 300) at 90 gives (400 - 300, 50), the starting point.
    switch (rotation) {
    case 90: *x = Minus(w, py), *y = px; break;
    case 180: *x = Minus(w, px), *y = Minus(h, py); break;
    case 270: *x = py, *y = Minus(h, px); break;
    default: break;
    }
}

void DrawingTransform::RotateRectToView(RECT* rect) const {
    const RECT r = *rect;
    const LONG w = referenceWidth, h = referenceHeight;
    switch (rotation) {
    // Subtracting from w reverses the order of the edges, so the right edge supplies the new top:
    // left 100 and right 150 in a width of 400 become top 250 and bottom 300.
    case 90: *rect = RECT{r.top, Minus(w, r.right), r.bottom, Minus(w, r.left)}; break;
    case 180: *rect = RECT{Minus(w, r.right), Minus(h, r.bottom), Minus(w, r.left), Minus(h, r.top)}; break;
    case 270: *rect = RECT{Minus(h, r.bottom), r.left, Minus(h, r.top), r.right}; break;
    default: break;
    }
}

void DrawingTransform::RotateRectFromView(RECT* rect) const {
    const RECT r = *rect;
    const LONG w = referenceWidth, h = referenceHeight;
    switch (rotation) {
    case 90: *rect = RECT{Minus(w, r.bottom), r.left, Minus(w, r.top), r.right}; break;
    case 180: *rect = RECT{Minus(w, r.right), Minus(h, r.bottom), Minus(w, r.left), Minus(h, r.top)}; break;
    case 270: *rect = RECT{r.top, Minus(h, r.right), r.bottom, Minus(h, r.left)}; break;
    default: break;
    }
}

void DrawingTransform::PointToDrawing(POINT* point) const {
    ScaleToDrawing(point);
    RotatePointFromView(&point->x, &point->y);
}

void DrawingTransform::PointToScreen(POINT* point) const {
    RotatePointToView(&point->x, &point->y);
    ScaleToScreen(point);
}

void DrawingTransform::RectToScreen(RECT* rect) const {
    RotateRectToView(rect);
    rect->left = ToScreen(rect->left, scaleX, offsetX);
    rect->right = ToScreen(rect->right, scaleX, offsetX);
    rect->top = ToScreen(rect->top, scaleY, offsetY);
    rect->bottom = ToScreen(rect->bottom, scaleY, offsetY);
}

void DrawingTransform::RectToDrawing(RECT* rect) const {
    rect->left = ToDrawing(rect->left, scaleX, offsetX);
    rect->right = ToDrawing(rect->right, scaleX, offsetX);
    rect->top = ToDrawing(rect->top, scaleY, offsetY);
    rect->bottom = ToDrawing(rect->bottom, scaleY, offsetY);
    RotateRectFromView(rect);
}
