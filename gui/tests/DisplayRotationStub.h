#pragma once
#include "platform/types.h"

int GetDisplayRotation();
BOOL SetDisplayRotation(int angle);

namespace rotation_stub {

extern int g_setCount;     // SetDisplayRotation calls that reached the display
extern int g_lastAngle;

}  // namespace rotation_stub
