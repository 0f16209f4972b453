// The host window: modal loops, private messages, relayout on size, SIP and
// orientation changes, activation and the display rotation, and detaching.
#include <gtest/gtest.h>

#include "base/HostWindowHandle.h"
#include "gui/HostAnimation.h"
#include "gui/DisplayRotation.h"
#include "platform/display.h"
#include "platform/testing/ClockPusher.h"
#include "gui/testing/HostTestDevice.h"
#include "platform/shellui.h"

namespace {

// Counts the screen's real rotations: each one tells every top-level window
// with WM_SETTINGCHANGE / SETTINGCHANGE_RESET.
class RotationWatcher {
public:
    RotationWatcher() {
        WNDCLASSW wc{};
        wc.lpfnWndProc = &RotationWatcher::Proc;
        wc.lpszClassName = u"RotationWatcher";
        RegisterClassW(&wc);
        m_window = CreateWindowExW(0, u"RotationWatcher", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
        // The count is shared because the window procedure has no object to reach, so use one
        // watcher at a time. It is zeroed after the window exists, so messages during creation do
        // not count.
        s_changes = 0;
    }
    ~RotationWatcher() {
        // A class cannot be unregistered while a window of it still exists, so the window goes
        // first.
        DestroyWindow(m_window);
        UnregisterClassW(u"RotationWatcher", nullptr);
    }
    int Changes() const { return s_changes; }
    void Reset() { s_changes = 0; }

private:
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (message == WM_SETTINGCHANGE && wParam == SETTINGCHANGE_RESET) ++s_changes;
        return DefWindowProcW(window, message, wParam, lParam);
    }
    static inline int s_changes = 0;
    HWND m_window = nullptr;
};

// A page whose OK-like command ends the modal loop with the code in the high word.
class EndingElement : public Element {
public:
    using Element::Element;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        // Command 50 carries the end code in its high word: MAKEWPARAM(50, 7) ends the loop with
        // 7. Other ids take the element's normal path, which the IDCANCEL step of the test needs.
        if (LOWORD(wParam) != 50) return Element::OnCommand(wParam, lParam);
        GetHost()->EndModal(HIWORD(wParam));
        return 1;
    }
};

class HostWindowTest : public HostTestDevice {
protected:
    void TearDown() override {
        // The input panel and the rotation belong to the device and not to the host, so they are
        // put back here or the next test would start with them changed.
        SipShowIM(SIPF_OFF);
        SetDisplayRotation(0);
        HostTestDevice::TearDown();
    }
};

TEST_F(HostWindowTest, EndModalEndsTheModalLoopWithItsCode) {
    MakeHost();
    LayoutNode* node = FindSkinLayout(skin, "Page");
    page = new EndingElement(nullptr, 0, node);
    ASSERT_TRUE(page->AttachToHost(host, nullptr, node, nullptr, 1));
    // Zero is tried as well, because the loop has to end on the request itself and not on a code
    // that differs from zero.
    for (UINT code : {0u, 7u}) {
        PostMessageW(window, WM_COMMAND, MAKEWPARAM(50, code), 0);
        EXPECT_EQ(host->RunModalLoop(), code);
        EXPECT_TRUE(page->GetStyle() & ELEMENT_MODAL);
        // The stored code is back to 0 once the loop returns, so an old result cannot leak into
        // the next run.
        EXPECT_EQ(host->GetModalEndCode(), 0u);
    }
    // Element::EndDialog of a modal element goes through EndModal.
    PostMessageW(window, WM_COMMAND, IDCANCEL, 0);
    EXPECT_EQ(host->RunModalLoop(), static_cast<UINT>(IDCANCEL));
    EXPECT_EQ(page->GetHost(), host);   // the modal page stays attached
}

TEST_F(HostWindowTest, AQuitInsideTheModalLoopEndsItAndIsPostedAgain) {
    MakeHost();
    AttachPage();
    // The quit is queued before the loop starts. The loop gives 0 for it, and the 3 has to remain
    // for the outer message loop.
    PostQuitMessage(3);
    EXPECT_EQ(host->RunModalLoop(), 0u);
    MSG msg;
    ASSERT_FALSE(GetMessageW(&msg, nullptr, 0, 0));
    EXPECT_EQ(msg.wParam, 3u);
}

