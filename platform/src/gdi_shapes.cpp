// Pixels, lines and shapes: pens, polygons, rectangles, ellipses, fills,
// frames and gradients.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "platform/src/gdi_internal.h"
#include "platform/windows.h"

using namespace platform::gdi;

// ---- Pixels, lines and shapes ---------------------------------------------------

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color) {
    auto d = LookupDC(dc);
    if (!d || !d->s.bitmap) return CLR_INVALID;
    const POINT p = d->ToDevice(x, y);
    const RECT area = d->DrawArea();
    // SetRaw does no clipping, so the point must be inside the drawing area before it is written.
    if (p.x < area.left || p.x >= area.right || p.y < area.top || p.y >= area.bottom) return CLR_INVALID;
    const DWORD raw = d->s.bitmap->FromColor(color);
    d->s.bitmap->SetRaw(p.x, p.y, raw);
    // The answer is the colour as stored, which may differ from the one asked for: with five bits
    // of red, 0x87 is kept as 0x10 and comes back as 0x84.
    return d->s.bitmap->ToColor(raw);
}

COLORREF GetPixel(HDC dc, int x, int y) {
    auto d = LookupDC(dc);
    if (!d || !d->s.bitmap) return CLR_INVALID;
    const POINT p = d->ToDevice(x, y);
    const RECT area = d->DrawArea();
    // A pixel outside the drawing area is refused just as in SetPixel, even if the bitmap has it.
    if (p.x < area.left || p.x >= area.right || p.y < area.top || p.y >= area.bottom) return CLR_INVALID;
    return d->s.bitmap->ToColor(d->s.bitmap->GetRaw(p.x, p.y));
}

namespace {

// Turns the pen into a solid BrushSource, so lines and outlines go through FillSpan like fills do.
// With a null pen, none stays set and nothing is drawn.
BrushSource PenBrush(const DC& d) {
    BrushSource b;
    if (!d.s.pen || !d.s.bitmap || d.s.pen->style == PS_NULL) return b;
    b.none = false;
    b.target = d.s.bitmap.get();
    b.solid = d.s.bitmap->FromColor(d.s.pen->dcPen ? d.s.dcPenColor : d.s.pen->color);
    return b;
}

// Zero stands for no pen at all; a real pen of width 0 or less still draws one pixel.
int PenWidth(const DC& d) { return d.s.pen && d.s.pen->style != PS_NULL ? std::max(1, d.s.pen->width) : 0; }

// One pen dot at device (x, y): a square of the pen's width centred there.
void PenDot(DC& d, const RECT& area, const BrushSource& pen, int width, int x, int y) {
    // Width 3 at x = 10 covers 9 to 11. An even width puts its extra pixel right and below: width
    // 2 covers 10 and 11.
    const int x0 = x - (width - 1) / 2, y0 = y - (width - 1) / 2;
    for (int yy = y0; yy < y0 + width; ++yy) FillSpan(*d.s.bitmap, area, yy, x0, x0 + width, pen, d.s.rop2);
}

// Device-coordinate line from a to b, the end point left out.
void DeviceLine(DC& d, POINT a, POINT b) {
    BrushSource pen = PenBrush(d);
    if (pen.none) return;
    const RECT area = d.DrawArea();
    const int width = PenWidth(d);
    const bool dashed = d.s.pen->style == PS_DASH;
    int x = a.x, y = a.y;
    // ddy is kept negative, so that err can hold the sum of both distances and one value decides
    // the steps in x and y.
    const int ddx = std::abs(b.x - a.x), ddy = -std::abs(b.y - a.y);
    const int stepX = a.x < b.x ? 1 : -1, stepY = a.y < b.y ? 1 : -1;
    int err = ddx + ddy;
    int n = 0;
    // The test comes before the dot, which leaves b out, and a line from a point to itself draws
    // nothing. From (0, 0) to (3, 1) the dots are (0, 0), (1, 0) and (2, 1).
    while (!(x == b.x && y == b.y)) {
        // Six steps on and three off. The count starts anew with each call, so each segment of a
        // polyline begins with a dash.
        if (!dashed || (n % 9) < 6) PenDot(d, area, pen, width, x, y);
        ++n;
        // Both tests below use this one value; taking it again after the first would change when a
        // diagonal step is made.
        const int e2 = 2 * err;
        if (e2 >= ddy) { err += ddy; x += stepX; }
        if (e2 <= ddx) { err += ddx; y += stepY; }
    }
}

// Fills a shape given by an inside test on pixel centres over a device rectangle:
// pixels inside `outer` but not inside `inner` take the pen; inside `inner` the brush.
template <class Inside>
void PaintShape(DC& d, const RECT& box, int penWidth, Inside inside) {
    // Neighbouring pixels of one kind are gathered into a span, so a pixel is written at most once
    // per shape. Drawing modes that combine with the target depend on that.
    const RECT area = d.DrawArea();
    RECT paint;
    if (!IntersectRects(paint, area, box)) return;
    // Colours are resolved once per shape, not per span; for a palette bitmap that can mean a
    // search.
    BrushSource pen = PenBrush(d);
    BrushSource brush = BrushOf(d, d.s.brush);
    for (int y = paint.top; y < paint.bottom; ++y) {
        int x = paint.left;
        while (x < paint.right) {
            const int kind = inside(x, y, penWidth);   // 0 outside, 1 pen, 2 brush
            // The kind at x is known already, so the scan starts one further on, and x moves ahead
            // by at least one pixel each round.
            int end = x + 1;
            while (end < paint.right && inside(end, y, penWidth) == kind) ++end;
            if (kind == 1) FillSpan(*d.s.bitmap, area, y, x, end, pen, d.s.rop2);
            else if (kind == 2) FillSpan(*d.s.bitmap, area, y, x, end, brush, d.s.rop2);
            x = end;
        }
    }
}

}  // namespace

