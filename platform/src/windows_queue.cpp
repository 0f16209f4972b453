// Message queues: posted and sent messages, fetching and waiting, dispatch,
// keyboard translation, registered messages and timers.

#include <algorithm>

#include "platform/clock.h"
#include "platform/src/deviceids.h"
#include "platform/src/devicewindows.h"
#include "platform/src/windows_internal.h"
#include "platform/threads.h"

using namespace platform::win;

namespace {

// Carries messages from posters and senders to window procedures. Posts go to the posted list of
// the thread that owns the target window; sends from other threads go to its sent list and run
// when that thread fetches or is itself waiting on a send. GetMessageW and PeekMessageW share
// FetchLocked, which serves sends first, then looks at posts, the quit flag, painting and timers,
// and DispatchMessageW hands the result to CallProc. Queues and windows sit behind the one lock
// from GetState, which functions ending in Locked expect to be held. Window procedures run with it
// released, since they call back into these functions.
thread_local int t_inSend = 0;

// Runs the messages other threads sent to this thread (lock held on entry and exit).
void ServeSentLocked(std::unique_lock<std::mutex>& lock, Queue& q) {
    // The message leaves the list before its procedure runs, because that procedure may fetch or
    // send and so enter this loop again; left in place it would run twice. The list is tested
    // again under the lock, so sends that came in meanwhile are served too.
    while (!q.sent.empty()) {
        auto sent = q.sent.front();
        q.sent.pop_front();
        lock.unlock();
        // A depth rather than a flag: a procedure run here can send to another thread and serve
        // further messages while it waits. The inner one then counts from 1 to 2 and back, and
        // InSendMessage stays true for the outer one.
        ++t_inSend;
        const LRESULT result = CallProc(sent->window, sent->message, sent->wParam, sent->lParam);
        --t_inSend;
        lock.lock();
        sent->result = result;
        sent->done = true;
        // The sender sleeps on its own queue's condition, so that is the queue to wake, after
        // result and done are set.
        if (sent->sender) sent->sender->Wake();
    }
}

// A range of 0 to 0 means no filter; otherwise both ends are included, so with 0x100 to 0x108
// message 0x108 passes and 0x109 does not.
bool InRange(UINT message, UINT lo, UINT hi) { return (lo == 0 && hi == 0) || (message >= lo && message <= hi); }

bool WindowMatches(HWND msgWindow, HWND filter) {
    if (!filter) return true;
    // A filter of -1 asks for thread messages alone, those posted without a window.
    if (filter == reinterpret_cast<HWND>(-1)) return msgWindow == nullptr;
    return msgWindow == filter;
}

}  // namespace

