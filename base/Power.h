#pragma once
// Keeping the device awake and the screen lit during long work, with the
// user's settings saved on the first change (HKEY_LOCAL_MACHINE
// "SOFTWARE\Zuvex\Shell\SystemBackup") and restored exactly when turned off.

#include "platform/types.h"

// Enable: saves the current DWORD (once) and writes newValue; a missing value
// is left alone. Disable: writes the saved value back and forgets it.
// 0 when the key cannot be opened.
BOOL SetSystemValueWithBackup(HKEY root, const WCHAR* keyPath, const WCHAR* valueName, BOOL enable,
                              DWORD newValue);
// Zero (or restores) the power manager's idle and suspend timeouts, then
// signals "PowerManager/ReloadActivityTimeouts".
BOOL SetPowerTimeouts(BOOL enable);
// Keeps the system from suspending: the timeouts above, and the idle timer
// reset now and every 30 s by a timer of the calling thread. Requests are
// counted: each TRUE is ended by one FALSE, and the settings come back with
// the last (a FALSE with none open does nothing).
BOOL KeepSystemAwake(BOOL on);
// The timer procedure that resets the idle timer again.
void IdleTimerProc(HWND window, UINT message, UINT_PTR id, DWORD time);
// Keeps the backlight on (timeouts 0x7FFFFFFF, display power -1, screen saver
// mode 1) under HKEY_CURRENT_USER, or HKEY_LOCAL_MACHINE where the user has
// none, then signals "BackLightChangeEvent". Counted as KeepSystemAwake.
BOOL SetBacklightAlwaysOn(BOOL on);
