// Focus, capture and activation, input state, cursors, system colours and
// the input the presenters inject.

#include <algorithm>

#include "platform/clock.h"
#include "platform/registry.h"
#include "platform/src/gdi_internal.h"
#include "platform/src/devicescreen_internal.h"
#include "platform/src/devicewindows.h"
#include "platform/src/windows_internal.h"
#include "platform/threads.h"

using namespace platform::win;

// Keeps the shared focus, activation, capture, cursor and key state, and turns injected input into
// messages posted to the target window's thread. The state is read and changed under
// GetState().lock, a mutex that isn't recursive, so the lock is released before SendMessageW: a
// window procedure may call straight back in here. Any handle kept across such a gap may have died
// and is looked up again. Setting the focus first activates the window's top-level ancestor, and
// activation reorders s.topLevel and claims the device's foreground. Pointer input aims at the
// capture before the window under the point; keys and characters go to the focus, else to the
// active window.
HWND SetFocus(HWND window) {
    State& s = GetState();
    HWND old;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        old = s.focus;
        if (window) {
            auto w = FindLocked(window);
            if (!w || w->desktop) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return nullptr;
            }
            // A disabled window is refused without setting an error, and the focus stays where it
            // was.
            if (w->style & WS_DISABLED) return nullptr;
        }
        if (old == window) return old;
    }
    if (window) {
        HWND top = TopLevelOf(window);
        // Done without the lock because activation sends messages. Their handlers may move the
        // focus themselves, so old is read again below and the function stops if the window
        // already got it.
        if (top && GetActiveWindow() != top) SetActiveWindow(top);
        std::lock_guard<std::mutex> guard(s.lock);
        old = s.focus;
        if (old == window) return old;
        s.focus = window;
    } else {
        std::lock_guard<std::mutex> guard(s.lock);
        s.focus = nullptr;
    }
    // The loser is told before the winner. Its handler may destroy either window, hence the
    // separate IsWindow test before the second message.
    if (old && IsWindow(old)) SendMessageW(old, WM_KILLFOCUS, reinterpret_cast<WPARAM>(window), 0);
    if (window && IsWindow(window)) SendMessageW(window, WM_SETFOCUS, reinterpret_cast<WPARAM>(old), 0);
    return old;
}

HWND GetFocus() {
    std::lock_guard<std::mutex> guard(GetState().lock);
    return GetState().focus;
}

HWND SetCapture(HWND window) {
    State& s = GetState();
    HWND old;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (window && !FindLocked(window)) return nullptr;
        old = s.capture;
        s.capture = window;
    }
    // Capturing again for the present holder sends nothing. A null window clears the capture and
    // tells the holder.
    if (old && old != window && IsWindow(old))
        SendMessageW(old, WM_CAPTURECHANGED, 0, reinterpret_cast<LPARAM>(window));
    return old;
}