namespace platform::win {

// The procedure is read under the lock but called after the guard has gone, as the mutex is not
// recursive. A window no longer in the table gives 0, which is how messages still queued for a
// destroyed window come to nothing.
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

// The first window of the thread that needs painting, parents before their
// children and lower windows before the ones above them.
HWND FindPaintLocked(HWND h, DWORD thread, HWND filter) {
    auto w = FindLocked(h);
    // A hidden window ends the search of its whole branch. The thread is tested only for reporting
    // a window, not for descending, so a child of this thread is found even below a parent that
    // belongs to another.
    if (!w || !(w->style & WS_VISIBLE)) return nullptr;
    if (w->hasUpdate && w->thread == thread && WindowMatches(h, filter)) return h;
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

bool PostLocked(HWND window, DWORD thread, UINT message, WPARAM wParam, LPARAM lParam, bool front) {
    // The queue is created if the thread has none yet, so a message posted before the thread first
    // fetches is kept for it. Time and cursor position are stamped here, at posting, and
    // GetMessageTime and GetMessagePos later report these values.
    auto q = QueueForLocked(thread);
    MSG m{window, message, wParam, lParam, GetTickCount(), GetState().cursor};
    if (front) q->posted.push_front(m);
    else q->posted.push_back(m);
    q->Wake();
    return true;
}

}  // namespace platform::win

namespace {

enum class Fetch { None, Message, Quit };

// The key state a thread sees moves with the key and button messages it takes.
void TrackKeysLocked(Queue& q, const MSG& m) {
    auto press = [&](UINT vk, bool down) {
        BYTE& k = q.keys[vk & 0xFF];
        // Bit 0x80 means held and bit 1 is the toggle, which flips only on a fresh press. From
        // 0x00 a press gives 0x81, an auto-repeat keeps 0x81, the release leaves 0x01, and the
        // next press gives 0x80.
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

// Without PM_REMOVE nothing found is consumed: the post stays, the quit flag stays set and the
// timer stays due. Sends run either way. They run with the lock released, so they must come before
// the scan; from there on the lock is held and the iterators stay valid.
Fetch FetchLocked(std::unique_lock<std::mutex>& lock, Queue& q, MSG* out, HWND filter, UINT lo, UINT hi, UINT remove) {
    ServeSentLocked(lock, q);
    for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
        if (!WindowMatches(it->hwnd, filter) || !InRange(it->message, lo, hi)) {
            if (it->message != WM_QUIT) continue;   // WM_QUIT passes every filter
        }
        *out = *it;
        if (remove & PM_REMOVE) {
            q.posted.erase(it);
            // Reads the copy, because the iterator is dead after the erase.
            TrackKeysLocked(q, *out);
        }
        q.last = *out;
        return out->message == WM_QUIT ? Fetch::Quit : Fetch::Message;
    }
    // Quit is a flag looked at only after the posted list, so matching messages are delivered
    // before it, even those posted after PostQuitMessage.
    if (q.quit) {
        *out = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(q.quitCode), 0, GetTickCount(), GetState().cursor};
        if (remove & PM_REMOVE) q.quit = false;
        q.last = *out;
        return Fetch::Quit;
    }
    if (InRange(WM_PAINT, lo, hi)) {
        // Paint messages are not queued but found in the window tree. Fetching one leaves
        // hasUpdate set, so the same window is reported again until its update area has been dealt
        // with.
        if (HWND h = NextPaintLocked(q.thread, filter)) {
            *out = MSG{h, WM_PAINT, 0, 0, GetTickCount(), GetState().cursor};
            q.last = *out;
            return Fetch::Message;
        }
    }
    if (InRange(WM_TIMER, lo, hi)) {
        const uint64_t now = platform::NowMs();
        Timer* best = nullptr;
        for (auto& t : q.timers)
            if (t.due <= now && WindowMatches(t.window, filter) && (!best || t.due < best->due)) best = &t;
        if (best) {
            *out = MSG{best->window, WM_TIMER, best->id, reinterpret_cast<LPARAM>(best->proc), GetTickCount(),
                       GetState().cursor};
            // The next period counts from now, not from the missed due time. A timer of 100 due at
            // 1000 but fetched at 1250 is next due at 1350, so late ticks merge into one.
            if (remove & PM_REMOVE) best->due = now + best->elapse;
            q.last = *out;
            return Fetch::Message;
        }
    }
    return Fetch::None;
}

uint64_t NextTimerDueLocked(const Queue& q) {
    uint64_t next = UINT64_MAX;
    for (auto& t : q.timers) next = std::min(next, t.due);
    return next;
}

// Blocks until something may have arrived: a post, a send, an invalidation,
// a quit or a due timer.
void WaitLocked(std::unique_lock<std::mutex>& lock, Queue& q) {
    // The lock has been held since the caller's scan found nothing, so noting the change count
    // here lets no arrival slip in between the scan and the wait.
    const uint64_t seen = q.changes;
    const uint64_t due = NextTimerDueLocked(q);
    DWORD timeout = INFINITE;
    const uint64_t now = platform::NowMs();
    // The cap keeps the cast within a DWORD and clear of INFINITE. A timer further off than about
    // 24 days ends the wait early, and GetMessageW then simply looks again.
    if (due != UINT64_MAX) timeout = due <= now ? 0 : static_cast<DWORD>(std::min<uint64_t>(due - now, 0x7FFFFFFF));
    if (timeout == 0) return;
    platform::WaitOnClock(lock, q.cv, timeout, [&] { return q.changes != seen; });
}

}  // namespace

// ---- Messages -------------------------------------------------------------------

namespace {

// The record is shared: for a send within this process the target's list and the waiting sender
// both hold it, so ServeSentLocked can still write the result after taking it off the list.
std::shared_ptr<Sent> NewSent(HWND window, UINT message, WPARAM wParam, LPARAM lParam, std::shared_ptr<Queue> sender) {
    auto sent = std::make_shared<Sent>();
    sent->window = window;
    sent->message = message;
    sent->wParam = wParam;
    sent->lParam = lParam;
    sent->sender = std::move(sender);
    return sent;
}

// Waits for a sent message to be handled, serving what is sent to this thread meanwhile.
void AwaitSentLocked(std::unique_lock<std::mutex>& lock, Queue& mine, Sent& sent) {
    while (!sent.done) {
        ServeSentLocked(lock, mine);
        // Serving releases the lock while procedures run, so the answer may have arrived
        // meanwhile.
        if (sent.done) break;
        mine.cv.wait(lock, [&] { return sent.done || !mine.sent.empty(); });
    }
}

// A send to a window of another program; numbers only, but for the
// messages whose data the window link carries (devicewindows.cpp).
LRESULT SendToOtherProgramLocked(std::unique_lock<std::mutex>& lock, HWND window, UINT message, WPARAM wParam,
                                 LPARAM lParam, pid_t pid, uint64_t start) {
    auto mine = MyQueueLocked();
    auto sent = NewSent(window, message, wParam, lParam, mine);
    // If the send cannot be started the function leaves before the wait, which ends only once done
    // is set.
    if (!StartRemoteSendLocked(sent, pid, start)) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return 0;
    }
    AwaitSentLocked(lock, *mine, *sent);
    TakeRemoteAnswerLocked(*sent);
    return sent->result;
}

}  // namespace

