/*
 * Answers version queries, counts idle-timer resets, routes debug text and writes default power
 * settings to the registry. The version, the failure switch and the debug handler can be replaced
 * through the platform functions, and the public calls consult them each time.
 * InstallPowerDefaults walks a fixed table and adds only the values that are absent.
 */
#include "platform/system.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "device_internal.h"
#include "platform/registry.h"
#include "platform/wstring.h"

namespace {

// The initial values are also what ResetOsVersion returns to, so a reset clears `fail` too.
struct Version {
    DWORD major = 5;
    DWORD minor = 2;
    DWORD build = 21139;
    bool fail = false;
};

Version g_version;
std::atomic<unsigned> g_idleResets{0};
std::atomic<platform::DebugOutputHandler> g_debugHandler{nullptr};

void EnsureDword(HKEY root, const WCHAR* path, const WCHAR* name, DWORD value) {
    HKEY key = nullptr;
    // A key that can be neither opened nor created is passed over silently, and the remaining
    // defaults are still tried.
    if (RegCreateKeyExW(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    DWORD size = 0;
    // No buffer is passed, so this tests only whether the value exists. One that is already there
    // is kept, whatever its type or content.
    if (RegQueryValueExW(key, name, nullptr, nullptr, nullptr, &size) != ERROR_SUCCESS)
        RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
}

}  // namespace

BOOL GetVersionExW(LPOSVERSIONINFOW info) {
    // A forced failure looks to the caller just like a bad structure.
    if (!info || info->dwOSVersionInfoSize < sizeof(OSVERSIONINFOW) || g_version.fail) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    info->dwMajorVersion = g_version.major;
    info->dwMinorVersion = g_version.minor;
    info->dwBuildNumber = g_version.build;
    info->dwPlatformId = VER_PLATFORM_WIN32_CE;
    info->szCSDVersion[0] = 0;
    return TRUE;
}

// Nothing but the count changes here; IdleTimerResets reads it.
void SystemIdleTimerReset() { ++g_idleResets; }

void OutputDebugStringW(const WCHAR* text) {
    if (!text) return;
    // An installed handler takes all the text, even when the environment variable is set. With
    // neither, the text is dropped.
    if (platform::DebugOutputHandler handler = g_debugHandler.load()) handler(text);
    else if (std::getenv("SUITE_DEBUG_OUTPUT")) std::fprintf(stderr, "%s", platform::ToUtf8(text).c_str());
}

namespace platform {

// Leaves the failure switch alone, so a forced failure stays in force after a new version is set.
void SetOsVersion(DWORD major, DWORD minor, DWORD build) {
    g_version.major = major;
    g_version.minor = minor;
    g_version.build = build;
}

void ResetOsVersion() { g_version = Version(); }
void FailVersionQuery(bool fail) { g_version.fail = fail; }
unsigned IdleTimerResets() { return g_idleResets.load(); }
void SetDebugOutputHandler(DebugOutputHandler handler) { g_debugHandler = handler; }

// Can be run at every start: settings changed since the last run survive, and only missing ones
// are filled in.
void InstallPowerDefaults() {
    size_t count = 0;
    const device::RegistryDefault* defaults = device::DeviceRegistryDefaults(&count);
    for (size_t i = 0; i < count; ++i)
        EnsureDword(defaults[i].machine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, defaults[i].path, defaults[i].name,
                    defaults[i].value);
}

namespace device {

// The table is static, so the pointer stays valid and must not be freed. `count` is written
// without a check and must not be null. The first field of an entry picks the machine's registry
// root when true and the current user's when false.
const RegistryDefault* DeviceRegistryDefaults(size_t* count) {
    static const WCHAR* const kTimeouts = u"SYSTEM\\CurrentControlSet\\Control\\Power\\Timeouts";
    static const RegistryDefault kDefaults[] = {
        {true, kTimeouts, u"ACUserIdle", 60},
        {true, kTimeouts, u"BattUserIdle", 30},
        {true, kTimeouts, u"ACSystemIdle", 300},
        {true, kTimeouts, u"BattSystemIdle", 180},
        {true, kTimeouts, u"ACSuspend", 0},
        {true, kTimeouts, u"BattSuspend", 300},
        {true, kTimeouts, u"ACSuspendTimeout", 0},
        {true, kTimeouts, u"BattSuspendTimeout", 180},
        {false, u"ControlPanel\\Backlight", u"BatteryTimeout", 30},
        {false, u"ControlPanel\\Backlight", u"ACTimeout", 60},
        {false, u"ControlPanel\\Power", u"Display", 60},
        {false, u"ControlPanel\\ScreenSaver", u"Mode", 0},
    };
    *count = sizeof kDefaults / sizeof kDefaults[0];
    return kDefaults;
}

}  // namespace device

}  // namespace platform
