#include <gtest/gtest.h>

#include <vector>

#include "platform/display.h"
#include "platform/windows.h"

namespace {

std::vector<UINT> g_seen;

LRESULT CALLBACK LoggingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_CANCELMODE || message == WM_ACTIVATE || message == WM_CAPTURECHANGED) g_seen.push_back(message);
    return DefWindowProcW(window, message, wParam, lParam);
}

struct PointerInput : ::testing::Test {
    void SetUp() override {
        platform::SetScreenSize(240, 320);
        g_seen.clear();
        WNDCLASSW wc{};
        wc.lpfnWndProc = LoggingProc;
        wc.lpszClassName = u"PointerInputWindow";
        ASSERT_NE(RegisterClassW(&wc), 0);
    }
    void TearDown() override {
        for (HWND h : made)
            if (IsWindow(h)) DestroyWindow(h);
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {}
        UnregisterClassW(u"PointerInputWindow", nullptr);
    }
    HWND Make(int x, int y, int w, int h) {
        HWND window = CreateWindowExW(0, u"PointerInputWindow", u"", WS_POPUP | WS_VISIBLE, x, y, w, h, nullptr,
                                      nullptr, nullptr, nullptr);
        made.push_back(window);
        return window;
    }
    std::vector<MSG> Taken() {
        std::vector<MSG> out;
        MSG m;
        while (PeekMessageW(&m, nullptr, WM_MOUSEFIRST, WM_MOUSELAST, PM_REMOVE)) out.push_back(m);
        return out;
    }
    std::vector<HWND> made;
};

// A thread that is busy while the stylus moves finds one move with the last
// point, never a move queued behind a press or a lift.
TEST_F(PointerInput, WaitingMovesCoalesceIntoTheLatestPoint) {
    HWND window = Make(0, 0, 240, 320);
    ASSERT_NE(window, nullptr);
    while (!Taken().empty()) {}
    platform::InjectPointer(platform::PointerAction::Down, 10, 10);
    platform::InjectPointer(platform::PointerAction::Move, 12, 11);
    platform::InjectPointer(platform::PointerAction::Move, 20, 15);
    platform::InjectPointer(platform::PointerAction::Move, 30, 40);
    platform::InjectPointer(platform::PointerAction::Up, 31, 41);
    platform::InjectPointer(platform::PointerAction::Move, 50, 50);   // a hover after the lift stays apart
    std::vector<MSG> got = Taken();
    ASSERT_EQ(got.size(), 4u);
    EXPECT_EQ(got[0].message, static_cast<UINT>(WM_LBUTTONDOWN));
    EXPECT_EQ(got[1].message, static_cast<UINT>(WM_MOUSEMOVE));
    EXPECT_EQ(got[1].lParam, MAKELPARAM(30, 40));
    EXPECT_EQ(got[1].wParam, static_cast<WPARAM>(MK_LBUTTON));
    EXPECT_EQ(got[1].pt.x, 30);
    EXPECT_EQ(got[2].message, static_cast<UINT>(WM_LBUTTONUP));
    EXPECT_EQ(got[2].lParam, MAKELPARAM(31, 41));
    EXPECT_EQ(got[3].message, static_cast<UINT>(WM_MOUSEMOVE));
    EXPECT_EQ(got[3].lParam, MAKELPARAM(50, 50));
}

// A window that loses activation while it holds the capture (a popup menu
// tracking the stylus) is told to cancel its mode first, and the default
// handling gives the capture up.
TEST_F(PointerInput, LosingActivationCancelsTheModeAndTheCapture) {
    HWND menu = Make(0, 0, 100, 100);
    HWND other = Make(100, 100, 100, 100);
    ASSERT_NE(menu, nullptr);
    ASSERT_NE(other, nullptr);
    SetActiveWindow(menu);
    SetCapture(menu);
    g_seen.clear();
    SetActiveWindow(other);
    EXPECT_EQ(GetCapture(), nullptr);
    ASSERT_GE(g_seen.size(), 3u);
    EXPECT_EQ(g_seen[0], static_cast<UINT>(WM_CANCELMODE));      // to the menu, first
    EXPECT_EQ(g_seen[1], static_cast<UINT>(WM_CAPTURECHANGED));  // its capture released
    EXPECT_EQ(g_seen[2], static_cast<UINT>(WM_ACTIVATE));        // then its deactivation
}

}  // namespace
