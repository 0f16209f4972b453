/*
 * Answers questions about the device from the version call, the registry, the locale and the file
 * system. The version tests and the network folder name are worked out on first use and kept in
 * globals; GetOsVersion, the registry test and the special folders ask afresh.
 * GetSpecialFolderPath falls back on GetNetworkFolderName for the network folder, so that answer
 * comes from the cache too. ResetSystemInfoCaches returns all caches to their unset values.
 */
#include "base/SystemInfo.h"

#include <cstdarg>
#include <cstring>

#include "platform/files.h"
#include "platform/locale.h"
#include "platform/registry.h"
#include "platform/system.h"
#include "platform/wstring.h"

namespace {

// -1 means not worked out yet; 0 and 1 are answers. A failed version query is kept as 0 and not
// repeated.
int g_pocketPc2002 = -1;
int g_pocketPc2002Cached = -1;
int g_mobile5 = -1;
int g_mobile65 = -1;
WCHAR g_networkName[MAX_PATH] = {0};

bool QueryVersion(OSVERSIONINFOW* info) {
    *info = OSVERSIONINFOW{};
    // GetVersionExW reads this size to recognise the structure and fails without it.
    info->dwOSVersionInfoSize = sizeof(OSVERSIONINFOW);
    return GetVersionExW(info) != FALSE;
}

int ComputePocketPc2002() {
    OSVERSIONINFOW info;
    if (!QueryVersion(&info)) return 0;
    // Only a major version below 4 with a build from 1 to 9999 answers 0. Version 3 with build
    // 9999 gives 0, while build 10000, or a build reported as 0, gives 1.
    if (info.dwMajorVersion < 4 && info.dwBuildNumber >= 1 && info.dwBuildNumber <= 9999) return 0;
    return 1;
}

bool FolderExists(const WCHAR* path) {
    DWORD attributes = GetFileAttributesW(path);
    // The first test is needed because INVALID_FILE_ATTRIBUTES has every bit set and would pass as
    // a directory.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

void CopyPath(WCHAR* buffer, const WCHAR* path) {
    size_t n = wcslen(path);
    // Longer paths are cut to MAX_PATH - 1 characters, leaving room for the terminator.
    if (n >= MAX_PATH) n = MAX_PATH - 1;
    std::memcpy(buffer, path, n * sizeof(WCHAR));
    buffer[n] = 0;
}

}  // namespace

BOOL IsPocketPC2002OrLater() {
    if (g_pocketPc2002 < 0) g_pocketPc2002 = ComputePocketPc2002();
    return g_pocketPc2002;
}

// Makes the same test as IsPocketPC2002OrLater but keeps its answer in a variable of its own.
BOOL IsPocketPC2002OrLaterCached() {
    if (g_pocketPc2002Cached < 0) g_pocketPc2002Cached = ComputePocketPc2002();
    return g_pocketPc2002Cached;
}

BOOL IsWindowsMobile5OrLater() {
    if (g_mobile5 < 0) {
        OSVERSIONINFOW info;
        g_mobile5 = QueryVersion(&info) && info.dwMajorVersion >= 5 ? 1 : 0;
    }
    return g_mobile5;
}

BOOL IsWindowsMobile65OrLater() {
    if (g_mobile65 < 0) {
        OSVERSIONINFOW info;
        if (!QueryVersion(&info)) {
            g_mobile65 = 0;
        } else {
            DWORD major = info.dwMajorVersion, minor = info.dwMinorVersion;
            // The build number matters only for 5.2: build 21000 gives 0 and 21001 gives 1, while
            // 5.3 and 6.0 pass with any build.
            g_mobile65 = (major >= 6 || (major == 5 && minor >= 3) ||
                          (major == 5 && minor == 2 && info.dwBuildNumber >= 21001))
                             ? 1
                             : 0;
        }
    }
    return g_mobile65;
}

BOOL GetOsVersion(DWORD* major, DWORD* minor, DWORD* build) {
    OSVERSIONINFOW info;
    if (!QueryVersion(&info)) return FALSE;
    if (major) *major = info.dwMajorVersion;
    if (minor) *minor = info.dwMinorVersion;
    if (build) *build = info.dwBuildNumber;
    return TRUE;
}

BOOL IsNetworkFsRootRegistered() {
    HKEY comm = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"Comm", 0, KEY_READ, &comm) != ERROR_SUCCESS) return FALSE;
    BOOL result = FALSE;
    HKEY redir = nullptr;
    if (RegOpenKeyExW(comm, u"Redir", 0, KEY_READ, &redir) == ERROR_SUCCESS) {
        DWORD type = 0, value = 0, size = sizeof(value);
        // The value counts only as a nonzero REG_DWORD of full size; a missing value or another
        // type leaves the answer FALSE.
        if (RegQueryValueExW(redir, u"RegisterFSRoot", nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) ==
                ERROR_SUCCESS &&
            type == REG_DWORD && size == sizeof(value) && value != 0)
            result = TRUE;
        RegCloseKey(redir);
    }
    RegCloseKey(comm);
    return result;
}

