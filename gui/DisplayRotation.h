#pragma once
// The screen's rotation as the host window saves and restores it.
#include "platform/types.h"

// The DWORD "Angle" of HKEY_LOCAL_MACHINE "System\GDI\Rotation" (degrees);
// 0 when the key or value cannot be read.
DWORD GetDisplayRotation();

// Turns the screen to angle (normalised to 0-359): 0, 90, 180 and 270 are set
// through the display settings; 1 when that succeeded. Any other angle answers
// 0 and changes nothing.
BOOL SetDisplayRotation(int angle);
