/*
 * Collects a free-hand stroke from pointer messages, then draws, hit tests and stores it. During
 * the stroke the points are drawing coordinates and the origin is expected to be 0; button up
 * calls Rebase, after which they are relative to (x, y). Draw caches the screen points until the
 * count, the origin or the transform changes. One pen is held for the length of a stroke and
 * released at its end. A stroke too long for one record is cut into pieces that share their end
 * points.
 */
#include "browser/DrawingLine.h"

#include <algorithm>

#include "base/LittleEndian.h"
#include "platform/messages.h"

namespace {

constexpr int kHitTolerance = 8;   // screen pixels, whatever the zoom

// Truncation towards zero, held within 32 bits.
LONG Truncate(double v) {
    // Written as a negated comparison so that NaN lands here too and becomes 0; casting NaN or an
    // out-of-range double to LONG is undefined.
    if (!(v > -2147483647.0)) return v != v ? 0 : -2147483647;
    if (v > 2147483647.0) return 2147483647;
    return static_cast<LONG>(v);
}

bool StrictlyBetween(LONG v, LONG a, LONG b) { return std::min(a, b) < v && v < std::max(a, b); }

LONG Distance(LONG a, LONG b) {
    // Subtracts in 64 bits, since two LONG values far apart would overflow; the result is capped
    // at 2147483647.
    const int64_t d = static_cast<int64_t>(a) - b;
    return d < 0 ? (-d > 2147483647 ? 2147483647 : static_cast<LONG>(-d)) : (d > 2147483647 ? 2147483647 : static_cast<LONG>(d));
}

bool SameTransform(const DrawingTransform& a, const DrawingTransform& b) {
    return a.referenceWidth == b.referenceWidth && a.referenceHeight == b.referenceHeight && a.rotation == b.rotation &&
           a.scaleX == b.scaleX && a.scaleY == b.scaleY && a.offsetX == b.offsetX && a.offsetY == b.offsetY;
}

}  // namespace

DrawingLine::DrawingLine(COLORREF lineColor, COLORREF fill, int width) : DrawingObject(kDrawingLine) {
    color = lineColor;
    fillColor = fill;
    lineWidth = width;
    shadowColor = 0x404040;
}

DrawingLine::~DrawingLine() { ReleasePen(); }

void DrawingLine::ReleasePen() {
    if (m_pen) DeleteObject(m_pen);
    m_pen = nullptr;
}

// Makes the points absolute, then relative to their new minimum, so the line does not move. Origin
// (10, 10) with points (5, 0) and (-3, 4) gives 15, 10 and 7, 14; the origin becomes (7, 10), the
// points (8, 0) and (0, 4), the size 8 by 4.
void DrawingLine::Rebase() {
    LONG minX = 65535, minY = 65535, maxX = -65535, maxY = -65535;
    for (POINT& p : points) {
        p.x = ClampedSum(p.x, x);
        p.y = ClampedSum(p.y, y);
        minX = std::min(minX, p.x);
        minY = std::min(minY, p.y);
        maxX = std::max(maxX, p.x);
        maxY = std::max(maxY, p.y);
    }
    x = minX;
    y = minY;
    for (POINT& p : points) {
        p.x = ClampedDifference(p.x, minX);
        p.y = ClampedDifference(p.y, minY);
    }
    width = ClampedDifference(maxX, minX);
    height = ClampedDifference(maxY, minY);
    UpdateBounds();
}

// The box grows by the whole line width on each side, so the thickness of the stroke stays inside
// it.
void DrawingLine::UpdateBounds() {
    LONG minX = 16777215, minY = 16777215, maxX = -16777215, maxY = -16777215;
    for (const POINT& p : points) {
        const LONG px = ClampedSum(p.x, x), py = ClampedSum(p.y, y);
        minX = std::min(minX, px);
        minY = std::min(minY, py);
        maxX = std::max(maxX, px);
        maxY = std::max(maxY, py);
    }
    bounds = RECT{ClampedDifference(minX, lineWidth), ClampedDifference(minY, lineWidth), ClampedSum(maxX, lineWidth),
                  ClampedSum(maxY, lineWidth)};
}