TEST_F(HostWindowTest, OrientationMessagesSetTheRotationOnceFromTheLastOne) {
    MakeHost();
    AttachPage();
    // The host follows orientation messages only while it is active, as the deactivation test
    // shows from the other side.
    SendMessageW(window, WM_ACTIVATE, WA_ACTIVE, 0);
    ASSERT_TRUE(host->IsActive());
    RotationWatcher rotations;
    // Three codes wait in the queue together, and only the last, 0, may take effect: one rotation,
    // to 90 degrees.
    PostMessageW(window, HOST_ORIENTATION, 1, 0);
    PostMessageW(window, HOST_ORIENTATION, 2, 0);
    PostMessageW(window, HOST_ORIENTATION, 0, 0);
    Pump();
    EXPECT_EQ(rotations.Changes(), 1);
    EXPECT_EQ(GetDisplayRotation(), 90u);
    EXPECT_EQ(host->GetOrientationCode(), 0u);
    // Code 4 is not accepted: the display stays as it is and the stored code remains 0.
    PostMessageW(window, HOST_ORIENTATION, 4, 0);
    Pump();
    EXPECT_EQ(rotations.Changes(), 1);
    EXPECT_EQ(host->GetOrientationCode(), 0u);
    // The rotated screen resized the full-screen window: the page follows.
    EXPECT_EQ(page->GetRect().right, 320);
    EXPECT_EQ(page->GetRect().bottom, 240);
    EXPECT_EQ(OrientationToAngle(1), 270);
    EXPECT_EQ(OrientationToAngle(3), 180);
    EXPECT_EQ(OrientationToAngle(7), -1);
}

TEST_F(HostWindowTest, SizeMessagesRelayoutOnlyWhenTheClientSizeChanges) {
    MakeHost();
    AttachPage();
    host->layouts.clear();
    // The window already has this client size, so the message must not cause a layout.
    SendMessageW(window, WM_SIZE, 0, MAKELPARAM(240, 320));
    EXPECT_TRUE(host->layouts.empty());
    MoveWindow(window, 0, 0, 240, 200, TRUE);
    EXPECT_EQ(host->layouts, std::vector<DWORD>{0});
    EXPECT_EQ(page->GetRect().bottom, 200);
    EXPECT_EQ(body->GetRect().bottom, 200);
    // MoveWindow has already brought the host to 240 x 200, so announcing the same size again adds
    // no second layout.
    SendMessageW(window, HOST_CLIENT_SIZE, 0, MAKELPARAM(240, 200));
    EXPECT_EQ(host->layouts.size(), 1u);
    SetWindowPos(window, nullptr, 0, 0, 240, 320, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSENDCHANGING);
    host->layouts.clear();
    // A new client size announced by the frame relayouts with flag 4.
    RECT client;
    GetClientRect(window, &client);
    // The remembered client rectangle is altered by hand, so the real height of 320 looks new to
    // the host although the window does not change.
    host->GetFocusManager().GetClientRect()->bottom = 100;
    SendMessageW(window, HOST_CLIENT_SIZE, 0, MAKELPARAM(client.right, client.bottom));
    EXPECT_EQ(host->layouts, std::vector<DWORD>{LAYOUT_CLIENT_SIZE});
}

TEST_F(HostWindowTest, TheSipRelayoutsOncePerChange) {
    MakeHost();
    AttachPage();
    host->layouts.clear();
    SipShowIM(SIPF_ON);
    EXPECT_EQ(host->layouts, std::vector<DWORD>{LAYOUT_SIP_SHOWN});
    EXPECT_FALSE(GetUiStateFlags() & kUiSipHidden);
    SendMessageW(window, WM_SETTINGCHANGE, SPI_SETSIPINFO, 0);   // nothing changed
    EXPECT_EQ(host->layouts.size(), 1u);
    SipShowIM(SIPF_OFF);
    EXPECT_EQ(host->layouts, (std::vector<DWORD>{LAYOUT_SIP_SHOWN, LAYOUT_SIP_HIDDEN}));
    EXPECT_TRUE(GetUiStateFlags() & kUiSipHidden);
}

