// Window classes, windows, message queues, timers, painting, focus, capture
// and activation.

#include <algorithm>
#include <cstring>

#include <unistd.h>

#include "platform/clock.h"
#include "platform/display.h"
#include "platform/src/deviceids.h"
#include "platform/src/devicewindows.h"
#include "platform/src/gdi_internal.h"
#include "platform/src/windows_internal.h"
#include "platform/threads.h"
#include "platform/wstring.h"

namespace platform::win {

// The state is left undeleted on purpose of use at thread end: QueueOwner's destructor still locks
// it when a thread finishes, which may be late in the life of the process.
State& GetState() {
    static State* state = new State;   // lives for the whole process
    return *state;
}

namespace {

// Folds only the letters A to Z, by adding 32 ('A' 65 becomes 'a' 97); other characters stay as
// they are. Null gives an empty string. Class names, window titles and registered message names
// are compared through it.
std::u16string Lower(const WCHAR* s) {
    std::u16string out;
    for (; s && *s; ++s) out += (*s >= u'A' && *s <= u'Z') ? static_cast<WCHAR>(*s + 32) : *s;
    return out;
}

// Win32 lets a small number stand in a name's place. Null passes this test too, so callers that
// care check for null first, and a name must be tested here before its characters are read.
bool IsAtom(LPCWSTR name) { return reinterpret_cast<uintptr_t>(name) < 0x10000; }

// Functions ending in Locked expect the caller to hold State::lock already; the mutex is not
// recursive, so taking it again inside one would hang. Atoms are found by a walk over the classes,
// names by their lower-case key.
std::shared_ptr<ClassEntry> FindClassLocked(LPCWSTR name) {
    State& s = GetState();
    if (!name) return nullptr;
    if (IsAtom(name)) {
        const ATOM atom = static_cast<ATOM>(reinterpret_cast<uintptr_t>(name));
        for (auto& [k, c] : s.classes)
            if (c->atom == atom) return c;
        return nullptr;
    }
    auto it = s.classes.find(Lower(name));
    return it == s.classes.end() ? nullptr : it->second;
}

// Handed to each thread that uses a queue; when the thread ends, its queue
// goes and the senders still waiting on it are released with 0.
struct QueueOwner {
    DWORD thread = 0;
    ~QueueOwner() {
        // A thread that did not fetch its queue through MyQueueLocked still has 0 here and has
        // nothing to clean up.
        if (!thread) return;
        State& s = GetState();
        std::lock_guard<std::mutex> guard(s.lock);
        auto it = s.queues.find(thread);
        if (it == s.queues.end()) return;
        // Without this a sender in AwaitSentLocked would wait for a thread that no longer exists.
        // The flag is set under the lock, which is also held when the sender tests it.
        for (auto& sent : it->second->sent) {
            sent->done = true;
            if (sent->sender) sent->sender->Wake();
        }
        s.queues.erase(it);
    }
};
thread_local QueueOwner t_queueOwner;
// A depth rather than a flag, because a procedure that handles a sent message can itself wait and
// serve another one. InSendMessage tests it for more than zero.
thread_local int t_inSend = 0;

}  // namespace

// A handle is a key into the window table, not an address, so a stale handle simply finds nothing.
// The returned pointer keeps the Window object alive even if it is taken out of the table, but not
// its place in the table: look it up again after the lock was released.
std::shared_ptr<Window> FindLocked(HWND window) {
    State& s = GetState();
    auto it = s.windows.find(reinterpret_cast<uintptr_t>(window));
    return it == s.windows.end() ? nullptr : it->second;
}

// Creates the queue on first use, so a message can be posted to a thread before that thread has
// asked for one. The queue then holds it until the thread fetches.
std::shared_ptr<Queue> QueueForLocked(DWORD thread) {
    State& s = GetState();
    auto it = s.queues.find(thread);
    if (it != s.queues.end()) return it->second;
    auto q = std::make_shared<Queue>();
    q->thread = thread;
    s.queues.emplace(thread, q);
    return q;
}

// Use this for the calling thread's own queue: it also notes the thread in t_queueOwner, and that
// note is what removes the queue when the thread ends.
static std::shared_ptr<Queue> MyQueueLocked() {
    const DWORD me = GetCurrentThreadId();
    t_queueOwner.thread = me;
    return QueueForLocked(me);
}

// A child's rectangle is relative to its parent, so the walk adds each ancestor's corner. A child
// at (10,5) of size 20 by 10 in a top-level window at (100,50) gives left 110, top 55, right 130,
// bottom 65. Nothing is clipped here.
RECT ScreenRectLocked(const Window& w) {
    if (w.desktop) return RECT{0, 0, platform::ScreenWidth(), platform::ScreenHeight()};
    RECT r = w.rect;
    HWND p = w.parent;
    while (p) {
        auto pw = FindLocked(p);
        if (!pw) break;
        r.left += pw->rect.left;
        r.right += pw->rect.left;
        r.top += pw->rect.top;
        r.bottom += pw->rect.top;
        p = pw->parent;
    }
    return r;
}

// The screen rectangle cut down by each ancestor and by the screen. It says where the window may
// draw, not whether it is shown, and other windows lying over it are not taken off. The result can
// be empty.
RECT VisibleScreenRectLocked(const Window& w) {
    RECT r = ScreenRectLocked(w);
    HWND p = w.parent;
    while (p) {
        auto pw = FindLocked(p);
        if (!pw) break;
        gdi::IntersectRects(r, r, ScreenRectLocked(*pw));
        p = pw->parent;
    }
    gdi::IntersectRects(r, r, RECT{0, 0, platform::ScreenWidth(), platform::ScreenHeight()});
    return r;
}

// A window counts as visible only if it and each of its ancestors have WS_VISIBLE; a shown child
// of a hidden parent is not visible. An owner's state plays no part.
bool IsVisibleLocked(const Window& w) {
    if (w.desktop) return true;
    if (!(w.style & WS_VISIBLE)) return false;
    HWND p = w.parent;
    while (p) {
        auto pw = FindLocked(p);
        if (!pw || !(pw->style & WS_VISIBLE)) return false;
        p = pw->parent;
    }
    return true;
}

namespace {

// A thread blocked in WaitLocked has to look again, since painting is found by searching the
// windows and not by a queued message.
void WakeOwnerLocked(const Window& w) {
    State& s = GetState();
    auto it = s.queues.find(w.thread);
    if (it != s.queues.end()) it->second->Wake();
}

// Adds a client rectangle to a window's update area; children follow unless
// the window clips them (they are repainted after it either way, see EndPaint).
void InvalidateLocked(Window& w, const RECT* rect, bool erase) {
    RECT client{0, 0, w.rect.right - w.rect.left, w.rect.bottom - w.rect.top};
    RECT r = client;
    if (rect) gdi::IntersectRects(r, *rect, client);
    // An area that lies outside the client rectangle, or is empty, changes nothing and wakes
    // nobody.
    if (r.right <= r.left || r.bottom <= r.top) return;
    // The update area is one bounding rectangle, not a region. Adding (20,20,30,30) to (0,0,10,10)
    // gives (0,0,30,30), so a window may repaint more than was asked for, but not less.
    if (w.hasUpdate) {
        w.update.left = std::min(w.update.left, r.left);
        w.update.top = std::min(w.update.top, r.top);
        w.update.right = std::max(w.update.right, r.right);
        w.update.bottom = std::max(w.update.bottom, r.bottom);
    } else {
        w.update = r;
        w.hasUpdate = true;
    }
    // Once an erase has been asked for it stays asked for until painting or GetUpdateRect takes
    // it; a later call without erase does not cancel it.
    w.erase = w.erase || erase;
    WakeOwnerLocked(w);
    if (w.style & WS_CLIPCHILDREN) return;
    for (HWND c : w.children) {
        auto cw = FindLocked(c);
        if (!cw || !(cw->style & WS_VISIBLE)) continue;
        // The area is moved into the child's own coordinates, and the nested call clips it to the
        // child. A child that the area misses drops out at the empty test.
        RECT local{r.left - cw->rect.left, r.top - cw->rect.top, r.right - cw->rect.left, r.bottom - cw->rect.top};
        InvalidateLocked(*cw, &local, erase);
    }
}

// Takes an area in screen coordinates and marks the part of it that falls on this window and its
// descendants. The children are walked here even though InvalidateLocked may have reached them,
// because that one stops at WS_CLIPCHILDREN. Marking twice does no harm, as the areas are merged.
void InvalidateTreeInScreenLocked(Window& w, const RECT& screen) {
    if (!IsVisibleLocked(w)) return;
    const RECT sr = ScreenRectLocked(w);
    RECT hit;
    if (!gdi::IntersectRects(hit, sr, screen)) return;
    RECT local{hit.left - sr.left, hit.top - sr.top, hit.right - sr.left, hit.bottom - sr.top};
    InvalidateLocked(w, &local, true);
    for (HWND c : w.children)
        if (auto cw = FindLocked(c)) InvalidateTreeInScreenLocked(*cw, screen);
}

}  // namespace

// The excepted window is skipped together with its children; callers use this when that window is
// hidden or is invalidated separately. Null excepts nothing.
void InvalidateScreenAreaLocked(const RECT& screen, HWND except) {
    State& s = GetState();
    for (HWND h : s.topLevel) {
        if (h == except) continue;
        if (auto w = FindLocked(h)) InvalidateTreeInScreenLocked(*w, screen);
    }
}

void InvalidateAllLocked() {
    const RECT all{0, 0, platform::ScreenWidth(), platform::ScreenHeight()};
    InvalidateScreenAreaLocked(all, nullptr);
}

}  // namespace platform::win

using namespace platform::win;
using platform::gdi::IntersectRects;

namespace {

// The procedure is looked up under the lock but called without it, since window procedures call
// back into functions that take the same lock. Any caller must therefore have released the lock
// and must expect windows to have changed or gone afterwards. A window that no longer exists gives
// 0.
LRESULT CallProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    WNDPROC proc = nullptr;
    {
        std::lock_guard<std::mutex> guard(GetState().lock);
        auto w = FindLocked(window);
        if (!w) return 0;
        proc = w->proc;
    }
    return proc ? proc(window, message, wParam, lParam) : DefWindowProcW(window, message, wParam, lParam);
}

// Runs the messages other threads sent to this thread (lock held on entry and exit).
void ServeSentLocked(std::unique_lock<std::mutex>& lock, Queue& q) {
    while (!q.sent.empty()) {
        auto sent = q.sent.front();
        // The message is taken off the queue before the lock is released, because its procedure
        // may wait for messages and come back into this loop; it would otherwise run twice. The
        // shared pointer keeps the entry alive meanwhile.
        q.sent.pop_front();
        lock.unlock();
        ++t_inSend;
        const LRESULT result = CallProc(sent->window, sent->message, sent->wParam, sent->lParam);
        --t_inSend;
        lock.lock();
        // The result is stored before the sender is woken, and both happen under the lock, so a
        // sender that sees done also sees the result.
        sent->result = result;
        sent->done = true;
        if (sent->sender) sent->sender->Wake();
    }
}

