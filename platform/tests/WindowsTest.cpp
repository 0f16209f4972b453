/*
 * Tests the window layer from class registration to pixels on the screen. WindowFixture registers
 * a class whose procedure, RecordingProc, appends each message to g_log, offers it to g_hook and
 * otherwise hands it to DefWindowProcW; a test typically clears the log, acts and compares what
 * arrived. The fixture's clock is manual and starts at 1000, so timers and time-outs are exact and
 * move only when a test advances it. The log and hook are plain globals, which works because the
 * windows belong to the test's own thread and their procedure runs there, even for a send from
 * another thread. The Display tests do without the fixture and set the screen size themselves.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>
#include <vector>

#include "platform/clock.h"
#include "platform/display.h"
#include "platform/threads.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/PngImage.h"
#include "platform/windows.h"

namespace {

// One message as the procedure or a queue loop saw it. An lParam that was a pointer is kept as a
// bare number and must not be followed later, since what it pointed to may be gone.
struct Record {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

// Filled by RecordingProc without a lock; read it only on the thread that owns the windows.
std::vector<Record> g_log;
// Returns true when it has answered the message, with the answer in the last argument; false lets
// default handling go on.
std::function<bool(HWND, UINT, WPARAM, LPARAM, LRESULT&)> g_hook;

// Logs before asking the hook, so messages the hook answers are in the log too. Calls can nest: a
// hook that paints causes further messages to arrive here before it returns.
LRESULT CALLBACK RecordingProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    g_log.push_back(Record{h, m, w, l});
    LRESULT result = 0;
    if (g_hook && g_hook(h, m, w, l, result)) return result;
    return DefWindowProcW(h, m, w, l);
}

// Reduces the log to message numbers, in order of arrival; a null window takes the messages of all
// windows.
std::vector<UINT> Messages(HWND window = nullptr) {
    std::vector<UINT> out;
    for (auto& r : g_log)
        if (!window || r.window == window) out.push_back(r.message);
    return out;
}

// Registers a recording class and cleans up every window and the class.
struct WindowFixture : ::testing::Test {
    const WCHAR* kClass = u"RecordingWindow";
    void SetUp() override {
        // The fixed start makes time stamps predictable: a message posted after AdvanceClock(5)
        // carries 1005.
        platform::UseManualClock(1000);
        g_log.clear();
        g_hook = nullptr;
        WNDCLASSW wc{};
        wc.lpfnWndProc = RecordingProc;
        wc.lpszClassName = kClass;
        // Room for two pointer-sized slots, at byte offsets 0 and sizeof(LONG_PTR).
        wc.cbWndExtra = 2 * sizeof(LONG_PTR);
        // Erasing with this brush gives the white that the painting test reads back from the
        // screen.
        wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        ASSERT_NE(RegisterClassW(&wc), 0);
    }
    // Windows go before the class, because a class that still has a window cannot be unregistered.
    // Leftover messages are then thrown away undispatched, so that none reaches the next test.
    void TearDown() override {
        // The check skips null entries from failed creations, windows a test destroyed itself and
        // children that went with their parent.
        for (HWND h : made) if (IsWindow(h)) DestroyWindow(h);
        g_hook = nullptr;
        UnregisterClassW(kClass, nullptr);
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {}
        platform::UseRealClock();
    }
    // Creates a window of the recording class and remembers it for TearDown. The handle is null
    // when creation is refused, and is remembered even then.
    HWND Make(DWORD style, int x, int y, int w, int h, HWND parent = nullptr, void* param = nullptr) {
        HWND hwnd = CreateWindowExW(0, kClass, u"title", style, x, y, w, h, parent, nullptr, nullptr, param);
        made.push_back(hwnd);
        return hwnd;
    }
    // Dispatches instead of discarding, because a window that needs painting keeps yielding
    // WM_PAINT until its procedure has validated it.
    void Drain() {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    }
    std::vector<HWND> made;
};

TEST_F(WindowFixture, ClassesRegisterOnceAndByAnyCase) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = RecordingProc;
    wc.lpszClassName = u"recordingwindow";
    // The name differs from the fixture's only in case, so it counts as the same class.
    EXPECT_EQ(RegisterClassW(&wc), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_ALREADY_EXISTS));
    WNDCLASSW info{};
    EXPECT_TRUE(GetClassInfoW(nullptr, u"RECORDINGWINDOW", &info));
    EXPECT_EQ(info.lpfnWndProc, &RecordingProc);
    EXPECT_EQ(CreateWindowExW(0, u"NoSuchClass", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr), nullptr);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_CLASS_DOES_NOT_EXIST));
    HWND w = Make(0, 0, 0, 10, 10);
    EXPECT_FALSE(UnregisterClassW(kClass, nullptr));   // still has a window
    DestroyWindow(w);
}

TEST_F(WindowFixture, CreationPassesParamsAndSendsMessagesInOrder) {
    int marker = 42;
    void* seen = nullptr;
    g_hook = [&](HWND, UINT m, WPARAM, LPARAM l, LRESULT&) {
        // The lParam of WM_CREATE points to the creation data, which carries the last argument of
        // CreateWindowExW. It is read here, while the message is being handled.
        if (m == WM_CREATE) seen = reinterpret_cast<CREATESTRUCTW*>(l)->lpCreateParams;
        return false;
    };
    HWND w = Make(WS_VISIBLE, 5, 6, 100, 50, nullptr, &marker);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(seen, &marker);
    const std::vector<UINT> expected = {WM_NCCREATE, WM_CREATE, WM_SIZE, WM_MOVE, WM_SHOWWINDOW, WM_WINDOWPOSCHANGED,
                                        WM_ACTIVATE, WM_SETFOCUS};
    // The whole sequence is compared, so an extra message fails the test as much as a missing or
    // misplaced one.
    EXPECT_EQ(Messages(w), expected);
    EXPECT_EQ(GetActiveWindow(), w);
    EXPECT_EQ(GetFocus(), w);
    WCHAR text[16];
    // The length returned leaves out the terminator.
    EXPECT_EQ(GetWindowTextW(w, text, 16), 5);
    EXPECT_EQ(std::u16string(text), u"title");

    // WM_CREATE answering -1 leaves no window.
    g_hook = [](HWND, UINT m, WPARAM, LPARAM, LRESULT& r) {
        if (m == WM_CREATE) { r = -1; return true; }
        return false;
    };
    g_log.clear();
    EXPECT_EQ(Make(0, 0, 0, 10, 10), nullptr);
    ASSERT_FALSE(g_log.empty());
    // Make returned null, so the handle is taken from the log: the window had received messages
    // before its creation was refused.
    EXPECT_FALSE(IsWindow(g_log.front().window));
}

TEST_F(WindowFixture, DestroyReachesChildrenAndMovesActivation) {
    // Created first so that activation and focus have a window to go to when the parent is
    // destroyed.
    HWND other = Make(WS_VISIBLE, 0, 0, 50, 50);
    HWND parent = Make(WS_VISIBLE, 0, 0, 100, 100);
    HWND child = Make(WS_CHILD | WS_VISIBLE, 10, 10, 20, 20, parent);
    ASSERT_TRUE(IsChild(parent, child));
    EXPECT_EQ(GetParent(child), parent);
    EXPECT_EQ(GetWindow(parent, GW_CHILD), child);
    // With the focus inside the doomed tree, destroying the parent has to move it out.
    SetFocus(child);
    g_log.clear();
    ASSERT_TRUE(DestroyWindow(parent));
    std::vector<std::pair<HWND, UINT>> order;
    for (auto& r : g_log)
        if (r.message == WM_DESTROY || r.message == WM_NCDESTROY) order.push_back({r.window, r.message});
    // WM_DESTROY travels from the parent down, and WM_NCDESTROY comes back up from the child.
    const std::vector<std::pair<HWND, UINT>> expected = {
        {parent, WM_DESTROY}, {child, WM_DESTROY}, {child, WM_NCDESTROY}, {parent, WM_NCDESTROY}};
    EXPECT_EQ(order, expected);
    EXPECT_FALSE(IsWindow(parent));
    EXPECT_FALSE(IsWindow(child));
    EXPECT_EQ(GetActiveWindow(), other);
    EXPECT_EQ(GetFocus(), other);
    EXPECT_FALSE(DestroyWindow(parent));
}

TEST_F(WindowFixture, RectanglesPositionsAndHitTesting) {
    HWND top = Make(WS_VISIBLE, 20, 30, 200, 100);
    HWND child = Make(WS_CHILD | WS_VISIBLE, 10, 5, 50, 40, top);
    RECT r;
    GetWindowRect(child, &r);
    // Child positions are relative to the parent: 20 + 10 = 30 across and 30 + 5 = 35 down.
    EXPECT_EQ(r.left, 30);
    EXPECT_EQ(r.top, 35);
    GetClientRect(child, &r);
    EXPECT_EQ(r.right, 50);
    EXPECT_EQ(r.bottom, 40);
    POINT p{1, 2};
    ClientToScreen(child, &p);
    // The child's client area starts at 30,35 on the screen, so 1,2 becomes 31,37.
    EXPECT_EQ(p.x, 31);
    EXPECT_EQ(p.y, 37);
    ScreenToClient(top, &p);
    // Back into the parent's coordinates: 31 - 20 = 11.
    EXPECT_EQ(p.x, 11);
    // On the screen the child spans 30 to 80 across and 35 to 75 down. The first point is inside
    // it, the second left of it and so on the parent.
    EXPECT_EQ(WindowFromPoint(POINT{35, 40}), child);
    EXPECT_EQ(WindowFromPoint(POINT{25, 35}), top);
    // This call takes client coordinates of the parent, not screen coordinates.
    EXPECT_EQ(ChildWindowFromPoint(top, POINT{15, 10}), child);

    g_log.clear();
    // SWP_NOMOVE makes the two zeros meaningless: the child keeps its place and only its size
    // changes.
    ASSERT_TRUE(SetWindowPos(child, nullptr, 0, 0, 70, 60, SWP_NOMOVE | SWP_NOZORDER));
    std::vector<UINT> sizes;
    for (auto& rec : g_log)
        if (rec.window == child && rec.message == WM_SIZE) {
            EXPECT_EQ(LOWORD(rec.lParam), 70);
            EXPECT_EQ(HIWORD(rec.lParam), 60);
            sizes.push_back(rec.message);
        }
    EXPECT_EQ(sizes.size(), 1u);
    const std::vector<UINT> childMessages = Messages(child);
    EXPECT_EQ(std::count(childMessages.begin(), childMessages.end(), static_cast<UINT>(WM_MOVE)), 0);
    GetWindowRect(child, &r);
    EXPECT_EQ(r.left, 30);
    // The left edge stays at 30 and the new width is 70.
    EXPECT_EQ(r.right, 100);
    MoveWindow(child, 1, 2, 3, 4, TRUE);
    GetWindowRect(child, &r);
    // The new place is again relative to the parent: 20 + 1 = 21, and the bottom is 30 + 2 + 4 =
    // 36.
    EXPECT_EQ(r.left, 21);
    EXPECT_EQ(r.bottom, 36);
    ShowWindow(child, SW_HIDE);
    EXPECT_FALSE(IsWindowVisible(child));
    // The point lies within the child's rectangle, but a hidden window is passed over.
    EXPECT_EQ(WindowFromPoint(POINT{22, 33}), top);
}

// Finds the procedure it replaced in the window's user data. That slot must be filled before a
// message other than WM_USER + 7 arrives, because everything else is forwarded through it.
LRESULT CALLBACK SubclassProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_USER + 7) return 777;
    auto previous = reinterpret_cast<WNDPROC>(GetWindowLongW(h, GWL_USERDATA));
    return CallWindowProcW(previous, h, m, w, l);
}

TEST_F(WindowFixture, PointerSizedSlotsAndSubclassing) {
    HWND w = Make(0, 0, 0, 10, 10);
    // Too large for 32 bits, so a slot that cut pointers short would return something else.
    const LONG_PTR big = static_cast<LONG_PTR>(0x123456789ABCLL);
    SetWindowLongW(w, GWL_USERDATA, big);
    EXPECT_EQ(GetWindowLongW(w, GWL_USERDATA), big);
    // The index is a byte offset into the class's extra bytes; this is the second of its two
    // slots.
    SetWindowLongW(w, sizeof(LONG_PTR), big + 1);
    EXPECT_EQ(GetWindowLongW(w, sizeof(LONG_PTR)), big + 1);
    // Offset 64 is past the two slots. Zero could also be a stored value, so only the last error
    // shows the failure.
    EXPECT_EQ(GetWindowLongW(w, 64), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_INDEX));
    SetWindowLongW(w, GWL_EXSTYLE, WS_EX_TOPMOST);
    EXPECT_EQ(GetWindowLongW(w, GWL_EXSTYLE), WS_EX_TOPMOST);
    // Subclass: the new procedure answers one message and passes the rest on.
    const LONG_PTR old = SetWindowLongW(w, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&SubclassProc));
    EXPECT_EQ(old, reinterpret_cast<LONG_PTR>(&RecordingProc));
    // Puts the old procedure where SubclassProc looks for it, before the sends below.
    SetWindowLongW(w, GWL_USERDATA, old);
    EXPECT_EQ(SendMessageW(w, WM_USER + 7, 0, 0), 777);
    g_log.clear();
    SendMessageW(w, WM_USER + 8, 1, 2);
    // SubclassProc does not answer this message, so it reaches RecordingProc, exactly once.
    ASSERT_EQ(g_log.size(), 1u);
    EXPECT_EQ(g_log[0].message, static_cast<UINT>(WM_USER + 8));
}

TEST_F(WindowFixture, FindWindowByClassAndName) {
    HWND w = Make(0, 0, 0, 10, 10);
    // A null name or class matches anything; when both are given, both must match.
    EXPECT_EQ(FindWindowW(u"recordingWINDOW", nullptr), w);
    EXPECT_EQ(FindWindowW(nullptr, u"title"), w);
    EXPECT_EQ(FindWindowW(kClass, u"other"), nullptr);
    EXPECT_EQ(FindWindowW(u"Missing", nullptr), nullptr);
}

TEST_F(WindowFixture, QueueOrderFiltersAndQuit) {
    HWND a = Make(0, 0, 0, 10, 10);
    HWND b = Make(0, 0, 0, 10, 10);
    PostMessageW(a, WM_USER + 1, 1, 0);
    // Gives the later messages the stamp 1005 while the first keeps 1000.
    platform::AdvanceClock(5);
    PostMessageW(b, WM_USER + 2, 2, 0);
    PostMessageW(a, WM_COMMAND, 3, 0);
    MSG m;
    // Window filter and range filter; PM_NOREMOVE leaves the message.
    ASSERT_TRUE(PeekMessageW(&m, b, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 2));
    EXPECT_EQ(m.time, 1005u);
    ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_COMMAND, WM_COMMAND, PM_REMOVE));
    EXPECT_EQ(m.wParam, 3u);
    // The only WM_COMMAND was just removed, and the message still queued for this window is
    // outside the range.
    EXPECT_FALSE(PeekMessageW(&m, a, WM_COMMAND, WM_COMMAND, PM_REMOVE));
    // Called while two posted messages are still waiting, to show that the quit does not overtake
    // them.
    PostQuitMessage(9);
    ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 1));
    EXPECT_EQ(m.time, 1000u);
    ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 2));
    // The quit comes after the posted messages and ends GetMessageW.
    EXPECT_FALSE(GetMessageW(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_QUIT));
    EXPECT_EQ(m.wParam, 9u);
    // The quit is handed out once and then gone.
    EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_FALSE(PostMessageW(reinterpret_cast<HWND>(0x1234), WM_USER, 0, 0));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INVALID_WINDOW_HANDLE));
}

TEST_F(WindowFixture, SendAcrossThreadsBlocksUntilHandled) {
    HWND w = Make(0, 0, 0, 10, 10);
    g_hook = [](HWND, UINT m, WPARAM wp, LPARAM, LRESULT& r) {
        if (m == WM_USER + 5) { r = static_cast<LRESULT>(wp * 2); return true; }
        return false;
    };
    // Atomic because this thread reads it while the sender runs. The plain answer is read only
    // after the join.
    std::atomic<bool> returned{false};
    LRESULT answer = 0;
    std::thread sender([&] {
        answer = SendMessageW(w, WM_USER + 5, 21, 0);
        returned = true;
        // Serving a send does not make GetMessageW return, so this post gives the waiting thread a
        // message to come back with.
        PostMessageW(w, WM_USER + 6, 0, 0);
    });
    // Nothing is handled until this thread looks at its queue: once the send
    // waits in it, the sender is blocked.
    ASSERT_TRUE(platform::testing::Eventually([] { return (GetQueueStatus(0x0040 /* QS_SENDMESSAGE */) & 0x0040) != 0; }));
    EXPECT_FALSE(returned);
    MSG m;
    ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));   // serves the send, then gets the post
    EXPECT_EQ(m.message, static_cast<UINT>(WM_USER + 6));
    sender.join();
    EXPECT_TRUE(returned);
    // The hook doubles wParam: 21 * 2.
    EXPECT_EQ(answer, 42);
}