TEST_F(HostWindowTest, DeactivatingRestoresTheRotationOfTheActivation) {
    MakeHost();
    AttachPage();
    SendMessageW(window, WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT_EQ(host->GetSavedRotation(), 0);
    // The rotation is set before the watcher exists, so the single change counted below is the
    // restoring one.
    SetDisplayRotation(90);
    RotationWatcher rotations;
    SendMessageW(window, WM_ACTIVATE, WA_INACTIVE, 0);
    EXPECT_FALSE(host->IsActive());
    EXPECT_EQ(rotations.Changes(), 1);
    EXPECT_EQ(GetDisplayRotation(), 0);
    // Not active: orientation messages leave the display alone.
    PostMessageW(window, HOST_ORIENTATION, 0, 0);
    Pump();
    EXPECT_EQ(rotations.Changes(), 1);
}

TEST_F(HostWindowTest, TheHostIsCurrentAndDestroyingItsWindowDetachesIt) {
    EXPECT_EQ(GetHostWindowHandle(), nullptr);
    MakeHost();
    EXPECT_EQ(Framework().GetCurrentHostWindow(), host);
    EXPECT_EQ(GetHostWindowHandle(), window);
    AttachPage();
    // A running timer gives the detaching something to remove, so the zero timer count below means
    // something.
    UINT id = page->SetTimer(5, 100);
    EXPECT_EQ(id, 5u);
    DestroyWindow(window);
    EXPECT_EQ(host->GetHandle(), nullptr);
    EXPECT_EQ(host->GetActiveElement(), nullptr);
    EXPECT_EQ(host->GetFocusManager().GetTimerCount(), 0);
    EXPECT_EQ(GetWindowLongW(window, GWL_USERDATA), 0);
    EXPECT_EQ(GetHostWindowHandle(), nullptr);
    // The members are cleared as the objects go, so that teardown does not handle them a second
    // time. The host is deleted last, and after that the framework must have no current host.
    window = nullptr;
    delete page;
    page = nullptr;
    delete host;
    host = nullptr;
    EXPECT_EQ(Framework().GetCurrentHostWindow(), nullptr);
}

// Counts its frames and ends after a number of them.
class CountedAnimation : public HostAnimation {
public:
    CountedAnimation(DWORD id, int frames, int* deleted) : HostAnimation(id), m_left(frames), m_deleted(deleted) {}
    ~CountedAnimation() override { ++*m_deleted; }
    // A non-zero result asks for another frame. With 3 frames the results are 1, 1 and 0, so the
    // third call is the last.
    int Step(Canvas*, DWORD, DWORD) override { return --m_left > 0; }

private:
    int m_left;
    int* m_deleted;
};

TEST_F(HostWindowTest, TheAnimationTimerRunsTheListUntilEveryAnimationEnds) {
    // The message loop below waits for timers on the manual clock, so something has to keep moving
    // the clock or GetMessageW would never return.
    platform::testing::ClockPusher pusher;
    MakeHost();
    AttachPage();
    int deleted = 0;
    ASSERT_TRUE(host->AddAnimation(new CountedAnimation(1, 3, &deleted)));
    ASSERT_TRUE(host->AddAnimation(new CountedAnimation(2, 5, &deleted)));
    ASSERT_TRUE(host->AddAnimation(new CountedAnimation(3, 50, &deleted)));
    // Removing an animation deletes it at once, as the count of 1 shows, and its id is then
    // unknown. Left in, its 50 frames would outlast the other two.
    EXPECT_TRUE(host->RemoveAnimation(3));
    EXPECT_EQ(deleted, 1);
    EXPECT_FALSE(host->RemoveAnimation(3));
    const DWORD before = GetTickCount();
    MSG msg;
    while (host->GetAnimationCount() > 0 && GetMessageW(&msg, nullptr, 0, 0)) DispatchMessageW(&msg);
    EXPECT_EQ(deleted, 3);
    // Five frames 30 ms apart after the timer's first 30 ms.
    EXPECT_GE(GetTickCount() - before, 30u + 4 * 30u);
    EXPECT_FALSE(GetUiStateFlags() & kUiAnimationLoop);
    EXPECT_FALSE(host->GetFlags() & HOST_NO_PRESENT);
}

}  // namespace
