#pragma once
// One device, one screen. A process of the device may run the device
// display: it owns the screen (an SDL2 window, or the headless screen of the
// tests) and shows on it the top-level windows of every program of the
// device in the device's z-order. Each program draws its windows on a screen
// of its own in shared memory ("s<pid>.screen" in the runtime directory) and
// notes what it drew; the display composes only where something changed, on
// its own cadence, and routes the pen to the program under it (held by that
// program while the stylus stays down) and the keys to the program in front.
// A program that finds no display running presents alone, as before.
//
// Also here: the damage that window DCs note on a screen and the frames the
// SDL2 presenter (display.h) sends to the desktop, only when something changed.

#include <cstdint>
#include <memory>

#include "platform/types.h"
#include "platform/windows.h"

namespace platform {

namespace gdi { struct Bitmap; }

// Starts the device display in this process with a screen of width x height
// (0, 0: the screen size this process has), in an SDL2 window of that scale
// when `window`, else headless. False when another process of the device
// runs the display already, or the window cannot be opened.
bool StartDeviceDisplay(int width, int height, bool window, int scale);
void StopDeviceDisplay();
// A device display runs for this device root (in this process or another).
bool DeviceDisplayRuns();
// In the display's process: the device is asked to end (its SDL2 window was
// closed, or the program that runs the display was told to end), which
// WaitForDeviceDisplayEnd waits for.
void RequestDeviceDisplayEnd();
void WaitForDeviceDisplayEnd();

// In the display's process: the device's pen and keys, delivered to the
// program whose window is under the pen (or that holds it) and to the
// program in front. (What the SDL2 presenter of that process reads goes
// the same way.)
void InjectDevicePointer(PointerAction action, int x, int y);
// textFollows: the key's character comes as InjectDeviceChar of its own (the
// SDL2 window's text input), so the key is translated to no WM_CHAR.
void InjectDeviceKey(UINT virtualKey, bool down, bool textFollows = false);
void InjectDeviceChar(WCHAR ch);
// In the display's process: composes now what the programs have drawn so
// far, and returns when it is on the screen.
void ComposeDeviceScreen();
// Frames the display has composed since it started, and how long the last
// one took to compose (nanoseconds of its compose thread).
uint64_t DeviceScreenFrames();
uint64_t LastComposeNanoseconds();

// The part of a screen surface drawn since the last call (window DCs note
// what they drew when released; while one is open the whole screen counts),
// emptied; false when nothing changed. The one who shows the screen asks.
bool TakeScreenDamage(const std::shared_ptr<gdi::Bitmap>& surface, RECT* area);

// The SDL2 presenter presents a frame only when something was drawn on the
// screen or the desktop asks for the window's pixels again: how many it has
// presented since it started.
uint64_t SdlPresenterFrames();

}  // namespace platform
