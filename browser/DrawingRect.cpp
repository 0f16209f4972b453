/*
 * Draws, measures and stores the rectangle and the ellipse, which share this code and part ways
 * only where Draw tests the kind. Draw maps a local copy of the frame, so the object keeps its
 * drawing coordinates, whereas ToScreen changes the object itself.
 */
#include "browser/DrawingRect.h"

#include "base/LittleEndian.h"
#include "base/Numbers.h"

DrawingRect::DrawingRect(COLORREF outline, COLORREF fill, int width, int objectKind) : DrawingObject(objectKind) {
    color = outline;
    fillColor = fill;
    lineWidth = width;
}

void DrawingRect::UpdateBounds() {
    DrawingObject::UpdateBounds();
    // Half the line lies outside the frame: width 6 grows each side by 2, width 2 by 0, and width
    // 0 or 1 gives -1, which shrinks the bounds.
    const LONG grow = lineWidth / 2 - 1;
    bounds.left = ClampedDifference(bounds.left, grow);
    bounds.top = ClampedDifference(bounds.top, grow);
    bounds.right = ClampedSum(bounds.right, grow);
    bounds.bottom = ClampedSum(bounds.bottom, grow);
}

void DrawingRect::Draw(HDC dc, const DrawingTransform* transform) {
    RECT r{x, y, x + width, y + height};
    int penWidth = lineWidth;
    if (transform) {
        penWidth = RoundClamped(lineWidth * transform->zoom);
        transform->RectToScreen(&r);
    }
    const bool noFill = fillColor == NoColor;
    HGDIOBJ brush = noFill ? GetStockObject(NULL_BRUSH) : CreateSolidBrush(fillColor);
    // Without an outline colour the edge is a one-pixel line in the fill colour, whatever
    // lineWidth says.
    HPEN pen = color == NoColor ? CreatePen(PS_SOLID, 1, fillColor) : CreatePen(PS_SOLID, penWidth, color);
    HGDIOBJ oldBrush = SelectObject(dc, brush);
    HGDIOBJ oldPen = SelectObject(dc, pen);
    if (kind == kDrawingRect) Rectangle(dc, r.left, r.top, r.right, r.bottom);
    else Ellipse(dc, r.left, r.top, r.right, r.bottom);
    // The pen and brush must leave the DC before they are deleted.
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(pen);
    if (!noFill) DeleteObject(brush);
}

int DrawingRect::Serialize(BYTE* buffer, int size, bool write) {
    if (write) {
        if (buffer) WriteLe32(buffer, static_cast<DWORD>(lineWidth));
        return 4;
    }
    if (size < 4) return 0;
    lineWidth = static_cast<int>(ReadLe32(buffer));
    return 4;
}

void DrawingRect::ToScreen(const DrawingTransform* transform) {
    if (transform) lineWidth = RoundClamped(lineWidth * transform->zoom);
    DrawingObject::ToScreen(transform);
}