BOOL ReleaseCapture() {
    State& s = GetState();
    HWND old;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        old = s.capture;
        s.capture = nullptr;
    }
    if (old && IsWindow(old)) SendMessageW(old, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture() {
    std::lock_guard<std::mutex> guard(GetState().lock);
    return GetState().capture;
}

namespace {

// Makes the top-level ancestor of a window active and returns the window that was active before,
// or null if the given one is unknown, the desktop or being destroyed. Must be called without the
// lock. Only the window gaining activation sees how; the one losing it gets WA_INACTIVE.
HWND Activate(HWND window, WORD how) {
    State& s = GetState();
    HWND old;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        auto w = FindLocked(window);
        if (!w || w->desktop || w->destroying) return nullptr;
        while (w->parent) w = FindLocked(w->parent);
        // From here on window means the top-level ancestor, so activating a child control
        // activates its frame.
        window = w->handle;
        old = s.active;
        // The device's foreground, and the top of the device's windows (even
        // when it leads this process's already).
        PublishTopLevelLocked(*w, ZMove::Top);
        ClaimForegroundLocked(window);
        if (old == window) return old;
        s.active = window;
        // The activated window comes to the top (under this process's topmost windows).
        auto it = std::find(s.topLevel.begin(), s.topLevel.end(), window);
        if (it != s.topLevel.end()) {
            // The old place is kept as an index because erase invalidates the iterator. With T
            // topmost in [T, A, B], activating B gives was 2 and, in the shortened list [T, A],
            // place 1: it moved, and the list becomes [T, B, A]. Activating A gives 1 and 1, so
            // nothing is repainted.
            const auto was = it - s.topLevel.begin();
            s.topLevel.erase(it);
            const auto at = TopPlaceLocked(s, *w);
            // Worked out before the insert, which invalidates at.
            const bool moved = at - s.topLevel.begin() != was;
            s.topLevel.insert(at, window);
            if (moved && IsVisibleLocked(*w)) InvalidateTreeInScreenLocked(*w, ScreenRectLocked(*w));
        }
    }
    if (old && IsWindow(old)) {
        // The window losing activation ends what it had under way (a popup
        // menu, a drag, a modal loop) before it hears that it is inactive.
        SendMessageW(old, WM_CANCELMODE, 0, 0);
        // Asked again because the WM_CANCELMODE handler may have destroyed the window.
        if (IsWindow(old)) SendMessageW(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(window));
    }
    SendMessageW(window, WM_ACTIVATE, how, reinterpret_cast<LPARAM>(old));
    return old;
}

}  // namespace

HWND SetActiveWindow(HWND window) { return Activate(window, WA_ACTIVE); }

HWND GetActiveWindow() {
    std::lock_guard<std::mutex> guard(GetState().lock);
    return GetState().active;
}

// A handle with its low bit set brings the window's last shown owned pop-up
// forward with it.
BOOL SetForegroundWindow(HWND window) {
    // The mark has to come off before the handle is looked up or compared with an owner: 0x10005
    // means window 0x10004 with its pop-up.
    const uintptr_t value = reinterpret_cast<uintptr_t>(window);
    const bool withPopup = (value & 1) != 0;
    window = reinterpret_cast<HWND>(value & ~static_cast<uintptr_t>(1));
    if (!IsLocalWindowHandle(window)) return ForegroundInOtherProgram(window, withPopup);
    Activate(window, WA_ACTIVE);
    if (withPopup) {
        HWND popup = nullptr;
        {
            State& s = GetState();
            std::lock_guard<std::mutex> guard(s.lock);
            // The list runs from the top down, so the first match is the highest visible pop-up of
            // this owner.
            for (HWND h : s.topLevel) {
                auto o = FindLocked(h);
                if (o && o->owner == window && !o->destroying && IsVisibleLocked(*o)) {
                    popup = h;
                    break;
                }
            }
        }
        // Activated after its owner, and outside the lock that Activate takes itself, so the
        // pop-up ends as the active window.
        if (popup) Activate(popup, WA_ACTIVE);
    }
    return TRUE;
}

HWND GetForegroundWindow() {
    // Another program's foreground window wins; this process's active window is the answer only
    // when there is none.
    if (HWND other = OtherProgramForeground()) return other;
    return GetActiveWindow();
}

namespace {

// Turns a key byte into the Win32 form: bit 7 becomes 0x8000 and bit 0 stays the toggle, so 0x81
// gives 0x8001. Plain Shift and Control also count as down while their left or right key is, but
// take the toggle from their own byte alone.
SHORT KeyStateOf(const BYTE* k, int key) {
    BYTE v = k[key & 0xFF];
    if (key == VK_SHIFT) v |= (k[VK_LSHIFT] | k[VK_RSHIFT]) & 0x80;
    if (key == VK_CONTROL) v |= (k[VK_LCONTROL] | k[VK_RCONTROL]) & 0x80;
    return static_cast<SHORT>(((v & 0x80) ? 0x8000 : 0) | (v & 1));
}

}  // namespace

// As of the last key message this thread took.
SHORT GetKeyState(int key) {
    std::lock_guard<std::mutex> guard(GetState().lock);
    return KeyStateOf(MyQueueLocked()->keys, key);
}

