// The window tree: creating and destroying windows, showing, moving and
// z-order, geometry, look-up, window slots and text, the default procedure.

#include <algorithm>
#include <cstring>

#include <unistd.h>

#include "platform/display.h"
#include "platform/gdi.h"
#include "platform/shellnotify.h"
#include "platform/src/devicewindows.h"
#include "platform/src/windows_internal.h"
#include "platform/threads.h"

using namespace platform::win;

// Keeps the tree of windows and tells their procedures about each step of their lives. The
// top-level list and each window's child list run from topmost to lowest, so order in a list is
// z-order. State is read and changed under the shared lock, which is released before a window
// procedure is called; since a procedure may move or destroy windows, handles are looked up again
// afterwards. Changes to top-level windows are passed to PublishTopLevelLocked, and several
// queries fall back to FindOtherTopLevel for windows of other programs. The desktop window is made
// on first request.
HWND GetDesktopWindow() {
    State& s = GetState();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!s.desktop) {
        auto w = std::make_shared<Window>();
        w->desktop = true;
        w->style = WS_VISIBLE;
        w->handle = NewWindowHandleLocked();
        s.windows.emplace(reinterpret_cast<uintptr_t>(w->handle), w);
        s.desktop = w->handle;
    }
    return s.desktop;
}

HWND CreateWindowExW(DWORD exStyle, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y, int width,
                     int height, HWND parent, HMENU menu, HINSTANCE instance, LPVOID param) {
    // The desktop as parent means no parent. This call takes the lock itself, so it must come
    // before the guard below.
    if (parent == GetDesktopWindow()) parent = nullptr;
    HWND handle = nullptr;
    {
        State& s = GetState();
        std::lock_guard<std::mutex> guard(s.lock);
        auto c = FindClassLocked(className);
        if (!c) {
            SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
            return nullptr;
        }
        std::shared_ptr<Window> pw;
        if (parent) {
            pw = FindLocked(parent);
            if (!pw) {
                SetLastError(ERROR_INVALID_WINDOW_HANDLE);
                return nullptr;
            }
        } else if (style & WS_CHILD) {
            SetLastError(1406 /* ERROR_TLW_WITH_WSCHILD */);
            return nullptr;
        }
        auto w = std::make_shared<Window>();
        w->cls = c;
        // Each window gets its own copy of the procedure, so replacing it through SetWindowLongW
        // affects that window and not the others of its class.
        w->proc = c->wc.lpfnWndProc;
        // The window starts hidden whatever the caller asked for. WS_VISIBLE comes with ShowWindow
        // at the end, so nothing is painted or hit while the creation messages are still running.
        w->style = style & ~static_cast<DWORD>(WS_VISIBLE);
        w->exStyle = exStyle;
        const bool child = (style & WS_CHILD) != 0;
        // For a top-level window the default position drops y as well; a child keeps the y it was
        // given.
        if (x == CW_USEDEFAULT) x = 0, y = child ? y : 0;
        // A default width decides both sizes: on an 800 by 480 screen a top-level window gets 800
        // by 480, whatever height was passed, and a child gets 0 by 0.
        if (width == CW_USEDEFAULT) {
            width = child ? 0 : platform::ScreenWidth();
            height = child ? 0 : platform::ScreenHeight();
        }
        // Negative sizes become 0, so right and bottom do not fall before left and top.
        w->rect = RECT{x, y, x + std::max(0, width), y + std::max(0, height)};
        w->instance = instance;
        w->thread = GetCurrentThreadId();
        // Called for its effect: the thread now has a queue, and that queue is removed when the
        // thread ends.
        MyQueueLocked();
        if (child) {
            w->parent = parent;
            // For a child the menu argument is its control id, the number GetDlgItem searches for.
            w->id = reinterpret_cast<LONG_PTR>(menu);
        } else {
            // A window without WS_CHILD is not placed inside the given parent but owned by it: it
            // stays in the top-level list and is destroyed along with its owner.
            w->owner = parent;
        }
        w->handle = NewWindowHandleLocked();
        s.windows.emplace(reinterpret_cast<uintptr_t>(w->handle), w);
        if (child) pw->children.insert(pw->children.begin(), w->handle);
        else s.topLevel.insert(TopPlaceLocked(s, *w), w->handle);
        handle = w->handle;
    }
    // Carries the position and size after the defaults were filled in, but the caller's full
    // style, so WS_VISIBLE shows here though the window does not have it yet.
    CREATESTRUCTW cs{param, instance, menu, parent, height, width, y, x, static_cast<LONG>(style), windowName,
                     className, exStyle};
    // The window is in the table before its first message, so the procedure can already use the
    // handle. A 0 here or a -1 from WM_CREATE cancels the creation, and the window goes through
    // the normal DestroyWindow path.
    if (!CallProc(handle, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
        DestroyWindow(handle);
        SetLastError(ERROR_CANNOT_MAKE);
        return nullptr;
    }
    if (CallProc(handle, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
        DestroyWindow(handle);
        SetLastError(ERROR_CANNOT_MAKE);
        return nullptr;
    }
    // A handler may have destroyed the window without reporting failure.
    if (!IsWindow(handle)) return nullptr;
    RECT r{};
    GetClientRect(handle, &r);
    CallProc(handle, WM_SIZE, SIZE_RESTORED, MAKELPARAM(r.right, r.bottom));
    {
        std::lock_guard<std::mutex> guard(GetState().lock);
        auto w = FindLocked(handle);
        // Read again, as the handlers may have moved the window since it was placed.
        if (w) r = w->rect;
        if (w && !w->parent) PublishTopLevelLocked(*w, ZMove::Top);
    }
    CallProc(handle, WM_MOVE, 0, MAKELPARAM(r.left, r.top));
    if (style & WS_VISIBLE) ShowWindow(handle, SW_SHOW);
    return IsWindow(handle) ? handle : nullptr;
}

BOOL IsWindow(HWND window) {
    if (!window) return FALSE;
    std::lock_guard<std::mutex> guard(GetState().lock);
    return FindLocked(window) || FindOtherTopLevel(window, nullptr) ? TRUE : FALSE;
}

// Follows parents only, not owners, and a window is not its own child. With C in B and B in A, C
// counts as a child of both A and B.
BOOL IsChild(HWND parent, HWND window) {
    std::lock_guard<std::mutex> guard(GetState().lock);
    auto w = FindLocked(window);
    while (w && w->parent) {
        if (w->parent == parent) return TRUE;
        w = FindLocked(w->parent);
    }
    return FALSE;
}

namespace platform::win {

HWND TopLevelOf(HWND window) {
    std::lock_guard<std::mutex> guard(GetState().lock);
    auto w = FindLocked(window);
    while (w && w->parent) w = FindLocked(w->parent);
    return w ? w->handle : nullptr;
}

}  // namespace platform::win

namespace {

void ActivateNextTopLevel(HWND leaving) {
    HWND next = nullptr;
    {
        State& s = GetState();
        std::lock_guard<std::mutex> guard(s.lock);
        // Nothing to do unless the window going away is the active one; hiding a background window
        // leaves activation alone.
        if (s.active != leaving) return;
        // The list starts at the top, so the highest window that is visible, enabled and not being
        // destroyed takes over.
        for (HWND h : s.topLevel) {
            auto w = FindLocked(h);
            if (h != leaving && w && !w->destroying && (w->style & WS_VISIBLE) && !(w->style & WS_DISABLED)) {
                next = h;
                break;
            }
        }
    }
    if (next) {
        SetActiveWindow(next);
    } else {
        State& s = GetState();
        HWND old;
        {
            std::lock_guard<std::mutex> guard(s.lock);
            old = s.active;
            // The active window is cleared before the old one is told, so its handlers no longer
            // find it recorded as active. It is checked again between the two messages, since the
            // first handler may destroy it.
            s.active = nullptr;
        }
        if (old && IsWindow(old)) {
            SendMessageW(old, WM_CANCELMODE, 0, 0);
            if (IsWindow(old)) SendMessageW(old, WM_ACTIVATE, WA_INACTIVE, 0);
        }
    }
}


// Focus, capture and activation leave a window (and its descendants) that goes away.
void LeaveWindow(HWND window) {
    State& s = GetState();
    HWND focus, capture;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        focus = s.focus;
        capture = s.capture;
    }
    // IsChild walks the window table, so this has to run while the window and its descendants are
    // still in it; DestroyWindow calls it before removing anything.
    if (capture && (capture == window || IsChild(window, capture))) ReleaseCapture();
    if (focus && (focus == window || IsChild(window, focus))) {
        {
            std::lock_guard<std::mutex> guard(s.lock);
            // Cleared before WM_KILLFOCUS goes out, so a handler that asks for the focus does not
            // see the window that is losing it.
            s.focus = nullptr;
        }
        SendMessageW(focus, WM_KILLFOCUS, 0, 0);
    }
    ActivateNextTopLevel(window);
}


// Children get WM_NCDESTROY before their parent, the reverse of SendDestroy. For parent P with
// child C the order is WM_DESTROY to P, then C, then WM_NCDESTROY to C, then P. The child list is
// copied because the procedures run without the lock and may change it.
void DestroyTree(HWND window) {
    std::vector<HWND> children;
    {
        std::lock_guard<std::mutex> guard(GetState().lock);
        auto w = FindLocked(window);
        if (!w) return;
        children = w->children;
    }
    for (HWND c : children) DestroyTree(c);
    CallProc(window, WM_NCDESTROY, 0, 0);
}


void SendDestroy(HWND window) {
    CallProc(window, WM_DESTROY, 0, 0);
    std::vector<HWND> children;
    {
        std::lock_guard<std::mutex> guard(GetState().lock);
        auto w = FindLocked(window);
        // The window's own WM_DESTROY handler may have removed it; there are then no children left
        // to tell.
        if (!w) return;
        children = w->children;
    }
    for (HWND c : children) SendDestroy(c);
}


// The last step, after the messages: takes the whole branch out of the table, deepest windows
// first. It does not touch the parent's child list or the top-level list; DestroyWindow has done
// that for the root.
void RemoveTreeLocked(HWND window) {
    State& s = GetState();
    auto w = FindLocked(window);
    if (!w) return;
    for (HWND c : w->children) RemoveTreeLocked(c);
    // All queues are gone through, since the function does not rely on the window's timers and
    // messages being in one thread's queue.
    for (auto& [t, q] : s.queues) {
        q->timers.erase(std::remove_if(q->timers.begin(), q->timers.end(),
                                       [&](const Timer& tm) { return tm.window == window; }),
                        q->timers.end());
        // A change record posted to the window is the receiver's to free: with
        // the window gone nobody receives it, so it goes with the window.
        q->posted.erase(std::remove_if(q->posted.begin(), q->posted.end(),
                                       [&](const MSG& m) {
                                           if (m.hwnd != window || m.message != WM_FILECHANGEINFO) return false;
                                           SHChangeNotifyFree(reinterpret_cast<FILECHANGENOTIFY*>(m.lParam));
                                           return true;
                                       }),
                        q->posted.end());
        for (auto& sent : q->sent)
            if (sent->window == window && !sent->done) {
                // Releases senders that still wait for this window. The entry stays in the list;
                // when its thread comes to serve it, CallProc finds no window and gives 0.
                sent->done = true;
                if (sent->sender) sent->sender->Wake();
            }
    }
    s.windows.erase(reinterpret_cast<uintptr_t>(window));
}

}  // namespace

BOOL DestroyWindow(HWND window) {
    State& s = GetState();
    std::vector<HWND> owned;
    RECT screen{};
    bool wasVisible = false;
    HWND parent = nullptr;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        auto w = FindLocked(window);
        if (!w || w->desktop) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        // A handler may call DestroyWindow again for the window it is being told about. The mark
        // makes that a harmless success instead of a second round of messages.
        if (w->destroying) return TRUE;
        w->destroying = true;
        for (HWND h : s.topLevel) {
            auto o = FindLocked(h);
            // Owned windows are gathered first and destroyed after the lock is released, because
            // each destruction takes the lock and changes the top-level list.
            if (o && o->owner == window) owned.push_back(h);
        }
        wasVisible = IsVisibleLocked(*w);
        // The area must be measured now: it is what gets repainted at the end, when the window and
        // its rectangle are gone.
        screen = VisibleScreenRectLocked(*w);
        parent = w->parent;
    }
    for (HWND o : owned) DestroyWindow(o);
    if (wasVisible) {
        std::lock_guard<std::mutex> guard(s.lock);
        // Hidden before the messages go out, so neither it nor its children are picked for
        // painting while it is being taken down.
        if (auto w = FindLocked(window)) w->style &= ~static_cast<DWORD>(WS_VISIBLE);
    }
    LeaveWindow(window);
    SendDestroy(window);
    DestroyTree(window);
    {
        std::lock_guard<std::mutex> guard(s.lock);
        if (parent) {
            if (auto pw = FindLocked(parent)) {
                auto& c = pw->children;
                c.erase(std::remove(c.begin(), c.end(), window), c.end());
            }
        } else {
            s.topLevel.erase(std::remove(s.topLevel.begin(), s.topLevel.end(), window), s.topLevel.end());
            WithdrawTopLevelLocked(window);
        }
        RemoveTreeLocked(window);
        // Comes after the removal, so the area is marked only in the windows that remain and now
        // show through.
        if (wasVisible) InvalidateScreenAreaLocked(screen, nullptr);
    }
    return TRUE;
}

