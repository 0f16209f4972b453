/*
 * Turns readings from one of two vendor sensor libraries into orientation codes posted to a
 * window. StartOrientationSensor tries the first maker's library and goes on to the second only
 * when that fails; the shared g_sensors holds the handles and the active flag. The first path
 * watches a registry value through the shell library, the second registers a plain callback that
 * finds its window in g_samsungWindow. Both callbacks only convert the value and post a message,
 * so the display work is left to the window's own message handling. Stopping releases things in
 * the reverse order of their use.
 */
#include "browser/OrientationSensors.h"

#include <atomic>

#include "base/RegKey.h"
#include "base/SystemInfo.h"
#include "platform/registry.h"
#include "platform/services.h"
#include "platform/windows.h"
#include "platform/wstring.h"

namespace {

OrientationSensors g_sensors;
// The window the second maker's handler notifies (its callback has no context).
std::atomic<HWND> g_samsungWindow{nullptr};

typedef HANDLE (*HtcSensorOpenProc)(DWORD sensor);
typedef void (*HtcSensorCloseProc)(HANDLE sensor);
typedef void (*SamsungHandler)(int orientation);
typedef int (*SamsungRegisterProc)(SamsungHandler handler);
typedef int (*SamsungUnregisterProc)();

// The shell's registry-change notification (looked up in "aygshell.dll").
struct NotifyCondition {
    int comparison;
    DWORD mask;
    DWORD target;
};
// The user data word carries the window, so it is pointer-sized.
typedef void (*RegistryChangeCallback)(HANDLE notification, UINT_PTR userData, const BYTE* data, DWORD size);
typedef HRESULT (*RegistryNotifyCallbackProc)(HKEY root, const WCHAR* key, const WCHAR* value,
                                              RegistryChangeCallback callback, UINT_PTR userData,
                                              const NotifyCondition* condition, HANDLE* notification);
typedef HRESULT (*RegistryCloseNotificationProc)(HANDLE notification);

const WCHAR kHtcKey[] = u"Software\\HTC\\HTCSensor\\GSensor";

// Needs at least four bytes of value data, which it joins lowest byte first. Bytes 0D 00 00 00
// give 13, whose low three bits post code 5. Values ending in 6 or 7 are posted too, as -1 widened
// through INT_PTR so that the receiver can read the sign back.
void HtcChanged(HANDLE, UINT_PTR userData, const BYTE* data, DWORD size) {
    HWND window = reinterpret_cast<HWND>(userData);
    if (size < 4 || !data || !window || !IsWindow(window)) return;
    const DWORD value = static_cast<DWORD>(data[0]) | static_cast<DWORD>(data[1]) << 8 |
                        static_cast<DWORD>(data[2]) << 16 | static_cast<DWORD>(data[3]) << 24;
    PostMessageW(window, WM_ORIENTATIONCHANGED, static_cast<WPARAM>(static_cast<INT_PTR>(HtcOrientationCode(value))),
                 0);
}

void SamsungChanged(int orientation) {
    const int code = SamsungOrientationCode(orientation);
    // The window is read once into a local, so a Stop that clears the global meanwhile cannot put
    // a null between the check and the post.
    HWND window = g_samsungWindow.load();
    if (code < 0 || !window || !IsWindow(window)) return;
    PostMessageW(window, WM_ORIENTATIONCHANGED, static_cast<WPARAM>(code), 0);
}


// Registers the sensor service of the second maker; false when it cannot run.
bool RegisterSamsungService() {
    // KEY_READ is asked for besides KEY_WRITE because an existing key is read back below.
    HKEY raw = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, u"Services\\SmiSensor", 0, nullptr, 0, KEY_WRITE | KEY_READ, nullptr,
                        &raw, &disposition) != ERROR_SUCCESS)
        return false;
    // These defaults are written to a new key; with an existing key they remain in force for any
    // value that is missing or not a string.
    WCHAR prefix[17] = u"SSS";
    WCHAR dll[MAX_PATH] = u"SmiSensorServer_1.dll";
    auto setDword = [raw](const WCHAR* name, DWORD value) {
        RegSetValueExW(raw, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    };
    auto setString = [raw](const WCHAR* name, const WCHAR* text) {
        // The size is in bytes and counts the terminator: "SSS" takes 8.
        RegSetValueExW(raw, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text),
                       static_cast<DWORD>((wcslen(text) + 1) * sizeof(WCHAR)));
    };
    auto getString = [raw](const WCHAR* name, WCHAR* out, DWORD capacity) {
        WCHAR buffer[MAX_PATH + 1] = {};
        // One character is held back from the query so that the zeroed buffer stays terminated
        // even when the stored string has no terminator.
        DWORD size = sizeof buffer - sizeof(WCHAR), type = 0;
        if (RegQueryValueExW(raw, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) == ERROR_SUCCESS &&
            type == REG_SZ) {
            wcsncpy(out, buffer, capacity - 1);
            out[capacity - 1] = 0;
        }
    };
    // Only a key created just now is filled in; an existing registration keeps its own values.
    if (disposition == REG_CREATED_NEW_KEY) {
        setDword(u"Flags", 2);
        setDword(u"Context", 0);
        setDword(u"Index", 0);
        setDword(u"Keep", 0);
        setDword(u"Order", 10);
        setString(u"DisplayName", u"SMI SDK Sensor Server");
        setString(u"Description", u"SMI SDK Sensor Server");
        setString(u"Prefix", prefix);
        setString(u"Dll", dll);
    } else {
        getString(u"Prefix", prefix, 17);
        getString(u"Dll", dll, MAX_PATH);
    }
    RegCloseKey(raw);
    return RegisterService(prefix, 0, dll, 0) != nullptr;
}

}  // namespace

