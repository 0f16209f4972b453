/*
 * Reads the display rotation kept in the registry, with 0 as the answer when it cannot be read,
 * and turns the default display to one of four quarter-turn angles.
 */
#include "gui/DisplayRotation.h"

#include "base/RegKey.h"
#include "platform/display.h"
#include "platform/registry.h"

DWORD GetDisplayRotation() {
    DWORD angle = 0;
    DWORD size = sizeof angle;
    if (!RegQueryValueAt(HKEY_LOCAL_MACHINE, u"System\\GDI\\Rotation", u"Angle", reinterpret_cast<BYTE*>(&angle),
                         &size) ||
        size != sizeof angle)
        return 0;
    return angle;
}

BOOL SetDisplayRotation(int angle) {
    DWORD orientation;
    // The second modulo brings negative angles into 0 to 359: -90 gives 270 and 450 gives 90,
    // while 45 is refused.
    switch (((angle % 360) + 360) % 360) {
    case 0: orientation = DMDO_0; break;
    case 90: orientation = DMDO_90; break;
    case 180: orientation = DMDO_180; break;
    case 270: orientation = DMDO_270; break;
    default: return FALSE;
    }
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    mode.dmFields = DM_DISPLAYORIENTATION;
    mode.dmDisplayOrientation = orientation;
    return ChangeDisplaySettingsEx(nullptr, &mode, nullptr, 0, nullptr) == DISP_CHANGE_SUCCESSFUL;
}
