#include "base/UpdaterLauncher.h"

#include <atomic>
#include <string>

#include "platform/files.h"
#include "platform/modules.h"
#include "platform/process.h"
#include "platform/wstring.h"

namespace {

// Starts the program as a process of its own; the caller does not keep it.
class SystemLauncher : public ProgramLauncher {
public:
    BOOL Launch(const WCHAR* programPath, const WCHAR* commandLine) override {
        std::u16string line = commandLine ? commandLine : u"";
        PROCESS_INFORMATION info{};
        if (!CreateProcessW(programPath, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info))
            return FALSE;
        if (info.hThread) CloseHandle(info.hThread);
        if (info.hProcess) CloseHandle(info.hProcess);
        return TRUE;
    }
};

SystemLauncher g_systemLauncher;
std::atomic<ProgramLauncher*> g_launcher{nullptr};

bool IsFile(const WCHAR* path) {
    const DWORD attributes = GetFileAttributesW(path);
    return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

void SetProgramLauncher(ProgramLauncher* launcher) { g_launcher = launcher; }

BOOL GetModuleSiblingPath(WCHAR* buffer, const WCHAR* fileName, HMODULE module) {
    if (!buffer) return FALSE;
    buffer[0] = 0;
    if (!fileName) return FALSE;
    WCHAR path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(module, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return FALSE;
    path[length] = 0;
    WCHAR* slash = wcsrchr(path, u'\\');
    if (!slash) return FALSE;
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
    if (!GetModuleSiblingPath(updater, u"ZUpdate.exe", nullptr) || !IsFile(updater)) {
        wcscpy(updater, u"\\Windows\\ZUpdate.exe");
        if (!IsFile(updater)) return FALSE;
    }
    std::u16string line = platform::Format(u"-app=%s -lang=%s -version=%i -showall", application, language, version);
    if (skins) line += u" -skins";
    if (oem) line += u" -OEM";
    ProgramLauncher* launcher = g_launcher.load();
    return (launcher ? launcher : &g_systemLauncher)->Launch(updater, line.c_str());
}