// Both limits zero means no filter; otherwise both ends belong to the range.
bool InRange(UINT message, UINT lo, UINT hi) { return (lo == 0 && hi == 0) || (message >= lo && message <= hi); }

// A null filter takes everything, and -1 takes only messages that have no window. Any other filter
// matches that very window and not its children.
bool WindowMatches(HWND msgWindow, HWND filter) {
    if (!filter) return true;
    if (filter == reinterpret_cast<HWND>(-1)) return msgWindow == nullptr;
    return msgWindow == filter;
}

// The first window of the thread that needs painting, parents before their
// children and lower windows before the ones above them.
HWND FindPaintLocked(HWND h, DWORD thread, HWND filter) {
    auto w = FindLocked(h);
    // A hidden window ends the search for its whole branch, so update areas kept for hidden
    // windows do not produce paint messages.
    if (!w || !(w->style & WS_VISIBLE)) return nullptr;
    if (w->hasUpdate && w->thread == thread && WindowMatches(h, filter)) return h;
    // The child list runs from topmost to lowest, so walking it backwards yields the lowest first.
    // What lies above is then drawn later and ends up on top.
    for (auto it = w->children.rbegin(); it != w->children.rend(); ++it)
        if (HWND found = FindPaintLocked(*it, thread, filter)) return found;
    return nullptr;
}

HWND NextPaintLocked(DWORD thread, HWND filter) {
    State& s = GetState();
    for (auto it = s.topLevel.rbegin(); it != s.topLevel.rend(); ++it)
        if (HWND found = FindPaintLocked(*it, thread, filter)) return found;
    return nullptr;
}

// Quit is kept apart from Message because GetMessageW must return FALSE for it, while PeekMessageW
// reports both as a message found.
enum class Fetch { None, Message, Quit };

// The key state a thread sees moves with the key and button messages it takes.
void TrackKeysLocked(Queue& q, const MSG& m) {
    // Bit 0x80 says the key is down and bit 1 is the toggle, which flips only when the key goes
    // from up to down. From 0, a press gives 0x81, an automatic repeat leaves 0x81, release gives
    // 0x01, the next press 0x80 and its release 0.
    auto press = [&](UINT vk, bool down) {
        BYTE& k = q.keys[vk & 0xFF];
        if (down) k = static_cast<BYTE>(0x80 | ((k & 0x80) ? (k & 1) : ((k & 1) ^ 1)));
        else k &= 1;
    };
    switch (m.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN: press(static_cast<UINT>(m.wParam), true); break;
    case WM_KEYUP:
    case WM_SYSKEYUP: press(static_cast<UINT>(m.wParam), false); break;
    case WM_LBUTTONDOWN: press(VK_LBUTTON, true); break;
    case WM_LBUTTONUP: press(VK_LBUTTON, false); break;
    default: break;
    }
}

Fetch FetchLocked(std::unique_lock<std::mutex>& lock, Queue& q, MSG* out, HWND filter, UINT lo, UINT hi, UINT remove) {
    // Messages sent by other threads run first, whatever the filter says. The lock is released
    // while they run, so the queue is examined only after this call. The order from here on is
    // posted messages, quit, painting and timers.
    ServeSentLocked(lock, q);
    for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
        if (!WindowMatches(it->hwnd, filter) || !InRange(it->message, lo, hi)) {
            if (it->message != WM_QUIT) continue;   // WM_QUIT passes every filter
        }
        *out = *it;
        // Looking without removing leaves both the queue and the thread's key state as they were;
        // the keys move only when the message is really taken.
        if (remove & PM_REMOVE) {
            q.posted.erase(it);
            TrackKeysLocked(q, *out);
        }
        q.last = *out;
        return out->message == WM_QUIT ? Fetch::Quit : Fetch::Message;
    }
    // The quit flag is reported only when no posted message passes the filter, so work queued
    // before PostQuitMessage is still delivered. It stays set until a removing fetch takes it.
    if (q.quit) {
        *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0, GetTickCount(), GetState().cursor};
        if (remove & PM_REMOVE) q.quit = false;
        q.last = *out;
        return Fetch::Quit;
    }
    // A paint message is made up on the spot and nothing is removed for it. It comes again on each
    // fetch until BeginPaint or ValidateRect clears the window's update area.
    if (InRange(WM_PAINT, lo, hi)) {
        if (HWND h = NextPaintLocked(q.thread, filter)) {
            *out = MSG{h, WM_PAINT, 0, 0, GetTickCount(), GetState().cursor};
            q.last = *out;
            return Fetch::Message;
        }
    }
    if (InRange(WM_TIMER, lo, hi)) {
        const uint64_t now = platform::NowMs();
        Timer* best = nullptr;
        // Of the timers already due, the one that has waited longest wins, so a fast timer does
        // not starve a slow one.
        for (auto& t : q.timers)
            if (t.due <= now && WindowMatches(t.window, filter) && (!best || t.due < best->due)) best = &t;
        if (best) {
            *out = MSG{best->window, WM_TIMER, best->id, reinterpret_cast<LPARAM>(best->proc), GetTickCount(),
                       GetState().cursor};
            // The next due time counts from now and not from the missed time, so late ticks
            // collapse into one. A 100 ms timer due at 500 and fetched at 950 fires once and is
            // next due at 1050.
            if (remove & PM_REMOVE) best->due = now + best->elapse;
            q.last = *out;
            return Fetch::Message;
        }
    }
    return Fetch::None;
}

// UINT64_MAX stands for a queue without timers.
uint64_t NextTimerDueLocked(const Queue& q) {
    uint64_t next = UINT64_MAX;
    for (auto& t : q.timers) next = std::min(next, t.due);
    return next;
}

// Blocks until something may have arrived: a post, a send, an invalidation,
// a quit, a due timer, or the idle hook's period.
void WaitLocked(std::unique_lock<std::mutex>& lock, Queue& q) {
    // The lock has been held since the fetch found nothing, so the count read here cannot already
    // include a change that the fetch missed.
    const uint64_t seen = q.changes;
    const uint64_t due = NextTimerDueLocked(q);
    DWORD timeout = INFINITE;
    const uint64_t now = platform::NowMs();
    // A timer already due gives 0. The upper bound keeps a far-off timer from being taken for
    // INFINITE; waking too early is harmless, as the caller fetches again.
    if (due != UINT64_MAX) timeout = due <= now ? 0 : static_cast<DWORD>(std::min<uint64_t>(due - now, 0x7FFFFFFF));
    // The hook's period applies only when no timer is due sooner. If a timer comes first, the
    // ordinary wait below is used and the hook is not called in that round.
    if (q.idleHook && (timeout == INFINITE || timeout > q.idlePeriod)) {
        // The hook runs on real time: presenters poll their window.
        const bool changed = q.cv.wait_for(lock, std::chrono::milliseconds(q.idlePeriod),
                                           [&] { return q.changes != seen; });
        if (!changed) {
            auto hook = q.idleHook;
            // The hook runs without the lock, so it may call the window functions itself. It is
            // copied first because it could be replaced once the lock is released.
            lock.unlock();
            hook();
            lock.lock();
        }
        return;
    }
    if (timeout == 0) return;
    platform::WaitOnClock(lock, q.cv, timeout, [&] { return q.changes != seen; });
}

// The time and the cursor position are recorded when the message is posted, not when it is
// fetched; GetMessageTime and GetMessagePos report them later. With front set the message
// overtakes everything already posted.
bool PostLocked(HWND window, DWORD thread, UINT message, WPARAM wParam, LPARAM lParam, bool front = false) {
    auto q = QueueForLocked(thread);
    MSG m{window, message, wParam, lParam, GetTickCount(), GetState().cursor};
    if (front) q->posted.push_front(m);
    else q->posted.push_back(m);
    q->Wake();
    return true;
}

}  // namespace

// ---- Classes --------------------------------------------------------------------

ATOM RegisterClassW(const WNDCLASSW* wc) {
    // The atom test has to come before the first character is read, because a number in the
    // pointer's place is not an address that can be read.
    if (!wc || !wc->lpszClassName || IsAtom(wc->lpszClassName) || !wc->lpszClassName[0]) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    State& s = GetState();
    std::lock_guard<std::mutex> guard(s.lock);
    const std::u16string key = Lower(wc->lpszClassName);
    if (s.classes.count(key)) {
        SetLastError(ERROR_CLASS_ALREADY_EXISTS);
        return 0;
    }
    auto c = std::make_shared<ClassEntry>();
    c->wc = *wc;
    // The entry keeps its own copy of the name and points the stored structure at it, so the
    // caller's string may go after the call. The menu name is dropped for the same reason: no copy
    // of it is kept.
    c->name = wc->lpszClassName;
    c->wc.lpszClassName = c->name.c_str();
    c->wc.lpszMenuName = nullptr;
    c->atom = s.nextAtom++;
    s.classes.emplace(key, c);
    return c->atom;
}

BOOL UnregisterClassW(LPCWSTR className, HINSTANCE) {
    State& s = GetState();
    std::lock_guard<std::mutex> guard(s.lock);
    auto c = FindClassLocked(className);
    if (!c) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    // A window holds a pointer to its class, and the test compares those pointers. As long as one
    // window of the class is left, in whichever thread, the class stays.
    for (auto& [h, w] : s.windows)
        if (w->cls == c) {
            SetLastError(1412 /* ERROR_CLASS_HAS_WINDOWS */);
            return FALSE;
        }
    s.classes.erase(Lower(c->name.c_str()));
    return TRUE;
}

// The module argument is ignored, as classes are kept once for the process. The class name pointer
// in the copy points into the registered entry, so it should be used only while the class stays
// registered.
BOOL GetClassInfoW(HINSTANCE, LPCWSTR className, WNDCLASSW* wc) {
    State& s = GetState();
    std::lock_guard<std::mutex> guard(s.lock);
    auto c = FindClassLocked(className);
    if (!c || !wc) {
        SetLastError(ERROR_CLASS_DOES_NOT_EXIST);
        return FALSE;
    }
    *wc = c->wc;
    return TRUE;
}

int GetClassNameW(HWND window, LPWSTR name, int count) {
    State& s = GetState();
    std::lock_guard<std::mutex> guard(s.lock);
    auto w = FindLocked(window);
    TopLevelEntry e;
    // A handle not found here may be a top-level window of another program, whose class name comes
    // from its entry. The buffer is checked first to spare that search when there is nowhere to
    // put the name.
    if (!w && (!name || count <= 0 || !FindOtherTopLevel(window, &e))) return 0;
    if (!name || count <= 0) return 0;
    const std::u16string& n = !w ? e.className : w->desktop ? std::u16string(u"#32769") : w->cls->name;
    // The count includes the closing zero: "VoiceRecorder" into 6 characters gives "Voice" and a
    // return value of 5.
    const int len = std::min<int>(static_cast<int>(n.size()), count - 1);
    std::memcpy(name, n.data(), static_cast<size_t>(len) * sizeof(WCHAR));
    name[len] = 0;
    return len;
}