TEST_F(WindowFixture, ThreadMessagesAndQuitToAnotherThread) {
    // Zero means the worker is not ready yet.
    std::atomic<DWORD> id{0};
    std::vector<UINT> got;
    std::thread worker([&] {
        MSG m;
        PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE);   // makes the queue
        // Published only after the queue exists, so the posts from the test's thread cannot come
        // too early.
        id = GetCurrentThreadId();
        while (GetMessageW(&m, nullptr, 0, 0)) got.push_back(m.message);
    });
    while (!id) std::this_thread::yield();
    EXPECT_TRUE(PostThreadMessageW(id, WM_USER + 1, 0, 0));
    EXPECT_TRUE(PostThreadMessageW(id, WM_USER + 2, 0, 0));
    EXPECT_TRUE(PostThreadMessageW(id, WM_QUIT, 0, 0));
    worker.join();
    // WM_QUIT ends the worker's loop and is therefore not in the list.
    EXPECT_EQ(got, (std::vector<UINT>{WM_USER + 1, WM_USER + 2}));
    EXPECT_FALSE(PostThreadMessageW(0, WM_USER, 0, 0));
}

int g_timerCalls = 0;
// Takes the place of a window procedure for a timer without a window.
void CALLBACK CountingTimer(HWND, UINT message, UINT_PTR, DWORD) {
    if (message == WM_TIMER) ++g_timerCalls;
}

