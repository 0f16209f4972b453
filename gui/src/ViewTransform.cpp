/*
 * Maps rectangles between picture and view coordinates under a zoom, a rotation in right angles, a
 * pan and a scroll. The pan moves the anchor away from the view's centre. The scroll says, in
 * zoomed pixels along the picture's own axes, how far the picture point at the anchor lies from
 * the centre of the picture or clip. Because the two use different axes, a shift seen in the view
 * is turned back by the rotation before it is added to the scroll. The helpers at the end do the
 * rotation and the interpolation.
 */
#include "gui/ViewTransform.h"

#include <algorithm>
#include <cmath>

#include "base/Numbers.h"
#include "imaging/ViewerServices.h"

namespace {

int Width(const RECT& r) { return r.right - r.left; }
int Height(const RECT& r) { return r.bottom - r.top; }

// Turning a rectangle can leave its first corner right of or below the second: -200,-150,200,150
// turned by 90 becomes -150,200,150,-200.
void OrderCorners(RECT* r) {
    if (r->left > r->right) std::swap(r->left, r->right);
    if (r->top > r->bottom) std::swap(r->top, r->bottom);
}

// Turns both corners of the rectangle about the origin.
void RotateRect(RECT* r, int degrees) {
    POINT corners[2] = {{r->left, r->top}, {r->right, r->bottom}};
    RotatePoints(corners, 2, degrees, nullptr);
    *r = {corners[0].x, corners[0].y, corners[1].x, corners[1].y};
}

void OffsetRect(RECT* r, LONG dx, LONG dy) {
    r->left += dx;
    r->right += dx;
    r->top += dy;
    r->bottom += dy;
}

}  // namespace

// Turns a request into a factor. Values from 0 up are factors already, and the whole numbers -1 to
// -6 are fit modes. For a picture of 800 by 400 in a view of 400 by 300, sx is 0.5 and sy 0.75, so
// -3 gives 0.5 and -4 gives 0.75. Modes -1, -2 and -5 never enlarge. Below -6 counts as -1, and a
// fraction such as -1.5 gives 1.0.
double ViewTransform::ComputeZoom(double requested) const {
    if (requested >= 0) return requested;
    RECT view;
    GetViewRect(&view);
    SIZE picture;
    GetPictureSize(&picture);
    // After a quarter turn the picture's height runs along the view's width.
    if (m_rotation % 180 != 0) std::swap(picture.cx, picture.cy);
    // A picture without size is taken as one pixel so that nothing divides by zero.
    const double sx = static_cast<double>(Width(view)) / std::max<LONG>(picture.cx, 1);
    const double sy = static_cast<double>(Height(view)) / std::max<LONG>(picture.cy, 1);
    double mode = requested;
    if (mode < -6.0) mode = -1.0;
    if (mode == -1.0) return std::min(1.0, std::min(sx, sy));
    if (mode == -2.0) return std::min(1.0, std::max(sx, sy));
    if (mode == -3.0) return std::min(sx, sy);
    if (mode == -4.0) return std::max(sx, sy);
    if (mode == -5.0) return std::min(1.0, sx);
    if (mode == -6.0) return sx;
    return 1.0;
}

// Compares the computed factors but returns the request or the limit itself, so a fit mode comes
// back as a fit mode and not as today's number.
double ViewTransform::ClampZoom(double requested) const {
    const double z = ComputeZoom(requested);
    if (z < ComputeZoom(m_minZoom)) return m_minZoom;
    if (z > ComputeZoom(m_maxZoom)) return m_maxZoom;
    return requested;
}

void ViewTransform::SetZoom(double requested) {
    const double old = m_zoom;
    m_requestedZoom = requested;
    // A zoom of 0 (asked for, or a fit mode over an empty view) would leave
    // nothing to divide the view by: the transform keeps a tiny zoom instead.
    m_zoom = std::max(ComputeZoom(requested), kMinimumZoom);
    if (requested >= 0) {
        // Scaling the scroll along with the zoom keeps the same picture point at the anchor: from
        // zoom 1 to 2, a scroll of 30 becomes 60. ClampPan may still move it afterwards.
        ScaleSize(&m_scroll, m_zoom / old);
        ClampPan();
    } else {
        m_scroll = {0, 0};
        // A fit mode centres the picture in the view. The pan is turned into picture axes and used
        // as the scroll, which cancels the shift of the anchor.
        RotateOffset(&m_scroll, &m_pan, -m_rotation);
    }
}