int SamsungOrientationCode(int value) {
    static const int codes[] = {5, 4, 1, 0, 2, 3};
    return value >= 0 && value <= 5 ? codes[value] : -1;
}

// Masks before testing, so higher bits are ignored: 12 gives 4, while 14 gives 6 and so -1.
int HtcOrientationCode(DWORD value) {
    const int low = static_cast<int>(value & 7);
    return low < 6 ? low : -1;
}

// Takes the library, the sensor, the shell and the notification in that order. A failure at any
// step goes through Stop, which copes with a partly filled object, so the second maker's sensor
// can be tried from a clean state.
BOOL HtcOrientation::Start(HWND window) {
    if (sensor) Stop();
    library = LoadLibraryW(u"HTCSensorSDK");
    if (library) {
        open = GetProcAddress(library, "HTCSensorOpen");
        close = GetProcAddress(library, "HTCSensorClose");
        if (!open || !close) {
            FreeLibrary(library);
            library = nullptr;
        }
    }
    if (!library) {
        Stop();
        return FALSE;
    }
    sensor = reinterpret_cast<HtcSensorOpenProc>(open)(1);
    if (!sensor) {
        Stop();
        return FALSE;
    }
    const WCHAR* value = u"EventChanged";
    RegKey key(kHtcKey, HKEY_LOCAL_MACHINE);
    DWORD size = 0;
    // The extended value is watched only if it exists with exactly four bytes, the size HtcChanged
    // can decode; otherwise the plain one is.
    if (key.Open(u"", FALSE) && key.QueryValue(u"EventChangedEx", nullptr, &size) && size == 4) value = u"EventChangedEx";
    key.Close();
    shell = LoadLibraryW(u"aygshell.dll");
    auto notify = shell ? reinterpret_cast<RegistryNotifyCallbackProc>(GetProcAddress(shell, "RegistryNotifyCallback"))
                        : nullptr;
    const NotifyCondition condition{0, 7, 0};
    if (!notify || notify(HKEY_LOCAL_MACHINE, kHtcKey, value, HtcChanged, reinterpret_cast<UINT_PTR>(window),
                          &condition, &notification) < 0) {
        // Cleared so that Stop does not close a notification that was never made.
        notification = nullptr;
        Stop();
        return FALSE;
    }
    return TRUE;
}

