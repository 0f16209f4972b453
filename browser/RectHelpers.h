#pragma once
// Small rectangle helpers of the browser and its neighbours (ScaleRect is the
// imaging engine's, imaging/ViewerServices.h; PumpPendingMessages the base
// library's, base/MessagePump.h).
#include "platform/rect.h"
#include "platform/types.h"

inline LONG RectWidth(const RECT* rect) { return rect->right - rect->left; }
inline LONG RectHeight(const RECT* rect) { return rect->bottom - rect->top; }
// InflateRect with -dx, -dy.
inline BOOL DeflateRect(RECT* rect, int dx, int dy) { return InflateRect(rect, -dx, -dy); }
