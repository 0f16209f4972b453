#pragma once
// The window handle of the GUI framework's current host window, for base
// code that needs an owner window. The framework, which lies above the base
// library, tells it where to ask.

#include "platform/types.h"

typedef HWND (*HostWindowHandleSource)();
// Null forgets the source.
void SetHostWindowHandleSource(HostWindowHandleSource source);
// 0 when there is no host window.
HWND GetHostWindowHandle();
