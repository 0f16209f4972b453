#pragma once
// Synthesised keyboard input: keys and characters as a keyboard driver or an
// input method produces them, delivered to the window that has the keyboard
// focus (the same path the presenters' key input takes).

#include "platform/types.h"

#define KEYEVENTF_EXTENDEDKEY 0x0001
#define KEYEVENTF_KEYUP 0x0002
#define KEYEVENTF_SILENT 0x0004

// The window that receives keyboard input now: this program's focus window,
// else its active window, else the foreground window of the program in
// front of the device (null when there is none).
HWND GetForegroundKeyboardTarget();

// Presses (flags 0) or releases (KEYEVENTF_KEYUP) a key: the key state is
// updated and WM_KEYDOWN / WM_KEYUP goes to the keyboard target.
void keybd_event(BYTE virtualKey, BYTE scanCode, DWORD flags, ULONG_PTR extraInfo);

// Posts a key with its characters to `window` ((HWND)-1: the keyboard
// target). With KeyStateDownFlag in `keyFlags` and characters: one WM_CHAR
// per character (the characters are the key's translation, so no WM_KEYDOWN
// is posted that a message loop would translate a second time). Without
// characters: WM_KEYDOWN, or WM_KEYUP when the down flag is clear. False
// when there is no such window.
BOOL PostKeybdMessage(HWND window, UINT virtualKey, UINT keyFlags, UINT count, UINT* shiftStates, UINT* characters);