DWORD GetClassLongW(HWND window, int index) {
    State& s = GetState();
    std::lock_guard<std::mutex> guard(s.lock);
    auto w = FindLocked(window);
    if (!w || !w->cls) return 0;
    switch (index) {
    case -26: return w->cls->wc.style;   // GCL_STYLE
    default: return 0;
    }
}

// ---- Windows ----------------------------------------------------------------------

HWND GetDesktopWindow() {
    State& s = GetState();
    std::lock_guard<std::mutex> guard(s.lock);
    // The desktop window is made when it is first asked for and kept. It has no class and no
    // procedure, which is why other functions test cls or desktop before going on.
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
    // The desktop as a parent means no parent. This has to happen before the lock is taken, since
    // GetDesktopWindow takes it too.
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
        w->proc = c->wc.lpfnWndProc;
        // WS_VISIBLE is held back while the window is being created, so nothing is painted before
        // its procedure has seen WM_CREATE. ShowWindow at the end sets it and sends what belongs
        // to showing; with the bit already set it would see no change.
        w->style = style & ~static_cast<DWORD>(WS_VISIBLE);
        w->exStyle = exStyle;
        const bool child = (style & WS_CHILD) != 0;
        // A default position puts a top-level window at the corner of the screen, and a default
        // size makes it fill the screen. A child gets left 0 and keeps its y, and its default size
        // is empty.
        if (x == CW_USEDEFAULT) x = 0, y = child ? y : 0;
        if (width == CW_USEDEFAULT) {
            width = child ? 0 : platform::ScreenWidth();
            height = child ? 0 : platform::ScreenHeight();
        }
        w->rect = RECT{x, y, x + std::max(0, width), y + std::max(0, height)};
        w->instance = instance;
        w->thread = GetCurrentThreadId();
        // Called for its effect: the creating thread gets its queue now and is noted as its owner,
        // so messages for this window have somewhere to go.
        MyQueueLocked();
        if (child) {
            w->parent = parent;
            // For a child the menu argument is its id, which GetDlgItem looks for. A top-level
            // window's parent becomes its owner instead: DestroyWindow takes owned windows along,
            // but their position does not depend on the owner.
            w->id = reinterpret_cast<LONG_PTR>(menu);
        } else {
            w->owner = parent;
        }
        w->handle = NewWindowHandleLocked();
        s.windows.emplace(reinterpret_cast<uintptr_t>(w->handle), w);
        // Lists of windows run from topmost to lowest, so the front makes the new window the
        // topmost of its siblings.
        if (child) pw->children.insert(pw->children.begin(), w->handle);
        else s.topLevel.insert(s.topLevel.begin(), w->handle);
        handle = w->handle;
    }
    CREATESTRUCTW cs{param, instance, menu, parent, height, width, y, x, static_cast<LONG>(style), windowName,
                     className, exStyle};
    // The window is already in the table at this point, so its procedure can use the handle during
    // creation. Either creation message can refuse: WM_NCCREATE with 0, WM_CREATE with -1. The
    // half-made window then goes through the normal destruction.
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
    // The procedure may have destroyed the window during WM_CREATE without reporting a failure.
    if (!IsWindow(handle)) return nullptr;
    RECT r{};
    GetClientRect(handle, &r);
    CallProc(handle, WM_SIZE, SIZE_RESTORED, MAKELPARAM(r.right, r.bottom));
    {
        std::lock_guard<std::mutex> guard(GetState().lock);
        auto w = FindLocked(handle);
        if (w) r = w->rect;
        if (w && !w->parent) PublishTopLevelLocked(*w, ZMove::Top);
    }
    CallProc(handle, WM_MOVE, 0, MAKELPARAM(r.left, r.top));
    if (style & WS_VISIBLE) ShowWindow(handle, SW_SHOW);
    // Showing the window runs more handlers, so it is checked once more before the handle is given
    // out.
    return IsWindow(handle) ? handle : nullptr;
}

BOOL IsWindow(HWND window) {
    if (!window) return FALSE;
    std::lock_guard<std::mutex> guard(GetState().lock);
    // Top-level windows of other programs count as well; their child windows are not looked for
    // here.
    return FindLocked(window) || FindOtherTopLevel(window, nullptr) ? TRUE : FALSE;
}

BOOL IsChild(HWND parent, HWND window) {
    // Climbs through parents only. A window is not its own child, and an owned window is not a
    // child of its owner.
    std::lock_guard<std::mutex> guard(GetState().lock);
    auto w = FindLocked(window);
    while (w && w->parent) {
        if (w->parent == parent) return TRUE;
        w = FindLocked(w->parent);
    }
    return FALSE;
}

static HWND TopLevelOf(HWND window) {
    std::lock_guard<std::mutex> guard(GetState().lock);
    auto w = FindLocked(window);
    while (w && w->parent) w = FindLocked(w->parent);
    return w ? w->handle : nullptr;
}

static void ActivateNextTopLevel(HWND leaving) {
    HWND next = nullptr;
    {
        State& s = GetState();
        std::lock_guard<std::mutex> guard(s.lock);
        // Nothing is done unless the window that goes away is the active one, so closing a
        // background window does not move the activation.
        if (s.active != leaving) return;
        for (HWND h : s.topLevel) {
            auto w = FindLocked(h);
            // The list is topmost first, so this picks the nearest window that can take over:
            // shown, enabled and not itself being destroyed.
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
            // With no window left to activate, the state is cleared before the old one is told, so
            // a handler that asks for the active window already gets null.
            s.active = nullptr;
        }
        if (old && IsWindow(old)) SendMessageW(old, WM_ACTIVATE, WA_INACTIVE, 0);
    }
}

// Focus, capture and activation leave a window (and its descendants) that goes away.
static void LeaveWindow(HWND window) {
    State& s = GetState();
    HWND focus, capture;
    {
        // The handles are copied under the lock and used after it is released, since IsChild and
        // ReleaseCapture take the lock themselves.
        std::lock_guard<std::mutex> guard(s.lock);
        focus = s.focus;
        capture = s.capture;
    }
    if (capture && (capture == window || IsChild(window, capture))) ReleaseCapture();
    if (focus && (focus == window || IsChild(window, focus))) {
        {
            std::lock_guard<std::mutex> guard(s.lock);
            // The focus is cleared before WM_KILLFOCUS goes out. Activation comes last, because it
            // may give the focus to another window, which must not then be taken away again.
            s.focus = nullptr;
        }
        SendMessageW(focus, WM_KILLFOCUS, 0, 0);
    }
    ActivateNextTopLevel(window);
}

static void DestroyTree(HWND window) {
    std::vector<HWND> children;
    {
        std::lock_guard<std::mutex> guard(GetState().lock);
        auto w = FindLocked(window);
        if (!w) return;
        // The list is copied because the handlers run without the lock and may change it. Children
        // get WM_NCDESTROY before their parent, the reverse of the order in SendDestroy.
        children = w->children;
    }
    for (HWND c : children) DestroyTree(c);
    CallProc(window, WM_NCDESTROY, 0, 0);
}

static void SendDestroy(HWND window) {
    // The parent hears WM_DESTROY first, while its children still exist and can be asked for their
    // contents. For a parent P with a child C the full order is WM_DESTROY to P, then to C, then
    // WM_NCDESTROY to C, then to P.
    CallProc(window, WM_DESTROY, 0, 0);
    std::vector<HWND> children;
    {
        std::lock_guard<std::mutex> guard(GetState().lock);
        auto w = FindLocked(window);
        if (!w) return;
        children = w->children;
    }
    for (HWND c : children) SendDestroy(c);
}

// Takes a window and its descendants out of the table without sending anything; the messages must
// have gone out before. The caller unlinks the top of the tree from its parent's list or from the
// top-level list.
static void RemoveTreeLocked(HWND window) {
    State& s = GetState();
    auto w = FindLocked(window);
    if (!w) return;
    for (HWND c : w->children) RemoveTreeLocked(c);
    // All queues are searched, since timers and sends may sit with any thread. Senders still
    // waiting are released, as the window can no longer answer. Posted messages may stay behind:
    // CallProc finds no window for them and returns 0.
    for (auto& [t, q] : s.queues) {
        q->timers.erase(std::remove_if(q->timers.begin(), q->timers.end(),
                                       [&](const Timer& tm) { return tm.window == window; }),
                        q->timers.end());
        for (auto& sent : q->sent)
            if (sent->window == window && !sent->done) {
                sent->done = true;
                if (sent->sender) sent->sender->Wake();
            }
    }
    s.windows.erase(reinterpret_cast<uintptr_t>(window));
}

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
        // Handlers that run during destruction may call DestroyWindow on the same window again;
        // the flag makes that call end at once instead of starting over.
        if (w->destroying) return TRUE;
        w->destroying = true;
        // Owned windows are gathered first and destroyed after the lock is released, before their
        // owner gets any message of its own destruction.
        for (HWND h : s.topLevel) {
            auto o = FindLocked(h);
            if (o && o->owner == window) owned.push_back(h);
        }
        // Visibility and area are noted now, because the style bit is cleared below and the window
        // is gone by the time the area has to be redrawn.
        wasVisible = IsVisibleLocked(*w);
        screen = VisibleScreenRectLocked(*w);
        parent = w->parent;
    }
    for (HWND o : owned) DestroyWindow(o);
    if (wasVisible) {
        std::lock_guard<std::mutex> guard(s.lock);
        if (auto w = FindLocked(window)) w->style &= ~static_cast<DWORD>(WS_VISIBLE);
    }
    // Focus, capture and activation move away before WM_DESTROY, while the window is still in the
    // table and its children can be recognised as its own.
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
        // Only now that the window is out of the lists is its old area marked, so what lay beneath
        // it is drawn again and the window itself is not.
        if (wasVisible) InvalidateScreenAreaLocked(screen, nullptr);
    }
    return TRUE;
}

static void SetVisible(HWND window, bool show, bool activate) {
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
            InvalidateLocked(*w, nullptr, true);
            // InvalidateLocked does not pass on to children when the window has WS_CLIPCHILDREN,
            // so each child's own area is marked here as well.
            for (HWND c : w->children)
                if (auto cw = FindLocked(c)) InvalidateTreeInScreenLocked(*cw, ScreenRectLocked(*cw));
        } else {
            screen = VisibleScreenRectLocked(*w);
            // This has to be asked before the bit is cleared. A window hidden along with its
            // parent was not on the screen, so nothing beneath it needs redrawing.
            const bool wasVisible = IsVisibleLocked(*w);
            w->style &= ~static_cast<DWORD>(WS_VISIBLE);
            w->hasUpdate = false;
            if (wasVisible) InvalidateScreenAreaLocked(screen, window);
        }
        if (topLevel) PublishTopLevelLocked(*w);
    }
    // The flags say that position, size and order stay, so the default handling of this message
    // sends no WM_MOVE or WM_SIZE.
    WINDOWPOS pos{window, nullptr, 0, 0, 0, 0,
                  static_cast<UINT>(SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW) |
                                    (activate ? 0 : SWP_NOACTIVATE))};
    CallProc(window, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&pos));
    if (!show) LeaveWindow(window);
    else if (activate && topLevel) SetActiveWindow(window);
}