// As of now (the input already injected).
SHORT GetAsyncKeyState(int key) {
    std::lock_guard<std::mutex> guard(GetState().lock);
    // The toggle bit is masked off, which leaves 0 or 0x8000.
    return static_cast<SHORT>(KeyStateOf(GetState().keys, key) & 0x8000);
}

BOOL GetCursorPos(POINT* point) {
    if (!point) return FALSE;
    std::lock_guard<std::mutex> guard(GetState().lock);
    *point = GetState().cursor;
    return TRUE;
}

BOOL SetCursorPos(int x, int y) {
    std::lock_guard<std::mutex> guard(GetState().lock);
    // Only the stored position changes: no move message is posted and the point isn't clipped to
    // the screen.
    GetState().cursor = POINT{x, y};
    return TRUE;
}

HCURSOR LoadCursorW(HINSTANCE, LPCWSTR name) {
    // System cursors are known by their ids; the handle is the id.
    if (!name || !IsAtom(name)) return nullptr;
    return reinterpret_cast<HCURSOR>(const_cast<WCHAR*>(name));
}

HCURSOR SetCursor(HCURSOR cursor) {
    std::lock_guard<std::mutex> guard(GetState().lock);
    HCURSOR old = GetState().cursorHandle;
    GetState().cursorHandle = cursor;
    return old;
}

HCURSOR GetCursor() {
    std::lock_guard<std::mutex> guard(GetState().lock);
    return GetState().cursorHandle;
}

int ShowCursor(BOOL show) {
    std::lock_guard<std::mutex> guard(GetState().lock);
    // Returns the new count, which may go below zero: hiding from the initial 0 gives -1, and each
    // hide needs its own show to undo it.
    return show ? ++GetState().cursorShowCount : --GetState().cursorShowCount;
}

BOOL MessageBeep(UINT) {
    std::lock_guard<std::mutex> guard(GetState().lock);
    ++GetState().beeps;
    return TRUE;
}

namespace {

// The device's colour scheme: HKEY_LOCAL_MACHINE "System\GWE" value
// "SysColor", one little-endian COLORREF per colour index. False when the
// value is missing or too short for the index.
bool SchemeColor(int index, COLORREF* out) {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"System\\GWE", 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    BYTE data[4 * 64] = {};
    DWORD size = sizeof data, type = 0;
    // size goes in as the buffer's 256 bytes and comes back as the length of the value, which the
    // next test relies on.
    const LONG result = RegQueryValueExW(key, u"SysColor", nullptr, &type, data, &size);
    RegCloseKey(key);
    // Entries are four bytes, so index 3 needs at least 16. GetSysColor has already limited the
    // index to its table, which keeps the read inside data.
    if (result != ERROR_SUCCESS || type != REG_BINARY || size < 4u * static_cast<DWORD>(index + 1)) return false;
    // Red comes first and the fourth byte is dropped: 10 20 30 00 in hex becomes 0x302010.
    const BYTE* p = data + 4 * index;
    *out = (static_cast<COLORREF>(p[0]) | static_cast<COLORREF>(p[1]) << 8 | static_cast<COLORREF>(p[2]) << 16) &
           0xFFFFFF;
    return true;
}

}  // namespace

DWORD GetSysColor(int index) {
    static const COLORREF colors[] = {
        RGB(200, 200, 200), RGB(0, 0, 0),       RGB(0, 0, 128),     RGB(128, 128, 128), RGB(255, 255, 255),
        RGB(255, 255, 255), RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(255, 255, 255),
        RGB(192, 192, 192), RGB(192, 192, 192), RGB(128, 128, 128), RGB(0, 0, 128),     RGB(255, 255, 255),
        RGB(192, 192, 192), RGB(128, 128, 128), RGB(128, 128, 128), RGB(0, 0, 0),       RGB(192, 192, 192),
        RGB(255, 255, 255), RGB(0, 0, 0),       RGB(224, 224, 224), RGB(0, 0, 0),       RGB(255, 255, 225),
        RGB(192, 192, 192), RGB(0, 0, 0)};
    // Callers may pass an index with or without the flag; both must reach the same entry.
    index &= ~SYS_COLOR_INDEX_FLAG;
    if (index < 0 || index >= static_cast<int>(sizeof colors / sizeof colors[0])) return 0;
    COLORREF scheme = 0;
    // The registry is read on every call, so a changed scheme shows at the next one. The table
    // only fills in for entries the scheme lacks.
    if (SchemeColor(index, &scheme)) return scheme;
    return colors[index];
}

