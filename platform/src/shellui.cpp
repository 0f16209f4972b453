// Full-screen mode, the soft input panel, tap-and-hold and system parameters.

#include "platform/shellui.h"

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include "platform/clock.h"
#include "platform/display.h"

namespace {

// `lock` guards the other members. The panel starts docked but hidden, as SIPF_ON is not set.
struct ShellState {
    std::mutex lock;
    std::map<HWND, DWORD> fullScreen;
    DWORD sipFlags = SIPF_DOCKED;
    std::u16string oemInfo = u"Emulated Device";
};

ShellState& Shell() {
    // As the state is not destroyed, calls made while the process exits still find a valid lock.
    static ShellState* s = new ShellState;   // lives for the whole process
    return *s;
}

// Screen areas: the task bar at the top and the menu bar at the bottom are
// 26 pixels high (x the screen scale); the panel sits on the menu bar.
int BarHeight() { return 26 * platform::ScreenScale(); }
int SipHeight() { return 80 * platform::ScreenScale(); }

// On a 240 x 320 screen at scale 1 the panel spans y = 214 to 294. The visible desktop runs from
// 26 to 214 with the panel up and from 26 to 294 with it down; the panel's rectangle is given in
// both cases.
void FillSipInfo(SIPINFO* info, DWORD flags) {
    const int w = platform::ScreenWidth(), h = platform::ScreenHeight();
    info->fdwFlags = flags;
    info->rcSipRect = RECT{0, h - BarHeight() - SipHeight(), w, h - BarHeight()};
    info->rcVisibleDesktop = RECT{0, BarHeight(), w, (flags & SIPF_ON) ? info->rcSipRect.top : h - BarHeight()};
    info->dwImDataSize = 0;
    info->pvImData = nullptr;
}

constexpr DWORD kSipInfoMinimum = offsetof(SIPINFO, dwImDataSize);

// Collects the windows first and sends afterwards, so handlers that create or destroy windows do
// not disturb the enumeration. Call it without the shell lock: a handler may well call SipGetInfo,
// which takes that lock, and std::mutex is not recursive.
void AnnounceSipChange() {
    std::vector<HWND> windows;
    EnumWindows([](HWND h, LPARAM p) {
        reinterpret_cast<std::vector<HWND>*>(p)->push_back(h);
        return TRUE;
    }, reinterpret_cast<LPARAM>(&windows));
    for (HWND h : windows) SendNotifyMessageW(h, WM_SETTINGCHANGE, SPI_SETSIPINFO, 0);
}

bool SetSipFlags(DWORD flags) {
    bool changed;
    {
        ShellState& s = Shell();
        std::lock_guard<std::mutex> guard(s.lock);
        // Only SIPF_ON is taken from the caller; the other bits, such as SIPF_DOCKED, stay as they
        // were.
        const DWORD next = (s.sipFlags & ~static_cast<DWORD>(SIPF_ON)) | (flags & SIPF_ON);
        changed = next != s.sipFlags;
        s.sipFlags = next;
    }
    // Showing a panel that is already up sends nothing. The lock has been released by this point,
    // as AnnounceSipChange needs.
    if (changed) AnnounceSipChange();
    return true;
}

}  // namespace