TEST_F(WindowFixture, TimersFireWhenDueAfterOtherMessages) {
    HWND w = Make(0, 0, 0, 10, 10);
    // For a window's timer the caller chooses the id and gets it back.
    EXPECT_EQ(SetTimer(w, 7, 100, nullptr), 7u);
    MSG m;
    EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    platform::AdvanceClock(100);
    // Now a due timer and a posted message wait together, which shows their order.
    PostMessageW(w, WM_USER, 0, 0);
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_USER));   // posted messages first
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_TIMER));
    EXPECT_EQ(m.wParam, 7u);
    EXPECT_EQ(m.hwnd, w);
    EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));   // once per period
    // Thread timers call their procedure through DispatchMessageW.
    g_timerCalls = 0;
    // Without a window the id passed in is not used; the returned one is needed to stop the timer.
    const UINT_PTR id = SetTimer(nullptr, 0, 50, CountingTimer);
    ASSERT_NE(id, 0u);
    platform::AdvanceClock(50);
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    EXPECT_EQ(g_timerCalls, 1);
    EXPECT_TRUE(KillTimer(nullptr, id));
    EXPECT_FALSE(KillTimer(nullptr, id));
    platform::AdvanceClock(100);
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    // Timer 7 may still fire during this step, but it has no procedure and goes to the window, so
    // the count stays put unless the killed timer is alive.
    EXPECT_EQ(g_timerCalls, 1);
    // A blocked GetMessageW waits on the clock for the timer and wakes when
    // the clock reaches it.
    const uint64_t due = platform::NowMs() + 100;
    std::thread ticker([] {
        // Holds the clock until the test's thread is blocked on it. Advancing earlier would make
        // the timer due before the wait began, and the wake-up would go untested.
        EXPECT_TRUE(platform::testing::Eventually([] { return platform::ClockWaiterCount() == 1; }));
        platform::AdvanceClock(100);
    });
    ASSERT_TRUE(GetMessageW(&m, nullptr, 0, 0));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_TIMER));
    // The steps so far add up to 1000 + 100 + 50 + 100 = 1250, so the wake-up is stamped 1350.
    EXPECT_EQ(m.time, static_cast<DWORD>(due));
    ticker.join();
    KillTimer(w, 7);
}

