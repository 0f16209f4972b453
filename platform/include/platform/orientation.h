#pragma once
// The emulated device's orientation sensor. Its library "SamsungMobilesdk_1"
// is built into every program (LoadLibraryW finds it unless a test took the
// sensor away) with the two calls programs use:
//   SmiOrientationRegisterOnChangeHandler(handler) -> 0, or 6 when the
//     sensor service is not running
//   SmiOrientationUnregisterOnChangeHandler() -> 0
// The handler gets the sensor's orientation value (0 face up, 1 face down,
// 2 turned to the left, 3 turned to the right, 4 upright, 5 upside down) on
// the sensor's own thread whenever the device is turned. The sensor service
// "SmiSensorServer_1" (prefix "SSS") can be started with RegisterService. Tests turn it with
// SetDeviceOrientation; in the SDL2 window Ctrl+R turns it a quarter.
#include "platform/types.h"

typedef void (*SmiOrientationChangeHandler)(int orientation);

extern "C" {
int SmiOrientationRegisterOnChangeHandler(SmiOrientationChangeHandler handler);
int SmiOrientationUnregisterOnChangeHandler();
// The entries of its service library "SmiSensorServer_1" (services.h).
DWORD SSS_Init(DWORD context);
BOOL SSS_Deinit(DWORD handle);
}

namespace platform {

// The sensor's orientation values.
constexpr int kOrientationFaceUp = 0;
constexpr int kOrientationFaceDown = 1;
constexpr int kOrientationLeft = 2;
constexpr int kOrientationRight = 3;
constexpr int kOrientationUpright = 4;
constexpr int kOrientationUpsideDown = 5;

// Turns the device: the registered handler hears the value on the sensor's
// thread; the call returns when the handler has returned.
void SetDeviceOrientation(int value);
int DeviceOrientation();
// A quarter turn clockwise (upright, right, upside down, left, upright).
void TurnDevice();
// Tests: a device without the sensor library (false), or with the library
// but its service stopped (serviceRunning false: registering answers 6).
void SetOrientationSensor(bool present, bool serviceRunning = true);
// Whether a handler is registered now.
bool OrientationHandlerRegistered();

}  // namespace platform
