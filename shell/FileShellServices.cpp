/*
 * Supplies the base library with the shell's error texts, prompt and progress window through one
 * static service object, whose address is handed over on installing and replaced by null on
 * uninstalling.
 */
#include "shell/FileShellServices.h"

#include "base/ShellServices.h"
#include "shell/FileErrors.h"
#include "shell/ProgressWindow.h"
#include "shell/ShellPromptDialog.h"

namespace {

class FileShellServices : public ShellServices {
public:
    DWORD GetErrorText(DWORD error, WCHAR* buffer, int capacity) override {
        return GetFileErrorText(error, buffer, capacity);
    }
    PromptDialog* GetPromptDialog() override { return GetShellPromptDialog(); }
    ProgressDialog* OpenProgressDialog(HWND owner, DWORD initialRange, BOOL twoBars) override {
        ShellProgressDialog* dialog = OpenShellProgressDialog(owner, initialRange, twoBars);
        if (dialog && !dialog->GetWindow()) {
            // Callers of the base library take "no window" as a null answer.
            delete dialog;
            return nullptr;
        }
        // A null dialog falls through to here, so a failed creation and a missing window look the
        // same to the caller.
        return dialog;
    }
};

FileShellServices g_services;

}  // namespace

void InstallFileShellServices() { SetShellServices(&g_services); }
void UninstallFileShellServices() { SetShellServices(nullptr); }
