/*
 * Switches the Bluetooth radio on before a send and puts it back afterwards. EnsureBluetoothOn
 * loads the radio library and stores the mode it found in g_savedMode; RestoreBluetoothMode acts
 * on that value and frees the library. The state lives in plain globals without locking.
 */
#include "sharing/BluetoothRadio.h"

#include "base/FileUtils.h"
#include "platform/modules.h"
#include "platform/sockets.h"
#include "platform/windows.h"

namespace {

typedef int (*BthGetModeFunction)(DWORD* mode);
typedef int (*BthSetModeFunction)(DWORD mode);

// -1 means not looked up yet, 0 absent, 1 present.
int g_winsockPresent = -1;
HMODULE g_radioLibrary = nullptr;
DWORD g_savedMode = 1;       // 1: nothing to restore

BthGetModeFunction GetModeFunction() {
    return reinterpret_cast<BthGetModeFunction>(GetProcAddressW(g_radioLibrary, u"BthGetMode"));
}
BthSetModeFunction SetModeFunction() {
    return reinterpret_cast<BthSetModeFunction>(GetProcAddressW(g_radioLibrary, u"BthSetMode"));
}

}  // namespace

bool IsWinsockPresent() {
    if (g_winsockPresent < 0) {
        // The system module where there is one, else the platform's sockets.
        WSADATA data;
        g_winsockPresent = FileExists(u"\\Windows\\ws2.dll") || WSAStartup(MAKEWORD(2, 2), &data) == 0;
        if (g_winsockPresent) WSACleanup();
    }
    return g_winsockPresent == 1;
}

void DisableWinsock() { g_winsockPresent = 0; }
void ResetWinsockPresent() { g_winsockPresent = -1; }

bool EnsureBluetoothOn() {
    bool usable = true;
    // Without sockets the radio is left alone and the answer is still true.
    if (!IsWinsockPresent()) return usable;
    if (!g_radioLibrary) g_radioLibrary = LoadLibraryW(u"BthUtil.dll");
    if (!g_radioLibrary) return usable;
    const BthGetModeFunction getMode = GetModeFunction();
    const BthSetModeFunction setMode = SetModeFunction();
    if (!getMode || !setMode) {
        FreeLibrary(g_radioLibrary);
        g_radioLibrary = nullptr;
        return usable;
    }
    if (getMode(&g_savedMode) != 0) usable = false;
    // Mode 0 is the only one that leads to a switch. g_savedMode stays 0 after it, which is how
    // RestoreBluetoothMode knows to switch back.
    if (g_savedMode == 0) {
        HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
        if (setMode(1) != 0) usable = false;
        SetCursor(previous);
    }
    return usable;
}

void RestoreBluetoothMode() {
    if (!g_radioLibrary) return;
    if (g_savedMode == 0) {
        if (const BthSetModeFunction setMode = SetModeFunction()) setMode(0);
        // Back to "nothing to restore", so the old value cannot switch the radio off in a later
        // round.
        g_savedMode = 1;
    }
    FreeLibrary(g_radioLibrary);
    g_radioLibrary = nullptr;
}
