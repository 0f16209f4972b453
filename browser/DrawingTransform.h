#pragma once
#include "platform/types.h"

// The mapping between the drawing frame (pixels of the reference picture,
// unrotated), the view frame (the drawing frame turned by the display
// rotation) and screen pixels of the element or bitmap drawn on.
struct DrawingTransform {
    int32_t referenceWidth = 0;
    int32_t referenceHeight = 0;
    double zoom = 0;        // screen pixels per reference pixel
    double scaleX = 0;      // reference pixels per screen pixel (1 / zoom)
    double scaleY = 0;      // always equal to scaleX
    double offsetX = 0;     // view-frame x of screen x = 0
    double offsetY = 0;     // view-frame y of screen y = 0
    int32_t rotation = 0;   // display rotation in degrees: 0, 90, 180 or 270

    void ScaleToDrawing(POINT* point) const;      // screen -> view frame
    void ScaleToScreen(POINT* point) const;       // view frame -> screen
    void RotatePointToView(LONG* x, LONG* y) const;
    void RotatePointFromView(LONG* x, LONG* y) const;
    void RotateRectToView(RECT* rect) const;      // an ordered rectangle stays ordered
    void RotateRectFromView(RECT* rect) const;
    void PointToDrawing(POINT* point) const;
    void PointToScreen(POINT* point) const;
    void RectToScreen(RECT* rect) const;
    void RectToDrawing(RECT* rect) const;
};

// Arithmetic on coordinates that may come from a stored drawing: results are
// held within 32 bits instead of overflowing.
LONG RoundClamped(double value);           // halves away from zero; NaN gives 0
LONG ClampedSum(LONG a, LONG b);
LONG ClampedDifference(LONG a, LONG b);