BOOL ShowWindow(HWND window, int command) {
    bool wasVisible;
    {
        std::lock_guard<std::mutex> guard(GetState().lock);
        auto w = FindLocked(window);
        if (!w) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return FALSE;
        }
        // Looks at the window's own style bit, not at its ancestors. The return value is this
        // earlier state, not success or failure.
        wasVisible = (w->style & WS_VISIBLE) != 0;
    }
    // There is no minimised state here: SW_MINIMIZE hides the window, and every command but these
    // two shows it.
    const bool show = command != SW_HIDE && command != SW_MINIMIZE;
    if (show == wasVisible) {
        // Showing a top-level window that is already shown still activates it, unless the command
        // asks for no activation. No WM_SHOWWINDOW is sent in this case.
        if (show && command != SW_SHOWNA && command != SW_SHOWNOACTIVATE && !GetParent(window)) SetActiveWindow(window);
        return wasVisible ? TRUE : FALSE;
    }
    CallProc(window, WM_SHOWWINDOW, show ? TRUE : FALSE, 0);
    // The window gets the size of the screen before it becomes visible, so its first painting
    // already has the final size.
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
    // Nothing is sent when the state does not change: enabling an enabled window compares false
    // with false and returns FALSE. The return value is TRUE when the window was disabled before.
    if (wasDisabled == !enable) return wasDisabled ? TRUE : FALSE;
    if (!enable) {
        State& s = GetState();
        HWND focus;
        {
            std::lock_guard<std::mutex> guard(s.lock);
            focus = s.focus;
        }
        // A disabled window must not keep the focus, neither itself nor through a child. The
        // capture is released only when the window itself holds it.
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
        // Values the flags say to ignore are replaced by the current ones, so a
        // WM_WINDOWPOSCHANGING handler sees where the window will really be.
        if (flags & SWP_NOMOVE) pos.x = w->rect.left, pos.y = w->rect.top;
        if (flags & SWP_NOSIZE) pos.cx = w->rect.right - w->rect.left, pos.cy = w->rect.bottom - w->rect.top;
    }
    // The handler may change the structure. Position, size and the window to insert after are read
    // back from it below, while the flags tested below remain those of the caller.
    if (!(flags & SWP_NOSENDCHANGING)) CallProc(window, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&pos));
    State& s = GetState();
    bool moved = false, sized = false;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        auto w = FindLocked(window);
        if (!w) return FALSE;
        // The old area is measured before the rectangle is replaced, because it is the part that
        // has to be uncovered.
        const RECT oldScreen = VisibleScreenRectLocked(*w);
        const bool visible = IsVisibleLocked(*w);
        const RECT next{pos.x, pos.y, pos.x + std::max(0, pos.cx), pos.y + std::max(0, pos.cy)};
        moved = next.left != w->rect.left || next.top != w->rect.top;
        sized = (next.right - next.left) != (w->rect.right - w->rect.left) ||
                (next.bottom - next.top) != (w->rect.bottom - w->rect.top);
        w->rect = next;
        bool reordered = false;
        if (!(flags & SWP_NOZORDER)) {
            // The order is kept among siblings: a child moves within its parent's list, a
            // top-level window within the list of the program.
            std::vector<HWND>* list = &s.topLevel;
            if (w->parent)
                if (auto pw = FindLocked(w->parent)) list = &pw->children;
            auto it = std::find(list->begin(), list->end(), window);
            if (it != list->end()) {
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
                    // The window was taken out first, so the search runs over the rest. Moving C
                    // behind A in A, B, C leaves A, B and then gives A, C, B. If the named window
                    // is not in this list, the window goes to the front.
                    list->insert(after == list->end() ? list->begin() : after + 1, window);
                }
                reordered = true;
            }
        }
        if (!w->parent) {
            const auto& list = s.topLevel;
            const auto at = std::find(list.begin(), list.end(), window);
            // The published order changes only if the window was really put in a new place. A sole
            // window is first and last at once and counts as Top.
            ZMove move = ZMove::Keep;
            if (reordered && at != list.end())
                move = at == list.begin() ? ZMove::Top : (at + 1 == list.end() ? ZMove::Bottom : ZMove::Between);
            PublishTopLevelLocked(*w, move);
        }
        // The old area is redrawn without this window, which is then marked as a whole together
        // with its children. A window that was not visible before needs neither.
        if (visible && (moved || sized || reordered) && !(flags & SWP_NOREDRAW)) {
            InvalidateScreenAreaLocked(oldScreen, window);
            InvalidateLocked(*w, nullptr, true);
            for (HWND c : w->children)
                if (auto cw = FindLocked(c)) InvalidateTreeInScreenLocked(*cw, ScreenRectLocked(*cw));
        }
    }
    // Showing and hiding are taken out because SetVisible sends a message of its own for them. The
    // no-move and no-size bits are added when nothing changed, which keeps DefWindowProcW from
    // sending needless WM_MOVE and WM_SIZE.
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
    // The result is in screen coordinates, also for a child. For another program's window the
    // rectangle comes from its entry.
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
    // A window has no frame of its own here: the client area is the whole window, moved to (0,0).
    // That is why ClientToScreen can simply add the window's corner.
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

int MapWindowPoints(HWND from, HWND to, POINT* points, UINT count) {
    std::lock_guard<std::mutex> guard(GetState().lock);
    // A null window stands for the screen, whose corner is (0,0). From a window at (100,50) to one
    // at (30,20) the shift is (70,30), so the point (5,5) becomes (75,35).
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
    // The shift is packed into two 16-bit halves, x in the low one. A return of 0 can mean an
    // unknown window as well as two windows with the same corner.
    return MAKELONG(static_cast<WORD>(dx), static_cast<WORD>(dy));
}

HWND GetParent(HWND window) {
    std::lock_guard<std::mutex> guard(GetState().lock);
    auto w = FindLocked(window);
    if (TopLevelEntry e; !w && FindOtherTopLevel(window, &e))
        return reinterpret_cast<HWND>(static_cast<uintptr_t>(e.owner));
    if (!w) return nullptr;
    // A child gives its parent, a top-level window its owner or null. Code that tests this for
    // null to recognise a top-level window therefore skips owned ones.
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
    // The window leaves one list and enters the front of another, so it becomes the topmost in its
    // new place. Its rectangle keeps its numbers, which now count from the new parent, and its
    // style bits are not touched.
    HWND old = w->parent;
    if (old) {
        if (auto ow = FindLocked(old)) ow->children.erase(std::remove(ow->children.begin(), ow->children.end(), window),
                                                          ow->children.end());
    } else {
        s.topLevel.erase(std::remove(s.topLevel.begin(), s.topLevel.end(), window), s.topLevel.end());
    }
    w->parent = parent;
    if (pw) pw->children.insert(pw->children.begin(), window);
    else s.topLevel.insert(s.topLevel.begin(), window);
    PublishTopLevelLocked(*w, pw ? ZMove::Keep : ZMove::Top);
    if (IsVisibleLocked(*w)) InvalidateLocked(*w, nullptr, true);
    // A former top-level window reports the desktop as its old parent, so that null is left for
    // failure. The desktop handle is itself null if nobody has asked for it yet.
    return old ? old : s.desktop;
}

HWND GetWindow(HWND window, UINT command) {
    State& s = GetState();
    std::lock_guard<std::mutex> guard(s.lock);
    auto w = FindLocked(window);
    if (!w) return nullptr;
    if (command == GW_CHILD) {
        // The desktop's children are the top-level windows, though their parent field is null.
        if (w->desktop) return s.topLevel.empty() ? nullptr : s.topLevel.front();
        return w->children.empty() ? nullptr : w->children.front();
    }
    if (command == GW_OWNER) return w->owner;
    const std::vector<HWND>* list = &s.topLevel;
    if (w->parent)
        if (auto pw = FindLocked(w->parent)) list = &pw->children;
    if (list->empty()) return nullptr;
    // Next means further down and previous further up, as the lists run from topmost to lowest. At
    // either end the answer is null.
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
            auto cls = FindClassLocked(className);
            if (!cls) return nullptr;
            wantedClass = Lower(cls->name.c_str());
        } else {
            wantedClass = Lower(className);
        }
    }
    // An absent class or title puts no condition on the window; both comparisons ignore the case
    // of A to Z.
    const std::u16string wantedTitle = windowName ? Lower(windowName) : u"";
    for (const DeviceTopLevel& t : DeviceTopLevelLocked()) {
        // For windows of this program the live data are read, for others the entry they published.
        // Local windows already being destroyed are passed over.
        if (t.local) {
            auto w = FindLocked(t.handle);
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
        // The handles are collected first because the callback runs without the lock and may
        // create or destroy windows. Each handle is checked again just before its call.
        std::lock_guard<std::mutex> guard(GetState().lock);
        for (const DeviceTopLevel& t : DeviceTopLevelLocked()) list.push_back(t.handle);
    }
    for (HWND h : list)
        if (IsWindow(h) && !callback(h, param)) break;
    return TRUE;
}

// Goes down through the topmost shown child under the point. A disabled child does not take the
// point: it stays with the parent. Right and bottom edges lie outside, so neighbouring windows do
// not both claim a pixel.
static HWND DeepestAtLocked(HWND h, POINT screen) {
    auto w = FindLocked(h);
    if (!w) return nullptr;
    for (HWND c : w->children) {
        auto cw = FindLocked(c);
        if (!cw || !(cw->style & WS_VISIBLE)) continue;
        const RECT r = ScreenRectLocked(*cw);
        if (screen.x >= r.left && screen.x < r.right && screen.y >= r.top && screen.y < r.bottom) {
            if (cw->style & WS_DISABLED) return h;
            return DeepestAtLocked(c, screen);
        }
    }
    return h;
}

HWND WindowFromPoint(POINT point) {
    State& s = GetState();
    std::lock_guard<std::mutex> guard(s.lock);
    // Searches this program's top-level windows from the top. A disabled top-level window is still
    // returned; InjectPointer is the one that then discards the input.
    for (HWND h : s.topLevel) {
        auto w = FindLocked(h);
        if (!w || !(w->style & WS_VISIBLE)) continue;
        const RECT& r = w->rect;
        if (point.x >= r.left && point.x < r.right && point.y >= r.top && point.y < r.bottom)
            return DeepestAtLocked(h, point);
    }
    return nullptr;
}