TEST_F(WindowFixture, MessageWaitsEndOnArrivalOrOnTheClock) {
    HWND w = Make(0, 0, 0, 10, 10);
    // Nothing arrives: the wait ends when the clock reaches its time-out, not before.
    const uint64_t start = platform::NowMs();
    std::thread ticker([] {
        EXPECT_TRUE(platform::testing::Eventually([] { return platform::ClockWaiterCount() == 1; }));
        uint64_t deadline = 0;
        // Takes the deadline from the waiter itself, so the clock moves exactly as far as the
        // time-out.
        EXPECT_TRUE(platform::NextClockDeadline(&deadline));
        platform::AdvanceClock(deadline - platform::NowMs());
    });
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 250, QS_ALLINPUT), static_cast<DWORD>(WAIT_TIMEOUT));
    EXPECT_EQ(platform::NowMs() - start, 250u);
    ticker.join();
    // A message posted from another thread ends it at once, the clock standing still.
    std::thread poster([w] {
        EXPECT_TRUE(platform::testing::Eventually([] { return platform::ClockWaiterCount() == 1; }));
        PostMessageW(w, WM_LBUTTONDOWN, 0, 0);
    });
    // With no handles to wait for, WAIT_OBJECT_0 plus a count of 0 stands for arrived input.
    EXPECT_EQ(MsgWaitForMultipleObjects(0, nullptr, FALSE, 400, QS_MOUSEBUTTON), static_cast<DWORD>(WAIT_OBJECT_0));
    // Still 250, so it was the message and not the clock that ended the second wait.
    EXPECT_EQ(platform::NowMs() - start, 250u);
    poster.join();
    MSG m;
    // The wait only reports the message and leaves it in the queue.
    EXPECT_TRUE(PeekMessageW(&m, w, WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_REMOVE));
    HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    // Passing a handle makes this call fail, even with a time-out of zero.
    EXPECT_EQ(MsgWaitForMultipleObjects(1, &event, FALSE, 0, QS_ALLINPUT), WAIT_FAILED);
    CloseHandle(event);
}

