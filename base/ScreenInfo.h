#pragma once
// Facts about the screen that layouts depend on.

#include "platform/types.h"

// 1 when the screen's width or height is at least 480 pixels (cached on first use).
BOOL IsHiResScreen();
// Height of the menu bar below the input panel, in pixels; cached once nonzero.
int CalcMenuBarHeight();
// Forgets the cached answers (for tests).
void ResetScreenInfoCache();
