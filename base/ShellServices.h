#pragma once
// What the base library and the imaging engine use of the file-explorer
// shell: its file-error texts, its progress window and its overwrite prompt.
// The shell installs its implementation with SetShellServices; until then the
// defaults below answer (system message texts, no progress window, a prompt
// that skips).

#include "base/ProgressDialog.h"
#include "base/PromptDialog.h"
#include "platform/types.h"

// What the shell supplies.
class ShellServices {
public:
    virtual ~ShellServices() = default;
    // Writes the text of a file-system error; the buffer is emptied first.
    virtual DWORD GetErrorText(DWORD error, WCHAR* buffer, int capacity) = 0;
    // Never null.
    virtual PromptDialog* GetPromptDialog() = 0;
    // The progress window over the current host window, or null when none
    // can be made.
    virtual ProgressDialog* OpenProgressDialog(HWND owner, DWORD initialRange, BOOL twoBars) = 0;
};

// Installs the shell's services (null = the defaults again); the caller keeps
// ownership.
void SetShellServices(ShellServices* services);

DWORD GetErrorText(DWORD error, WCHAR* buffer, int capacity);
PromptDialog* GetPromptDialog();
ProgressDialog* OpenProgressDialog(HWND owner, DWORD initialRange, BOOL twoBars);