TEST_F(WindowFixture, PaintingAfterOtherMessagesAndOntoTheScreen) {
    platform::SetScreenSize(240, 320);
    HWND w = Make(WS_VISIBLE, 10, 20, 50, 40);
    Drain();   // the first paint
    g_log.clear();
    RECT part{5, 5, 15, 15};
    // TRUE asks for the background to be erased when the painting begins.
    InvalidateRect(w, &part, TRUE);
    PostMessageW(w, WM_USER, 0, 0);
    RECT update;
    EXPECT_TRUE(GetUpdateRect(w, &update, FALSE));
    EXPECT_EQ(update.left, 5);
    RECT painted{};
    bool erased = false;
    // Notes the erase request but leaves it to default handling, which fills with the class brush.
    // That request arrives while BeginPaint is running, so the hook is entered a second time from
    // within its own WM_PAINT branch.
    g_hook = [&](HWND h, UINT m, WPARAM wp, LPARAM, LRESULT& r) {
        if (m == WM_ERASEBKGND) erased = true;
        if (m != WM_PAINT) return false;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        painted = ps.rcPaint;
        HBRUSH red = CreateSolidBrush(RGB(255, 0, 0));
        RECT all{0, 0, 50, 40};
        FillRect(dc, &all, red);   // clipped to the update rectangle
        DeleteObject(red);
        EndPaint(h, &ps);
        (void)wp;
        r = 0;
        return true;
    };
    MSG m;
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    // The area was invalidated before this post, yet the posted message comes out first.
    EXPECT_EQ(m.message, static_cast<UINT>(WM_USER));
    ASSERT_TRUE(PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE));
    EXPECT_EQ(m.message, static_cast<UINT>(WM_PAINT));
    DispatchMessageW(&m);
    EXPECT_TRUE(erased);
    EXPECT_EQ(painted.left, 5);
    EXPECT_EQ(painted.bottom, 15);
    EXPECT_FALSE(PeekMessageW(&m, nullptr, 0, 0, PM_NOREMOVE));   // validated
    HDC screen = GetDC(nullptr);
    // Client point 5,5 of a window at 10,20 is screen point 15,25, the first pixel of the update
    // rectangle.
    EXPECT_EQ(GetPixel(screen, 10 + 5, 20 + 5), RGB(255, 0, 0));
    EXPECT_EQ(GetPixel(screen, 10 + 20, 20 + 20), RGB(255, 255, 255));   // erased by the class brush, not filled
    ReleaseDC(nullptr, screen);
    // UpdateWindow paints at once.
    InvalidateRect(w, nullptr, FALSE);
    g_log.clear();
    UpdateWindow(w);
    // The area was invalidated without erasing, so WM_PAINT is the only message, and it arrives
    // without a queue loop.
    EXPECT_EQ(Messages(w), std::vector<UINT>{WM_PAINT});
    EXPECT_FALSE(GetUpdateRect(w, nullptr, FALSE));
}

