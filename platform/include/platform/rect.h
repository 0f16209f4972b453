#pragma once
// Rectangle arithmetic. A rectangle holds the points left <= x < right,
// top <= y < bottom; one without width or height is empty.

#include "platform/types.h"

// TRUE for a null or empty rectangle.
BOOL IsRectEmpty(const RECT* rect);
BOOL SetRectEmpty(RECT* rect);
// The common part of a and b; an empty (0, 0, 0, 0) rectangle and FALSE when
// they do not meet. dest may be a or b.
BOOL IntersectRect(RECT* dest, const RECT* a, const RECT* b);
// The smallest rectangle holding both; an empty one is left out, and two
// empty ones give an empty (0, 0, 0, 0) rectangle and FALSE.
BOOL UnionRect(RECT* dest, const RECT* a, const RECT* b);
BOOL OffsetRect(RECT* rect, int dx, int dy);
// Grows each side by dx and dy (shrinks for negative values).
BOOL InflateRect(RECT* rect, int dx, int dy);
BOOL PtInRect(const RECT* rect, POINT point);
// TRUE when the four coordinates are the same.
BOOL EqualRect(const RECT* a, const RECT* b);
