#pragma once
// The geometry of the drawing layer's selection: angles of texts, the eight
// handles of a selected object (drawn, hit and invalidated) and the rules by
// which dragging a handle moves and resizes an object at any display rotation.

#include "platform/gdi.h"

class Element;

// Handle codes, a bit set in screen orientation.
enum : int {
    kZoneNone = 0,
    kZoneLeft = 1,
    kZoneBottom = 2,
    kZoneRight = 4,
    kZoneTop = 8,
    kZoneBody = 0x1000,   // the whole object moves
};

int NormalizeAngle(int angle);         // 0..359 for an angle that is not negative
int UprightTextAngle(int rotation);    // the angle of a text that reads upright at this rotation

// The zone of the handle of the screen rectangle near point, or 0.
int HitTestHandles(POINT point, const RECT& rect);
// Inverts a square at each of the eight handles (the DC's state is kept).
void DrawHandles(HDC dc, const RECT& rect);
void InvalidateHandles(Element* host, const RECT& rect);

// A screen-oriented zone turned into the drawing frame.
int RotateZone(int rotation, int zone);
// Applies a drag of delta (drawing frame) on the handle zone to the object's
// top-left corner and size; answers the zone the drag goes on with (the
// opposite handle once an edge was pulled past the other).
int ResizeByZone(int rotation, int zone, POINT* position, POINT delta, SIZE* size);
// delta = previous - current pointer position in the view frame, becomes the
// motion in the drawing frame.
void RotateDragDelta(int rotation, POINT* delta);