TEST_F(WindowFixture, FocusCaptureAndActivationMessages) {
    HWND a = Make(WS_VISIBLE, 0, 0, 50, 50);
    HWND b = Make(WS_VISIBLE, 0, 0, 50, 50);
    EXPECT_EQ(GetActiveWindow(), b);
    g_log.clear();
    SetActiveWindow(a);
    // Guards the indexing below; further messages after the first three are allowed.
    ASSERT_GE(g_log.size(), 3u);
    EXPECT_EQ(g_log[0].window, b);   // the window losing activation cancels its mode first
    EXPECT_EQ(g_log[0].message, static_cast<UINT>(WM_CANCELMODE));
    EXPECT_EQ(g_log[1].window, b);
    EXPECT_EQ(g_log[1].message, static_cast<UINT>(WM_ACTIVATE));
    EXPECT_EQ(LOWORD(g_log[1].wParam), WA_INACTIVE);
    EXPECT_EQ(g_log[2].window, a);
    EXPECT_EQ(LOWORD(g_log[2].wParam), WA_ACTIVE);
    EXPECT_EQ(GetFocus(), a);
    HWND child = Make(WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, a);
    g_log.clear();
    EXPECT_EQ(SetFocus(child), a);
    ASSERT_EQ(g_log.size(), 2u);
    EXPECT_EQ(g_log[0].message, static_cast<UINT>(WM_KILLFOCUS));
    // Each focus message names the other window: the loser learns who gains the focus, the gainer
    // who had it.
    EXPECT_EQ(g_log[0].wParam, reinterpret_cast<WPARAM>(child));
    EXPECT_EQ(g_log[1].message, static_cast<UINT>(WM_SETFOCUS));
    EXPECT_EQ(g_log[1].wParam, reinterpret_cast<WPARAM>(a));
    g_log.clear();
    SetCapture(child);
    EXPECT_EQ(GetCapture(), child);
    // Taking the capture over from the child notifies the child; the release that follows notifies
    // this window.
    SetCapture(a);
    ReleaseCapture();
    EXPECT_EQ(GetCapture(), nullptr);
    std::vector<Record> changes;
    for (auto& r : g_log)
        if (r.message == WM_CAPTURECHANGED) changes.push_back(r);
    ASSERT_EQ(changes.size(), 2u);
    EXPECT_EQ(changes[0].window, child);
    // lParam is the new owner of the capture, or 0 when it is released to nobody.
    EXPECT_EQ(changes[0].lParam, reinterpret_cast<LPARAM>(a));
    EXPECT_EQ(changes[1].window, a);
    EXPECT_EQ(changes[1].lParam, 0);
    // A disabled window takes no focus.
    EnableWindow(b, FALSE);
    EXPECT_EQ(SetFocus(b), nullptr);
    EXPECT_FALSE(IsWindowEnabled(b));
}

