#pragma once
// What the window system, the screen and the device's messages share with
// the device display (DeviceDisplay.cpp).

#include <sys/types.h>

#include <memory>
#include <string>

#include "platform/types.h"
#include "platform/windows.h"

namespace platform {

class SharedSurface;
namespace gdi { struct Bitmap; }

namespace screen {

// The size of the screen of the device display that another process of this
// device root runs; false when none runs.
bool OtherProcessDisplay(int* width, int* height);
// Where a program's screen lives while a device display shows it.
std::string ProgramSurfacePath(pid_t pid);
// The composed screen of the device display (any process of the device
// maps it); null when no display runs.
std::shared_ptr<SharedSurface> ComposedScreen();

// This process runs the device display: what the presenters inject goes to
// the programs (true), not to this process's own windows.
bool RoutePointer(PointerAction action, int x, int y);
bool RouteKey(UINT virtualKey, bool down, bool textFollows);
bool RouteChar(WCHAR ch);
// The desktop closed the display's SDL2 window: true (and the device is
// asked to end) when this process runs the display.
bool DisplayWindowClosed();
// In a program: input the device display sent us (a pointer message with x
// and y, a key message with its virtual key, WM_CHAR with its character);
// injected in order on a thread of its own, so that a window procedure that
// takes long delays only its own program.
void InputFromDisplay(UINT message, uint64_t wParam, uint64_t lParam);
// Injects the pointer in this process: to the capture window, else `held`
// (the window that took the stylus down, while it stays down), else the
// window under the point; returns the window it went to.
HWND InjectPointerHeld(PointerAction action, int x, int y, HWND held);

// A bitmap over a shared surface's pixels (it keeps the surface mapped),
// noting its damage there.
std::shared_ptr<gdi::Bitmap> BitmapOver(const std::shared_ptr<SharedSurface>& surface);

}  // namespace screen

// display.cpp: this process's screen is shown by the device display.
bool ScreenShownByDeviceDisplay();
// What GetDC(NULL) draws on and reads: the composed screen while the device
// display shows this program, else this process's screen.
std::shared_ptr<gdi::Bitmap> DesktopSurface();
// display.cpp: replaces this process's screen (the device display shows
// its composed screen in it) and returns the one it had.
std::shared_ptr<gdi::Bitmap> ReplaceScreenSurface(std::shared_ptr<gdi::Bitmap> surface);

}  // namespace platform