HWND ChildWindowFromPoint(HWND parent, POINT point) {
    std::lock_guard<std::mutex> guard(GetState().lock);
    auto w = FindLocked(parent);
    if (!w) return nullptr;
    const RECT pr = ScreenRectLocked(*w);
    // The point is in the parent's client coordinates, so it can be compared with the children's
    // rectangles directly. Outside the parent the answer is null, inside but on no shown child it
    // is the parent. Only direct children are looked at, disabled ones included.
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
    // For another program's window the thread and process come from its entry. A return of 0 means
    // the handle is unknown, and then the process id is not written.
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
    // Of another program's window only the two style words can be read. They pass through a signed
    // 32-bit value, as on Windows, so a style with the top bit set comes back negative.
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
    // Indexes from 0 upwards address the extra bytes a class asked for, and cbWndExtra bounds
    // them. Values are kept in a map by index, so one that was never set reads as 0 and
    // neighbouring indexes do not overlap.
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
    // The old value is returned so that a caller can restore it or, for a procedure, pass messages
    // on with CallWindowProcW. Since it may rightly be 0, a 0 alone does not prove failure.
    LONG_PTR old = 0;
    switch (index) {
    case GWL_WNDPROC:
        old = reinterpret_cast<LONG_PTR>(w->proc);
        w->proc = reinterpret_cast<WNDPROC>(value);
        return old;
    // Only the word is stored and, for a top-level window, published. Changing WS_VISIBLE this way
    // sends no message and marks nothing for painting, unlike ShowWindow.
    case GWL_STYLE:
        old = static_cast<LONG>(w->style);
        w->style = static_cast<DWORD>(value);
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
    // Another program's title is copied from its entry without asking its window. A window of this
    // program is asked by message, so a control with text of its own can answer for itself.
    if (TopLevelEntry e; !IsLocalWindowHandle(window) && FindOtherTopLevel(window, &e)) {
        const size_t n = std::min<size_t>(e.title.size(), static_cast<size_t>(count) - 1);
        std::memcpy(text, e.title.data(), n * sizeof(WCHAR));
        text[n] = 0;
        return static_cast<int>(n);
    }
    return static_cast<int>(SendMessageW(window, WM_GETTEXT, static_cast<WPARAM>(count), reinterpret_cast<LPARAM>(text)));
}

int GetWindowTextLengthW(HWND window) {
    if (TopLevelEntry e; !IsLocalWindowHandle(window) && FindOtherTopLevel(window, &e))
        return static_cast<int>(e.title.size());
    return static_cast<int>(SendMessageW(window, WM_GETTEXTLENGTH, 0, 0));
}

BOOL SetWindowTextW(HWND window, LPCWSTR text) {
    if (!IsWindow(window)) return FALSE;
    return SendMessageW(window, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text)) ? TRUE : FALSE;
}

int GetDlgCtrlID(HWND window) { return static_cast<int>(GetWindowLongW(window, GWL_ID)); }

HWND GetDlgItem(HWND dialog, int id) {
    std::lock_guard<std::mutex> guard(GetState().lock);
    auto w = FindLocked(dialog);
    if (!w) return nullptr;
    // Looks at direct children only and returns the topmost one with that id when several share
    // it.
    for (HWND c : w->children) {
        auto cw = FindLocked(c);
        if (cw && cw->id == id) return c;
    }
    return nullptr;
}

// Calls the given procedure directly and does not look at the window's current one, so a replaced
// procedure can hand messages to its predecessor without calling itself again.
LRESULT CallWindowProcW(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (!proc) return 0;
    return proc(window, message, wParam, lParam);
}

LRESULT DefWindowProcW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_NCCREATE: {
        auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        // The title may be a number in a pointer's place; such a value is left alone and not read
        // as text.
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
        // A window that does not paint itself still has to clear its update area, or the same
        // paint message would be found again on each fetch.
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
        // Without a class brush nothing is erased, and the 0 makes BeginPaint report to the caller
        // that the background is still to be drawn.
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
        // The size counts the closing zero, so at most one character less is copied; the size 0
        // was refused above, which keeps the subtraction from wrapping.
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
        // WM_MOVE and WM_SIZE come from here after a change of position. A procedure that handles
        // WM_WINDOWPOSCHANGED without passing it on does not get them.
        if (!(pos->flags & SWP_NOMOVE)) SendMessageW(window, WM_MOVE, 0, MAKELPARAM(pos->x, pos->y));
        if (!(pos->flags & SWP_NOSIZE)) SendMessageW(window, WM_SIZE, SIZE_RESTORED, MAKELPARAM(pos->cx, pos->cy));
        return 0;
    }
    case WM_ACTIVATE:
        if (LOWORD(wParam) != WA_INACTIVE) {
            HWND focus = GetFocus();
            // A newly active window takes the focus unless it already lies inside it. This does
            // not run in circles: Activate has recorded the window as active before sending the
            // message, so SetFocus does not activate it again.
            if (!focus || TopLevelOf(focus) != window) SetFocus(window);
        }
        return 0;
    case WM_NCHITTEST: return HTCLIENT;
    case WM_MOUSEACTIVATE: return 1;   // MA_ACTIVATE
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORMSGBOX:
    case WM_CTLCOLORSCROLLBAR:
        // The text and background colours are set on the control's device context, and the
        // returned brush has the same colour as the text background, so letters do not stand on
        // patches.
        SetTextColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor(reinterpret_cast<HDC>(wParam), GetSysColor(COLOR_WINDOW));
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_WINDOW));
    default: return 0;
    }
}

// ---- Messages -------------------------------------------------------------------

namespace {

// Waits for a sent message to be handled, serving what is sent to this thread meanwhile.
void AwaitSentLocked(std::unique_lock<std::mutex>& lock, Queue& mine, Sent& sent) {
    // The wait ends when the receiver has run the message, when the window is removed, or when its
    // thread ends; each of these sets done and wakes this queue. Sends arriving here are served in
    // between, because their sender may be the very thread being waited for.
    while (!sent.done) {
        ServeSentLocked(lock, mine);
        // Serving releases the lock, so the answer may have arrived in the meantime.
        if (sent.done) break;
        mine.cv.wait(lock, [&] { return sent.done || !mine.sent.empty(); });
    }
}

// A send to a window of another program; numbers only, but for WM_COPYDATA,
// whose bytes travel with it. Its window text and icon are not sent for.
LRESULT SendToOtherProgramLocked(std::unique_lock<std::mutex>& lock, HWND window, UINT message, WPARAM wParam,
                                 LPARAM lParam, pid_t pid, uint64_t start) {
    if (message == WM_GETICON) return 0;   // an icon handle of that program means nothing here
    if (message == WM_GETTEXT || message == WM_GETTEXTLENGTH) {
        // The two text functions take the lock themselves, so it has to be released first. They
        // read the published title.
        lock.unlock();
        return message == WM_GETTEXT ? GetWindowTextW(window, reinterpret_cast<LPWSTR>(lParam), static_cast<int>(wParam))
                                     : GetWindowTextLengthW(window);
    }
    auto mine = MyQueueLocked();
    auto sent = std::make_shared<Sent>();
    sent->window = window;
    sent->message = message;
    sent->wParam = wParam;
    sent->lParam = lParam;
    sent->sender = mine;
    // The other program's process id and start time go along with the request. If the request
    // cannot be started there is no answer to wait for, and the handle is reported as invalid.
    if (!StartRemoteSendLocked(sent, pid, start)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    AwaitSentLocked(lock, *mine, *sent);
    return sent->result;
}

}  // namespace

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    State& s = GetState();
    std::lock_guard<std::mutex> guard(s.lock);
    // Without a window the message goes to the calling thread's own queue, to be picked up by its
    // message loop; DispatchMessageW has no window to pass it to.
    if (!window) return PostLocked(nullptr, GetCurrentThreadId(), message, wParam, lParam) ? TRUE : FALSE;
    if (window == HWND_BROADCAST) {
        for (HWND h : s.topLevel)
            if (auto w = FindLocked(h)) PostLocked(h, w->thread, message, wParam, lParam);
        BroadcastToOtherPrograms(message, wParam, lParam);
        return TRUE;
    }
    auto w = FindLocked(window);
    if (!w) {
        // A handle unknown here may belong to another program, so this is tried before the handle
        // is called invalid.
        if (pid_t other = OtherProgramOf(reinterpret_cast<uintptr_t>(window)))
            return PostToOtherProgram(other, window, message, wParam, lParam);
    }
    if (!w || w->desktop) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return PostLocked(window, w->thread, message, wParam, lParam) ? TRUE : FALSE;
}

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    if (pid_t other = OtherProgramOf(threadId)) return PostToOtherThread(other, threadId, message, wParam, lParam);
    // Only ids of this process are accepted at this point. Otherwise QueueForLocked would create a
    // queue for a thread that does not exist, and the message would wait there for good.
    if (threadId == 0 || !platform::IsOwnDeviceWideId(threadId)) {
        SetLastError(ERROR_INVALID_THREAD_ID);
        return FALSE;
    }
    std::lock_guard<std::mutex> guard(GetState().lock);
    return PostLocked(nullptr, threadId, message, wParam, lParam) ? TRUE : FALSE;
}

LRESULT SendMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    State& s = GetState();
    std::unique_lock<std::mutex> lock(s.lock);
    if (window == HWND_BROADCAST) {
        // The list is copied so that the lock can be released; each window is then sent to in
        // turn, and the handlers may change the list meanwhile.
        std::vector<HWND> list = s.topLevel;
        lock.unlock();
        for (HWND h : list) SendMessageW(h, message, wParam, lParam);
        return 0;
    }
    auto w = FindLocked(window);
    if (!w) {
        uint64_t start = 0;
        if (pid_t other = OtherProgramOf(reinterpret_cast<uintptr_t>(window), &start))
            return SendToOtherProgramLocked(lock, window, message, wParam, lParam, other, start);
    }
    if (!w || w->desktop) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    const DWORD me = GetCurrentThreadId();
    // A window of the calling thread is called directly, past the queue and ahead of everything
    // posted. InSendMessage does not count this case.
    if (w->thread == me) {
        lock.unlock();
        return CallProc(window, message, wParam, lParam);
    }
    // Another thread's window: queue it there and serve our own incoming
    // sends while waiting, so that two threads sending to each other go on.
    auto mine = MyQueueLocked();
    auto target = QueueForLocked(w->thread);
    auto sent = std::make_shared<Sent>();
    sent->window = window;
    sent->message = message;
    sent->wParam = wParam;
    sent->lParam = lParam;
    sent->sender = mine;
    target->sent.push_back(sent);
    target->Wake();
    AwaitSentLocked(lock, *mine, *sent);
    return sent->result;
}

BOOL SendNotifyMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    DWORD thread = 0;
    {
        std::lock_guard<std::mutex> guard(GetState().lock);
        auto w = FindLocked(window);
        if (!w) {
            if (pid_t other = OtherProgramOf(reinterpret_cast<uintptr_t>(window)))
                return PostToOtherProgram(other, window, message, wParam, lParam);
            return FALSE;
        }
        thread = w->thread;
    }
    // For its own thread's window this works like a send. For another thread's window the message
    // is posted, so the caller does not wait and learns no result.
    if (thread == GetCurrentThreadId()) {
        CallProc(window, message, wParam, lParam);
        return TRUE;
    }
    return PostMessageW(window, message, wParam, lParam);
}

BOOL InSendMessage() { return t_inSend > 0 ? TRUE : FALSE; }

