// The platform's names without the W are functions, so a class whose header
// knows nothing of the platform may have members of those names: the class
// below is declared before any platform header, as such a header would be.
struct Host {
    int PostMessage(int message) { return message + 1; }
    int SendMessage(int message) { return message + 2; }
    int CreateWindow(int id) { return id + 3; }
    int DrawText(int length) { return length + 4; }
    int GetObject(int index) { return index + 5; }
    int GetMessage(int index) { return index + 6; }
    int SystemParametersInfo(int action) { return action + 7; }
    int TransparentImage(int id) { return id + 8; }
};

#include <gtest/gtest.h>

#include "platform/gdi.h"
#include "platform/shellui.h"
#include "platform/windows.h"

namespace {

TEST(PlainNames, MembersOfThePlatformsNamesStayTheClasssOwn) {
    Host host;
    EXPECT_EQ(host.PostMessage(10), 11);
    EXPECT_EQ(host.SendMessage(10), 12);
    EXPECT_EQ(host.CreateWindow(10), 13);
    EXPECT_EQ(host.DrawText(10), 14);
    EXPECT_EQ(host.GetObject(10), 15);
    EXPECT_EQ(host.GetMessage(10), 16);
    EXPECT_EQ(host.SystemParametersInfo(10), 17);
    EXPECT_EQ(host.TransparentImage(10), 18);
}

LRESULT CALLBACK EchoProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_USER) return static_cast<LRESULT>(wParam * 2);
    return DefWindowProc(window, message, wParam, lParam);
}

TEST(PlainNames, TheGlobalNamesCallTheWideCalls) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = EchoProc;
    wc.lpszClassName = u"PlainNamesEcho";
    ASSERT_NE(RegisterClass(&wc), 0);
    HWND window = CreateWindow(u"PlainNamesEcho", u"echo", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(SendMessage(window, WM_USER, 21, 0), 42);
    EXPECT_EQ(FindWindow(u"PlainNamesEcho", u"echo"), window);
    WCHAR text[8] = {};
    EXPECT_EQ(GetWindowText(window, text, 8), 4);
    EXPECT_TRUE(PostMessage(window, WM_USER, 1, 0));
    MSG msg{};
    ASSERT_TRUE(PeekMessage(&msg, window, WM_USER, WM_USER, PM_REMOVE));
    EXPECT_EQ(DispatchMessage(&msg), 2);
    EXPECT_TRUE(DestroyWindow(window));
    EXPECT_TRUE(UnregisterClass(u"PlainNamesEcho", nullptr));
}

}  // namespace
