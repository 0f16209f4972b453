#pragma once
// The device UI library's free services: the input panel, the menu bar's
// height and creation, fonts scaled to the screen, help through the help
// viewer, resource strings in one shared buffer, and the UI thread on which
// all of the library's shared state lives.

#include <functional>

#include "platform/types.h"
#include "platform/windows.h"

// Whether the input panel is up (0 when its state cannot be read).
BOOL IsSipVisible();
// Raises (show 1) or lowers (show 0) the panel when it is not so already;
// the answer of the system call, or 0 when nothing was done.
BOOL SetSipVisible(HWND window, BOOL show);

// The menu bar's height in pixels; cached after the first success.
int GetMenuBarHeight();
// Forgets the cached height (the screen changed size; tests).
void ResetMenuBarHeight();

// A menu bar from a menu-bar resource of the language module for the owner
// window (0: an empty bar); 0 when it cannot be made.
HWND CreateMenuBar(UINT resourceId, HWND owner, DWORD flags);

// The system font made bold or not, `size` border units high (negative:
// character height), ClearType-compatible when asked and available.
HFONT CreateUiFont(BOOL bold, int size, BOOL clearType);

// The program's help file, which the help command opens (none by default).
void SetApplicationHelpFile(const WCHAR* helpFile);
const WCHAR* GetApplicationHelpFile();
// Starts the help viewer on "file:<help file>#<topic>" (topic "Main_Contents"
// by default); 0 without a help file or when the viewer cannot start.
BOOL ShowHelp(HWND window, const WCHAR* helpFile, const WCHAR* topic);

// String `id` from the module (0: the language module) in one buffer of 255
// characters that the next call overwrites; an empty text for a missing id.
const WCHAR* LoadResStringStatic(UINT id, HINSTANCE module);

// The thread the library's windows and shared state belong to: the thread
// that calls this first (the module's start-up); later calls do nothing.
void SetUiThread();
BOOL IsUiThread();
// Runs `work` on the UI thread and waits for it (at once when called there).
void RunOnUiThread(const std::function<void()>& work);
// Ends the UI-thread runner (module shutdown; tests).
void ReleaseUiThread();
