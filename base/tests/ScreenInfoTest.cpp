/*
 * Checks the screen measurements and the scoped wait cursor against a display whose size the tests
 * set. The measurements are cached, so each ScreenInfo test first clears the cache and sets the
 * screen size before its first query; otherwise an answer from an earlier test would be returned.
 */
#include <gtest/gtest.h>

#include "base/ScreenInfo.h"
#include "base/WaitCursor.h"
#include "platform/display.h"
#include "platform/shellui.h"
#include "platform/windows.h"

namespace {

TEST(ScreenInfo, HiResOnlyFrom480Pixels) {
    ResetScreenInfoCache();
    platform::SetScreenSize(240, 320);
    EXPECT_FALSE(IsHiResScreen());
    platform::SetScreenSize(480, 640);
    EXPECT_FALSE(IsHiResScreen());   // the first answer is kept
}

TEST(ScreenInfo, HiResLandscape) {
    ResetScreenInfoCache();
    platform::SetScreenSize(640, 480);
    EXPECT_TRUE(IsHiResScreen());
}

TEST(ScreenInfo, MenuBarIsBelowTheInputPanel) {
    ResetScreenInfoCache();
    platform::SetScreenSize(480, 640);
    SIPINFO info{};
    info.cbSize = sizeof info;
    ASSERT_TRUE(SipGetInfo(&info));
    // The bar fills what lies between the bottom of the input panel and the lower edge of the
    // 640-pixel screen.
    const int expected = 640 - info.rcSipRect.bottom;
    ASSERT_GT(expected, 0);
    EXPECT_EQ(CalcMenuBarHeight(), expected);
}

LRESULT CALLBACK PlainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(window, message, wParam, lParam);
}

TEST(ScreenInfo, ASmallerMenuWindowWins) {
    ResetScreenInfoCache();
    platform::SetScreenSize(480, 640);
    WNDCLASSW wc{};
    wc.lpfnWndProc = PlainProc;
    wc.lpszClassName = u"menu_worker";
    ASSERT_NE(RegisterClassW(&wc), 0);
    // The window is 30 pixels high at y 600, so 30 replaces the larger height that the panel
    // rectangle would give.
    HWND menu = CreateWindowExW(0, u"menu_worker", u"", 0, 0, 600, 480, 30, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(CalcMenuBarHeight(), 30);
    DestroyWindow(menu);
    EXPECT_EQ(CalcMenuBarHeight(), 30);   // cached once nonzero
    EXPECT_TRUE(UnregisterClassW(u"menu_worker", nullptr));
    // Drops the cached 30, which belongs to a window that no longer exists.
    ResetScreenInfoCache();
}

TEST(WaitCursorTest, ShowsTheWaitCursorAndRestoresThePreviousOne) {
    HCURSOR arrow = LoadCursorW(nullptr, IDC_ARROW);
    HCURSOR wait = LoadCursorW(nullptr, IDC_WAIT);
    ASSERT_NE(arrow, wait);
    SetCursor(arrow);
    {
        WaitCursor busy(TRUE);
        EXPECT_EQ(GetCursor(), wait);
    }
    EXPECT_EQ(GetCursor(), arrow);
    {
        // With FALSE the cursor stays as it is, yet the object still restores the arrow at the end
        // of the scope, even after HideCursor.
        WaitCursor quiet(FALSE);
        EXPECT_EQ(GetCursor(), arrow);
        HideCursor();
        EXPECT_EQ(GetCursor(), nullptr);
    }
    EXPECT_EQ(GetCursor(), arrow);
    BeginWaitCursor();
    EXPECT_EQ(GetCursor(), wait);
}

}  // namespace
