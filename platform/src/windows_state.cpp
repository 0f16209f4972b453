// The window system's shared state: the window table, the per-thread
// queues, window geometry on the screen and the update areas.

#include <algorithm>

#include "platform/display.h"
#include "platform/src/gdi_internal.h"
#include "platform/src/windows_internal.h"
#include "platform/threads.h"

namespace platform::win {

// Holds the window table and the queues, and works out where windows lie and what must be
// repainted. Window rectangles are kept relative to the parent; ScreenRectLocked adds up the chain
// of parents, and the invalidation functions turn screen areas back into each window's own
// coordinates. New damage widens a window's update area and wakes its thread, whose next fetch
// finds it. The state is allocated once and not deleted, so QueueOwner can still reach it while
// threads end.
State& GetState() {
    static State* state = new State;   // lives for the whole process
    return *state;
}

namespace {

// Handed to each thread that uses a queue; when the thread ends, its queue
// goes and the senders still waiting on it are released with 0.
struct QueueOwner {
    // Stays 0 until MyQueueLocked runs on the thread, and then the destructor has a queue to
    // remove.
    DWORD thread = 0;
    ~QueueOwner() {
        if (!thread) return;
        State& s = GetState();
        std::lock_guard<std::mutex> guard(s.lock);
        auto it = s.queues.find(thread);
        if (it == s.queues.end()) return;
        for (auto& sent : it->second->sent) {
            sent->done = true;
            if (sent->sender) sent->sender->Wake();
        }
        s.queues.erase(it);
    }
};
thread_local QueueOwner t_queueOwner;

}  // namespace

std::shared_ptr<Window> FindLocked(HWND window) {
    State& s = GetState();
    auto it = s.windows.find(reinterpret_cast<uintptr_t>(window));
    return it == s.windows.end() ? nullptr : it->second;
}

std::shared_ptr<Queue> QueueForLocked(DWORD thread) {
    State& s = GetState();
    auto it = s.queues.find(thread);
    if (it != s.queues.end()) return it->second;
    auto q = std::make_shared<Queue>();
    q->thread = thread;
    s.queues.emplace(thread, q);
    return q;
}

std::shared_ptr<Queue> MyQueueLocked() {
    const DWORD me = GetCurrentThreadId();
    t_queueOwner.thread = me;
    return QueueForLocked(me);
}

// Adds each parent's corner: a child at (10,20,60,40) in a top-level window at (100,200) lies at
// (110,220,160,240). Both edges move by the parent's left or top, so the size is kept.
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
    if (r.right <= r.left || r.bottom <= r.top) return;
    // The update area is one bounding rectangle: (0,0,10,10) joined with (50,50,60,60) becomes
    // (0,0,60,60), including the gap between them.
    if (w.hasUpdate) {
        w.update.left = std::min(w.update.left, r.left);
        w.update.top = std::min(w.update.top, r.top);
        w.update.right = std::max(w.update.right, r.right);
        w.update.bottom = std::max(w.update.bottom, r.bottom);
    } else {
        w.update = r;
        w.hasUpdate = true;
    }
    w.erase = w.erase || erase;
    WakeOwnerLocked(w);
    if (w.style & WS_CLIPCHILDREN) return;
    for (HWND c : w.children) {
        auto cw = FindLocked(c);
        if (!cw || !(cw->style & WS_VISIBLE)) continue;
        // With r at (0,0,100,100) and a child at (30,40), local is (-30,-40,70,60); the nested
        // call cuts it to the child's own area.
        RECT local{r.left - cw->rect.left, r.top - cw->rect.top, r.right - cw->rect.left, r.bottom - cw->rect.top};
        InvalidateLocked(*cw, &local, erase);
    }
}

// Topmost windows lead the list. With T1 and T2 topmost in T1, T2, A, an ordinary window goes in
// before A and a topmost one before T1.
std::vector<HWND>::iterator TopPlaceLocked(State& s, const Window& w) {
    auto at = s.topLevel.begin();
    if (w.exStyle & WS_EX_TOPMOST) return at;
    while (at != s.topLevel.end()) {
        auto other = FindLocked(*at);
        if (!other || !(other->exStyle & WS_EX_TOPMOST)) break;
        ++at;
    }
    return at;
}

// Visits the children itself as well, so those of a WS_CLIPCHILDREN window, which InvalidateLocked
// leaves out, are reached too. Areas marked twice just merge.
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