void ViewTransform::SetRotation(int degrees) {
    m_requestedRotation = degrees;
    // Requests from -89 to -3 mean no rotation.
    if (degrees >= -89 && degrees <= -3) {
        m_rotation = 0;
    } else if (degrees == kAutoRotate90 || degrees == kAutoRotate270) {
        RECT view;
        GetViewRect(&view);
        SIZE picture;
        GetPictureSize(&picture);
        const int vw = Width(view), vh = Height(view);
        const bool larger = picture.cx > vw || picture.cy > vh;
        const bool differs = (vw < vh && picture.cx > picture.cy) || (vw >= vh && picture.cy > picture.cx);
        // An automatic turn needs a picture that exceeds the view in some direction and has the
        // other orientation. A picture of 800 by 600 in a view of 300 by 400 is turned, one of 200
        // by 100 is not. A square view counts as wide.
        m_rotation = larger && differs ? (degrees == kAutoRotate90 ? 90 : 270) : 0;
    } else {
        m_rotation = degrees;
    }
    // The factor of a fit mode depends on the rotation, so it is computed again from the stored
    // request.
    m_zoom = std::max(ComputeZoom(m_requestedZoom), kMinimumZoom);
}

void ViewTransform::Reset(double zoom, int rotation, const POINT* focus) {
    m_scroll = {0, 0};
    m_pan = {0, 0};
    SetZoom(zoom);
    SetRotation(rotation);
    if (focus) {
        SIZE picture;
        GetPictureSize(&picture);
        // The focus is a picture point, measured here from the picture's centre; a coordinate
        // outside the picture falls back to the centre. In a picture 800 wide at zoom 0.5, a focus
        // x of 600 gives 200 and then a scroll of 100.
        POINT offset = {focus->x >= 0 && focus->x <= picture.cx ? focus->x - picture.cx / 2 : 0,
                        focus->y >= 0 && focus->y <= picture.cy ? focus->y - picture.cy / 2 : 0};
        // The scroll is measured along the picture's own axes, so the focus
        // offset is only scaled: turned, it would put another point of a
        // rotated picture at the anchor.
        ScaleSize(&offset, m_zoom);
        m_scroll = offset;
    }
    // Clamping comes last because it needs the final zoom, rotation and scroll.
    ClampPan();
}

// Nothing is computed again, so a fit mode keeps the factor found for the other view until SetZoom
// or SetRotation runs here.
void ViewTransform::CopyFrom(const ViewTransform* other) {
    m_requestedZoom = other->m_requestedZoom;
    m_requestedRotation = other->m_requestedRotation;
    m_pan = other->m_pan;
    m_scroll = other->m_scroll;
    m_clip = other->m_clip;
    m_zoom = other->m_zoom;
    m_rotation = other->m_rotation;
    m_minZoom = other->m_minZoom;
    m_maxZoom = other->m_maxZoom;
}

void ViewTransform::SetClipRect(const RECT* rect) {
    m_clip = {0, 0, 0, 0};
    if (rect) {
        SIZE picture;
        GetPictureSize(&picture);
        const RECT r = {std::max<LONG>(rect->left, 0), std::max<LONG>(rect->top, 0),
                        std::min<LONG>(rect->right, picture.cx), std::min<LONG>(rect->bottom, picture.cy)};
        // A rectangle that misses the picture or is empty leaves the zero clip set above.
        if (r.left < r.right && r.top < r.bottom) m_clip = r;
    }
    // The scroll is measured from the centre of the clip or picture, which has just changed, so
    // the old value would point elsewhere.
    m_scroll = {0, 0};
}

