// Stand-in for the browser services' display rotation until they are built:
// the angle lives in the display, changes are counted for the tests.
#include "gui/tests/DisplayRotationStub.h"

#include "platform/display.h"

namespace rotation_stub {

int g_setCount = 0;
int g_lastAngle = -1;

}  // namespace rotation_stub

int GetDisplayRotation() {
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    mode.dmFields = DM_DISPLAYORIENTATION;
    if (ChangeDisplaySettingsEx(nullptr, &mode, nullptr, CDS_TEST, nullptr) != DISP_CHANGE_SUCCESSFUL) return 0;
    switch (mode.dmDisplayOrientation) {
    case DMDO_90: return 90;
    case DMDO_180: return 180;
    case DMDO_270: return 270;
    default: return 0;
    }
}

BOOL SetDisplayRotation(int angle) {
    angle = (angle + 360) % 360;
    DWORD orientation;
    switch (angle) {
    case 0: orientation = DMDO_0; break;
    case 90: orientation = DMDO_90; break;
    case 180: orientation = DMDO_180; break;
    case 270: orientation = DMDO_270; break;
    default: return 0;
    }
    ++rotation_stub::g_setCount;
    rotation_stub::g_lastAngle = angle;
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    mode.dmFields = DM_DISPLAYORIENTATION;
    mode.dmDisplayOrientation = orientation;
    return ChangeDisplaySettingsEx(nullptr, &mode, nullptr, 0, nullptr) == DISP_CHANGE_SUCCESSFUL;
}
