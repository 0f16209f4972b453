#pragma once
// The device's system version, its idle timer and debugger output, and the
// power and backlight settings the emulated device keeps in its registry.

#include "platform/types.h"

#define VER_PLATFORM_WIN32_CE 3

struct OSVERSIONINFOW {
    DWORD dwOSVersionInfoSize;
    DWORD dwMajorVersion;
    DWORD dwMinorVersion;
    DWORD dwBuildNumber;
    DWORD dwPlatformId;
    WCHAR szCSDVersion[128];
};
typedef OSVERSIONINFOW* LPOSVERSIONINFOW;

// Fills the record (its size field must be set); the emulated device reports
// 5.2 build 21139 unless told otherwise.
BOOL GetVersionExW(LPOSVERSIONINFOW info);
// Keeps the device from suspending for another idle period.
void SystemIdleTimerReset();
// Text for the debugger: written to the standard error stream when
// SUITE_DEBUG_OUTPUT is set, else to the handler tests install.
void OutputDebugStringW(const WCHAR* text);

namespace platform {

// The version the device reports; failVersionQuery makes GetVersionExW fail.
void SetOsVersion(DWORD major, DWORD minor, DWORD build);
void ResetOsVersion();
void FailVersionQuery(bool fail);

// Idle-timer resets since the process started.
unsigned IdleTimerResets();

typedef void (*DebugOutputHandler)(const WCHAR* text);
void SetDebugOutputHandler(DebugOutputHandler handler);   // null = none

// The device's power and backlight settings where they are missing:
// HKEY_LOCAL_MACHINE "SYSTEM\CurrentControlSet\Control\Power\Timeouts" (the
// idle, system-idle and suspend timeouts on AC and battery, in seconds) and
// HKEY_CURRENT_USER "ControlPanel\Backlight" (BatteryTimeout, ACTimeout),
// "ControlPanel\Power" (Display) and "ControlPanel\ScreenSaver" (Mode).
void InstallPowerDefaults();

}  // namespace platform