namespace {

void SetVisible(HWND window, bool show, bool activate) {
    State& s = GetState();
    RECT screen{};
    bool topLevel = false;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        auto w = FindLocked(window);
        if (!w) return;
        topLevel = !w->parent;
        if (show) {
            w->style |= WS_VISIBLE;
            // Marks the window and then each child branch on its own, because a WS_CLIPCHILDREN
            // window does not pass its update area down.
            InvalidateLocked(*w, nullptr, true);
            for (HWND c : w->children)
                if (auto cw = FindLocked(c)) InvalidateTreeInScreenLocked(*cw, ScreenRectLocked(*cw));
        } else {
            // Area and visibility are taken before the style changes; afterwards IsVisibleLocked
            // would say no and the windows beneath would not be repainted.
            screen = VisibleScreenRectLocked(*w);
            const bool wasVisible = IsVisibleLocked(*w);
            w->style &= ~static_cast<DWORD>(WS_VISIBLE);
            w->hasUpdate = false;
            if (wasVisible) InvalidateScreenAreaLocked(screen, window);
        }
        if (topLevel) PublishTopLevelLocked(*w);
    }
    // The move and size flags are set so that the default procedure does not send WM_MOVE or
    // WM_SIZE for a mere change of visibility.
    WINDOWPOS pos{window, nullptr, 0, 0, 0, 0,
                  static_cast<UINT>(SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW) |
                                    (activate ? 0 : SWP_NOACTIVATE))};
    CallProc(window, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
    if (!show) LeaveWindow(window);
    else if (activate && topLevel) SetActiveWindow(window);
}

}  // namespace