void DrawingLine::Draw(HDC dc, const DrawingTransform* transform) {
    if (points.size() < 2) return;
    bool stale = m_screenPoints.size() != points.size() || m_cachedOrigin.x != x || m_cachedOrigin.y != y;
    // Rotation -2 marks a cache that was filled without a transform.
    if (!stale) stale = transform ? !SameTransform(*transform, m_cachedTransform) : m_cachedTransform.rotation != -2;
    if (stale) {
        m_screenPoints.resize(points.size());
        if (transform) m_cachedTransform = *transform;
        else m_cachedTransform.rotation = -2;
        for (size_t i = 0; i < points.size(); ++i) {
            POINT p{ClampedSum(points[i].x, x), ClampedSum(points[i].y, y)};
            if (transform) transform->PointToScreen(&p);
            m_screenPoints[i] = p;
        }
        m_cachedOrigin = POINT{x, y};
    }
    // In mid-stroke the held pen is used; otherwise a pen is made for this call, scaled by the
    // zoom, and deleted once it is no longer selected.
    HPEN pen = m_pen;
    if (!pen) pen = CreatePen(PS_SOLID, transform ? RoundClamped(lineWidth * transform->zoom) : lineWidth, color);
    HGDIOBJ old = SelectObject(dc, pen);
    Polyline(dc, m_screenPoints.data(), static_cast<int>(m_screenPoints.size()));
    SelectObject(dc, old);
    if (pen != m_pen) DeleteObject(pen);
}

// Tests each segment in screen coordinates, so the tolerance is the same at each zoom. A slanted
// segment is hit if the point is near it either across or down. For (0, 0) to (100, 50) and the
// point (40, 26), the line is at x = 52 for that y, 12 away, but at y = 20 for that x, 6 away,
// which is a hit.
bool DrawingLine::HitTest(POINT p, const DrawingTransform* transform) {
    if (points.size() < 2) return false;
    auto screen = [&](size_t i) {
        POINT s{ClampedSum(points[i].x, x), ClampedSum(points[i].y, y)};
        if (transform) transform->PointToScreen(&s);
        return s;
    };
    POINT a = screen(0);
    for (size_t i = 1; i < points.size(); ++i) {
        const POINT b = screen(i);
        // A vertical segment has no finite slope, so it is handled apart; likewise a horizontal
        // one skips the division by k below.
        if (a.x == b.x) {
            if (Distance(a.x, p.x) < kHitTolerance && StrictlyBetween(p.y, a.y, b.y)) return true;
        } else {
            const double k = (static_cast<double>(b.y) - a.y) / (static_cast<double>(b.x) - a.x);
            const double c = a.y - a.x * k;
            if (k != 0) {
                const LONG xAtY = Truncate((p.y - c) / k);
                if (Distance(p.x, xAtY) < kHitTolerance && StrictlyBetween(p.y, a.y, b.y)) return true;
            }
            const LONG yAtX = Truncate(p.x * k + c);
            if (Distance(p.y, yAtX) < kHitTolerance && StrictlyBetween(p.x, a.x, b.x)) return true;
        }
        a = b;
    }
    return false;
}

// The payload is a 24-byte head, with the line width at 0 and the point count at 20, followed by 8
// bytes for each point. A null buffer when writing only measures.
int DrawingLine::Serialize(BYTE* buffer, int size, bool write) {
    if (write) {
        const size_t total = 24 + 8 * points.size();
        if (total > static_cast<size_t>(kDrawingMaxPayload)) return kDrawingMaxPayload + 1;   // WriteRecords splits it
        if (buffer) {
            std::fill(buffer, buffer + 24, BYTE{0});
            WriteLe32(buffer, static_cast<uint32_t>(lineWidth));
            WriteLe32(buffer + 20, static_cast<uint32_t>(points.size()));
            BYTE* p = buffer + 24;
            for (const POINT& pt : points) {
                WriteLe32(p, static_cast<uint32_t>(pt.x));
                WriteLe32(p + 4, static_cast<uint32_t>(pt.y));
                p += 8;
            }
        }
        return static_cast<int>(total);
    }
    if (!buffer || size < 24) return 0;
    const uint32_t n = ReadLe32(buffer + 20);
    // Dividing the room instead of multiplying n keeps a huge count from wrapping. A size of 40
    // has room for (40 - 24) / 8 = 2 points.
    if (n > static_cast<uint32_t>((size - 24) / 8)) return 0;   // the points run past the record
    lineWidth = static_cast<int>(ReadLe32(buffer));
    points.resize(n);
    const BYTE* p = buffer + 24;
    for (uint32_t i = 0; i < n; ++i, p += 8)
        points[i] = POINT{static_cast<LONG>(ReadLe32(p)), static_cast<LONG>(ReadLe32(p + 4))};
    // Draw looks at the count and origin but not at the point values, so a reload with the same
    // count would otherwise show the old stroke.
    m_screenPoints.clear();
    return static_cast<int>(24 + 8 * n);
}

