/*
 * Geometry helpers for RECT, SIZE and POINT, the slide show defaults, and a do-nothing drawing
 * layer that a factory can replace. The scaling functions all round through RoundHalfAway, so a
 * coordinate gives the same result whether it is scaled as part of a point, a size or a rectangle.
 * The factory lives in one file-level pointer that SetDrawingLayerFactory writes and
 * CreateDrawingLayer reads, so it has to be installed before the layers it should supply are
 * created.
 */
#include "imaging/ViewerServices.h"

#include <algorithm>
#include <cmath>
#include <new>

bool IsNeutralColorSettings(const ColorSettings& s) {
    const BYTE* b = reinterpret_cast<const BYTE*>(&s);
    return std::all_of(b, b + sizeof(ColorSettings), [](BYTE v) { return v == 0; });
}

namespace {

void Order(RECT* r) {
    if (r->left > r->right) std::swap(r->left, r->right);
    if (r->top > r->bottom) std::swap(r->top, r->bottom);
}

// Rounds halves away from zero; values beyond a LONG (a huge scale read from
// settings) saturate instead of overflowing, and NaN gives 0.
LONG RoundHalfAway(double v) {
    if (std::isnan(v)) return 0;
    // Shifting by a half towards the sign makes the rule symmetric: 2.5 becomes floor(3.0) = 3 and
    // -2.5 becomes ceil(-3.0) = -3.
    const double r = v < 0 ? std::ceil(v - 0.5) : std::floor(v + 0.5);
    if (r >= 2147483647.0) return 2147483647;
    if (r <= -2147483648.0) return -2147483647 - 1;
    return static_cast<LONG>(r);
}

}  // namespace

void NormalizeClipRect(RECT* rect, const RECT* bounds) {
    RECT b = *bounds;
    Order(rect);
    // std::clamp needs its lower limit to be no greater than its upper one, so a sorted copy of
    // the bounds is used. A rectangle wholly outside collapses onto an edge: 50..60 within 0..40
    // becomes 40..40.
    Order(&b);
    rect->left = std::clamp(rect->left, b.left, b.right);
    rect->right = std::clamp(rect->right, b.left, b.right);
    rect->top = std::clamp(rect->top, b.top, b.bottom);
    rect->bottom = std::clamp(rect->bottom, b.top, b.bottom);
}

void ScaleSize(SIZE* size, double factor) {
    size->cx = RoundHalfAway(size->cx * factor);
    size->cy = RoundHalfAway(size->cy * factor);
}

void ScaleSize(POINT* point, double factor) {
    point->x = RoundHalfAway(point->x * factor);
    point->y = RoundHalfAway(point->y * factor);
}

void ScaleRect(RECT* rect, double factor) {
    rect->left = RoundHalfAway(rect->left * factor);
    rect->top = RoundHalfAway(rect->top * factor);
    rect->right = RoundHalfAway(rect->right * factor);
    rect->bottom = RoundHalfAway(rect->bottom * factor);
}

void SlideShowSettings::SetDefaults() {
    SlideRepeat = 0;
    SlideInFullScreen = 1;
    reserved[0] = reserved[1] = reserved[2] = 0;
    Effect = 17;
    SlideDelay = 3;
    SlideDirection = 0;
}

POINT TurnedCropOrigin(const RECT& c, SIZE picture, int rotation) {
    if (c.right - c.left == 0 || c.bottom - c.top == 0) return POINT{0, 0};
    const LONG w = picture.cx, h = picture.cy;
    // The double modulo brings negative angles into 0..359, so -90 is handled as 270. With a 1600
    // x 1200 picture and the crop {100, 50, 900, 650}, 90 gives (50, 700) and 270 gives (550,
    // 100).
    switch (((rotation % 360) + 360) % 360) {
    case 90: return POINT{c.top, w - c.right};
    case 180: return POINT{w - c.right, h - c.bottom};
    case 270: return POINT{h - c.bottom, c.left};
    default: return POINT{c.left, c.top};
    }
}

void DrawingLayer::Draw(HDC) {}

bool DrawingLayer::Load(void*, const BYTE*, UINT size) {
    // The empty layer understands only an empty block.
    m_objectCount = 0;
    return size == 0;
}

void DrawingLayer::SetViewTransform(SIZE, POINT, POINT, double, double, int) {}

namespace {
DrawingLayerFactory g_drawingLayerFactory = nullptr;
}  // namespace

DrawingLayerFactory SetDrawingLayerFactory(DrawingLayerFactory factory) {
    // The old factory is handed back so that a caller can reinstall it later; passing null brings
    // back the empty layer.
    const DrawingLayerFactory previous = g_drawingLayerFactory;
    g_drawingLayerFactory = factory;
    return previous;
}

DrawingLayer* CreateDrawingLayer() {
    if (g_drawingLayerFactory) return g_drawingLayerFactory();
    // The nothrow form yields null when memory runs out, so callers have to check the result.
    return new (std::nothrow) DrawingLayer();
}
