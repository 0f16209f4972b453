#include "keyboard/KeyboardRegistry.h"

#include "base/RegKey.h"
#include "platform/files.h"
#include "platform/wstring.h"

bool GetKeyboardInstallDir(WCHAR* buffer) {
    buffer[0] = 0;
    if (RegReadString(HKEY_LOCAL_MACHINE, kKeyboardInstallKey, kKeyboardInstallDirValue, buffer, MAX_PATH) &&
        buffer[0] && GetFileAttributesW(buffer) != INVALID_FILE_ATTRIBUTES)
        return true;
    buffer[0] = 0;
    if (!SHGetSpecialFolderPath(nullptr, buffer, CSIDL_PROGRAM_FILES, FALSE)) buffer[0] = 0;
    const size_t length = wcslen(buffer);
    if (length + 1 + wcslen(kKeyboardInstallFolderName) >= MAX_PATH) return false;
    wcscat(buffer, u"\\");
    wcscat(buffer, kKeyboardInstallFolderName);
    // A guessed folder is recorded only when it is really there, so that a
    // later install can still put its own path in place.
    if (GetFileAttributesW(buffer) == INVALID_FILE_ATTRIBUTES) return false;
    RegWriteString(HKEY_LOCAL_MACHINE, kKeyboardInstallKey, kKeyboardInstallDirValue, buffer);
    return true;
}