// Returns whether the window was visible before, not whether the call worked: showing a hidden
// window returns FALSE.
BOOL ShowWindow(HWND window, int command) {
    bool wasVisible;
    {
        std::lock_guard<std::mutex> guard(GetState().lock);
        auto w = FindLocked(window);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        wasVisible = (w->style & WS_VISIBLE) != 0;
    }
    // Minimizing is treated as hiding, with no separate minimized state kept here.
    const bool show = command != SW_HIDE && command != SW_MINIMIZE;
    if (show == wasVisible) {
        // Showing a window that is already visible changes nothing but may still activate it.
        // GetParent also returns an owner, so owned windows are left out as well as children.
        if (show && command != SW_SHOWNA && command != SW_SHOWNOACTIVATE && !GetParent(window)) SetActiveWindow(window);
        return wasVisible ? TRUE : FALSE;
    }
    CallProc(window, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    // Resized while still hidden, so it appears at once in its full size.
    if (show && command == SW_SHOWMAXIMIZED)
        SetWindowPos(window, nullptr, 0, 0, platform::ScreenWidth(), platform::ScreenHeight(),
                     SWP_NOZORDER | SWP_NOACTIVATE);
    SetVisible(window, show, command != SW_SHOWNA && command != SW_SHOWNOACTIVATE);
    return wasVisible ? TRUE : FALSE;
}

BOOL IsWindowVisible(HWND window) {
    std::lock_guard<std::mutex> guard(GetState().lock);
    auto w = FindLocked(window);
    if (TopLevelEntry e; !w && FindOtherTopLevel(window, &e)) return (e.style & WS_VISIBLE) ? TRUE : FALSE;
    // A window of this program counts as visible only if all its parents are too, while for
    // another program's top-level window the published style decides.
    return w && IsVisibleLocked(*w) ? TRUE : FALSE;
}

BOOL EnableWindow(HWND window, BOOL enable) {
    bool wasDisabled;
    {
        std::lock_guard<std::mutex> guard(GetState().lock);
        auto w = FindLocked(window);
        if (!w) return FALSE;
        wasDisabled = (w->style & WS_DISABLED) != 0;
        if (enable) w->style &= ~static_cast<DWORD>(WS_DISABLED);
        else w->style |= WS_DISABLED;
        if (!w->parent) PublishTopLevelLocked(*w);
    }
    // Already in the wanted state: with enable set and the window not disabled both sides are
    // false, so there is no WM_ENABLE and no change of focus.
    if (wasDisabled == !enable) return wasDisabled ? TRUE : FALSE;
    if (!enable) {
        State& s = GetState();
        HWND focus;
        {
            std::lock_guard<std::mutex> guard(s.lock);
            focus = s.focus;
        }
        // A disabled window must not keep the keyboard, and that includes focus held by one of its
        // descendants.
        if (focus == window || IsChild(window, focus)) SetFocus(nullptr);
        if (GetCapture() == window) ReleaseCapture();
    }
    CallProc(window, WM_ENABLE, enable ? TRUE : FALSE, 0);
    return wasDisabled ? TRUE : FALSE;
}

BOOL IsWindowEnabled(HWND window) {
    std::lock_guard<std::mutex> guard(GetState().lock);
    auto w = FindLocked(window);
    if (TopLevelEntry e; !w && FindOtherTopLevel(window, &e)) return (e.style & WS_DISABLED) ? FALSE : TRUE;
    return w && !(w->style & WS_DISABLED) ? TRUE : FALSE;
}

BOOL SetWindowPos(HWND window, HWND insertAfter, int x, int y, int cx, int cy, UINT flags) {
    WINDOWPOS pos{window, insertAfter, x, y, cx, cy, flags};
    {
        std::lock_guard<std::mutex> guard(GetState().lock);
        auto w = FindLocked(window);
        if (!w || w->desktop) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        // Present values are filled in for what the caller leaves alone, so WM_WINDOWPOSCHANGING
        // shows the procedure a complete position.
        if (flags & SWP_NOMOVE) pos.x = w->rect.left, pos.y = w->rect.top;
        if (flags & SWP_NOSIZE) pos.cx = w->rect.right - w->rect.left, pos.cy = w->rect.bottom - w->rect.top;
    }
    if (!(flags & SWP_NOSENDCHANGING)) CallProc(window, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
    State& s = GetState();
    bool moved = false, sized = false;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        auto w = FindLocked(window);
        // Looked up again because the procedure just called may have destroyed the window.
        if (!w) return FALSE;
        // The old area is taken before the rectangle is replaced, as it has to be repainted where
        // the window no longer covers it.
        const RECT oldScreen = VisibleScreenRectLocked(*w);
        const bool visible = IsVisibleLocked(*w);
        const RECT next{pos.x, pos.y, pos.x + std::max(0, pos.cx), pos.y + std::max(0, pos.cy)};
        // Judged by comparing rectangles, so a call that names the present place does not count as
        // a move and sends no WM_MOVE.
        moved = next.left != w->rect.left || next.top != w->rect.top;
        sized = (next.right - next.left) != (w->rect.right - w->rect.left) ||
                (next.bottom - next.top) != (w->rect.bottom - w->rect.top);
        w->rect = next;
        bool reordered = false;
        if (!(flags & SWP_NOZORDER)) {
            std::vector<HWND>* list = &s.topLevel;
            if (w->parent)
                if (auto pw = FindLocked(w->parent)) list = &pw->children;
            auto it = std::find(list->begin(), list->end(), window);
            if (it != list->end()) {
                // Taken out before the new place is looked up, so the position found is right for
                // the shortened list. In A, B, C, putting C after A gives A, B and then A, C, B.
                list->erase(it);
                if (pos.hwndInsertAfter == HWND_BOTTOM) {
                    list->push_back(window);
                } else if (pos.hwndInsertAfter == HWND_TOP || pos.hwndInsertAfter == HWND_TOPMOST ||
                           pos.hwndInsertAfter == HWND_NOTOPMOST) {
                    list->insert(list->begin(), window);
                    if (pos.hwndInsertAfter == HWND_TOPMOST) w->exStyle |= WS_EX_TOPMOST;
                    if (pos.hwndInsertAfter == HWND_NOTOPMOST) w->exStyle &= ~static_cast<DWORD>(WS_EX_TOPMOST);
                } else {
                    auto after = std::find(list->begin(), list->end(), pos.hwndInsertAfter);
                    // An unknown neighbour puts the window on top.
                    list->insert(after == list->end() ? list->begin() : after + 1, window);
                }
                reordered = true;
            }
        }
        if (!w->parent) {
            const HWND after = pos.hwndInsertAfter;
            ZMove move = ZMove::Keep;
            if (reordered) move = after == HWND_BOTTOM ? ZMove::Bottom
                                  : (after == HWND_TOP || after == HWND_TOPMOST || after == HWND_NOTOPMOST) ? ZMove::Top
                                                                                                            : ZMove::Between;
            PublishTopLevelLocked(*w, move);
        }
        if (visible && (moved || sized || reordered) && !(flags & SWP_NOREDRAW)) {
            InvalidateScreenAreaLocked(oldScreen, window);
            InvalidateLocked(*w, nullptr, true);
            for (HWND c : w->children)
                if (auto cw = FindLocked(c)) InvalidateTreeInScreenLocked(*cw, ScreenRectLocked(*cw));
        }
    }
    // Showing and hiding are left out of this message, since SetVisible below sends its own
    // WM_WINDOWPOSCHANGED for them.
    UINT changed = flags & ~static_cast<UINT>(SWP_SHOWWINDOW | SWP_HIDEWINDOW);
    if (!moved) changed |= SWP_NOMOVE;
    if (!sized) changed |= SWP_NOSIZE;
    if (moved || sized || !(flags & SWP_NOZORDER)) {
        WINDOWPOS done = pos;
        done.flags = changed;
        CallProc(window, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&done));
    }
    if (flags & SWP_SHOWWINDOW) {
        if (!IsWindowVisible(window)) CallProc(window, WM_SHOWWINDOW, TRUE, 0);
        SetVisible(window, true, !(flags & SWP_NOACTIVATE));
    } else if (flags & SWP_HIDEWINDOW) {
        CallProc(window, WM_SHOWWINDOW, FALSE, 0);
        SetVisible(window, false, false);
    } else if (!(flags & SWP_NOACTIVATE) && !GetParent(window) && !(flags & SWP_NOZORDER)) {
        SetActiveWindow(window);
    }
    return TRUE;
}