BOOL MoveToEx(HDC dc, int x, int y, POINT* previous) {
    auto d = LookupDC(dc);
    if (!d) return FALSE;
    if (previous) *previous = d->s.current;
    // The position is kept in logical units and converted when a line is drawn, so a mapping
    // changed in between applies to both ends.
    d->s.current = POINT{x, y};
    return TRUE;
}

BOOL LineTo(HDC dc, int x, int y) {
    auto d = LookupDC(dc);
    if (!d || !d->s.bitmap) return FALSE;
    DeviceLine(*d, d->ToDevice(d->s.current.x, d->s.current.y), d->ToDevice(x, y));
    // The end point was left out of the line; the next LineTo starts there and draws it.
    d->s.current = POINT{x, y};
    return TRUE;
}

BOOL Polyline(HDC dc, const POINT* points, int count) {
    auto d = LookupDC(dc);
    // A single point makes no segment and is refused. The current position is neither used nor
    // moved.
    if (!d || !d->s.bitmap || !points || count < 2) return FALSE;
    for (int i = 1; i < count; ++i)
        DeviceLine(*d, d->ToDevice(points[i - 1].x, points[i - 1].y), d->ToDevice(points[i].x, points[i].y));
    return TRUE;
}

BOOL Polygon(HDC dc, const POINT* points, int count) {
    auto d = LookupDC(dc);
    if (!d || !d->s.bitmap || !points || count < 2) return FALSE;
    std::vector<POINT> p(static_cast<size_t>(count));
    // The box starts inside out, so the first point sets all four sides.
    RECT box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (int i = 0; i < count; ++i) {
        p[i] = d->ToDevice(points[i].x, points[i].y);
        box.left = std::min(box.left, p[i].x);
        box.top = std::min(box.top, p[i].y);
        // One is added because the box is half-open and must still hold the rightmost and lowest
        // points.
        box.right = std::max(box.right, p[i].x + 1);
        box.bottom = std::max(box.bottom, p[i].y + 1);
    }
    // Interior by the alternate (even-odd) rule at pixel centres.
    BrushSource brush = BrushOf(*d, d->s.brush);
    const RECT area = d->DrawArea();
    if (!brush.none) {
        std::vector<double> xs;
        for (int y = std::max(box.top, area.top); y < std::min(box.bottom, area.bottom); ++y) {
            // Vertices have whole coordinates and scan lines lie at halves, so a scan line cannot
            // pass through a vertex.
            const double cy = y + 0.5;
            xs.clear();
            for (int i = 0; i < count; ++i) {
                const POINT& a = p[i];
                const POINT& b = p[(i + 1) % count];
                // An edge with both ends on one side is not crossed. This also drops horizontal
                // edges, whose zero height would divide by zero below.
                if ((a.y <= cy) == (b.y <= cy)) continue;
                xs.push_back(a.x + (cy - a.y) * (b.x - a.x) / static_cast<double>(b.y - a.y));
            }
            std::sort(xs.begin(), xs.end());
            // A closed outline is crossed an even number of times, so sorted crossings pair up as
            // entry and exit.
            for (size_t i = 0; i + 1 < xs.size(); i += 2) {
                // A pixel belongs to the span if its centre is at or past the entry and before the
                // exit. Crossings at 2.0 and 5.0 give pixels 2 to 4, so shapes sharing an edge
                // neither overlap nor leave a gap.
                const int x0 = static_cast<int>(std::ceil(xs[i] - 0.5));
                const int x1 = static_cast<int>(std::ceil(xs[i + 1] - 0.5));
                FillSpan(*d->s.bitmap, area, y, x0, x1, brush, d->s.rop2);
            }
        }
    }
    // The outline comes after the fill so that it lies on top; the modulo joins the last point to
    // the first.
    for (int i = 0; i < count; ++i) DeviceLine(*d, p[i], p[(i + 1) % count]);
    return TRUE;
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
    auto d = LookupDC(dc);
    if (!d || !d->s.bitmap) return FALSE;
    POINT a = d->ToDevice(std::min(left, right), std::min(top, bottom));
    POINT b = d->ToDevice(std::max(left, right), std::max(top, bottom));
    const int w = PenWidth(*d);
    if (w == 0) { b.x -= 1; b.y -= 1; }   // without a pen the fill stops one short
    const RECT box{a.x, a.y, b.x, b.y};
    PaintShape(*d, box, w, [&](int x, int y, int pw) {
        if (x < box.left || x >= box.right || y < box.top || y >= box.bottom) return 0;
        // The border grows inwards from the box. In a box 10 wide, a pen of 1 takes columns 0 and
        // 9 and the brush gets 1 to 8; with pw = 0 no pixel is given to the pen.
        if (x < box.left + pw || x >= box.right - pw || y < box.top + pw || y >= box.bottom - pw) return 1;
        return 2;
    });
    return TRUE;
}

