#pragma once
#include "browser/DrawingObject.h"

// A rectangle (or, as DrawingEllipse, the ellipse in it): outline and fill.
struct DrawingRect : DrawingObject {
    DrawingRect(COLORREF outline, COLORREF fill, int width, int objectKind = kDrawingRect);

    void UpdateBounds() override;
    void Draw(HDC dc, const DrawingTransform* transform) override;
    int Serialize(BYTE* buffer, int size, bool write) override;
    void ToScreen(const DrawingTransform* transform) override;
};

struct DrawingEllipse : DrawingRect {
    DrawingEllipse(COLORREF outline, COLORREF fill, int width) : DrawingRect(outline, fill, width, kDrawingEllipse) {}
};