BOOL MoveWindow(HWND window, int x, int y, int width, int height, BOOL repaint) {
    return SetWindowPos(window, nullptr, x, y, width, height,
                        SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

BOOL BringWindowToTop(HWND window) { return SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE); }

BOOL GetWindowRect(HWND window, RECT* rect) {
    std::lock_guard<std::mutex> guard(GetState().lock);
    auto w = FindLocked(window);
    if (TopLevelEntry e; !w && rect && FindOtherTopLevel(window, &e)) {
        *rect = e.rect;
        return TRUE;
    }
    if (!w || !rect) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    *rect = ScreenRectLocked(*w);
    return TRUE;
}

BOOL GetClientRect(HWND window, RECT* rect) {
    std::lock_guard<std::mutex> guard(GetState().lock);
    auto w = FindLocked(window);
    if (!w || !rect) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    // Windows have no frame of their own here: the client area is the whole rectangle moved to
    // (0,0), and ClientToScreen starts from the same corner.
    const RECT r = ScreenRectLocked(*w);
    *rect = RECT{0, 0, r.right - r.left, r.bottom - r.top};
    return TRUE;
}

BOOL ClientToScreen(HWND window, POINT* point) {
    std::lock_guard<std::mutex> guard(GetState().lock);
    auto w = FindLocked(window);
    if (!w || !point) return FALSE;
    const RECT r = ScreenRectLocked(*w);
    point->x += r.left;
    point->y += r.top;
    return TRUE;
}

BOOL ScreenToClient(HWND window, POINT* point) {
    std::lock_guard<std::mutex> guard(GetState().lock);
    auto w = FindLocked(window);
    if (!w || !point) return FALSE;
    const RECT r = ScreenRectLocked(*w);
    point->x -= r.left;
    point->y -= r.top;
    return TRUE;
}

// A null window stands for the screen, with its origin at (0,0). With from at (100,50) and to at
// (30,20) the shift is (70,30), so (5,5) becomes (75,35). The result holds 70 in the low word and
// 30 in the high word. A result of 0 means either an unknown window or no shift at all.
int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
    std::lock_guard<std::mutex> guard(GetState().lock);
    POINT a{0, 0}, b{0, 0};
    if (from) {
        auto w = FindLocked(from);
        if (!w) return 0;
        const RECT r = ScreenRectLocked(*w);
        a = POINT{r.left, r.top};
    }
    if (to) {
        auto w = FindLocked(to);
        if (!w) return 0;
        const RECT r = ScreenRectLocked(*w);
        b = POINT{r.left, r.top};
    }
    const int dx = a.x - b.x, dy = a.y - b.y;
    for (UINT i = 0; i < count && points; ++i) {
        points[i].x += dx;
        points[i].y += dy;
    }
    return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

HWND GetParent(HWND window) {
    std::lock_guard<std::mutex> guard(GetState().lock);
    auto w = FindLocked(window);
    if (TopLevelEntry e; !w && FindOtherTopLevel(window, &e))
        return reinterpret_cast<HWND>(static_cast<uintptr_t>(e.owner));
    if (!w) return nullptr;
    // The owner stands in when there is no parent, so a non-null answer does not prove that the
    // window is a child.
    return w->parent ? w->parent : w->owner;
}

HWND SetParent(HWND window, HWND parent) {
    State& s = GetState();
    std::lock_guard<std::mutex> guard(s.lock);
    auto w = FindLocked(window);
    if (parent == s.desktop) parent = nullptr;
    auto pw = parent ? FindLocked(parent) : nullptr;
    if (!w || (parent && !pw)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return nullptr;
    }
    HWND old = w->parent;
    if (old) {
        if (auto ow = FindLocked(old)) ow->children.erase(std::remove(ow->children.begin(), ow->children.end(), window),
                                                          ow->children.end());
    } else {
        s.topLevel.erase(std::remove(s.topLevel.begin(), s.topLevel.end(), window), s.topLevel.end());
    }
    // The stored rectangle is not converted, so the same numbers now count from the new parent's
    // corner and the window may jump on the screen.
    w->parent = parent;
    if (pw) pw->children.insert(pw->children.begin(), window);
    else s.topLevel.insert(s.topLevel.begin(), window);
    PublishTopLevelLocked(*w, pw ? ZMove::Keep : ZMove::Top);
    if (IsVisibleLocked(*w)) InvalidateLocked(*w, nullptr, true);
    // A window that was top-level reports the desktop as its former parent.
    return old ? old : s.desktop;
}

HWND GetWindow(HWND window, UINT command) {
    State& s = GetState();
    std::lock_guard<std::mutex> guard(s.lock);
    auto w = FindLocked(window);
    if (!w) return nullptr;
    if (command == GW_CHILD) {
        if (w->desktop) return s.topLevel.empty() ? nullptr : s.topLevel.front();
        return w->children.empty() ? nullptr : w->children.front();
    }
    if (command == GW_OWNER) return w->owner;
    // Siblings are the parent's children, or the top-level list when there is no parent. Next
    // means one place lower in z-order and previous one place higher.
    const std::vector<HWND>* list = &s.topLevel;
    if (w->parent)
        if (auto pw = FindLocked(w->parent)) list = &pw->children;
    if (list->empty()) return nullptr;
    auto it = std::find(list->begin(), list->end(), window);
    switch (command) {
    case GW_HWNDFIRST: return list->front();
    case GW_HWNDLAST: return list->back();
    case GW_HWNDNEXT: return (it == list->end() || it + 1 == list->end()) ? nullptr : *(it + 1);
    case GW_HWNDPREV: return (it == list->end() || it == list->begin()) ? nullptr : *(it - 1);
    default: return nullptr;
    }
}

// Every program's top-level windows, topmost first.
HWND FindWindowW(LPCWSTR className, LPCWSTR windowName) {
    State& s = GetState();
    std::lock_guard<std::mutex> guard(s.lock);
    std::u16string wantedClass;
    if (className) {
        // A class atom names a class of this process; its name finds other programs' windows too.
        if (IsAtom(className)) {
            // An atom that names no class in this process cannot match anything, so the search
            // ends here.
            auto cls = FindClassLocked(className);
            if (!cls) return nullptr;
            wantedClass = Lower(cls->name.c_str());
        } else {
            wantedClass = Lower(className);
        }
    }
    const std::u16string wantedTitle = windowName ? Lower(windowName) : u"";
    for (const DeviceTopLevel& t : DeviceTopLevelLocked()) {
        if (t.local) {
            auto w = FindLocked(t.handle);
            // A window being destroyed stays in the table until its messages are done, but is no
            // longer offered to callers.
            if (!w || w->destroying) continue;
            if (className && (!w->cls || Lower(w->cls->name.c_str()) != wantedClass)) continue;
            if (windowName && Lower(w->text.c_str()) != wantedTitle) continue;
        } else {
            if (className && Lower(t.entry.className.c_str()) != wantedClass) continue;
            if (windowName && Lower(t.entry.title.c_str()) != wantedTitle) continue;
        }
        return t.handle;
    }
    return nullptr;
}

BOOL EnumWindows(WNDENUMPROC callback, LPARAM param) {
    if (!callback) return FALSE;
    std::vector<HWND> list;
    {
        std::lock_guard<std::mutex> guard(GetState().lock);
        // The handles are copied so that the callbacks run without the lock. They may destroy
        // windows further down the list, hence the IsWindow test before each call.
        for (const DeviceTopLevel& t : DeviceTopLevelLocked()) list.push_back(t.handle);
    }
    for (HWND h : list)
        if (IsWindow(h) && !callback(h, param)) break;
    // Returns TRUE even when a callback stopped the walk early.
    return TRUE;
}

namespace {

HWND DeepestAtLocked(HWND h, POINT screen) {
    auto w = FindLocked(h);
    if (!w) return nullptr;
    for (HWND c : w->children) {
        auto cw = FindLocked(c);
        if (!cw || !(cw->style & WS_VISIBLE)) continue;
        const RECT r = ScreenRectLocked(*cw);
        if (screen.x >= r.left && screen.x < r.right && screen.y >= r.top && screen.y < r.bottom) {
            // A disabled child does not take the point, and neither does a sibling below it: the
            // parent gets it.
            if (cw->style & WS_DISABLED) return h;
            return DeepestAtLocked(c, screen);
        }
    }
    return h;
}

}  // namespace

HWND WindowFromPoint(POINT point) {
    State& s = GetState();
    std::lock_guard<std::mutex> guard(s.lock);
    // Topmost windows (menus, menu bars) lie above the others wherever they are in the list.
    for (const bool topmost : {true, false}) {
        for (HWND h : s.topLevel) {
            auto w = FindLocked(h);
            if (!w || !(w->style & WS_VISIBLE) || ((w->exStyle & WS_EX_TOPMOST) != 0) != topmost) continue;
            // A top-level window has no parent, so its rectangle is already in screen coordinates.
            const RECT& r = w->rect;
            if (point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom)
                return DeepestAtLocked(h, point);
        }
    }
    return nullptr;
}

// The point is in the parent's client coordinates, like the children's rectangles. Only direct
// children are tried, and disabled ones count, unlike in WindowFromPoint. Outside the parent the
// answer is null; inside it but on no child it is the parent itself.
HWND ChildWindowFromPoint(HWND parent, POINT point) {
    std::lock_guard<std::mutex> guard(GetState().lock);
    auto w = FindLocked(parent);
    if (!w) return nullptr;
    const RECT pr = ScreenRectLocked(*w);
    if (point.x < 0 || point.y < 0 || point.x >= pr.right - pr.left || point.y >= pr.bottom - pr.top) return nullptr;
    for (HWND c : w->children) {
        auto cw = FindLocked(c);
        if (!cw || !(cw->style & WS_VISIBLE)) continue;
        const RECT& r = cw->rect;
        if (point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom) return c;
    }
    return parent;
}

DWORD GetWindowThreadProcessId(HWND window, LPDWORD processId) {
    std::lock_guard<std::mutex> guard(GetState().lock);
    auto w = FindLocked(window);
    if (!w) {
        TopLevelEntry e;
        if (!FindOtherTopLevel(window, &e)) return 0;
        if (processId) *processId = static_cast<DWORD>(e.pid);
        return e.thread;
    }
    if (processId) *processId = static_cast<DWORD>(getpid());
    return w->thread;
}

LONG_PTR GetWindowLongW(HWND window, int index) {
    std::lock_guard<std::mutex> guard(GetState().lock);
    auto w = FindLocked(window);
    // Of another program's window only the two style words are available here; other indexes fail
    // as an unknown handle.
    if (TopLevelEntry e; !w && (index == GWL_STYLE || index == GWL_EXSTYLE) && FindOtherTopLevel(window, &e))
        return static_cast<LONG_PTR>(static_cast<LONG>(index == GWL_STYLE ? e.style : e.exStyle));
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    switch (index) {
    case GWL_WNDPROC: return reinterpret_cast<LONG_PTR>(w->proc);
    case GWL_STYLE: return static_cast<LONG_PTR>(static_cast<LONG>(w->style));
    case GWL_EXSTYLE: return static_cast<LONG_PTR>(static_cast<LONG>(w->exStyle));
    case GWL_USERDATA: return w->userData;
    case GWL_ID: return w->id;
    case GWL_HINSTANCE: return reinterpret_cast<LONG_PTR>(w->instance);
    case GWL_HWNDPARENT: return reinterpret_cast<LONG_PTR>(w->parent ? w->parent : w->owner);
    default: break;
    }
    // The named slots above have negative indexes, so what remains must lie within the extra bytes
    // the class asked for. A slot that was not yet written reads as 0.
    if (index < 0 || !w->cls || index >= w->cls->wc.cbWndExtra) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    auto it = w->extra.find(index);
    return it == w->extra.end() ? 0 : it->second;
}

LONG_PTR SetWindowLongW(HWND window, int index, LONG_PTR value) {
    std::lock_guard<std::mutex> guard(GetState().lock);
    auto w = FindLocked(window);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    LONG_PTR old = 0;
    switch (index) {
    case GWL_WNDPROC:
        old = reinterpret_cast<LONG_PTR>(w->proc);
        w->proc = reinterpret_cast<WNDPROC>(value);
        return old;
    case GWL_STYLE:
        old = static_cast<LONG>(w->style);
        w->style = static_cast<DWORD>(value);
        // Only the stored style changes: no repaint and no message follow, so a caller that alters
        // WS_VISIBLE this way must see to those itself.
        if (!w->parent) PublishTopLevelLocked(*w);
        return old;
    case GWL_EXSTYLE:
        old = static_cast<LONG>(w->exStyle);
        w->exStyle = static_cast<DWORD>(value);
        if (!w->parent) PublishTopLevelLocked(*w);
        return old;
    case GWL_USERDATA:
        old = w->userData;
        w->userData = value;
        return old;
    case GWL_ID:
        old = w->id;
        w->id = value;
        return old;
    default: break;
    }
    // GWL_HINSTANCE and GWL_HWNDPARENT can be read but have no case here, so setting them ends in
    // this error.
    if (index < 0 || !w->cls || index >= w->cls->wc.cbWndExtra) {
        SetLastError(ERROR_INVALID_INDEX);
        return 0;
    }
    old = w->extra[index];
    w->extra[index] = value;
    return old;
}

int GetWindowTextW(HWND window, LPWSTR text, int count) {
    if (!text || count <= 0) return 0;
    if (TopLevelEntry e; !IsLocalWindowHandle(window) && FindOtherTopLevel(window, &e)) {
        // One place is kept for the closing zero: with a count of 5 a title of 7 characters yields
        // 4 characters and the zero, and 4 is returned.
        const size_t n = std::min<size_t>(e.title.size(), static_cast<size_t>(count) - 1);
        std::memcpy(text, e.title.data(), n * sizeof(WCHAR));
        text[n] = 0;
        return static_cast<int>(n);
    }
    // For this program's windows the text is asked for by message, so a procedure that keeps its
    // own text can answer.
    return static_cast<int>(SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(text)));
}