namespace {

bool InEllipse(double x, double y, double cx, double cy, double rx, double ry) {
    // A radius used up by the pen contains nothing, so a pen as thick as the ellipse's radius
    // paints the whole ellipse. It also keeps the division below from meeting zero.
    if (rx <= 0 || ry <= 0) return false;
    const double u = (x - cx) / rx, v = (y - cy) / ry;
    return u * u + v * v <= 1.0;
}

}  // namespace

BOOL Ellipse(HDC dc, int left, int top, int right, int bottom) {
    auto d = LookupDC(dc);
    if (!d || !d->s.bitmap) return FALSE;
    const POINT a = d->ToDevice(std::min(left, right), std::min(top, bottom));
    const POINT b = d->ToDevice(std::max(left, right), std::max(top, bottom));
    const RECT box{a.x, a.y, b.x, b.y};
    // Halves matter here: a box from 0 to 5 has its centre at 2.5, which is the centre of pixel 2,
    // and so stays symmetrical.
    const double cx = (box.left + box.right) / 2.0, cy = (box.top + box.bottom) / 2.0;
    const double rx = (box.right - box.left) / 2.0, ry = (box.bottom - box.top) / 2.0;
    PaintShape(*d, box, PenWidth(*d), [&](int x, int y, int pw) {
        const double px = x + 0.5, py = y + 0.5;
        // The same test with radii shortened by the pen width separates the outline from the
        // inside; with pw = 0 both tests agree and there is no outline.
        if (!InEllipse(px, py, cx, cy, rx, ry)) return 0;
        if (!InEllipse(px, py, cx, cy, rx - pw, ry - pw)) return 1;
        return 2;
    });
    return TRUE;
}

BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height) {
    auto d = LookupDC(dc);
    if (!d || !d->s.bitmap) return FALSE;
    const POINT a = d->ToDevice(std::min(left, right), std::min(top, bottom));
    const POINT b = d->ToDevice(std::max(left, right), std::max(top, bottom));
    const RECT box{a.x, a.y, b.x, b.y};
    // width and height are the full axes of the corner ellipse, so half of them is the radius.
    // They are limited to the box so that opposite corners cannot overlap.
    const double rx = std::min(width, static_cast<int>(box.right - box.left)) / 2.0;
    const double ry = std::min(height, static_cast<int>(box.bottom - box.top)) / 2.0;
    auto inside = [&](double px, double py, int shrink) {
        // Moving the edges in and shortening the radii by the same amount keeps the inner and
        // outer corner arcs on one centre.
        const double l = box.left + shrink, t = box.top + shrink, r = box.right - shrink, btm = box.bottom - shrink;
        if (px < l || px > r || py < t || py > btm) return false;
        const double erx = rx - shrink, ery = ry - shrink;
        // With no radius left the corners are square, and the edge test above has already decided.
        if (erx <= 0 || ery <= 0) return true;
        // Picks the centre of the nearest corner arc, or the point itself between the arcs. With l
        // = 0 and erx = 5, px = 2.5 gives 5 while px = 10.5 stays 10.5.
        const double cx = px < l + erx ? l + erx : (px > r - erx ? r - erx : px);
        const double cy = py < t + ery ? t + ery : (py > btm - ery ? btm - ery : py);
        // A point level with the straight part of either side is in no corner, so it is inside.
        if (cx == px || cy == py) return true;
        return InEllipse(px, py, cx, cy, erx, ery);
    };
    PaintShape(*d, box, PenWidth(*d), [&](int x, int y, int pw) {
        const double px = x + 0.5, py = y + 0.5;
        if (!inside(px, py, 0)) return 0;
        if (!inside(px, py, pw)) return 1;
        return 2;
    });
    return TRUE;
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    auto d = LookupDC(dc);
    if (!d || !rect || !d->s.bitmap) return 0;
    // Brush handles may also be system colour indices + 1.
    const uintptr_t value = reinterpret_cast<uintptr_t>(brush);
    if (value > 0 && value <= 64) brush = GetSysColorBrush(static_cast<int>(value) - 1);
    std::shared_ptr<Brush> b = LookupAs<Brush>(brush);
    if (!b) return 0;
    const POINT a = d->ToDevice(rect->left, rect->top), e = d->ToDevice(rect->right, rect->bottom);
    BrushSource src = BrushOf(*d, b);
    const RECT area = d->DrawArea();
    // The fill copies whatever the DC's drawing mode is. The corners are not put in order, so a
    // rectangle with right <= left paints nothing and still returns 1.
    for (int y = a.y; y < e.y; ++y) FillSpan(*d->s.bitmap, area, y, a.x, e.x, src, R2_COPYPEN);
    return 1;
}

int FrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
    if (!rect) return 0;
    // Four strips one logical unit thick, lying inside the rectangle. They overlap at the corners,
    // which does no harm because FillRect copies.
    RECT edges[4] = {{rect->left, rect->top, rect->right, rect->top + 1},
                     {rect->left, rect->bottom - 1, rect->right, rect->bottom},
                     {rect->left, rect->top, rect->left + 1, rect->bottom},
                     {rect->right - 1, rect->top, rect->right, rect->bottom}};
    if (rect->right <= rect->left || rect->bottom <= rect->top) return 0;
    for (auto& e : edges)
        if (!FillRect(dc, &e, brush)) return 0;
    return 1;
}

BOOL InvertRect(HDC dc, const RECT* rect) {
    if (!rect) return FALSE;
    // DSTINVERT works on the target alone, so the selected brush plays no part.
    return PatBlt(dc, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, DSTINVERT);
}

