#pragma once
// The orientation sensors behind the option "Use G-Sensor": two makers'
// sensor libraries, loaded by name so that the program runs without them.
// Whichever starts reports turns of the device by posting
// WM_ORIENTATIONCHANGED to the browser's window; the host window turns the
// display.
#include "gui/HostWindow.h"
#include "platform/modules.h"
#include "platform/types.h"

// wParam: orientation code 0-5 as the sensor reports it, -1 for none.
constexpr UINT WM_ORIENTATIONCHANGED = HOST_ORIENTATION;   // 0x828E

// The sensor of the first maker: a sensor handle, with the orientation
// published in a registry value that is watched.
struct HtcOrientation {
    HANDLE notification = nullptr;
    HANDLE sensor = nullptr;
    HMODULE library = nullptr;
    FARPROC open = nullptr;
    FARPROC close = nullptr;
    HMODULE shell = nullptr;   // the shell library whose registry notification is used

    BOOL Start(HWND window);
    BOOL Stop();
};

// The sensor of the second maker: a change handler, with a sensor service
// that may have to be registered first.
struct SamsungOrientation {
    HMODULE library = nullptr;
    FARPROC registerHandler = nullptr;
    FARPROC unregisterHandler = nullptr;

    BOOL Start(HWND window);
    BOOL Stop();
};

struct OrientationSensors {
    HtcOrientation htc;
    SamsungOrientation samsung;
    bool active = false;

    ~OrientationSensors();
};

// Starts a sensor once; true when one is active.
BOOL StartOrientationSensor(HWND window);
// Clears the active flag and stops both sensors; the second maker's stop result.
BOOL StopOrientationSensor();
BOOL IsOrientationSensorActive();

// The codes posted for the sensors' values: the second maker's 0-5 map to
// 5, 4, 1, 0, 2, 3 (-1 for other values: not posted); the first maker's
// value is its low three bits, -1 for 6 and 7.
int SamsungOrientationCode(int value);
int HtcOrientationCode(DWORD value);
