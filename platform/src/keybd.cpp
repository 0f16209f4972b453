// Synthesised keyboard input: keys and characters of an input method or a
// keyboard driver, delivered to the window that has the keyboard focus.

#include "platform/keybd.h"

#include "platform/messages.h"
#include "platform/sip.h"
#include "platform/src/devicewindows.h"
#include "platform/windows.h"

namespace {

constexpr LPARAM kKeyUpBits = (static_cast<LPARAM>(1) << 30) | (static_cast<LPARAM>(1) << 31);

}  // namespace

HWND GetForegroundKeyboardTarget() {
    if (HWND focus = GetFocus()) return focus;
    if (HWND active = GetActiveWindow()) return active;
    return platform::win::OtherProgramForeground();
}

void keybd_event(BYTE virtualKey, BYTE, DWORD flags, ULONG_PTR) {
    const bool down = (flags & KEYEVENTF_KEYUP) == 0;
    if (GetFocus() || GetActiveWindow()) {
        // This program's own windows: the same path as a hardware key, so
        // that the key state follows.
        platform::InjectKey(virtualKey, down);
        return;
    }
    if (HWND other = platform::win::OtherProgramForeground())
        PostMessageW(other, down ? WM_KEYDOWN : WM_KEYUP, virtualKey, down ? 1 : 1 | kKeyUpBits);
}

BOOL PostKeybdMessage(HWND window, UINT virtualKey, UINT keyFlags, UINT count, UINT*, UINT* characters) {
    if (window == reinterpret_cast<HWND>(static_cast<intptr_t>(-1))) window = GetForegroundKeyboardTarget();
    if (!window || !IsWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    const bool down = (keyFlags & KeyStateDownFlag) != 0;
    if (count == 0 || !characters)
        return PostMessageW(window, down ? WM_KEYDOWN : WM_KEYUP, virtualKey & 0xFF, down ? 1 : 1 | kKeyUpBits);
    if (!down) return TRUE;     // a released key types nothing
    for (UINT i = 0; i < count; ++i)
        if (!PostMessageW(window, WM_CHAR, static_cast<WCHAR>(characters[i]), 1)) return FALSE;
    return TRUE;
}
