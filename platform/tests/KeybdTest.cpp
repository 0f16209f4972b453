/*
 * Drives the keyboard calls against two real windows, a popup and its child, and reads back what
 * landed in the thread's message queue. The fixture makes both windows before a test, and Take
 * then empties the queue and hands over its key messages in posting order. The tests set the
 * focus, drain the queue, send keys and then compare the messages and the key state. Draining
 * first matters, because the tests check exact message counts.
 */
#include <gtest/gtest.h>

#include <vector>

#include "platform/keybd.h"
#include "platform/keys.h"
#include "platform/sip.h"
#include "platform/windows.h"

namespace {

struct Posted {
    HWND window;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};

LRESULT CALLBACK PlainProc(HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProcW(h, m, w, l); }

struct KeybdTest : ::testing::Test {
    const WCHAR* kClass = u"KeybdTarget";
    HWND top = nullptr;
    HWND edit = nullptr;

    void SetUp() override {
        WNDCLASSW wc{};
        wc.lpfnWndProc = PlainProc;
        wc.lpszClassName = kClass;
        ASSERT_NE(RegisterClassW(&wc), 0);
        top = CreateWindowExW(0, kClass, u"top", WS_POPUP | WS_VISIBLE, 0, 0, 100, 100, nullptr, nullptr, nullptr,
                              nullptr);
        edit = CreateWindowExW(0, kClass, u"edit", WS_CHILD | WS_VISIBLE, 0, 0, 50, 20, top, nullptr, nullptr,
                               nullptr);
        ASSERT_TRUE(top && edit);
        // Drops what creating the windows queued, so that a test does not start with leftovers.
        Take();
    }
    void TearDown() override {
        // Destroying the popup takes its child along, so edit needs no call of its own. The class
        // can be unregistered only once its windows are gone.
        DestroyWindow(top);
        UnregisterClassW(kClass, nullptr);
        Take();
    }
    // The key messages posted so far, in order; everything else is handled.
    std::vector<Posted> Take() {
        std::vector<Posted> out;
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            if (m.message == WM_KEYDOWN || m.message == WM_KEYUP || m.message == WM_CHAR)
                out.push_back(Posted{m.hwnd, m.message, m.wParam, m.lParam});
            else
                DispatchMessageW(&m);
        }
        return out;
    }
};

TEST_F(KeybdTest, KeyboardTargetIsTheFocusElseTheActiveWindow) {
    SetActiveWindow(top);
    // With no focus window the target falls back to the active one.
    SetFocus(nullptr);
    EXPECT_EQ(GetForegroundKeyboardTarget(), top);
    SetFocus(edit);
    EXPECT_EQ(GetForegroundKeyboardTarget(), edit);
}

TEST_F(KeybdTest, KeyEventsReachTheFocusWindowAndSetTheKeyState) {
    SetFocus(edit);
    Take();
    keybd_event(VK_SHIFT, VK_SHIFT, 0, 0);
    // The state is read before the queue is, so it must change with the event itself and not when
    // the message is fetched.
    EXPECT_NE(GetAsyncKeyState(VK_SHIFT) & 0x8000, 0);
    keybd_event(VK_SHIFT, VK_SHIFT, KEYEVENTF_KEYUP, 0);
    EXPECT_EQ(GetAsyncKeyState(VK_SHIFT) & 0x8000, 0);
    const std::vector<Posted> posted = Take();
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0].window, edit);
    EXPECT_EQ(posted[0].message, static_cast<UINT>(WM_KEYDOWN));
    EXPECT_EQ(posted[0].wParam, static_cast<WPARAM>(VK_SHIFT));
    EXPECT_EQ(posted[1].message, static_cast<UINT>(WM_KEYUP));
}

TEST_F(KeybdTest, PostKeybdMessageTypesItsCharactersOnceEach) {
    SetFocus(edit);
    Take();
    UINT shift[2] = {0, 0};
    UINT chars[2] = {u'\u00E9', u'x'};
    // The handle value -1 stands for the focus window: the characters sent to it are expected at
    // edit.
    const HWND target = reinterpret_cast<HWND>(static_cast<intptr_t>(-1));
    EXPECT_TRUE(PostKeybdMessage(target, 'E', KeyStateDownFlag, 2, shift, chars));
    // A released key with characters types nothing more.
    EXPECT_TRUE(PostKeybdMessage(target, 'E', 0, 2, shift, chars));
    // No characters: the key alone.
    EXPECT_TRUE(PostKeybdMessage(top, VK_LEFT, KeyStateDownFlag, 0, shift, chars));
    EXPECT_TRUE(PostKeybdMessage(top, VK_LEFT, 0, 0, shift, chars));
    const std::vector<Posted> posted = Take();
    // Two WM_CHAR from the first call, none from the second, then one WM_KEYDOWN and one WM_KEYUP
    // for VK_LEFT. The key 'E' itself posts no WM_KEYDOWN, since characters were given.
    ASSERT_EQ(posted.size(), 4u);
    EXPECT_EQ(posted[0].window, edit);
    EXPECT_EQ(posted[0].message, static_cast<UINT>(WM_CHAR));
    EXPECT_EQ(posted[0].wParam, static_cast<WPARAM>(0xE9));
    EXPECT_EQ(posted[1].wParam, static_cast<WPARAM>('x'));
    EXPECT_EQ(posted[2].window, top);
    EXPECT_EQ(posted[2].message, static_cast<UINT>(WM_KEYDOWN));
    EXPECT_EQ(posted[2].wParam, static_cast<WPARAM>(VK_LEFT));
    EXPECT_EQ(posted[3].message, static_cast<UINT>(WM_KEYUP));
    // Bit 31 of lParam is the transition bit, which is set on a key-up message.
    EXPECT_NE(posted[3].lParam & (static_cast<LPARAM>(1) << 31), 0);

    DestroyWindow(edit);
    edit = nullptr;
    // A handle that names no window makes the call fail.
    EXPECT_FALSE(PostKeybdMessage(reinterpret_cast<HWND>(0x1234), 'A', KeyStateDownFlag, 1, shift, chars));
}

}  // namespace