HBRUSH GetSysColorBrush(int index) {
    index &= ~SYS_COLOR_INDEX_FLAG;
    if (index < 0 || index > COLOR_STATICTEXT) return nullptr;
    // Built once, on the first call, with the colours GetSysColor gives at that moment. The array
    // is kept for the life of the process, so callers share the same handles.
    static HBRUSH* brushes = [] {
        auto* b = new HBRUSH[COLOR_STATICTEXT + 1];
        for (int i = 0; i <= COLOR_STATICTEXT; ++i) {
            auto brush = std::make_shared<platform::gdi::Brush>();
            brush->color = GetSysColor(i);
            brush->stock = true;
            b[i] = reinterpret_cast<HBRUSH>(platform::gdi::Register(brush));
        }
        return b;
    }();
    return brushes[index];
}

// ---- Input ---------------------------------------------------------------------------

namespace platform {

void InjectPointer(PointerAction action, int x, int y) {
    // When the router takes the event, nothing in this process's state changes here.
    if (screen::RoutePointer(action, x, y)) return;
    screen::InjectPointerHeld(action, x, y, nullptr);
}

namespace screen {

// Returns the window the pointer was aimed at, even if it is disabled and gets no message, or null
// if there is none. Call it without the lock.
HWND InjectPointerHeld(PointerAction action, int x, int y, HWND held) {
    State& s = GetState();
    HWND target = nullptr;
    HWND top = nullptr;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        s.cursor = POINT{x, y};
        // A press sets bit 7 and flips the toggle, a release keeps only the toggle: 0x00, down
        // 0x81, up 0x01, down 0x80, up 0x00.
        if (action == PointerAction::Down) s.keys[VK_LBUTTON] = static_cast<BYTE>(0x80 | ((s.keys[VK_LBUTTON] & 1) ^ 1));
        if (action == PointerAction::Up) s.keys[VK_LBUTTON] &= 1;
    }
    // Capture comes first, then the caller's held window if it still exists, then whatever lies
    // under the point. These calls take the lock themselves, so it can't be held here.
    target = GetCapture();
    if (!target && held && IsWindow(held)) target = held;
    if (!target) target = WindowFromPoint(POINT{x, y});
    if (!target) return nullptr;
    if (!IsWindowEnabled(target)) {
        return target;   // a disabled window swallows the pointer
    }
    // Activation is sent before the press is posted, so a window has heard WM_ACTIVATE by the time
    // it fetches WM_LBUTTONDOWN.
    top = TopLevelOf(target);
    // A window that is never activated (a bar, a pop-up) takes the pen and leaves the foreground as it is.
    if (action == PointerAction::Down && top && GetActiveWindow() != top &&
        !(GetWindowLongW(top, GWL_EXSTYLE) & WS_EX_NOACTIVATE))
        Activate(top, WA_CLICKACTIVE);
    std::lock_guard<std::mutex> guard(s.lock);
    auto w = FindLocked(target);
    // The handlers run by activation may have destroyed the target.
    if (!w) return target;
    const RECT r = ScreenRectLocked(*w);
    // A captured pointer can lie outside the window: x 5 with left edge 20 gives -15, stored as
    // 0xFFF1, so receivers must read the halves as signed.
    const LPARAM lParam = MAKELPARAM(static_cast<WORD>(x - r.left), static_cast<WORD>(y - r.top));
    const UINT message = action == PointerAction::Down ? WM_LBUTTONDOWN
                         : action == PointerAction::Up ? WM_LBUTTONUP : WM_MOUSEMOVE;
    WPARAM keys = (s.keys[VK_LBUTTON] & 0x80) ? MK_LBUTTON : 0;
    if (action == PointerAction::Up) keys = 0;
    if ((s.keys[VK_SHIFT] | s.keys[VK_LSHIFT] | s.keys[VK_RSHIFT]) & 0x80) keys |= MK_SHIFT;
    if ((s.keys[VK_CONTROL] | s.keys[VK_LCONTROL] | s.keys[VK_RCONTROL]) & 0x80) keys |= MK_CONTROL;
    if (message == WM_MOUSEMOVE) {
        // Moves coalesce: a move still waiting at the end of the queue for
        // the same window takes the new point, so that a busy thread finds
        // where the stylus is rather than every place it has been.
        auto q = QueueForLocked(w->thread);
        if (!q->posted.empty()) {
            MSG& last = q->posted.back();
            // Only the last message is looked at, so a move never jumps ahead of a button or key
            // message queued after an earlier move. Differing key flags also keep moves apart.
            if (last.message == WM_MOUSEMOVE && last.hwnd == target && last.wParam == keys) {
                last.lParam = lParam;
                last.time = GetTickCount();
                last.pt = s.cursor;
                // Nothing is posted on this path, so a waiting thread has to be woken here.
                q->Wake();
                return target;
            }
        }
    }
    PostLocked(target, w->thread, message, keys, lParam);
    return target;
}

}  // namespace screen