BOOL SHFullScreen(HWND window, DWORD state) {
    if (!IsWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    ShellState& s = Shell();
    std::lock_guard<std::mutex> guard(s.lock);
    // The state is only recorded, replacing the window's earlier one; FullScreenState reads it
    // back.
    s.fullScreen[window] = state;
    return TRUE;
}

BOOL SipGetInfo(SIPINFO* info) {
    if (!info || info->cbSize < kSipInfoMinimum) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    DWORD flags;
    {
        std::lock_guard<std::mutex> guard(Shell().lock);
        // The flags are copied out so that the lock is not held while the rectangles are worked
        // out.
        flags = Shell().sipFlags;
    }
    FillSipInfo(info, flags);
    return TRUE;
}

BOOL SipSetInfo(SIPINFO* info) {
    if (!info || info->cbSize < kSipInfoMinimum) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Of the caller's structure only the flags are used, and of those only SIPF_ON; the rectangles
    // are ignored.
    return SetSipFlags(info->fdwFlags) ? TRUE : FALSE;
}

BOOL SipShowIM(DWORD flags) { return SetSipFlags(flags) ? TRUE : FALSE; }

BOOL SHSipPreference(HWND window, SIPSTATE state) {
    // A null window is accepted, since the panel is shared by all windows and the handle is only
    // checked.
    if (window && !IsWindow(window)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    switch (state) {
    case SIP_UP: return SipShowIM(SIPF_ON);
    case SIP_DOWN:
    case SIP_FORCEDOWN: return SipShowIM(SIPF_OFF);
    // Other states succeed without changing the panel.
    default: return TRUE;
    }
}

BOOL SHSipInfo(UINT action, UINT, PVOID info, UINT) {
    switch (action) {
    case SPI_GETSIPINFO: return SipGetInfo(static_cast<SIPINFO*>(info));
    case SPI_SETSIPINFO: return SipSetInfo(static_cast<SIPINFO*>(info));
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
}

BOOL SystemParametersInfoW(UINT action, UINT param, PVOID info, UINT winIni) {
    auto copyText = [&](const std::u16string& text) -> BOOL {
        // The size is in bytes; the text is cut to fit and always terminated.
        const size_t room = param / sizeof(WCHAR);
        if (!info || room == 0) {
            SetLastError(ERROR_INSUFFICIENT_BUFFER);
            return FALSE;
        }
        // With a 10-byte buffer there is room for 5 units, so "PocketPC" comes back as "Pock" and
        // a terminator.
        const size_t n = std::min(text.size(), room - 1);
        std::memcpy(info, text.data(), n * sizeof(WCHAR));
        static_cast<WCHAR*>(info)[n] = 0;
        return TRUE;
    };
    switch (action) {
    case SPI_GETOEMINFO: {
        std::u16string text;
        {
            std::lock_guard<std::mutex> guard(Shell().lock);
            // Copied under the lock because SetOemInfo may replace the string from another thread.
            text = Shell().oemInfo;
        }
        return copyText(text);
    }
    case SPI_GETPLATFORMTYPE: return copyText(u"PocketPC");
    case SPI_GETWORKAREA: {
        if (!info) return FALSE;
        int top = BarHeight();
        // The device shell's title bar, in whichever program of the device.
        RECT bar{};
        // A visible title bar that touches the top of the screen sets the upper edge to its
        // bottom; otherwise the task bar's height stands. The lower edge is the full screen
        // height, without taking off the menu bar.
        if (HWND shown = FindWindowW(platform::kTitleBarClass, nullptr);
            shown && IsWindowVisible(shown) && GetWindowRect(shown, &bar) && bar.top <= 0)
            top = std::max<int>(0, bar.bottom);
        *static_cast<RECT*>(info) = RECT{0, top, platform::ScreenWidth(), platform::ScreenHeight()};
        return TRUE;
    }
    case SPI_GETSIPINFO:
    case SPI_SETSIPINFO: return SHSipInfo(action, param, info, winIni);
    default:
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
}

// Blocks the calling thread until the hold time has passed or the gesture is ruled out, and
// returns GN_CONTEXTMENU or 0.
DWORD SHRecognizeGesture(SHRGINFO* info) {
    if (!info || info->cbSize < sizeof(DWORD) + sizeof(HWND) + sizeof(POINT)) return 0;
    const HWND window = info->hwndClient;
    const DWORD hold = (info->dwFlags & SHRG_LONGDELAY) ? platform::kLongHoldTimeMs : platform::kHoldTimeMs;
    const int slop = GetSystemMetrics(SM_CXDRAG);
    const uint64_t start = platform::NowMs();
    for (;;) {
        // The stylus lifted, or moved away, before the hold time: no gesture.
        MSG msg;
        // Messages are only looked at, so a button-up or other mouse message that ends the wait
        // stays queued for the window's own message loop.
        while (PeekMessageW(&msg, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_NOREMOVE)) {
            if (msg.message == WM_LBUTTONUP) return 0;
            if (msg.message != WM_MOUSEMOVE) return 0;
            POINT p{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
            // A mouse message carries coordinates of its own window, while ptDown is compared in
            // those of hwndClient.
            if (msg.hwnd != window) MapWindowPoints(msg.hwnd, window, &p, 1);
            // Each axis is tested separately, and a move of exactly the drag width still counts as
            // holding still.
            if (std::abs(p.x - info->ptDown.x) > slop || std::abs(p.y - info->ptDown.y) > slop) return 0;
            // Without removing the move, the loop would peek at the same message for ever.
            PeekMessageW(&msg, nullptr, WM_MOUSEMOVE, WM_MOUSEMOVE, PM_REMOVE);   // small moves are allowed
        }
        // Also notices a lift for which no message has reached this thread's queue.
        if (!(GetAsyncKeyState(VK_LBUTTON) & 0x8000)) return 0;
        // The time counts from the start of this call, not from the press itself.
        if (platform::NowMs() - start >= hold) break;
        Sleep(10);
    }
    if (info->dwFlags & SHRG_NOTIFYPARENT) {
        HWND parent = GetParent(window);
        // Posted rather than sent, so this function returns without waiting for the parent to
        // handle the command.
        if (parent) PostMessageW(parent, WM_COMMAND, MAKEWPARAM(GN_CONTEXTMENU, 0), reinterpret_cast<LPARAM>(window));
    }
    return GN_CONTEXTMENU;
}

namespace platform {

DWORD FullScreenState(HWND window) {
    std::lock_guard<std::mutex> guard(Shell().lock);
    auto it = Shell().fullScreen.find(window);
    // A window that never called SHFullScreen reports 0.
    return it == Shell().fullScreen.end() ? 0 : it->second;
}

void SetOemInfo(const std::u16string& text) {
    std::lock_guard<std::mutex> guard(Shell().lock);
    Shell().oemInfo = text;
}

}  // namespace platform
