/*
 * Holds off suspend and backlight timeouts by overwriting registry values, and puts the saved ones
 * back when the last request ends. SetSystemValueWithBackup handles one value; SetPowerTimeouts
 * applies it to a list. KeepSystemAwake and SetBacklightAlwaysOn add the counting, so that within
 * each only the first request and the last release reach the registry. g_powerLock guards both
 * counts and the timer id, and is held during the registry work too. Named events announce the
 * changes once they are written.
 */
#include "base/Power.h"

#include <mutex>

#include "platform/registry.h"
#include "platform/system.h"
#include "platform/threads.h"
#include "platform/windows.h"

namespace {

const WCHAR* const kBackupKey = u"SOFTWARE\\Zuvex\\Shell\\SystemBackup";
const WCHAR* const kTimeoutsKey = u"SYSTEM\\CurrentControlSet\\Control\\Power\\Timeouts";
const WCHAR* const kTimeouts[] = {u"ACUserIdle", u"BattUserIdle", u"ACSystemIdle", u"BattSystemIdle",
                                  u"ACSuspend", u"BattSuspend", u"ACSuspendTimeout", u"BattSuspendTimeout"};

// Requests of every caller in the process, each undone by its own release.
std::mutex g_powerLock;
unsigned g_awakeRequests = 0;
UINT_PTR g_idleTimer = 0;
unsigned g_backlightRequests = 0;

bool ReadDword(HKEY key, const WCHAR* name, DWORD* value) {
    DWORD size = sizeof *value;
    DWORD type = 0;
    return RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS &&
           size == sizeof *value;
}

bool WriteDword(HKEY key, const WCHAR* name, DWORD value) {
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
           ERROR_SUCCESS;
}

void SignalNamedEvent(const WCHAR* name) {
    // Opens the event if it exists, otherwise creates it; one created here with no other user
    // disappears again at CloseHandle.
    HANDLE event = CreateEventW(nullptr, FALSE, FALSE, name);
    if (!event) return;
    SetEvent(event);
    CloseHandle(event);
}

}  // namespace

void IdleTimerProc(HWND, UINT, UINT_PTR, DWORD) { SystemIdleTimerReset(); }

BOOL SetSystemValueWithBackup(HKEY root, const WCHAR* keyPath, const WCHAR* valueName, BOOL enable,
                              DWORD newValue) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(root, keyPath, 0, KEY_READ | KEY_WRITE, &key) != ERROR_SUCCESS) return FALSE;
    HKEY backup = nullptr;
    // Backups are filed under the value name alone, so values handled here need names that differ
    // even across keys.
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kBackupKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &backup,
                        nullptr) != ERROR_SUCCESS) {
        RegCloseKey(key);
        return FALSE;
    }
    // Stays TRUE when there is nothing to do: the value is missing on enable, or no backup exists
    // on disable.
    BOOL result = TRUE;
    DWORD saved = 0;
    if (enable) {
        DWORD current = 0;
        if (ReadDword(key, valueName, &current)) {
            // The user's own value is kept only once, so that repeated
            // enabling never saves our value in its place.
            if (!ReadDword(backup, valueName, &saved)) WriteDword(backup, valueName, current);
            result = WriteDword(key, valueName, newValue) ? TRUE : FALSE;
        }
    } else if (ReadDword(backup, valueName, &saved)) {
        result = WriteDword(key, valueName, saved) ? TRUE : FALSE;
        // The backup goes only after a successful restore, so a failed one can be repeated and the
        // next enable saves a fresh value.
        if (result) RegDeleteValueW(backup, valueName);
    }
    RegCloseKey(backup);
    RegCloseKey(key);
    return result;
}

BOOL SetPowerTimeouts(BOOL enable) {
    // The first value decides: if it fails, the others and the signal are skipped. Failures of the
    // later ones are ignored.
    if (!SetSystemValueWithBackup(HKEY_LOCAL_MACHINE, kTimeoutsKey, kTimeouts[0], enable, 0)) return FALSE;
    for (size_t i = 1; i < sizeof kTimeouts / sizeof kTimeouts[0]; ++i)
        SetSystemValueWithBackup(HKEY_LOCAL_MACHINE, kTimeoutsKey, kTimeouts[i], enable, 0);
    SignalNamedEvent(u"PowerManager/ReloadActivityTimeouts");
    return TRUE;
}

BOOL KeepSystemAwake(BOOL on) {
    std::lock_guard<std::mutex> lock(g_powerLock);
    // Counted: the system may sleep again only when the last request ends.
    if (on) {
        if (g_awakeRequests++ > 0) return TRUE;
    } else {
        // An unmatched release stops here, which keeps the unsigned count from wrapping below
        // zero.
        if (g_awakeRequests == 0) return TRUE;
        if (--g_awakeRequests > 0) return TRUE;
    }
    SetPowerTimeouts(on);
    if (on) {
        SystemIdleTimerReset();
        // Without a window the timer belongs to the calling thread and fires only while that
        // thread dispatches messages. The reset above covers the first 30 seconds.
        g_idleTimer = SetTimer(nullptr, 0, 30000, IdleTimerProc);
    } else if (g_idleTimer) {
        KillTimer(nullptr, g_idleTimer);
        g_idleTimer = 0;
    }
    return TRUE;
}

BOOL SetBacklightAlwaysOn(BOOL on) {
    std::lock_guard<std::mutex> lock(g_powerLock);
    if (on) {
        if (g_backlightRequests++ > 0) return TRUE;
    } else {
        if (g_backlightRequests == 0) return TRUE;
        if (--g_backlightRequests > 0) return TRUE;
    }
    HKEY root = HKEY_CURRENT_USER;
    BOOL result = SetSystemValueWithBackup(root, u"ControlPanel\\Backlight", u"BatteryTimeout", on, 0x7FFFFFFF);
    if (!result) {
        // The remaining values below follow root, so they go to the same hive as the one that
        // accepted BatteryTimeout.
        root = HKEY_LOCAL_MACHINE;
        result = SetSystemValueWithBackup(root, u"ControlPanel\\Backlight", u"BatteryTimeout", on, 0x7FFFFFFF);
    }
    if (result) {
        SetSystemValueWithBackup(root, u"ControlPanel\\Backlight", u"ACTimeout", on, 0x7FFFFFFF);
        SetSystemValueWithBackup(root, u"ControlPanel\\Power", u"Display", on, 0xFFFFFFFFu);
        SetSystemValueWithBackup(root, u"ControlPanel\\ScreenSaver", u"Mode", on, 1);
    }
    SignalNamedEvent(u"BackLightChangeEvent");
    return result;
}