TEST_F(WindowFixture, InjectedPointerAndKeysArriveInOrder) {
    platform::SetScreenSize(240, 320);
    HWND w = Make(WS_VISIBLE, 10, 10, 100, 100);
    HWND child = Make(WS_CHILD | WS_VISIBLE, 50, 50, 20, 20, w);
    Drain();
    g_log.clear();
    // The child starts at 10 + 50 = 60 on the screen, so 65 is 5 in its own coordinates.
    platform::InjectPointer(platform::PointerAction::Down, 65, 65);   // on the child
    platform::InjectPointer(platform::PointerAction::Move, 20, 20);
    // Taken after the move and released before the queue is read. Only the button-up goes to the
    // child, so the target is settled when input is injected, not when it is fetched.
    SetCapture(child);
    platform::InjectPointer(platform::PointerAction::Up, 20, 20);
    ReleaseCapture();
    // Keys go to the window with the focus, so it is set before they are injected.
    SetFocus(w);
    platform::InjectKey(VK_SHIFT, true);
    platform::InjectKey('A', true);
    platform::InjectKey('A', false);
    platform::InjectKey(VK_SHIFT, false);
    platform::InjectKey('B', true);
    platform::InjectKey('B', false);
    std::vector<Record> input;
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        // Turns a key press into a WM_CHAR, which arrives ahead of the key-up already waiting in
        // the queue.
        TranslateMessage(&m);
        // Paint messages can turn up between the input and would upset the count.
        if (m.message != WM_PAINT) input.push_back(Record{m.hwnd, m.message, m.wParam, m.lParam});
        DispatchMessageW(&m);
    }
    // Three pointer messages, six key messages for A, B and Shift, and two characters.
    ASSERT_EQ(input.size(), 11u);
    EXPECT_EQ(input[0].window, child);
    EXPECT_EQ(input[0].message, static_cast<UINT>(WM_LBUTTONDOWN));
    EXPECT_EQ(input[0].lParam, MAKELPARAM(5, 5));
    EXPECT_EQ(input[0].wParam, static_cast<WPARAM>(MK_LBUTTON));
    EXPECT_EQ(input[1].window, w);
    EXPECT_EQ(input[1].message, static_cast<UINT>(WM_MOUSEMOVE));
    EXPECT_EQ(input[1].lParam, MAKELPARAM(10, 10));
    EXPECT_EQ(input[2].window, child);   // the capture gets it though it is outside
    EXPECT_EQ(input[2].message, static_cast<UINT>(WM_LBUTTONUP));
    // The point is left of the child: 20 - 60 = -40. LOWORD is unsigned, so without the cast the
    // value would read as 65496.
    EXPECT_EQ(static_cast<short>(LOWORD(input[2].lParam)), -40);
    std::vector<UINT> keys;
    for (size_t i = 3; i < input.size(); ++i) keys.push_back(input[i].message);
    EXPECT_EQ(keys, (std::vector<UINT>{WM_KEYDOWN, WM_KEYDOWN, WM_CHAR, WM_KEYUP, WM_KEYUP, WM_KEYDOWN, WM_CHAR,
                                       WM_KEYUP}));
    std::u16string chars;
    for (auto& r : input)
        if (r.message == WM_CHAR) chars += static_cast<WCHAR>(r.wParam);
    // Shift was held only around the first letter.
    EXPECT_EQ(chars, u"Ab");
    // The last Shift message fetched was its release, so the key reads as up.
    EXPECT_FALSE(GetKeyState(VK_SHIFT) & 0x8000);
}