const WCHAR* GetNetworkFolderName() {
    // An empty name means not chosen yet, which works because each possible choice is a nonempty
    // text.
    if (g_networkName[0]) return g_networkName;
    static const struct {
        const WCHAR* language;
        const WCHAR* folder;
    } kNames[] = {
        {u"German", u"\\Netzwerk"},
        {u"French", u"\\R\u00E9seau"},
        {u"Italian", u"\\Rete"},
        {u"Spanish", u"\\Red"},
        {u"Portuguese", u"\\Rede"},
        {u"Japanese", u"\\\uFF88\uFF6F\uFF84\uFF9C\uFF70\uFF78"},
        {u"Chinese", u"\\\u7DB2\u8DEF"},
    };
    const WCHAR* chosen = u"\\Network";
    WCHAR language[128] = {0};
    // Asks for the language's English name, which is what the table is keyed by.
    if (GetLocaleInfoW(LOCALE_SYSTEM_DEFAULT, LOCALE_SENGLANGUAGE, language, 128) > 0) {
        language[127] = 0;
        for (const auto& entry : kNames) {
            if (_wcsicmp(language, entry.language) == 0) {
                // A matching language is not enough: the folder must exist, otherwise "\Network"
                // stays. The choice is then kept, even if the folder appears later.
                if (FolderExists(entry.folder)) chosen = entry.folder;
                break;
            }
        }
    }
    CopyPath(g_networkName, chosen);
    return g_networkName;
}

BOOL GetSpecialFolderPath(int folder, WCHAR* buffer) {
    if (!buffer) return FALSE;
    buffer[0] = 0;
    // Success with an empty text counts as a failure and leads to the fixed paths.
    if (SHGetSpecialFolderPathW(nullptr, buffer, folder, FALSE) && buffer[0]) return TRUE;
    // The failed call may have left something in the buffer, which must be empty if no fixed path
    // applies.
    buffer[0] = 0;
    const WCHAR* path = nullptr;
    switch (folder) {
        case CSIDL_PROGRAMS: path = u"\\Windows\\Start Menu\\Programs"; break;
        case CSIDL_PERSONAL: path = u"\\My Documents"; break;
        case CSIDL_FAVORITES: path = u"\\Windows\\Start Menu"; break;
        case CSIDL_STARTUP: path = u"\\Windows\\StartUp"; break;
        case CSIDL_STARTMENU: path = u"\\Windows\\Start Menu"; break;
        case CSIDL_NETWORK: path = GetNetworkFolderName(); break;
        case CSIDL_MYPICTURES:
            if (FolderExists(u"\\My Documents\\My Pictures")) {
                path = u"\\My Documents\\My Pictures";
                break;
            }
            // Asks the platform for the documents folder before using its fixed path. The
            // recursion ends there, since CSIDL_PERSONAL has a path of its own.
            return GetSpecialFolderPath(CSIDL_PERSONAL, buffer);
        default: return FALSE;
    }
    CopyPath(buffer, path);
    return TRUE;
}

void DebugTrace(const WCHAR* format, ...) {
    if (!format) return;
    WCHAR text[1024];
    va_list args;
    va_start(args, format);
    int n = _vsnwprintf(text, 1024, format, args);
    va_end(args);
    // A text that does not fit may come back without a terminator, so it is cut to 1023
    // characters.
    if (n < 0 || n >= 1024) text[1023] = 0;
    OutputDebugStringW(text);
}

void ResetSystemInfoCaches() {
    g_pocketPc2002 = g_pocketPc2002Cached = g_mobile5 = g_mobile65 = -1;
    g_networkName[0] = 0;
}
