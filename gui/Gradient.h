#pragma once
// Two-colour rectangle gradients through GDI, switched off for the rest of
// the run once the display cannot draw them.
#include "platform/gdi.h"
#include "platform/types.h"

// Decided once per run: the system must be new enough, and a wide display
// whose maker's text names "Axim" is known to draw gradients wrongly.
BOOL IsGradientFillUsable(HDC dc);
// 1 when drawn; 0 means the caller paints flat. direction 0 vertical,
// otherwise horizontal.
BOOL FillGradient(HDC dc, const RECT* rect, COLORREF first, COLORREF second, int direction);
// Forgets the decision and an earlier failure (a new display, tests).
void ResetGradientFill();