TEST(Display, MetricsFollowTheScreenSize) {
    platform::SetScreenSize(240, 320);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 240);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 320);
    EXPECT_EQ(GetSystemMetrics(SM_CXBORDER), 1);
    EXPECT_EQ(GetSystemMetrics(SM_CXICON), 32);
    platform::SetScreenSize(480, 640);
    // Doubling the screen from 240 by 320 doubles the border and the icon sizes.
    EXPECT_EQ(GetSystemMetrics(SM_CXBORDER), 2);
    EXPECT_EQ(GetSystemMetrics(SM_CXICON), 64);
    EXPECT_EQ(GetSystemMetrics(SM_CXSMICON), 32);
    platform::SetScreenSize(640, 480);
    // Turning the large screen to landscape leaves the border as it was.
    EXPECT_EQ(GetSystemMetrics(SM_CXBORDER), 2);
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(GetDeviceCaps(screen, HORZRES), 640);
    EXPECT_EQ(GetDeviceCaps(screen, BITSPIXEL), 16);
    ReleaseDC(nullptr, screen);
    EXPECT_TRUE(MessageBeep(0));
    EXPECT_EQ(platform::BeepCount(), 1u);
}

TEST(Display, SavesTheScreenAsPng) {
    platform::SetScreenSize(240, 320);
    HDC screen = GetDC(nullptr);
    SetPixel(screen, 0, 0, RGB(255, 0, 0));
    // The bottom right pixel, so a picture cut short by a row or column would show.
    SetPixel(screen, 239, 319, RGB(0, 255, 255));
    // Read back, not assumed, because this pixel was not set here and holds whatever was on the
    // screen.
    const COLORREF screenColor = GetPixel(screen, 1, 0);
    const COLORREF cornerColor = GetPixel(screen, 239, 319);
    ReleaseDC(nullptr, screen);
    // Full and zero components come back unchanged although the screen has only 16 bits per pixel.
    EXPECT_EQ(cornerColor, RGB(0, 255, 255));
    const std::string path = std::string(SUITE_BINARY_DIR) + "/screen-test.png";
    ASSERT_TRUE(platform::SaveScreenPng(path.c_str()));
    platform::testing::PngImage saved;
    ASSERT_TRUE(platform::testing::ReadPng(path, &saved));
    // The picture is already decoded into memory, so a failing check below leaves no file behind.
    std::remove(path.c_str());
    EXPECT_EQ(saved.width, 240);
    EXPECT_EQ(saved.height, 320);
    EXPECT_EQ(saved.ColorAt(0, 0), RGB(255, 0, 0));
    EXPECT_EQ(saved.ColorAt(1, 0), screenColor);    // what the screen showed before
    EXPECT_EQ(saved.ColorAt(239, 319), cornerColor);
    // A directory that does not exist makes the save report false.
    EXPECT_FALSE(platform::SaveScreenPng("/nonexistent-dir/x.png"));
}

}  // namespace