BOOL PostMessageW(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    State& s = GetState();
    std::lock_guard<std::mutex> guard(s.lock);
    if (!window) return PostLocked(nullptr, GetCurrentThreadId(), message, wParam, lParam) ? TRUE : FALSE;
    if (window == HWND_BROADCAST) {
        for (HWND h : s.topLevel)
            if (auto w = FindLocked(h)) PostLocked(h, w->thread, message, wParam, lParam);
        BroadcastToOtherPrograms(message, wParam, lParam);
        return TRUE;
    }
    auto w = FindLocked(window);
    if (!w) {
        if (pid_t other = OtherProgramOf(reinterpret_cast<uintptr_t>(window)))
            return PostToOtherProgram(other, window, message, wParam, lParam);
    }
    // The desktop window is in the table, but GetDesktopWindow gives it no owning thread, so there
    // is no queue to post to and it is refused like an unknown handle.
    if (!w || w->desktop) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    return PostLocked(window, w->thread, message, wParam, lParam) ? TRUE : FALSE;
}

BOOL PostThreadMessageW(DWORD threadId, UINT message, WPARAM wParam, LPARAM lParam) {
    if (pid_t other = OtherProgramOf(threadId)) return PostToOtherThread(other, threadId, message, wParam, lParam);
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
        // Works on a copy with the lock released: each nested call takes the lock itself, and the
        // procedures may create or destroy top-level windows.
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
    // A send within the thread is a plain call. It overtakes everything posted and does not count
    // for InSendMessage.
    if (w->thread == me) {
        lock.unlock();
        return CallProc(window, message, wParam, lParam);
    }
    // Another thread's window: queue it there and serve our own incoming
    // sends while waiting, so that two threads sending to each other go on.
    auto mine = MyQueueLocked();
    auto target = QueueForLocked(w->thread);
    auto sent = NewSent(window, message, wParam, lParam, mine);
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
    if (thread == GetCurrentThreadId()) {
        CallProc(window, message, wParam, lParam);
        return TRUE;
    }
    // For another thread's window the message is posted, so it takes its turn among the posts and
    // the caller does not wait.
    return PostMessageW(window, message, wParam, lParam);
}

BOOL InSendMessage() { return t_inSend > 0 ? TRUE : FALSE; }

BOOL PeekMessageW(MSG* msg, HWND window, UINT filterMin, UINT filterMax, UINT remove) {
    if (!msg) return FALSE;
    std::unique_lock<std::mutex> lock(GetState().lock);
    auto q = MyQueueLocked();
    return FetchLocked(lock, *q, msg, window, filterMin, filterMax, remove) != Fetch::None ? TRUE : FALSE;
}

BOOL GetMessageW(MSG* msg, HWND window, UINT filterMin, UINT filterMax) {
    if (!msg) return -1;
    std::unique_lock<std::mutex> lock(GetState().lock);
    auto q = MyQueueLocked();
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
    // Looking first makes the call return at once when something is already there. The look still
    // serves pending sends and updates q.last.
    if (FetchLocked(lock, *q, &m, nullptr, 0, 0, PM_NOREMOVE) != Fetch::None) return TRUE;
    WaitLocked(lock, *q);
    return TRUE;
}