BOOL PeekMessageW(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT remove) {
    if (!msg) return FALSE;
    std::unique_lock<std::mutex> lock(GetState().lock);
    auto q = MyQueueLocked();
    // A quit message counts as found too; the caller has to recognise WM_QUIT in the message
    // itself.
    return FetchLocked(lock, *q, msg, window, filterMin, filterMax, remove) != Fetch::None ? TRUE : FALSE;
}

BOOL GetMessageW(MSG* msg, HWND window, UINT filterMin, UINT filterMax) {
    if (!msg) return -1;
    std::unique_lock<std::mutex> lock(GetState().lock);
    auto q = MyQueueLocked();
    // A wait may end without a message for this filter, for instance after an idle hook or a post
    // to another window, so each wake only leads to another look.
    for (;;) {
        const Fetch f = FetchLocked(lock, *q, msg, window, filterMin, filterMax, PM_REMOVE);
        if (f == Fetch::Quit) return FALSE;
        if (f == Fetch::Message) return TRUE;
        WaitLocked(lock, *q);
    }
}

BOOL WaitMessage() {
    std::unique_lock<std::mutex> lock(GetState().lock);
    auto q = MyQueueLocked();
    MSG m;
    // If something is already waiting the call returns at once and leaves it in the queue.
    // Otherwise it waits once, and the caller has to look for itself, since the wake need not have
    // brought a message.
    if (FetchLocked(lock, *q, &m, nullptr, 0, 0, PM_NOREMOVE) != Fetch::None) return TRUE;
    WaitLocked(lock, *q);
    return TRUE;
}

DWORD GetQueueStatus(UINT flags) {
    std::unique_lock<std::mutex> lock(GetState().lock);
    auto q = MyQueueLocked();
    DWORD status = 0;
    for (auto& m : q->posted) {
        if (m.message >= WM_KEYFIRST && m.message <= WM_KEYLAST) status |= 0x0001;            // QS_KEY
        else if (m.message == WM_MOUSEMOVE) status |= 0x0002;                                  // QS_MOUSEMOVE
        else if (m.message >= WM_LBUTTONDOWN && m.message <= WM_MOUSELAST) status |= 0x0004;  // QS_MOUSEBUTTON
        else status |= 0x0008;                                                                  // QS_POSTMESSAGE
    }
    const uint64_t now = platform::NowMs();
    for (auto& t : q->timers)
        if (t.due <= now) status |= 0x0010;   // QS_TIMER
    if (NextPaintLocked(q->thread, nullptr)) status |= 0x0020;   // QS_PAINT
    if (!q->sent.empty()) status |= 0x0040;                        // QS_SENDMESSAGE
    status &= flags;
    // Both halves carry the same bits. A waiting key and a due timer, with all flags asked for,
    // give 0x0011 and so 0x00110011.
    return (status << 16) | status;
}

namespace {

// The character a key makes on the device's (US) keyboard with the current shift state.
WCHAR CharForKey(UINT vk) {
    // Uses the key state as of the messages this thread has taken, not the state at this moment,
    // so fast typing keeps each letter with its own shift. The caller must hold the lock.
    const BYTE* keys = MyQueueLocked()->keys;
    const bool shift = (keys[VK_SHIFT] | keys[VK_LSHIFT] | keys[VK_RSHIFT]) & 0x80;
    const bool control = (keys[VK_CONTROL] | keys[VK_LCONTROL] | keys[VK_RCONTROL]) & 0x80;
    const bool caps = keys[VK_CAPITAL] & 1;
    if (vk >= 'A' && vk <= 'Z') {
        // Control with a letter gives its place in the alphabet: Ctrl+C is 67 - 65 + 1 = 3.
        if (control) return static_cast<WCHAR>(vk - 'A' + 1);
        // Shift and caps lock cancel each other for letters. The key code is the capital, and 32
        // more is the small letter. Digits and signs below look at shift alone.
        return static_cast<WCHAR>((shift != caps) ? vk : vk + 32);
    }
    if (vk >= '0' && vk <= '9') {
        static const char16_t shifted[] = u")!@#$%^&*(";
        return shift ? shifted[vk - '0'] : static_cast<WCHAR>(vk);
    }
    if (vk >= VK_NUMPAD0 && vk <= VK_NUMPAD0 + 9) return static_cast<WCHAR>(u'0' + (vk - VK_NUMPAD0));
    switch (vk) {
    case VK_SPACE: return u' ';
    case VK_RETURN: return u'\r';
    case VK_BACK: return 8;
    case VK_TAB: return u'\t';
    case VK_ESCAPE: return 27;
    case VK_MULTIPLY: return u'*';
    case VK_ADD: return u'+';
    case VK_SUBTRACT: return u'-';
    case VK_DECIMAL: return u'.';
    case VK_DIVIDE: return u'/';
    case VK_OEM_1: return shift ? u':' : u';';
    case VK_OEM_PLUS: return shift ? u'+' : u'=';
    case VK_OEM_COMMA: return shift ? u'<' : u',';
    case VK_OEM_MINUS: return shift ? u'_' : u'-';
    case VK_OEM_PERIOD: return shift ? u'>' : u'.';
    case VK_OEM_2: return shift ? u'?' : u'/';
    case VK_OEM_3: return shift ? u'~' : u'`';
    case VK_OEM_4: return shift ? u'{' : u'[';
    case VK_OEM_5: return shift ? u'|' : u'\\';
    case VK_OEM_6: return shift ? u'}' : u']';
    case VK_OEM_7: return shift ? u'"' : u'\'';
    default: return 0;
    }
}

}  // namespace

BOOL TranslateMessage(const MSG* msg) {
    // Only key presses make characters; a release and any other message return FALSE and queue
    // nothing. The key message itself is left unchanged and must still be dispatched.
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
    State& s = GetState();
    std::lock_guard<std::mutex> guard(s.lock);
    const WCHAR ch = CharForKey(static_cast<UINT>(msg->wParam));
    if (!ch) return FALSE;
    // The character comes next, before whatever was queued after the key.
    DWORD thread = GetCurrentThreadId();
    if (msg->hwnd)
        if (auto w = FindLocked(msg->hwnd)) thread = w->thread;
    PostLocked(msg->hwnd, thread, msg->message == WM_KEYDOWN ? WM_CHAR : WM_SYSCHAR, ch, msg->lParam, true);
    return TRUE;
}

LRESULT DispatchMessageW(const MSG* msg) {
    if (!msg) return 0;
    // For a timer with a procedure, the message carries its address in lParam. With 0 there the
    // message goes on to the window's own procedure like any other.
    if (msg->message == WM_TIMER && msg->lParam) {
        // Only procedures of live timers are called.
        TIMERPROC proc = nullptr;
        {
            std::lock_guard<std::mutex> guard(GetState().lock);
            auto q = MyQueueLocked();
            // Window, id and procedure must all match a timer in this thread's queue. If the timer
            // was killed after its message was fetched, nothing is called.
            for (auto& t : q->timers)
                if (t.window == msg->hwnd && t.id == msg->wParam &&
                    reinterpret_cast<LPARAM>(t.proc) == msg->lParam)
                    proc = t.proc;
        }
        if (proc) proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
        return 0;
    }
    if (!msg->hwnd) return 0;
    return CallProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

void PostQuitMessage(int exitCode) {
    std::lock_guard<std::mutex> guard(GetState().lock);
    auto q = MyQueueLocked();
    // Sets a flag instead of posting, so FetchLocked can hold the quit back until the posted
    // messages are through. A second call before then only replaces the exit code.
    q->quit = true;
    q->quitCode = exitCode;
    q->Wake();
}

DWORD GetMessagePos() {
    std::lock_guard<std::mutex> guard(GetState().lock);
    auto q = MyQueueLocked();
    return static_cast<DWORD>(MAKELONG(static_cast<WORD>(q->last.pt.x), static_cast<WORD>(q->last.pt.y)));
}

LONG GetMessageTime() {
    std::lock_guard<std::mutex> guard(GetState().lock);
    auto q = MyQueueLocked();
    return static_cast<LONG>(q->last.time);
}

UINT RegisterWindowMessageW(LPCWSTR name) {
    if (!name || !name[0]) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return 0;
    }
    // One number per name on the whole device; within this process alone when
    // the device's table cannot be used.
    if (const UINT shared = DeviceWindowMessage(name)) return shared;
    State& s = GetState();
    std::lock_guard<std::mutex> guard(s.lock);
    // The fallback table folds the case of A to Z, so two spellings that differ only there share
    // one number. The same name gives the same number as long as the process runs.
    const std::u16string key = Lower(name);
    auto it = s.registeredMessages.find(key);
    if (it != s.registeredMessages.end()) return it->second;
    const UINT id = s.nextMessage++;
    s.registeredMessages.emplace(key, id);
    return id;
}

// ---- Timers ---------------------------------------------------------------------

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc) {
    State& s = GetState();
    std::lock_guard<std::mutex> guard(s.lock);
    std::shared_ptr<Queue> q;
    if (window) {
        auto w = FindLocked(window);
        if (!w || w->desktop) {
            SetLastError(ERROR_INVALID_WINDOW_HANDLE);
            return 0;
        }
        // The timer belongs to the thread that owns the window, whichever thread sets it, because
        // that thread's message loop has to deliver it.
        q = QueueForLocked(w->thread);
    } else {
        q = MyQueueLocked();
    }
    const uint64_t due = platform::NowMs() + std::max<UINT>(elapse, 1);
    if (!window) {
        bool known = false;
        // Without a window the id is honoured only if it names a live timer of this kind in this
        // queue; it is then reset. Otherwise a fresh id is given out, so the caller must keep the
        // returned value for KillTimer.
        for (auto& t : q->timers) known = known || (!t.window && t.id == id && id != 0);
        if (!known) id = s.nextTimerId++;
    }
    for (auto& t : q->timers)
        if (t.window == window && t.id == id) {
            t.elapse = std::max<UINT>(elapse, 1);
            t.proc = proc;
            t.due = due;
            q->Wake();
            // A timer may have the id 0, but a return of 0 means failure, so 1 is returned in its
            // place. The timer itself keeps the id 0.
            return id ? id : 1;
        }
    q->timers.push_back(Timer{window, id, std::max<UINT>(elapse, 1), proc, due});
    q->Wake();
    return id ? id : 1;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
    State& s = GetState();
    std::lock_guard<std::mutex> guard(s.lock);
    // The queues of all threads are searched, because the timer sits with the window's thread and
    // the caller may be another one.
    for (auto& [thread, q] : s.queues) {
        auto it = std::find_if(q->timers.begin(), q->timers.end(),
                               [&](const Timer& t) { return t.window == window && t.id == id; });
        if (it != q->timers.end()) {
            q->timers.erase(it);
            // A timer message already fetched but not dispatched is dropped too.
            return TRUE;
        }
    }
    SetLastError(ERROR_TIMER_NOT_FOUND);
    return FALSE;
}

// ---- Painting -----------------------------------------------------------------------

BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
    std::lock_guard<std::mutex> guard(GetState().lock);
    // No window, like the desktop, means everything: each visible window of this program is
    // marked, always with erase.
    if (!window) {
        InvalidateAllLocked();
        return TRUE;
    }
    auto w = FindLocked(window);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (w->desktop) {
        InvalidateAllLocked();
        return TRUE;
    }
    InvalidateLocked(*w, rect, erase != FALSE);
    return TRUE;
}

BOOL ValidateRect(HWND window, const RECT* rect) {
    std::lock_guard<std::mutex> guard(GetState().lock);
    auto w = FindLocked(window);
    if (!w) return FALSE;
    if (!w->hasUpdate) return TRUE;
    // A rectangle that covers the whole update area clears it, and so does none at all. The wish
    // to erase goes with it.
    if (!rect || (rect->left <= w->update.left && rect->top <= w->update.top && rect->right >= w->update.right &&
                  rect->bottom >= w->update.bottom)) {
        w->hasUpdate = false;
        w->erase = false;
        return TRUE;
    }
    // A band across the whole update rectangle shrinks it; other shapes keep the bound.
    RECT& u = w->update;
    // With an update area of (0,0,100,50), validating (0,0,100,20) leaves (0,20,100,50). A
    // rectangle in the middle or a corner cannot be expressed by one rectangle, so the area then
    // stays as it is and more is painted than needed.
    if (rect->left <= u.left && rect->right >= u.right) {
        if (rect->top <= u.top && rect->bottom > u.top) u.top = rect->bottom;
        else if (rect->bottom >= u.bottom && rect->top < u.bottom) u.bottom = rect->top;
    } else if (rect->top <= u.top && rect->bottom >= u.bottom) {
        if (rect->left <= u.left && rect->right > u.left) u.left = rect->right;
        else if (rect->right >= u.right && rect->left < u.right) u.right = rect->left;
    }
    if (u.left >= u.right || u.top >= u.bottom) w->hasUpdate = false;
    return TRUE;
}

BOOL GetUpdateRect(HWND window, RECT* rect, BOOL erase) {
    bool has;
    {
        std::lock_guard<std::mutex> guard(GetState().lock);
        auto w = FindLocked(window);
        if (!w) return FALSE;
        // The area is only reported and stays marked; BeginPaint or ValidateRect has to clear it.
        has = w->hasUpdate;
        if (rect) *rect = has ? w->update : RECT{0, 0, 0, 0};
    }
    if (has && erase) {
        bool needErase = false;
        {
            std::lock_guard<std::mutex> guard(GetState().lock);
            auto w = FindLocked(window);
            needErase = w && w->erase;
            // The flag is taken before the erase message is sent, so that BeginPaint does not
            // erase a second time.
            if (w) w->erase = false;
        }
        if (needErase) {
            HDC dc = GetDC(window);
            SendMessageW(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
            ReleaseDC(window, dc);
        }
    }
    return has ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND window) {
    // Paints this window and its descendants of the same thread one after another, by direct sends
    // that do not wait for the message loop. The bound ends the loop for a procedure that does not
    // clear its update area and would be found again each time.
    for (int guard = 0; guard < 64; ++guard) {
        HWND next = nullptr;
        {
            std::lock_guard<std::mutex> lock(GetState().lock);
            auto w = FindLocked(window);
            if (!w) return FALSE;
            next = FindPaintLocked(window, w->thread, nullptr);
        }
        if (!next) return TRUE;
        SendMessageW(next, WM_PAINT, 0, 0);
    }
    return TRUE;
}

BOOL RedrawWindow(HWND window, const RECT* rect, HRGN region, UINT flags) {
    RECT r{};
    const RECT* area = rect;
    // Of a region only its bounding box is used, and a usable region takes precedence over the
    // rectangle.
    if (region && GetRgnBox(region, &r) != ERROR) area = &r;
    // The order matters when flags are combined: the area is marked, then validated, and only then
    // are the windows painted.
    if (flags & RDW_INVALIDATE) InvalidateRect(window, area, (flags & RDW_ERASE) ? TRUE : FALSE);
    if (flags & RDW_VALIDATE) ValidateRect(window, area);
    if (flags & RDW_UPDATENOW) UpdateWindow(window);
    return TRUE;
}

static HDC MakeWindowDC(HWND window, const RECT* limit) {
    // The screen surface is fetched before the window lock is taken, so the two steps do not nest.
    std::shared_ptr<platform::gdi::Bitmap> screen = platform::ScreenSurface();
    std::lock_guard<std::mutex> guard(GetState().lock);
    auto w = window ? FindLocked(window) : nullptr;
    if (window && !w) return nullptr;
    // No window, or the desktop, means the whole screen with its origin at (0,0). For other
    // windows drawing starts at the window's own corner and is clipped to what its ancestors and
    // the screen leave of it.
    RECT bounds{0, 0, platform::ScreenWidth(), platform::ScreenHeight()};
    POINT origin{0, 0};
    if (w && !w->desktop) {
        const RECT r = ScreenRectLocked(*w);
        origin = POINT{r.left, r.top};
        bounds = VisibleScreenRectLocked(*w);
        if (limit) {
            // The limit is in client coordinates and is moved to the screen before it narrows the
            // clip. An empty limit leaves nothing to draw on.
            RECT l{limit->left + r.left, limit->top + r.top, limit->right + r.left, limit->bottom + r.top};
            IntersectRects(bounds, bounds, l);
        }
    }
    return platform::gdi::MakeTargetDC(screen, window, origin, bounds);
}

HDC GetDC(HWND window) { return MakeWindowDC(window, nullptr); }
// Same as GetDC, because the client area covers the whole window.
HDC GetWindowDC(HWND window) { return MakeWindowDC(window, nullptr); }

int ReleaseDC(HWND, HDC dc) {
    auto d = platform::gdi::LookupDC(dc);
    // Memory contexts have another type and are refused, so they are left for DeleteDC.
    if (!d || d->type != OBJ_DC) return 0;
    return DeleteDC(dc) ? 1 : 0;
}

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
    if (!paint) return nullptr;
    *paint = PAINTSTRUCT{};
    bool erase = false;
    RECT update{0, 0, 0, 0};
    {
        std::lock_guard<std::mutex> guard(GetState().lock);
        auto w = FindLocked(window);
        if (!w) return nullptr;
        if (w->hasUpdate) update = w->update;
        erase = w->erase;
        // The update area is taken and cleared before anything is drawn. What is marked during the
        // erase or the painting then counts for the next paint message and is not lost at the end
        // of this one.
        w->hasUpdate = false;
        w->erase = false;
    }
    // Drawing is clipped to the update area. If BeginPaint is called with nothing marked, that
    // area is empty and the drawing has no effect.
    HDC dc = MakeWindowDC(window, &update);
    paint->hdc = dc;
    paint->rcPaint = update;
    paint->fErase = FALSE;
    // fErase is TRUE only if an erase was wanted and the window's handler returned 0, which tells
    // the caller to draw the background itself.
    if (erase && dc) paint->fErase = SendMessageW(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
    return dc;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT* paint) {
    if (!paint) return FALSE;
    if (paint->hdc) ReleaseDC(window, paint->hdc);
    // What this window painted may have covered its children and the windows
    // above it: they draw again after it.
    std::lock_guard<std::mutex> guard(GetState().lock);
    auto w = FindLocked(window);
    if (!w || !IsVisibleLocked(*w)) return TRUE;
    const RECT sr = ScreenRectLocked(*w);
    RECT painted{paint->rcPaint.left + sr.left, paint->rcPaint.top + sr.top, paint->rcPaint.right + sr.left,
                 paint->rcPaint.bottom + sr.top};
    // With nothing painted nothing can have been covered, so no other window is marked. This also
    // lets repeated painting come to rest.
    if (painted.right <= painted.left || painted.bottom <= painted.top) return TRUE;
    for (HWND c : w->children)
        if (auto cw = FindLocked(c)) InvalidateTreeInScreenLocked(*cw, painted);
    if (!w->parent) {
        State& s = GetState();
        for (HWND h : s.topLevel) {
            // The list starts at the top, so the loop passes exactly the windows above this one
            // and stops on reaching it. Marking lower ones too would make windows repaint each
            // other without end.
            if (h == window) break;   // only the ones above
            if (auto above = FindLocked(h)) InvalidateTreeInScreenLocked(*above, painted);
        }
    }
    return TRUE;
}

int ScrollWindowEx(HWND window, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN update, RECT* updateRect,
                   UINT flags) {
    HDC dc = GetDC(window);
    if (!dc) return ERROR;
    // ScrollDC moves the picture and reports the strip that came free, which is then marked for
    // painting only if the flags ask for it.
    RECT exposed{};
    ScrollDC(dc, dx, dy, scroll, clip, update, &exposed);
    ReleaseDC(window, dc);
    if (updateRect) *updateRect = exposed;
    if (flags & SW_SCROLLCHILDREN) {
        std::vector<HWND> children;
        {
            std::lock_guard<std::mutex> guard(GetState().lock);
            if (auto w = FindLocked(window)) children = w->children;
        }
        // Children are moved one by one without the lock, since SetWindowPos takes it and sends
        // messages. Each is looked up again, as a handler may have destroyed it meanwhile.
        for (HWND c : children) {
            RECT r;
            {
                std::lock_guard<std::mutex> guard(GetState().lock);
                auto cw = FindLocked(c);
                if (!cw) continue;
                r = cw->rect;
            }
            SetWindowPos(c, nullptr, r.left + dx, r.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    if ((flags & SW_INVALIDATE) && exposed.right > exposed.left && exposed.bottom > exposed.top)
        InvalidateRect(window, &exposed, (flags & SW_ERASE) ? TRUE : FALSE);
    return exposed.right > exposed.left && exposed.bottom > exposed.top ? SIMPLEREGION : NULLREGION;
}

// ---- Focus, capture and activation --------------------------------------------------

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
            // A disabled window cannot take the focus; the one that had it keeps it.
            if (w->style & WS_DISABLED) return nullptr;
        }
        if (old == window) return old;
    }
    if (window) {
        HWND top = TopLevelOf(window);
        // The window's top-level window is activated first. Handling WM_ACTIVATE may move the
        // focus, so the old holder is read again below before it is replaced.
        if (top && GetActiveWindow() != top) SetActiveWindow(top);
        std::lock_guard<std::mutex> guard(s.lock);
        old = s.focus;
        if (old == window) return old;
        s.focus = window;
    } else {
        std::lock_guard<std::mutex> guard(s.lock);
        s.focus = nullptr;
    }
    // The new focus is recorded before either message goes out, and the loser is told before the
    // winner. Each is checked again, since the handlers before may have destroyed it.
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
    // The former holder is told who takes over, but not when it only captures again. The new state
    // is already in place when the message arrives.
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
        // Cleared before the message is sent, so a handler that calls ReleaseCapture again finds
        // nothing to release and does not recurse.
        s.capture = nullptr;
    }
    if (old && IsWindow(old)) SendMessageW(old, WM_CAPTURECHANGED, 0, 0);
    return TRUE;
}