POINT ViewTransform::GetCenter() const {
    RECT view;
    GetViewRect(&view);
    return {view.left + ((view.right - view.left) >> 1) + m_pan.x,
            view.top + ((view.bottom - view.top) >> 1) + m_pan.y};
}

// Moves the anchor to the given view point, or back to the view's centre for null, without moving
// the picture. The scroll takes up the same shift in picture axes, so a later zoom grows or
// shrinks around the new anchor.
void ViewTransform::SetPan(const POINT* viewPoint) {
    RECT view;
    GetViewRect(&view);
    const POINT centre = {view.left + ((view.right - view.left) >> 1), view.top + ((view.bottom - view.top) >> 1)};
    const POINT pan = viewPoint ? POINT{viewPoint->x - centre.x, viewPoint->y - centre.y} : POINT{0, 0};
    const POINT moved = {pan.x - m_pan.x, pan.y - m_pan.y};
    m_pan = pan;
    RotateOffset(&m_scroll, &moved, -m_rotation);
}

// Gives the point of the zoomed picture that lies on the anchor. For 800 by 600 at zoom 0.5 with
// scroll 10,0 it is 210,150.
POINT ViewTransform::GetZoomedAnchor() const {
    POINT centre;
    if (HasClip()) {
        centre = {m_clip.left + (Width(m_clip) >> 1), m_clip.top + (Height(m_clip) >> 1)};
    } else {
        SIZE picture;
        GetPictureSize(&picture);
        centre = {picture.cx >> 1, picture.cy >> 1};
    }
    ScaleSize(&centre, m_zoom);
    return {centre.x + m_scroll.x, centre.y + m_scroll.y};
}

double ViewTransform::Divisor() const { return std::max(m_zoom, kMinimumZoom); }

// Scales, moves the anchor point to the origin, turns, and moves the origin to the anchor in the
// view. The turn works about the origin, so it has to stand between the two moves.
void ViewTransform::PictureToView(RECT* rect) const {
    ScaleRect(rect, m_zoom);
    const POINT zoomed = GetZoomedAnchor();
    OffsetRect(rect, -zoomed.x, -zoomed.y);
    RotateRect(rect, m_rotation);
    OrderCorners(rect);
    const POINT anchor = GetCenter();
    OffsetRect(rect, anchor.x, anchor.y);
}

// Undoes the steps of PictureToView in reverse order. Whole-number rounding on the way means that
// a round trip can be off slightly.
void ViewTransform::ViewToPicture(RECT* rect) const {
    const POINT anchor = GetCenter();
    OffsetRect(rect, -anchor.x, -anchor.y);
    RotateRect(rect, -m_rotation);
    const POINT zoomed = GetZoomedAnchor();
    OffsetRect(rect, zoomed.x, zoomed.y);
    ScaleRect(rect, 1.0 / Divisor());
    OrderCorners(rect);
}

void ViewTransform::GetDisplayRect(RECT* out) const {
    SIZE picture;
    GetPictureSize(&picture);
    *out = {0, 0, picture.cx, picture.cy};
    if (HasClip()) {
        out->left = std::max(out->left, m_clip.left);
        out->top = std::max(out->top, m_clip.top);
        out->right = std::min(out->right, m_clip.right);
        out->bottom = std::min(out->bottom, m_clip.bottom);
    }
    PictureToView(out);
}