void InjectKey(UINT virtualKey, bool down, bool textFollows) {
    if (screen::RouteKey(virtualKey, down, textFollows)) return;
    State& s = GetState();
    std::lock_guard<std::mutex> guard(s.lock);
    BYTE& k = s.keys[virtualKey & 0xFF];
    const bool wasDown = (k & 0x80) != 0;
    // Only the first press flips the toggle; a repeat while the key is held keeps it. The state
    // changes even when no window is there to take the message.
    if (down) k = static_cast<BYTE>(0x80 | (wasDown ? (k & 1) : ((k & 1) ^ 1)));
    else k &= 1;
    HWND target = s.focus ? s.focus : s.active;
    auto w = target ? FindLocked(target) : nullptr;
    if (!w) return;
    LPARAM lParam = 1;
    // Bit 30 says the key was already down and bit 31 that it is being released. Before the text
    // flag, a first press carries 1, a repeat 0x40000001 and a release 0xC0000001.
    if (wasDown) lParam |= 1 << 30;
    if (!down) lParam |= (static_cast<LPARAM>(1) << 30) | (static_cast<LPARAM>(1) << 31);
    if (textFollows) lParam |= kKeyTextFollows;
    PostLocked(target, w->thread, down ? WM_KEYDOWN : WM_KEYUP, virtualKey, lParam);
}

void InjectChar(WCHAR ch) {
    if (screen::RouteChar(ch)) return;
    State& s = GetState();
    std::lock_guard<std::mutex> guard(s.lock);
    HWND target = s.focus ? s.focus : s.active;
    auto w = target ? FindLocked(target) : nullptr;
    if (!w) return;
    // Posted as a finished character with a repeat count of 1; the key state isn't touched.
    PostLocked(target, w->thread, WM_CHAR, ch, 1);
}

unsigned BeepCount() {
    std::lock_guard<std::mutex> guard(GetState().lock);
    return GetState().beeps;
}

void PaintPendingWindows() {
    // The limit ends the loop if a window procedure never validates its window, which would
    // otherwise be found again each time. Only the calling thread's windows are painted.
    for (int guard = 0; guard < 1000; ++guard) {
        HWND next;
        {
            std::lock_guard<std::mutex> lock(GetState().lock);
            next = NextPaintLocked(GetCurrentThreadId(), nullptr);
        }
        if (!next) return;
        SendMessageW(next, WM_PAINT, 0, 0);
    }
}

}  // namespace platform
