/*
 * Checks the helpers that pump or discard window messages while the program is busy. Each test
 * posts messages to a small window, runs a helper, and then looks at what the window procedure
 * counted or at what is left in the queue. The queue belongs to the thread and outlives a test, so
 * the fixture empties it on both sides.
 */
#include <gtest/gtest.h>

#include <functional>
#include <iterator>

#include "base/MessagePump.h"
#include "platform/clock.h"
#include "platform/threads.h"
#include "platform/windows.h"

namespace {

// Kept outside the fixture because the window procedure is a plain function without access to it;
// SetUp sets them back.
int g_dispatched = 0;
int g_innerDepthReached = 0;
bool g_returnedAtOnce = false;

LRESULT CALLBACK CountingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_APP + 1) {
        ++g_dispatched;
        return 0;
    }
    if (message == WM_APP + 2) {
        // A handler that pumps again, nested one level deeper each time.
        const int level = ++g_innerDepthReached;
        // Levels 1 to 3 each post one more message and pump. The pump called at level 3 dispatches
        // nothing, so the counter still reads 3 when it returns. The message it left makes level 4
        // from a pump further out, and that level posts no more.
        if (level <= 3) {
            PostMessageW(window, WM_APP + 2, 0, 0);
            PumpMessages();
            if (level == 3) g_returnedAtOnce = g_innerDepthReached == 3;
        }
        return 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

class MessagePumpTest : public ::testing::Test {
protected:
    void SetUp() override {
        WNDCLASSW wc{};
        wc.lpfnWndProc = CountingProc;
        wc.lpszClassName = u"PumpTestWindow";
        RegisterClassW(&wc);
        m_window = CreateWindowExW(0, u"PumpTestWindow", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(m_window, nullptr);
        g_dispatched = 0;
        g_innerDepthReached = 0;
        g_returnedAtOnce = false;
        MSG msg;
        // Removes what creating the window or an earlier test left, which would upset the counts.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    void TearDown() override {
        DestroyWindow(m_window);
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    HWND m_window = nullptr;
};

TEST_F(MessagePumpTest, PumpsDiscardsAndLimitsNesting) {
    for (int i = 0; i < 3; ++i) PostMessageW(m_window, WM_APP + 1, 0, 0);
    EXPECT_EQ(PumpMessages(), 0);
    EXPECT_EQ(g_dispatched, 3);

    PostMessageW(m_window, WM_APP + 2, 0, 0);
    PumpMessages();
    // Three nested pumps dispatch; the call at depth 3 returns at once, and
    // its message is dispatched by a pump further out.
    EXPECT_TRUE(g_returnedAtOnce);
    EXPECT_EQ(g_innerDepthReached, 4);

    PostMessageW(m_window, WM_MOUSEMOVE, 0, 0);
    EXPECT_TRUE(HasPendingUserInput());
    EXPECT_TRUE(HasPendingUserInput());          // nothing was removed
    EXPECT_EQ(DiscardMouseMessages(), 0);
    EXPECT_FALSE(HasPendingUserInput());

    for (int i = 0; i < 10; ++i) PostMessageW(m_window, WM_APP + 1, 0, 0);
    PumpPendingMessages(5, WM_APP + 1, WM_APP + 1);
    // A limit of 5 lets six messages through. The other four stay queued until TearDown removes
    // them.
    EXPECT_EQ(g_dispatched, 3 + 6);
}

// The quit message (which every filter lets through) outlives each pump,
// so that the program's loop still ends after a close inside a dialog.
TEST_F(MessagePumpTest, EveryPumpLeavesTheQuitMessageForTheLoop) {
    const std::function<void()> pumps[] = {
        [] { PumpMessages(); },
        [] { DiscardMessages(WM_MOUSEFIRST, WM_XBUTTONDBLCLK); },
        [] { DiscardMouseMessages(); },
        [] { PumpPendingMessages(5, WM_APP + 1, WM_APP + 1); },
    };
    for (size_t i = 0; i < std::size(pumps); ++i) {
        PostMessageW(m_window, WM_APP + 1, 0, 0);
        PostQuitMessage(7);
        pumps[i]();
        MSG msg;
        int quits = 0;
        // Counting to the end of the queue shows both a lost quit message and one posted twice;
        // the exit code 7 must survive as well.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE))
            if (msg.message == WM_QUIT) {
                ++quits;
                EXPECT_EQ(msg.wParam, 7u) << i;
            }
        EXPECT_EQ(quits, 1) << "pump " << i;
    }
}

TEST_F(MessagePumpTest, ContinueUnlessInputLooksEvery101Ms) {
    platform::UseManualClock(1000);
    LONG abort = 0;
    // This call looks at 1000 ms. The key posted next goes unnoticed at 1000 and is seen at 1101.
    EXPECT_EQ(ContinueUnlessInput(0, 0, 0, &abort), 1);
    PostMessageW(m_window, WM_KEYDOWN, 0, 0);
    EXPECT_EQ(ContinueUnlessInput(0, 0, 0, &abort), 1);   // looked less than 101 ms ago
    platform::AdvanceClock(101);
    EXPECT_EQ(ContinueUnlessInput(0, 0, 0, &abort), 0);
    abort = 1;
    // The flag stops the work at once, without the clock having to move on.
    EXPECT_EQ(ContinueUnlessInput(0, 0, 0, &abort), 0);
    // The clock is shared, so later tests would otherwise stand still at this time.
    platform::UseRealClock();
}

}  // namespace