int GetWindowTextLengthW(HWND window) {
    if (TopLevelEntry e; !IsLocalWindowHandle(window) && FindOtherTopLevel(window, &e))
        return static_cast<int>(e.title.size());
    return static_cast<int>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0));
}

BOOL SetWindowTextW(HWND window, LPCWSTR text) {
    // Checked first, so a handle that names no window returns before a message is sent.
    if (!IsWindow(window)) return FALSE;
    return SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int GetDlgCtrlID(HWND window) { return static_cast<int>(GetWindowLongW(window, GWL_ID)); }

HWND GetDlgItem(HWND dialog, int id) {
    std::lock_guard<std::mutex> guard(GetState().lock);
    auto w = FindLocked(dialog);
    if (!w) return nullptr;
    for (HWND c : w->children) {
        auto cw = FindLocked(c);
        // Direct children only, from the top down, so of two with the same id the upper one is
        // found.
        if (cw && cw->id == id) return c;
    }
    return nullptr;
}

LRESULT CallWindowProcW(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!proc) return 0;
    return proc(window, message, wParam, lParam);
}

// The fallback for what a window procedure leaves unhandled. It runs without the lock held, so
// cases that touch a window take the lock themselves and let it go before calling functions that
// lock again.
LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_NCCREATE: {
        auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        // An atom is a number in place of a pointer and cannot be read as text.
        if (cs && cs->lpszName && !IsAtom(cs->lpszName)) {
            std::lock_guard<std::mutex> guard(GetState().lock);
            if (auto w = FindLocked(window)) {
                w->text = cs->lpszName;
                if (!w->parent) PublishTopLevelLocked(*w);
            }
        }
        return TRUE;
    }
    case WM_CLOSE: DestroyWindow(window); return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        // Fetching WM_PAINT leaves the update area in place, so a window that paints nothing still
        // has to go through this pair; returning straight away would have it reported again at the
        // next fetch.
        BeginPaint(window, &ps);
        EndPaint(window, &ps);
        return 0;
    }
    case WM_ERASEBKGND: {
        HBRUSH brush = nullptr;
        {
            std::lock_guard<std::mutex> guard(GetState().lock);
            auto w = FindLocked(window);
            if (w && w->cls) brush = w->cls->wc.hbrBackground;
        }
        // Without a class brush nothing is drawn, and 0 tells the caller that the background was
        // not erased.
        if (!brush) return 0;
        RECT r;
        GetClientRect(window, &r);
        FillRect(reinterpret_cast<HDC>(wParam), &r, brush);
        return 1;
    }
    case WM_SETTEXT: {
        std::lock_guard<std::mutex> guard(GetState().lock);
        auto w = FindLocked(window);
        if (!w) return FALSE;
        const WCHAR* t = reinterpret_cast<const WCHAR*>(lParam);
        w->text = t ? t : u"";
        if (!w->parent) PublishTopLevelLocked(*w);
        return TRUE;
    }
    case WM_GETTEXT: {
        std::lock_guard<std::mutex> guard(GetState().lock);
        auto w = FindLocked(window);
        WCHAR* buffer = reinterpret_cast<WCHAR*>(lParam);
        if (!w || !buffer || wParam == 0) return 0;
        // wParam counts the closing zero, and the test for 0 above keeps the subtraction from
        // wrapping round.
        const size_t n = std::min<size_t>(w->text.size(), wParam - 1);
        std::memcpy(buffer, w->text.data(), n * sizeof(WCHAR));
        buffer[n] = 0;
        return static_cast<LRESULT>(n);
    }
    case WM_GETTEXTLENGTH: {
        std::lock_guard<std::mutex> guard(GetState().lock);
        auto w = FindLocked(window);
        return w ? static_cast<LRESULT>(w->text.size()) : 0;
    }
    case WM_WINDOWPOSCHANGED: {
        auto* pos = reinterpret_cast<const WINDOWPOS*>(lParam);
        if (!pos) return 0;
        // WM_MOVE and WM_SIZE come from here, so a procedure that handles WM_WINDOWPOSCHANGED
        // without passing it on does not get them from SetWindowPos.
        if (!(pos->flags & SWP_NOMOVE)) SendMessageW(window, WM_MOVE, 0, MAKELPARAM(pos->x, pos->y));
        if (!(pos->flags & SWP_NOSIZE)) SendMessageW(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(pos->cx, pos->cy));
        return 0;
    }
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE) {
            HWND focus = GetFocus();
            // Focus already inside this window is left where it is, so a child control keeps the
            // keyboard when its window becomes active again.
            if (!focus || TopLevelOf(focus) != window) SetFocus(window);
        }
        return 0;
    case WM_CANCELMODE: {
        HWND capture = GetCapture();
        if (capture && (capture == window || IsChild(window, capture))) ReleaseCapture();
        return 0;
    }
    case WM_NCHITTEST: return HTCLIENT;
    case WM_MOUSEACTIVATE: return 1;   // MA_ACTIVATE
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLORSCROLLBAR:
        // The colours are set on the caller's device context, and the returned brush matches the
        // background colour.
        SetTextColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_WINDOW));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
    default: return 0;
    }
}
