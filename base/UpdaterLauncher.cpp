/*
 * Finds the updater program and starts it with a command line describing the application.
 * LaunchUpdater looks beside the running program first, through GetModuleSiblingPath, and then in
 * one fixed system folder.
 */
#include "base/UpdaterLauncher.h"

#include <string>

#include "base/FileUtils.h"
#include "platform/files.h"
#include "platform/modules.h"
#include "platform/process.h"
#include "platform/wstring.h"

BOOL GetModuleSiblingPath(WCHAR* buffer, const WCHAR* fileName, HMODULE module) {
    if (!buffer) return FALSE;
    buffer[0] = 0;
    if (!fileName) return FALSE;
    WCHAR path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    // A return equal to the buffer size means the path was cut short, so it is refused too.
    if (length == 0 || length >= MAX_PATH) return FALSE;
    path[length] = 0;
    WCHAR* slash = wcsrchr(path, u'\\');
    if (!slash) return FALSE;
    // Counts the characters up to and including the backslash: "\App\prog.exe" gives 5, and with
    // "ZUpdate.exe" 16. The sum must stay below MAX_PATH to leave room for the terminator.
    const size_t folder = static_cast<size_t>(slash - path) + 1;
    if (folder + wcslen(fileName) >= MAX_PATH) return FALSE;
    slash[1] = 0;
    wcscpy(buffer, path);
    wcscat(buffer, fileName);
    return TRUE;
}

BOOL LaunchUpdater(const WCHAR* application, const WCHAR* language, int version, BOOL skins, BOOL oem) {
    if (!application || !language || version < 1) return FALSE;
    WCHAR updater[MAX_PATH];
    if (!GetModuleSiblingPath(updater, u"ZUpdate.exe", nullptr) || !PlainFileExists(updater)) {
        wcscpy(updater, u"\\Windows\\ZUpdate.exe");
        if (!PlainFileExists(updater)) return FALSE;
    }
    std::u16string line = platform::Format(u"-app=%s -lang=%s -version=%i -showall", application, language, version);
    if (skins) line += u" -skins";
    if (oem) line += u" -OEM";
    PROCESS_INFORMATION info{};
    // CreateProcessW may modify the command line, so it gets the string's own writable storage.
    if (!CreateProcessW(updater, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info))
        return FALSE;
    // Closing the handles does not end the updater; it only releases this process's references.
    if (info.hThread) CloseHandle(info.hThread);
    if (info.hProcess) CloseHandle(info.hProcess);
    return TRUE;
}
