// The three exports of the ZFtpShell explorer module and its entry point.

#include "base/ResourceStrings.h"
#include "ftpshell/explorer/FileShellHost.h"
#include "ftpshell/explorer/FtpCommand.h"
#include "ftpshell/explorer/FtpItems.h"
#include "ftpshell/explorer/FtpSessionList.h"
#include "platform/modules.h"
#include "platform/registry.h"
#include "platform/sockets.h"
#include "platform/wstring.h"

namespace {

HINSTANCE g_instance = nullptr;
// True only after a successful WSAStartup, because each success needs one matching WSACleanup and
// a failure needs none.
bool g_winsock = false;

constexpr int kShellVersion = 800;
constexpr WCHAR kModuleKey[] = u"My FTP Locations";

bool SetDword(HKEY key, const WCHAR* name, DWORD value) {
    return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
           ERROR_SUCCESS;
}

}  // namespace

extern "C" {

HRESULT ZShellGetRoot(ShellItem** out) {
    if (out) *out = CreateFtpItem(u"\\", nullptr, nullptr);
    return 0;
}

int ZShellGetVersion() { return kShellVersion; }

// modulesKey is a path below HKEY_LOCAL_MACHINE, and the module's own key is made or deleted
// beneath it. Answers 0 when every step worked, otherwise -1.
int ZShellInstall(const WCHAR* modulesKey, BOOL install) {
    if (!modulesKey) return -1;
    HKEY modules = nullptr;
    if (!install) {
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, modulesKey, 0, KEY_ALL_ACCESS, &modules) != ERROR_SUCCESS) return -1;
        // RegDeleteKeyW removes the key with its values but fails when the key is missing or has
        // subkeys, which is answered with -1.
        const LONG deleted = RegDeleteKeyW(modules, kModuleKey);
        RegCloseKey(modules);
        return deleted == ERROR_SUCCESS ? 0 : -1;
    }
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, modulesKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &modules, nullptr) !=
        ERROR_SUCCESS)
        return -1;
    HKEY key = nullptr;
    const LONG made = RegCreateKeyExW(modules, kModuleKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    // The child key's handle stands on its own, so the parent can be closed before the result is
    // checked.
    RegCloseKey(modules);
    if (made != ERROR_SUCCESS) return -1;
    WCHAR library[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(g_instance, library, MAX_PATH);
    // The chain stops at the first failure and leaves the values already written. A length of
    // MAX_PATH means the path was cut. The stored size counts the terminator: 20 characters take
    // 42 bytes.
    const bool ok = SetDword(key, u"Active", 1) && length > 0 && length < MAX_PATH &&
                    RegSetValueExW(key, u"Library", 0, REG_SZ, reinterpret_cast<const BYTE*>(library),
                                   (length + 1) * sizeof(WCHAR)) == ERROR_SUCCESS &&
                    SetDword(key, u"PidlTypeMask", kFtpItemClass) && SetDword(key, u"Visible", 1);
    RegCloseKey(key);
    return ok ? 0 : -1;
}

BOOL DllMain(HINSTANCE instance, DWORD reason, void*) {
    if (reason == DLL_PROCESS_ATTACH) {
        // Kept for ZShellInstall, which asks for this module's own file name.
        g_instance = instance;
        LoadLanguageModule(instance, u"Explorer", u"Lang\\ZFtpShell");
        TheFileShellHost().Bind();
        WSADATA data;
        g_winsock = WSAStartup(MAKEWORD(1, 1), &data) == 0;
        platform::RegisterOrdinalNames(u"ZFtpShell.dll",
                                       {{1, "ZShellGetRoot"}, {2, "ZShellGetVersion"}, {3, "ZShellInstall"}});
    } else if (reason == DLL_PROCESS_DETACH) {
        TheFileShellHost().Unbind();
        if (g_winsock) WSACleanup();
        g_winsock = false;
        FreeAllSessions();
        ResetFtpCommandState();
        FreeLanguageModule();
        platform::ForgetOrdinalNames(u"ZFtpShell.dll");
    }
    // A failed Winsock start does not refuse the load.
    return TRUE;
}

}  // extern "C"