int DrawingLine::OnPointer(HDC dc, UINT message, POINT screenPoint, const DrawingTransform* transform) {
    POINT p = screenPoint;
    if (transform) transform->PointToDrawing(&p);
    if (message == WM_LBUTTONDOWN) {
        ReleasePen();
        points.push_back(p);
        return 1;
    }
    if (message != WM_MOUSEMOVE && message != WM_LBUTTONUP) return 1;
    const size_t n = points.size();
    if (n < 2) {
        points.push_back(p);
    } else {
        const POINT a = points[n - 2];
        POINT& last = points[n - 1];
        // The midpoint of the last but one point and the new one, rounded by the + 1. With (0, 0),
        // (5, 5) and a new (10, 10) it is (5, 5), so the last point is moved to (10, 10) instead
        // of adding a third.
        const POINT middle{(a.x + p.x + 1) / 2, (a.y + p.y + 1) / 2};
        if (last.x == middle.x && last.y == middle.y) last = p;   // a point exactly midway adds nothing
        else points.push_back(p);
    }
    if (message == WM_MOUSEMOVE) {
        if (points.size() < 2 || !dc) return 1;
        // At most the last three points are drawn, so the work for a move does not grow with the
        // stroke.
        const size_t tail = std::min<size_t>(points.size(), 3);
        POINT screen[3];
        for (size_t i = 0; i < tail; ++i) {
            screen[i] = points[points.size() - tail + i];
            if (transform) transform->PointToScreen(&screen[i]);
        }
        if (!m_pen)
            m_pen = CreatePen(PS_SOLID, transform ? RoundClamped(lineWidth * transform->zoom) : lineWidth, color);
        HGDIOBJ old = SelectObject(dc, m_pen);
        Polyline(dc, screen, static_cast<int>(tail));
        SelectObject(dc, old);
        return 1;
    }
    // Draw comes before ReleasePen because it uses the held pen. That pen has the width for this
    // stroke's zoom, so later drawing must make its own.
    if (dc) Draw(dc, transform);
    Rebase();
    ReleasePen();
    return 1;
}

void DrawingLine::ToScreen(const DrawingTransform* transform) {
    if (!transform) return;
    lineWidth = RoundClamped(lineWidth * transform->zoom);
    for (POINT& p : points) {
        p = POINT{ClampedSum(p.x, x), ClampedSum(p.y, y)};
        transform->PointToScreen(&p);
    }
    // The points are already absolute here and Rebase adds the origin again, so it has to be 0
    // first.
    x = y = 0;
    Rebase();
}

int DrawingLine::RecordCount() const {
    const size_t n = points.size();
    if (n <= static_cast<size_t>(kMaxRecordPoints)) return 1;
    // Each piece after the first adds 8187 new points, as its first one repeats. 8189 points give
    // 8187 / 8187 + 1 = 2 records, 16375 still 2, and 16376 give 3. This must agree with the loop
    // in WriteRecords, because the layer stores it as the record count.
    return static_cast<int>((n - 2) / (kMaxRecordPoints - 1) + 1);
}

int DrawingLine::WriteRecords(BYTE* out) const {
    if (points.size() <= static_cast<size_t>(kMaxRecordPoints)) return DrawingObject::WriteRecords(out);
    // Pieces of at most kMaxRecordPoints points; each starts where the last ended.
    int written = 0;
    // Stopping at start + 1 keeps a lone shared end point from becoming a piece of its own.
    for (size_t start = 0; start + 1 < points.size(); start += kMaxRecordPoints - 1) {
        const size_t end = std::min(points.size(), start + kMaxRecordPoints);
        DrawingLine piece(color, fillColor, lineWidth);
        piece.shadowColor = shadowColor;
        piece.shadowOffset = shadowOffset;
        piece.x = x;
        piece.y = y;
        piece.points.assign(points.begin() + static_cast<std::ptrdiff_t>(start),
                            points.begin() + static_cast<std::ptrdiff_t>(end));
        piece.Rebase();
        // Names the base version so that the piece is written as one record. On loading, each
        // piece becomes a separate line object.
        const int n = piece.DrawingObject::WriteRecords(out ? out + written : nullptr);
        if (n < 0) return -1;
        written += n;
    }
    return written;
}
