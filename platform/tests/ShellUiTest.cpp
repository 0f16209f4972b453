/*
 * Exercises the shell calls for the input panel, full-screen state, device text, tap-and-hold and
 * screen rotation on a 240 by 320 screen. The fixture's window procedure records each
 * WM_SETTINGCHANGE in g_settings, and the tests read from it whether and with what reason a change
 * was announced. SetUp empties the message queue and then that record, so each test counts from
 * zero. Pointer input is injected and taken from the queue by hand, and the hold time is measured
 * on the platform's own clock.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/clock.h"
#include "platform/display.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/shellui.h"
#include "platform/testing/ClockPusher.h"
#include "platform/testing/DeviceFixture.h"
#include "platform/windows.h"

namespace {

// Global because the window procedure is a plain callback with no access to the fixture.
std::vector<std::pair<UINT, WPARAM>> g_settings;

LRESULT CALLBACK SettingsProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == WM_SETTINGCHANGE) g_settings.push_back({m, w});
    return DefWindowProcW(h, m, w, l);
}

struct ShellFixture : ManualClockDeviceTest {
    HWND window = nullptr;
    void SetUp() override {
        ManualClockDeviceTest::SetUp();
        // Set before the window is created, which then covers the screen exactly; the rotation
        // test relies on that.
        platform::SetScreenSize(240, 320);
        g_settings.clear();
        WNDCLASSW wc{};
        wc.lpfnWndProc = SettingsProc;
        wc.lpszClassName = u"ShellTestWindow";
        RegisterClassW(&wc);
        window = CreateWindowExW(0, u"ShellTestWindow", u"", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, nullptr,
                                 nullptr);
        // Messages left over from creating the window are dispatched first and the record is
        // cleared after them, so none of them counts as an announcement of the test.
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
        g_settings.clear();
    }
    void TearDown() override {
        DestroyWindow(window);
        UnregisterClassW(u"ShellTestWindow", nullptr);
        ManualClockDeviceTest::TearDown();
    }
};

TEST_F(ShellFixture, InputPanelStateRectangleAndAnnouncement) {
    SIPINFO info{};
    // The structure's size must be filled in before the call; the last lines show a size of 8
    // being refused.
    info.cbSize = sizeof info;
    ASSERT_TRUE(SipGetInfo(&info));
    EXPECT_FALSE(info.fdwFlags & SIPF_ON);
    // A strip of 26 pixels stays free at the bottom: the panel, 80 high, reaches from 214 to 294.
    // While it is hidden the visible desktop also ends at 294.
    EXPECT_EQ(info.rcSipRect.bottom, 320 - 26);
    EXPECT_EQ(info.rcSipRect.top, 320 - 26 - 80);
    EXPECT_EQ(info.rcVisibleDesktop.bottom, 320 - 26);
    ASSERT_TRUE(SipShowIM(SIPF_ON));
    // The test pumps no messages between the call and this check, so the announcement must have
    // been delivered before SipShowIM returned.
    ASSERT_EQ(g_settings.size(), 1u);
    EXPECT_EQ(g_settings[0].second, static_cast<WPARAM>(SPI_SETSIPINFO));
    EXPECT_EQ(g_settings[0].second, 224u);
    ASSERT_TRUE(SHSipInfo(SPI_GETSIPINFO, 0, &info, 0));
    EXPECT_TRUE(info.fdwFlags & SIPF_ON);
    // With the panel up, the visible desktop shrinks to end at the panel's top edge, 214 instead
    // of 294.
    EXPECT_EQ(info.rcVisibleDesktop.bottom, info.rcSipRect.top);
    SipShowIM(SIPF_ON);   // no change, no announcement
    EXPECT_EQ(g_settings.size(), 1u);
    SipShowIM(SIPF_OFF);
    EXPECT_EQ(g_settings.size(), 2u);
    SIPINFO small{};
    small.cbSize = 8;
    EXPECT_FALSE(SipGetInfo(&small));
}

TEST_F(ShellFixture, FullScreenStateAndOemText) {
    EXPECT_TRUE(SHFullScreen(window, SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON));
    EXPECT_EQ(platform::FullScreenState(window), static_cast<DWORD>(SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON));
    EXPECT_FALSE(SHFullScreen(reinterpret_cast<HWND>(0x99), SHFS_SHOWTASKBAR));
    platform::SetOemInfo(u"Test Phone 2000");
    WCHAR text[128] = {};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETOEMINFO, sizeof text, text, 0));
    EXPECT_EQ(std::u16string(text), u"Test Phone 2000");
    // The size passed is in bytes: 8 here, which is four 16-bit units, so three characters and the
    // terminator fit.
    WCHAR tiny[4] = {};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETOEMINFO, sizeof tiny, tiny, 0));
    EXPECT_EQ(std::u16string(tiny), u"Tes");   // cut, and terminated
}

TEST_F(ShellFixture, TapAndHoldAfterTheHoldTime) {
    SHRGINFO info{sizeof(SHRGINFO), window, POINT{30, 40}, SHRG_RETURNCMD};
    platform::InjectPointer(platform::PointerAction::Down, 30, 40);
    MSG m;
    // The press is taken from the queue before the recogniser is asked, as in a program that calls
    // it while handling the button press.
    ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_REMOVE));
    const uint64_t start = platform::NowMs();
    {
        // The pusher runs for this one call only. The cases after the braces are decided by input
        // already queued and need no time to pass.
        platform::testing::ClockPusher pusher;          // the recogniser polls between sleeps
        EXPECT_EQ(SHRecognizeGesture(&info), static_cast<DWORD>(GN_CONTEXTMENU));
    }
    // At least, not exactly: the clock may already be past the hold time when the recogniser next
    // looks.
    EXPECT_GE(platform::NowMs() - start, platform::kHoldTimeMs);
    platform::InjectPointer(platform::PointerAction::Up, 30, 40);
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {}

    // Lifted before the hold time: no gesture, and the lift stays queued.
    platform::InjectPointer(platform::PointerAction::Down, 30, 40);
    PeekMessageW(&m, nullptr, WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_REMOVE);
    platform::InjectPointer(platform::PointerAction::Up, 30, 40);
    EXPECT_EQ(SHRecognizeGesture(&info), 0u);
    // The recogniser must leave the lift in the queue so that the window still receives its
    // button-up.
    ASSERT_TRUE(PeekMessageW(&m, nullptr, WM_LBUTTONUP, WM_LBUTTONUP, PM_REMOVE));

    // Moved away: no gesture.
    platform::InjectPointer(platform::PointerAction::Down, 30, 40);
    PeekMessageW(&m, nullptr, WM_LBUTTONDOWN, WM_LBUTTONDOWN, PM_REMOVE);
    // The pointer goes 30 pixels to the right of the point given in info, which is enough to rule
    // out a hold.
    platform::InjectPointer(platform::PointerAction::Move, 60, 40);
    EXPECT_EQ(SHRecognizeGesture(&info), 0u);
    platform::InjectPointer(platform::PointerAction::Up, 60, 40);
}

TEST_F(ShellFixture, RotationSwapsTheScreenAndStoresTheAngle) {
    DEVMODEW mode{};
    mode.dmSize = sizeof mode;
    mode.dmFields = DM_DISPLAYORIENTATION;
    mode.dmDisplayOrientation = DMDO_90;
    ASSERT_EQ(ChangeDisplaySettingsEx(nullptr, &mode, nullptr, 0, nullptr), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 320);
    EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 240);
    RECT r;
    GetWindowRect(window, &r);   // the full-screen window follows
    EXPECT_EQ(r.right, 320);
    EXPECT_EQ(r.bottom, 240);
    ASSERT_FALSE(g_settings.empty());
    // Only the last announcement is checked, so earlier ones during the rotation do not matter.
    EXPECT_EQ(g_settings.back().second, static_cast<WPARAM>(SETTINGCHANGE_RESET));
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, u"System\\GDI\\Rotation", 0, 0, &key), ERROR_SUCCESS);
    DWORD angle = 0, size = sizeof angle, type = 0;
    ASSERT_EQ(RegQueryValueExW(key, u"Angle", nullptr, &type, reinterpret_cast<BYTE*>(&angle), &size), ERROR_SUCCESS);
    RegCloseKey(key);
    // The registry value holds degrees, 90, while the display call takes the DMDO constant.
    EXPECT_EQ(angle, 90u);
    DEVMODEW query{};
    query.dmSize = sizeof query;
    query.dmFields = DM_DISPLAYORIENTATION;
    // The query goes in with orientation zero and comes back with DMDO_90: with CDS_TEST the call
    // reports the current orientation in the structure.
    ASSERT_EQ(ChangeDisplaySettingsEx(nullptr, &query, nullptr, CDS_TEST, nullptr), DISP_CHANGE_SUCCESSFUL);
    EXPECT_EQ(query.dmDisplayOrientation, static_cast<DWORD>(DMDO_90));
    // 3 is not accepted as an orientation, so the call answers BADMODE.
    mode.dmDisplayOrientation = 3;
    EXPECT_EQ(ChangeDisplaySettingsEx(nullptr, &mode, nullptr, 0, nullptr), DISP_CHANGE_BADMODE);
    mode.dmDisplayOrientation = DMDO_180;
    ASSERT_EQ(ChangeDisplaySettingsEx(nullptr, &mode, nullptr, 0, nullptr), DISP_CHANGE_SUCCESSFUL);
    // Half a turn is upright again, so the width returns from 320 to 240.
    EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 240);
}

}  // namespace