BOOL DrawFocusRect(HDC dc, const RECT* rect) {
    auto d = LookupDC(dc);
    if (!d || !rect || !d->s.bitmap) return FALSE;
    // Every other pixel of the outline, inverted.
    const POINT a = d->ToDevice(rect->left, rect->top), e = d->ToDevice(rect->right, rect->bottom);
    const RECT area = d->DrawArea();
    Bitmap& bm = *d->s.bitmap;
    auto flip = [&](int x, int y) {
        if (x < area.left || x >= area.right || y < area.top || y >= area.bottom) return;
        // Inverting twice gives the old pixel back, so a second identical call removes the frame.
        // The mask keeps the inversion within the pixel's depth.
        bm.SetRaw(x, y, ~bm.GetRaw(x, y) & bm.RawMask());
    };
    // The guard leaves out the bottom row when it is also the top one; flipping a pixel twice
    // would undo it.
    for (int x = a.x; x < e.x; x += 2) { flip(x, a.y); if (e.y - 1 > a.y) flip(x, e.y - 1); }
    // Starts two down and stops before the last row, because the horizontal pass has already
    // handled the corners. The guard does for a one-pixel width what the one above does for
    // height.
    for (int y = a.y + 2; y < e.y - 1; y += 2) { flip(a.x, y); if (e.x - 1 > a.x) flip(e.x - 1, y); }
    return TRUE;
}

BOOL GradientFill(HDC dc, TRIVERTEX* vertices, ULONG vertexCount, void* mesh, ULONG meshCount, ULONG mode) {
    auto d = LookupDC(dc);
    if (!d || !d->s.bitmap || !vertices || !mesh) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Only the two rectangle modes are drawn; a triangle mesh is refused before it is read.
    if (mode != GRADIENT_FILL_RECT_H && mode != GRADIENT_FILL_RECT_V) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const RECT area = d->DrawArea();
    Bitmap& bm = *d->s.bitmap;
    const GRADIENT_RECT* rects = static_cast<const GRADIENT_RECT*>(mesh);
    for (ULONG i = 0; i < meshCount; ++i) {
        // Indexes are checked as each rectangle is reached, so those painted before a bad one stay
        // painted.
        if (rects[i].UpperLeft >= vertexCount || rects[i].LowerRight >= vertexCount) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        const TRIVERTEX& v0 = vertices[rects[i].UpperLeft];
        const TRIVERTEX& v1 = vertices[rects[i].LowerRight];
        const POINT a = d->ToDevice(std::min(v0.x, v1.x), std::min(v0.y, v1.y));
        const POINT b = d->ToDevice(std::max(v0.x, v1.x), std::max(v0.y, v1.y));
        const bool horizontal = mode == GRADIENT_FILL_RECT_H;
        const int span = horizontal ? b.x - a.x : b.y - a.y;
        // An empty ramp is skipped, which also keeps span from being a zero divisor.
        if (span <= 0) continue;
        // The colour of the vertex nearer the start edge (left or top) starts the ramp.
        const bool v0First = horizontal ? v0.x <= v1.x : v0.y <= v1.y;
        const TRIVERTEX& first = v0First ? v0 : v1;
        const TRIVERTEX& last = v0First ? v1 : v0;
        for (int k = 0; k < span; ++k) {
            auto mix = [&](COLOR16 c0, COLOR16 c1) {
                // 64 bits hold the product of a 16-bit colour difference and a large k, and the
                // signed type lets the ramp fall. From 0 to 0xFF00 with k = 50 of 100 the value is
                // 0x7F80, and its high byte 0x7F is used. k stops at span - 1, so the last step
                // falls just short of the end colour.
                const int64_t v = c0 + (static_cast<int64_t>(c1) - c0) * k / span;
                return static_cast<BYTE>(v >> 8);
            };
            BrushSource src;
            src.none = false;
            src.target = &bm;
            src.solid = bm.FromColor(RGB(mix(first.Red, last.Red), mix(first.Green, last.Green),
                                         mix(first.Blue, last.Blue)));
            if (horizontal) {
                // A horizontal ramp changes from column to column, so one column is filled with
                // one-pixel spans; a vertical ramp takes one span per row.
                for (int y = a.y; y < b.y; ++y) FillSpan(bm, area, y, a.x + k, a.x + k + 1, src, R2_COPYPEN);
            } else {
                FillSpan(bm, area, a.y + k, a.x, b.x, src, R2_COPYPEN);
            }
        }
    }
    return TRUE;
}
