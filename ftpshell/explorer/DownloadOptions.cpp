/*
 * Holds one shared set of options that is filled from the registry on first use and then served
 * from memory. Callers change it through the pointer GetDownloadOptions returns, and the changes
 * last only once SaveDownloadOptions writes them.
 */
#include "ftpshell/explorer/DownloadOptions.h"

#include "platform/registry.h"

namespace {

constexpr WCHAR kOptionsKey[] = u"Software\\Zuvex\\FTP";

DownloadOptions g_options;
bool g_loaded = false;

// Leaves the default in place unless the value is a DWORD within range; an incomplete action of 3,
// for one, is ignored.
void Read(HKEY key, const WCHAR* name, DWORD* value, DWORD highest) {
    DWORD data = 0, size = sizeof data, type = 0;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&data), &size) == ERROR_SUCCESS &&
        type == REG_DWORD && size == sizeof data && data <= highest)
        *value = data;
}

}  // namespace

DownloadOptions* GetDownloadOptions() {
    if (!g_loaded) {
        // Set before the key is opened, so a missing key means defaults from then on, without
        // another try until ResetDownloadOptions.
        g_loaded = true;
        g_options = DownloadOptions{};
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kOptionsKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
            Read(key, u"IncompleteDwnAction", &g_options.incompleteAction, kIncompleteDelete);
            Read(key, u"TransferType", &g_options.transferType, kTransferAscii);
            RegCloseKey(key);
        }
    }
    return &g_options;
}

void SaveDownloadOptions() {
    // Going through the getter loads the stored values first, so saving before any read does not
    // overwrite them with defaults.
    const DownloadOptions* options = GetDownloadOptions();
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kOptionsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr) !=
        ERROR_SUCCESS)
        return;
    RegSetValueExW(key, u"IncompleteDwnAction", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&options->incompleteAction),
                   sizeof(DWORD));
    RegSetValueExW(key, u"TransferType", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&options->transferType),
                   sizeof(DWORD));
    RegCloseKey(key);
}

void ResetDownloadOptions() {
    g_loaded = false;
    g_options = DownloadOptions{};
}
