/*
 * Runs the application's message loop on a real window with posted messages and checks when it
 * reports idleness. The window procedure drives the loop: it logs user messages, answers an idle
 * notification by posting the next burst, and quits on WM_SYSTIMER. Its log, counter and bursts
 * are globals, which the fixture clears before each of its tests. The remaining tests call
 * UiThread directly, without a main window, and check the framework's screen metrics.
 */
#include <gtest/gtest.h>

#include <vector>

#include "gui/Application.h"
#include "gui/Framework.h"
#include "platform/clock.h"
#include "platform/display.h"

namespace {

int g_idleNotifications = 0;
std::vector<UINT> g_seen;
std::vector<std::vector<std::pair<HWND, UINT>>> g_bursts;   // posted by the n-th idle notification

LRESULT CALLBACK MainProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == UiThread::kIdleNotifyMessage) {
        EXPECT_EQ(w, 1u);
        const size_t n = static_cast<size_t>(g_idleNotifications++);
        // The first notification posts g_bursts[0]. Once the list is used up nothing more is
        // posted, so some burst has to contain the message that ends the loop.
        if (n < g_bursts.size())
            for (auto& [target, message] : g_bursts[n]) PostMessageW(target ? target : h, message, 0, 0);
        return 0;
    }
    if (m == WM_SYSTIMER) {
        // The exit code 3 is deliberately not 0: the tests expect Run to answer 0 all the same.
        PostQuitMessage(3);
        return 0;
    }
    // Idle notifications have returned above, so the log holds only the messages that the tests
    // posted.
    if (m >= WM_USER) g_seen.push_back(m);
    return DefWindowProcW(h, m, w, l);
}

struct ApplicationFixture : ::testing::Test {
    HWND main = nullptr;
    void SetUp() override {
        platform::UseManualClock();
        platform::SetScreenSize(480, 640);
        g_idleNotifications = 0;
        g_seen.clear();
        g_bursts.clear();
        WNDCLASSW wc{};
        wc.lpfnWndProc = MainProc;
        wc.lpszClassName = u"AppMain";
        RegisterClassW(&wc);
        main = CreateWindowExW(0, u"AppMain", u"", WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr, nullptr, nullptr);
        // Empties the queue of what creating the window left there, so that it doesn't count as
        // activity in the test.
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    }
    void TearDown() override {
        // The window goes first, since a class can't be unregistered while a window of it exists.
        DestroyWindow(main);
        UnregisterClassW(u"AppMain", nullptr);
        platform::UseRealClock();
    }
};

TEST_F(ApplicationFixture, NameIsCutTo63AndTheObjectIsCurrent) {
    std::u16string longName(70, u'n');
    Application app(longName.c_str());
    EXPECT_EQ(std::u16string(app.GetName()), std::u16string(63, u'n'));
    EXPECT_EQ(Framework().GetCurrentApplication(), &app);
    Application shortName(u"Photos");
    EXPECT_EQ(std::u16string(shortName.GetName()), u"Photos");
}

TEST_F(ApplicationFixture, OneIdleNotificationPerBurst) {
    Application app(u"Test");
    PostMessageW(main, WM_USER + 1, 0, 0);
    PostMessageW(main, WM_USER + 2, 0, 0);
    // The first idle pass starts a second burst; the second ends with messages
    // that are not activity (a system timer, a paint) and the quit.
    g_bursts = {{{nullptr, WM_USER + 3}, {nullptr, WM_USER + 4}}, {{nullptr, WM_SYSTIMER}}};
    // Adds a paint to the queue, which must not bring about a further notification.
    InvalidateRect(main, nullptr, FALSE);
    EXPECT_EQ(app.Run(main), 0);
    // Four user messages make two notifications: one after the first pair has been handled, one
    // after the second pair.
    EXPECT_EQ(g_idleNotifications, 2);
    EXPECT_EQ(g_seen, (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_USER + 3, WM_USER + 4}));
}

