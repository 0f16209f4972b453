/*
 * Takes the program from its first check to its last cleanup. A second start hands its command
 * line to the running instance and leaves. Otherwise COM, the language module and the shell
 * handlers come up first, then the frame, whose browser opens the start path before the message
 * loop begins. Teardown starts with the frame, while the modules it was built on are still loaded.
 */
#include "browser/ProgramEntry.h"

#include "base/ResourceStrings.h"
#include "browser/AppFrame.h"
#include "browser/NetPostBinding.h"
#include "browser/SingleInstance.h"
#include "gui/Application.h"
#include "gui/SkinMessageBox.h"
#include "platform/comapartment.h"
#include "platform/modules.h"
#include "platform/process.h"
#include "platform/windows.h"
#include "platform/wstring.h"
#include "shell/ShellStartup.h"

const WCHAR kApplicationName[] = u"Zuvex Marovel";
DWORD RestartAfterExit = 0;

namespace {
HINSTANCE g_instance = nullptr;
}  // namespace

HINSTANCE GetProgramInstance() { return g_instance; }

int MarovelMain(HINSTANCE instance, const WCHAR* commandLine) {
    // Stands before anything is created, so the early return has nothing to tear down.
    if (HandOverToRunningInstance(commandLine)) return -1;
    RestartAfterExit = 0;
    auto* application = new Application(kApplicationName);
    g_instance = instance;
    CoInitializeEx(nullptr, 0);
    LoadLanguageModule(instance, kApplicationName, nullptr);
    InitShellHandlers(nullptr, nullptr, nullptr);

    // ShowMessage (also the web-services library's message callback) shows skinned boxes.
    InstallSkinMessageBox();
    auto* frame = new AppFrame;
    // When the frame cannot be created, the run skips to the same teardown and still returns 0.
    if (frame->CreateFrame(instance)) {
        MainBrowserWnd& browser = frame->GetBrowser();
        browser.AttachLayout(frame);
        WCHAR path[MAX_PATH] = {};
        StripPathQuotes(commandLine, path, MAX_PATH);
        browser.OpenStartPath(path);
        // A close during the start (a question the start path asked) ends the run here.
        if (HWND window = frame->GetHandle(); window && IsWindow(window)) {
            SetForegroundWindow(window);
            application->Run(window);
        }
    }

    delete frame;
    // The web-services library: profiles of the services used are stored, then it is unloaded.
    UnloadNetPostModule();
    ShutdownShell(0);
    FreeLanguageModule();
    CoUninitialize();
    if (RestartAfterExit) {
        WCHAR self[MAX_PATH] = {};
        GetModuleFileNameW(instance, self, MAX_PATH);
        PROCESS_INFORMATION info{};
        // The null command line keeps the start path from being passed on again. Closing both
        // handles does not end the new process.
        if (CreateProcessW(self, nullptr, nullptr, nullptr, FALSE, 0, nullptr, nullptr, nullptr, &info)) {
            if (info.hProcess) CloseHandle(info.hProcess);
            if (info.hThread) CloseHandle(info.hThread);
        }
    }
    delete application;
    g_instance = nullptr;
    return 0;
}