// Centres the picture on an axis where it is smaller than the view, and closes gaps at the edges
// where it is not. The correction is found in view axes and only then turned into the scroll's
// axes.
void ViewTransform::ClampPan() {
    RECT view, display;
    GetViewRect(&view);
    GetDisplayRect(&display);
    const bool quarter = m_rotation % 180 != 0;
    LONG dx = 0, dy = 0;
    // At a quarter turn the view's x axis is the picture's y axis, so the other scroll component
    // is cleared. A correction equal to the pan then brings the picture back to the view's centre.
    if (Width(display) < Width(view)) {
        (quarter ? m_scroll.y : m_scroll.x) = 0;
        dx = m_pan.x;
    } else if (display.left > view.left) {
        // More scroll moves the picture left or up: a gap of 20 at the left edge adds 20 and
        // closes it.
        dx = display.left - view.left;
    } else if (display.right < view.right) {
        dx = display.right - view.right;
    }
    if (Height(display) < Height(view)) {
        (quarter ? m_scroll.x : m_scroll.y) = 0;
        dy = m_pan.y;
    } else if (display.top > view.top) {
        dy = display.top - view.top;
    } else if (display.bottom < view.bottom) {
        dy = display.bottom - view.bottom;
    }
    const POINT correction = {dx, dy};
    RotateOffset(&m_scroll, &correction, -m_rotation);
}

void ViewTransform::RotateOffset(POINT* point, const POINT* offset, int degrees) {
    POINT turned = *offset;
    RotatePoints(&turned, 1, degrees, nullptr);
    point->x += turned.x;
    point->y += turned.y;
}

StandaloneViewTransform::StandaloneViewTransform(const RECT* view, const PictureInfo* info)
    : m_view(*view), m_picture{info->width, info->height} {
    // The zoom goes first because SetRotation works it out again for the turned picture.
    SetZoom(info->zoom);
    SetRotation(info->rotation);
}

StandaloneViewTransform::StandaloneViewTransform(const RECT& view, SIZE picture)
    : m_view(view), m_picture(picture) {}

// Exact for multiples of 90 only, which callers have to keep to; any other angle gives 1 or -1 as
// well. For -90 the angle becomes 270 and the result -1.
int RightAngleSine(int degrees) {
    const int a = ((degrees % 360) + 360) % 360;
    if (a % 180 == 0) return 0;
    return a < 180 ? 1 : -1;
}

// The cosine is the sine 90 degrees further on. Points are multiplied as rows, so a shift belongs
// in elements 6 and 7, and 90 degrees takes 10,0 to 0,-10, a turn to the left on a screen whose y
// grows downwards.
void BuildRotationMatrix(double matrix[9], int degrees) {
    const double c = RightAngleSine(degrees + 90), s = RightAngleSine(degrees);
    matrix[0] = c;
    matrix[1] = -s;
    matrix[2] = 0;
    matrix[3] = s;
    matrix[4] = c;
    matrix[5] = 0;
    matrix[6] = 0;
    matrix[7] = 0;
    matrix[8] = 1;
}

void TransformPoint(POINT* point, const double m[9]) {
    const double x = point->x, y = point->y;
    point->x = static_cast<LONG>(x * m[0] + y * m[3] + m[6]);
    point->y = static_cast<LONG>(x * m[1] + y * m[4] + m[7]);
}

void RotatePoints(POINT* points, int count, int degrees, const POINT* centre) {
    degrees %= 360;
    if (degrees < 0) degrees += 360;
    double m[9];
    BuildRotationMatrix(m, degrees);
    if (centre) {
        const double cx = centre->x, cy = centre->y, c = m[0], s = m[3];
        // The shift is chosen so that the centre maps to itself. For centre 10,20 and 90 degrees
        // it is -10,30, and 10,20 turns into 20,-10 and lands on 10,20 again.
        m[6] = cx - cx * c - cy * s;
        m[7] = cy + cx * s - cy * c;
    }
    for (int i = 0; i < count; ++i) TransformPoint(&points[i], m);
}

void LerpInts(int* out, const int* from, const int* to, int count, double t) {
    // The cast cuts towards zero: halfway from 10 to 15 gives 12. A t outside 0 to 1 goes past the
    // ends.
    for (int i = 0; i < count; ++i) out[i] = static_cast<int>((to[i] - from[i]) * t + from[i]);
}

void LerpRect(RECT* out, const RECT* from, const RECT* to, double t) {
    const int a[4] = {from->left, from->top, from->right, from->bottom};
    const int b[4] = {to->left, to->top, to->right, to->bottom};
    int r[4];
    LerpInts(r, a, b, 4, t);
    *out = {r[0], r[1], r[2], r[3]};
}