TEST_F(ApplicationFixture, HiddenMainWindowGetsNoNotification) {
    Application app(u"Test");
    ShowWindow(main, SW_HIDE);
    PostMessageW(main, WM_USER + 1, 0, 0);
    // Posted up front, because without an idle notification no burst would ever deliver the
    // message that ends the loop.
    PostMessageW(main, WM_SYSTIMER, 0, 0);
    EXPECT_EQ(app.Run(main), 0);
    EXPECT_EQ(g_idleNotifications, 0);
}

TEST(UiThreadTest, ActivityTest) {
    // One object serves all cases, as it remembers the last mouse point. The order of the mouse
    // cases therefore matters: (5, 5) counts once, its repeat does not, and (6, 5) counts again.
    UiThread t;
    struct Case {
        UINT message;
        LPARAM lParam;
        int expected;
    };
    const Case cases[] = {
        {WM_MOUSEMOVE, MAKELPARAM(5, 5), 1},   // a new point
        {WM_MOUSEMOVE, MAKELPARAM(5, 5), 0},   // the same point again
        {WM_MOUSEMOVE, MAKELPARAM(6, 5), 1},
        {WM_PAINT, 0, 0},
        {WM_SYSTIMER, 0, 0},
        {UiThread::kPocketPcIdleMessage, 0, 0},
        {WM_KEYDOWN, 0, 1},
        {WM_COMMAND, 0, 1},
        {WM_TIMER, 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        MSG m{nullptr, c.message, 0, c.lParam, 0, {0, 0}};
        EXPECT_EQ(t.IsIdleMessage(&m), c.expected);
    }
    EXPECT_EQ(t.OnIdle(0), 0);   // no main window: nothing sent, never called again
}

struct Recorder : UiThread {
    std::vector<UINT> got;
    // Receives messages posted to the thread, which have no window whose procedure could take
    // them.
    LRESULT OnThreadMessage(UINT message, WPARAM, LPARAM) override {
        got.push_back(message);
        return 0;
    }
};

TEST(UiThreadTest, PumpDropsMessage874AndPassesTheRest) {
    Recorder r;
    PostThreadMessageW(GetCurrentThreadId(), UiThread::kDroppedMessage, 0, 0);
    PostThreadMessageW(GetCurrentThreadId(), WM_USER + 9, 0, 0);
    PostQuitMessage(0);
    // The dropped message still uses up one call and answers 1. The second call passes on WM_USER
    // + 9, and the third meets the quit message and answers 0.
    EXPECT_EQ(r.PumpMessage(), 1);
    EXPECT_EQ(r.PumpMessage(), 1);
    EXPECT_EQ(r.PumpMessage(), 0);
    EXPECT_EQ(r.got, std::vector<UINT>{WM_USER + 9});
}

TEST(FrameworkTest, ScreenMetricsOrientationAndScale) {
    struct Case {
        int w, h, orientation, scale;
    };
    // Upright screens give orientation 0, wide ones 1 and a square one 3. The scale is 2 for 480 x
    // 640 either way round and 1 for the smaller sizes.
    const Case cases[] = {{240, 320, 0, 1}, {320, 240, 1, 1}, {480, 640, 0, 2}, {640, 480, 1, 2}, {300, 300, 3, 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.w);
        platform::SetScreenSize(c.w, c.h);
        EXPECT_EQ(UpdateScreenMetrics(), c.orientation);
        EXPECT_EQ(Framework().GetScreenWidth(), c.w);
        EXPECT_EQ(Framework().GetScreenHeight(), c.h);
        EXPECT_EQ(GetScreenScale(), c.scale);
    }
    // The framework's state is shared by the tests in this program, so these values hold only if
    // earlier tests have put back what they changed. The UI state is set back to 0 at the end for
    // the same reason.
    EXPECT_EQ(Framework().GetLayoutScale(), 1);
    EXPECT_EQ(Framework().GetPinchKeyState(), -1);
    EXPECT_TRUE(Framework().IsFullScreenFixPending());
    Framework().SetUiState(kUiSipHidden);
    EXPECT_EQ(GetUiStateFlags(), kUiSipHidden);
    Framework().SetUiState(0);
}

}  // namespace