HWND GetCapture() {
    std::lock_guard<std::mutex> guard(GetState().lock);
    return GetState().capture;
}

static HWND Activate(HWND window, WORD how) {
    State& s = GetState();
    HWND old;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        auto w = FindLocked(window);
        // A window in destruction is refused, so its own handlers cannot make it active again
        // after LeaveWindow has moved the activation on.
        if (!w || w->desktop || w->destroying) return nullptr;
        while (w->parent) w = FindLocked(w->parent);
        window = w->handle;
        old = s.active;
        // The foreground among programs is claimed even when the window is already the active one
        // here, because another program may have held it in between.
        ClaimForegroundLocked(window);
        if (old == window) return old;
        s.active = window;
        // The activated window comes to the top.
        auto it = std::find(s.topLevel.begin(), s.topLevel.end(), window);
        if (it != s.topLevel.end() && it != s.topLevel.begin()) {
            s.topLevel.erase(it);
            s.topLevel.insert(s.topLevel.begin(), window);
            // Rising to the top uncovers parts of the window that others had covered, so all of it
            // is painted again.
            if (IsVisibleLocked(*w)) InvalidateTreeInScreenLocked(*w, ScreenRectLocked(*w));
            PublishTopLevelLocked(*w, ZMove::Top);
        }
    }
    // The old window hears of the change first, and both messages name the other window. The state
    // was changed before, so either handler already sees the new active window.
    if (old && IsWindow(old)) SendMessageW(old, WM_ACTIVATE, WA_INACTIVE, reinterpret_cast<LPARAM>(window));
    SendMessageW(window, WM_ACTIVATE, how, reinterpret_cast<LPARAM>(old));
    return old;
}

HWND SetActiveWindow(HWND window) { return Activate(window, WA_ACTIVE); }

HWND GetActiveWindow() {
    std::lock_guard<std::mutex> guard(GetState().lock);
    return GetState().active;
}

// A handle with its low bit set brings the window's last shown owned pop-up
// forward with it.
BOOL SetForegroundWindow(HWND window) {
    const uintptr_t value = reinterpret_cast<uintptr_t>(window);
    const bool withPopup = (value & 1) != 0;
    // The low bit is only a mark and has to be removed before the handle can be looked up.
    window = reinterpret_cast<HWND>(value & ~static_cast<uintptr_t>(1));
    if (!IsLocalWindowHandle(window)) return ForegroundInOtherProgram(window, withPopup);
    Activate(window, WA_ACTIVE);
    if (withPopup) {
        HWND popup = nullptr;
        {
            State& s = GetState();
            std::lock_guard<std::mutex> guard(s.lock);
            // The main window is activated first and its pop-up after it, so the pop-up ends up on
            // top and active. The list gives the topmost visible one.
            for (HWND h : s.topLevel) {
                auto o = FindLocked(h);
                if (o && o->owner == window && !o->destroying && IsVisibleLocked(*o)) {
                    popup = h;
                    break;
                }
            }
        }
        if (popup) Activate(popup, WA_ACTIVE);
    }
    return TRUE;
}

HWND GetForegroundWindow() {
    // Another program's foreground window takes precedence; only without one is this program's
    // active window the answer.
    if (HWND other = OtherProgramForeground()) return other;
    return GetActiveWindow();
}

static SHORT KeyStateOf(const BYTE* k, int key) {
    BYTE v = k[key & 0xFF];
    // A left or right key counts for the general one, so asking for VK_SHIFT works whichever side
    // was pressed. The result has 0x8000 for down and 1 for the toggle: a pressed key that is
    // toggled on gives 0x8001.
    if (key == VK_SHIFT) v |= (k[VK_LSHIFT] | k[VK_RSHIFT]) & 0x80;
    if (key == VK_CONTROL) v |= (k[VK_LCONTROL] | k[VK_RCONTROL]) & 0x80;
    return static_cast<SHORT>(((v & 0x80) ? 0x8000 : 0) | (v & 1));
}

// As of the last key message this thread took.
SHORT GetKeyState(int key) {
    std::lock_guard<std::mutex> guard(GetState().lock);
    return KeyStateOf(MyQueueLocked()->keys, key);
}

// As of now (the input already injected).
SHORT GetAsyncKeyState(int key) {
    std::lock_guard<std::mutex> guard(GetState().lock);
    // Reads the table that the inject functions change at once, ahead of the messages still
    // queued, and passes on only whether the key is down.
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
    // Only the recorded position changes; no window gets a mouse message for it.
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
    // A running count that is returned after the change, so each hide needs a show of its own to
    // balance it.
    return show ? ++GetState().cursorShowCount : --GetState().cursorShowCount;
}

BOOL MessageBeep(UINT) {
    std::lock_guard<std::mutex> guard(GetState().lock);
    // No sound is made here; the count is what BeepCount reports.
    ++GetState().beeps;
    return TRUE;
}

DWORD GetSysColor(int index) {
    static const COLORREF colors[] = {
        RGB(200, 200, 200), RGB(0, 0, 0),       RGB(0, 0, 128),     RGB(128, 128, 128), RGB(255, 255, 255),
        RGB(255, 255, 255), RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(255, 255, 255),
        RGB(192, 192, 192), RGB(192, 192, 192), RGB(128, 128, 128), RGB(0, 0, 128),     RGB(255, 255, 255),
        RGB(192, 192, 192), RGB(128, 128, 128), RGB(128, 128, 128), RGB(0, 0, 0),       RGB(192, 192, 192),
        RGB(255, 255, 255), RGB(0, 0, 0),       RGB(224, 224, 224), RGB(0, 0, 0),       RGB(255, 255, 225),
        RGB(192, 192, 192), RGB(0, 0, 0)};
    // The marker bit is removed so that plain and marked indexes mean the same. An index outside
    // the table gives 0, which is black.
    index &= ~SYS_COLOR_INDEX_FLAG;
    if (index < 0 || index >= static_cast<int>(sizeof colors / sizeof colors[0])) return 0;
    return colors[index];
}

HBRUSH GetSysColorBrush(int index) {
    index &= ~SYS_COLOR_INDEX_FLAG;
    if (index < 0 || index > COLOR_STATICTEXT) return nullptr;
    // The brushes are made once, on the first call, and the array is kept for good. Callers share
    // them, so the same index gives the same handle each time, and they are marked as stock.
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
    State& s = GetState();
    HWND target = nullptr;
    HWND top = nullptr;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        // The immediate state changes first, even if no window ends up receiving the event.
        // GetAsyncKeyState and GetCursorPos therefore know of it before the message is taken.
        s.cursor = POINT{x, y};
        if (action == PointerAction::Down) s.keys[VK_LBUTTON] = static_cast<BYTE>(0x80 | ((s.keys[VK_LBUTTON] & 1) ^ 1));
        if (action == PointerAction::Up) s.keys[VK_LBUTTON] &= 1;
    }
    // A window holding the capture gets the event wherever the pointer is; only without one does
    // the position decide.
    target = GetCapture();
    if (!target) target = WindowFromPoint(POINT{x, y});
    if (!target) return;
    if (!IsWindowEnabled(target)) {
        return;   // a disabled window swallows the pointer
    }
    top = TopLevelOf(target);
    // Pressing on a window activates it before the button message is queued, so its procedure sees
    // the activation first. Those handlers run without the lock, which is why the target is looked
    // up again below.
    if (action == PointerAction::Down && top && GetActiveWindow() != top) Activate(top, WA_CLICKACTIVE);
    std::lock_guard<std::mutex> guard(s.lock);
    auto w = FindLocked(target);
    if (!w) return;
    const RECT r = ScreenRectLocked(*w);
    // The position is relative to the target: 130,60 on a window at (100,50) gives 30,10. With the
    // capture it may be negative, so a receiver has to read the halves as signed 16-bit values.
    const LPARAM lParam = MAKELPARAM(static_cast<WORD>(x - r.left), static_cast<WORD>(y - r.top));
    const UINT message = action == PointerAction::Down ? WM_LBUTTONDOWN
                         : action == PointerAction::Up ? WM_LBUTTONUP : WM_MOUSEMOVE;
    WPARAM keys = (s.keys[VK_LBUTTON] & 0x80) ? MK_LBUTTON : 0;
    if (action == PointerAction::Up) keys = 0;
    if ((s.keys[VK_SHIFT] | s.keys[VK_LSHIFT] | s.keys[VK_RSHIFT]) & 0x80) keys |= MK_SHIFT;
    if ((s.keys[VK_CONTROL] | s.keys[VK_LCONTROL] | s.keys[VK_RCONTROL]) & 0x80) keys |= MK_CONTROL;
    PostLocked(target, w->thread, message, keys, lParam);
}

void InjectKey(UINT virtualKey, bool down) {
    State& s = GetState();
    std::lock_guard<std::mutex> guard(s.lock);
    // The state is updated before a target is sought, so a key counts as pressed even when no
    // window has the focus or is active.
    BYTE& k = s.keys[virtualKey & 0xFF];
    const bool wasDown = (k & 0x80) != 0;
    if (down) k = static_cast<BYTE>(0x80 | (wasDown ? (k & 1) : ((k & 1) ^ 1)));
    else k &= 1;
    HWND target = s.focus ? s.focus : s.active;
    auto w = target ? FindLocked(target) : nullptr;
    if (!w) return;
    LPARAM lParam = 1;
    // The low part is a repeat count of 1. Bit 30 says the key was down before, which marks an
    // automatic repeat; a release sets both bit 30 and bit 31.
    if (wasDown) lParam |= 1 << 30;
    if (!down) lParam |= (static_cast<LPARAM>(1) << 30) | (static_cast<LPARAM>(1) << 31);
    PostLocked(target, w->thread, down ? WM_KEYDOWN : WM_KEYUP, virtualKey, lParam);
}

void InjectChar(WCHAR ch) {
    State& s = GetState();
    std::lock_guard<std::mutex> guard(s.lock);
    HWND target = s.focus ? s.focus : s.active;
    auto w = target ? FindLocked(target) : nullptr;
    if (!w) return;
    // Delivers the character alone, with no key messages and no change to the key state, so
    // characters that no key produces can be entered as well.
    PostLocked(target, w->thread, WM_CHAR, ch, 1);
}

unsigned BeepCount() {
    std::lock_guard<std::mutex> guard(GetState().lock);
    return GetState().beeps;
}

void SetQueueIdleHook(void (*hook)(), DWORD periodMs) {
    std::lock_guard<std::mutex> guard(GetState().lock);
    auto q = MyQueueLocked();
    // The hook belongs to the calling thread's queue and runs only while that thread waits for
    // messages. A null hook turns it off. The period is at least 1 ms, so the waiting loop does
    // not spin.
    q->idleHook = hook;
    q->idlePeriod = std::max<DWORD>(1, periodMs);
    q->Wake();
}

void PaintPendingWindows() {
    // Paints the calling thread's windows without a message loop until nothing is marked. Each
    // painting may mark windows above it again, and the bound ends the loop if a window stays
    // marked.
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