// Can be called repeatedly or after a partial start, as each handle is tested and then nulled. The
// notification is closed while the shell library is loaded, and the sensor while its own library
// is, because the closing procedures live in those libraries.
BOOL HtcOrientation::Stop() {
    if (notification && shell) {
        if (auto closeNotification =
                reinterpret_cast<RegistryCloseNotificationProc>(GetProcAddress(shell, "RegistryCloseNotification")))
            closeNotification(notification);
    }
    notification = nullptr;
    if (shell) FreeLibrary(shell);
    shell = nullptr;
    if (sensor && close) reinterpret_cast<HtcSensorCloseProc>(close)(sensor);
    sensor = nullptr;
    if (library) FreeLibrary(library);
    library = nullptr;
    open = close = nullptr;
    return TRUE;
}

BOOL SamsungOrientation::Start(HWND window) {
    // Stored before the handler is registered, so that a change reported at once already finds its
    // window.
    g_samsungWindow.store(window);
    RegKey motion(u"ControlPanel", HKEY_CURRENT_USER);
    DWORD automatic = 0;
    if (motion.Open(u"MotionSensor", FALSE)) motion.GetDword(u"AutoOrientation", &automatic);
    motion.Close();
    // Success is returned with no library loaded, so the caller marks the sensor active although
    // nothing will be posted from here.
    if (automatic) {
        // The system turns the display itself.
        Stop();
        return TRUE;
    }
    library = LoadLibraryW(u"SamsungMobilesdk_1");
    if (!library) return FALSE;
    registerHandler = GetProcAddress(library, "SmiOrientationRegisterOnChangeHandler");
    unregisterHandler = GetProcAddress(library, "SmiOrientationUnregisterOnChangeHandler");
    if (registerHandler && unregisterHandler) {
        auto registerProc = reinterpret_cast<SamsungRegisterProc>(registerHandler);
        int result = registerProc(SamsungChanged);
        if (result == 0) return TRUE;
        // 6: the sensor service is not running; register it and try once more.
        if (result == 6 && RegisterSamsungService() && registerProc(SamsungChanged) == 0) return TRUE;
    }
    FreeLibrary(library);
    library = nullptr;
    registerHandler = unregisterHandler = nullptr;
    return FALSE;
}

// The window is cleared first, so a late callback posts nothing. Without a library there is
// nothing to undo and the result is TRUE; otherwise it tells whether unregistering returned 0.
BOOL SamsungOrientation::Stop() {
    g_samsungWindow.store(nullptr);
    if (!library) return TRUE;
    const int result = unregisterHandler ? reinterpret_cast<SamsungUnregisterProc>(unregisterHandler)() : 0;
    FreeLibrary(library);
    library = nullptr;
    registerHandler = unregisterHandler = nullptr;
    return result == 0;
}

OrientationSensors::~OrientationSensors() {
    samsung.Stop();
    htc.Stop();
}

BOOL StartOrientationSensor(HWND window) {
    // A second start keeps the window of the first; to change it, StopOrientationSensor must come
    // before.
    if (g_sensors.active) return TRUE;
    if (!IsWindowsMobile5OrLater()) return FALSE;
    if (g_sensors.htc.Start(window) || g_sensors.samsung.Start(window)) {
        g_sensors.active = true;
        return TRUE;
    }
    return FALSE;
}

// Stops both makers without asking which one started, since stopping an idle one does nothing.
// When the first maker's sensor was running, the second has no library and the result is TRUE.
BOOL StopOrientationSensor() {
    g_sensors.active = false;
    g_sensors.htc.Stop();
    return g_sensors.samsung.Stop();
}

BOOL IsOrientationSensorActive() { return g_sensors.active; }