DWORD MsgWaitForMultipleObjects(DWORD count, const HANDLE*, BOOL, DWORD milliseconds, DWORD) {
    if (count != 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return WAIT_FAILED;
    }
    std::unique_lock<std::mutex> lock(GetState().lock);
    auto q = MyQueueLocked();
    // Only changes after this point end the wait; a message queued before the call does not.
    // Callers need to empty the queue with PeekMessageW first.
    const uint64_t seen = q->changes;
    const bool arrived = platform::WaitOnClock(lock, q->cv, milliseconds, [&] { return q->changes != seen; });
    return arrived ? WAIT_OBJECT_0 : WAIT_TIMEOUT;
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
    // Both halves carry the same bits: a due timer and a posted message give 0x0018, returned as
    // 0x00180018.
    return (status << 16) | status;
}

namespace {

// The character a key makes on the device's (US) keyboard with the current shift state.
WCHAR CharForKey(UINT vk) {
    const BYTE* keys = MyQueueLocked()->keys;
    const bool shift = (keys[VK_SHIFT] | keys[VK_LSHIFT] | keys[VK_RSHIFT]) & 0x80;
    const bool control = (keys[VK_CONTROL] | keys[VK_LCONTROL] | keys[VK_RCONTROL]) & 0x80;
    const bool caps = keys[VK_CAPITAL] & 1;
    if (vk >= 'A' && vk <= 'Z') {
        // Control turns letters into the control codes 1 to 26, so C gives 67 - 65 + 1 = 3,
        // whatever shift and caps lock say.
        if (control) return static_cast<WCHAR>(vk - 'A' + 1);
        // Shift and caps lock cancel each other: with both on, A gives 65 + 32 = 97, a small a.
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
    if (!msg || (msg->message != WM_KEYDOWN && msg->message != WM_SYSKEYDOWN)) return FALSE;
    if (msg->lParam & platform::kKeyTextFollows) return FALSE;   // its character comes as input of its own
    State& s = GetState();
    std::lock_guard<std::mutex> guard(s.lock);
    // CharForKey reads the key state as TrackKeysLocked left it when this thread last took a key
    // or button message, not the keys held at this moment, so text typed ahead keeps its shift.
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
    if (msg->message == WM_TIMER && msg->lParam) {
        // Only procedures of live timers are called.
        TIMERPROC proc = nullptr;
        {
            std::lock_guard<std::mutex> guard(GetState().lock);
            auto q = MyQueueLocked();
            for (auto& t : q->timers)
                if (t.window == msg->hwnd && t.id == msg->wParam &&
                    reinterpret_cast<LPARAM>(t.proc) == msg->lParam)
                    proc = t.proc;
        }
        if (proc) proc(msg->hwnd, WM_TIMER, msg->wParam, GetTickCount());
        return 0;
    }
    // Thread messages have no procedure to go to; the loop that fetched them must act on them
    // itself.
    if (!msg->hwnd) return 0;
    return CallProc(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

void PostQuitMessage(int exitCode) {
    std::lock_guard<std::mutex> guard(GetState().lock);
    auto q = MyQueueLocked();
    // A second call before the quit is fetched replaces the exit code and does not produce a
    // second WM_QUIT.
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
        // The timer goes to the queue of the window's thread, whichever thread calls, because that
        // thread fetches for the window.
        q = QueueForLocked(w->thread);
    } else {
        q = MyQueueLocked();
    }
    // A period of at least 1 keeps a timer just fetched from being due again in the same
    // millisecond.
    const uint64_t due = platform::NowMs() + std::max<UINT>(elapse, 1);
    if (!window) {
        bool known = false;
        // Without a window the caller's id counts only if it names such a timer already in this
        // queue; otherwise a new id is drawn from the shared counter, so the caller must keep the
        // returned one.
        for (auto& t : q->timers) known = known || (!t.window && t.id == id && id != 0);
        if (!known) id = s.nextTimerId++;
    }
    for (auto& t : q->timers)
        if (t.window == window && t.id == id) {
            t.elapse = std::max<UINT>(elapse, 1);
            t.proc = proc;
            t.due = due;
            q->Wake();
            return id ? id : 1;
        }
    q->timers.push_back(Timer{window, id, std::max<UINT>(elapse, 1), proc, due});
    q->Wake();
    return id ? id : 1;
}

BOOL KillTimer(HWND window, UINT_PTR id) {
    State& s = GetState();
    std::lock_guard<std::mutex> guard(s.lock);
    // The timer may sit in another thread's queue, so all queues are searched and the first match
    // goes.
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
