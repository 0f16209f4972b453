// The main frame: its class and window over the screen, full screen while
// active, size changes and its child windows, and the end of the program.
#include <gtest/gtest.h>

#include "gui/MainFrame.h"
#include "gui/testing/HostTestDevice.h"
#include "platform/shellui.h"

namespace {

// Remembers whether the window was visible when the tree was attached.
class RootElement : public Element {
public:
    using Element::Element;
    void OnCreate(Element* parent) override {
        Element::OnCreate(parent);
        visibleAtAttach = IsWindowVisible(GetHost()->GetHandle());
        attached = true;
    }
    bool attached = false;
    BOOL visibleAtAttach = TRUE;
};

std::vector<LPARAM> g_childSizes;
LRESULT CALLBACK ChildProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    if (m == HOST_CLIENT_SIZE) g_childSizes.push_back(l);
    return DefWindowProcW(h, m, w, l);
}

class MainFrameTest : public HostTestDevice {
protected:
    void TearDown() override {
        if (frame->GetHandle()) DestroyWindow(frame->GetHandle());
        delete frame;   // its buffer came from the skin's memory
        UnregisterClassW(u"FrameChild", nullptr);
        HostTestDevice::TearDown();
    }
    // Destroys the frame's window and answers whether that ended the loop.
    bool QuitPosted() {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
            if (m.message == WM_QUIT) return true;
        return false;
    }
    MainFrame* frame = new MainFrame;
};

TEST_F(MainFrameTest, AnInvisibleFrameIsShownAfterItsTreeIsAttached) {
    RootElement root(nullptr, 0, nullptr);
    ASSERT_TRUE(frame->Create(nullptr, nullptr, &root, nullptr, 0, FALSE, FALSE));
    HWND window = frame->GetHandle();
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(std::u16string(frame->GetClassName()), u"GrpFrame");
    WCHAR name[64];
    GetClassNameW(window, name, 64);
    EXPECT_EQ(std::u16string(name), u"GrpFrame");
    ASSERT_TRUE(root.attached);
    EXPECT_FALSE(root.visibleAtAttach);
    EXPECT_TRUE(IsWindowVisible(window));
    // The skin's main window layout was taken, and the frame covers the screen.
    EXPECT_EQ(root.GetLayoutNode(), FindSkinLayout(skin, "MainWnd"));
    EXPECT_EQ(root.FindByName("Message", 2073, 1) != nullptr, true);
    RECT r;
    GetWindowRect(window, &r);
    EXPECT_EQ(r.right - r.left, 240);
    EXPECT_EQ(r.bottom, 320);
    EXPECT_EQ(frame->GetActiveElement(), &root);
    EXPECT_EQ(Framework().GetScreenWidth(), 240);
    DestroyWindow(window);
    EXPECT_TRUE(QuitPosted());   // destroying the main window ends the program's loop
}

TEST_F(MainFrameTest, ClosingCommandsDestroyTheWindowAndEndTheLoop) {
    for (WORD command : {MainFrame::kCloseCommand, MainFrame::kCloseCommandShort}) {
        MainFrame another;
        ASSERT_TRUE(another.Create(nullptr, u"TestFrame", nullptr, nullptr, 0, FALSE, TRUE));
        HWND window = another.GetHandle();
        SendMessageW(window, WM_COMMAND, command, 0);
        EXPECT_FALSE(IsWindow(window));
        EXPECT_EQ(another.GetHandle(), nullptr);
        EXPECT_TRUE(QuitPosted());
    }
    // The class went with its frame->
    WNDCLASSW wc;
    EXPECT_FALSE(GetClassInfoW(nullptr, u"TestFrame", &wc));
    ASSERT_TRUE(frame->Create(nullptr, u"TestFrame", nullptr, nullptr, 0, FALSE, TRUE));
    SendMessageW(frame->GetHandle(), WM_COMMAND, 9, 0);
    EXPECT_TRUE(IsWindow(frame->GetHandle()));
}

TEST_F(MainFrameTest, AFullScreenFrameLeavesFullScreenWhenDeactivatedAndReturnsWhenActivated) {
    Element root(nullptr, 0, nullptr);
    ASSERT_TRUE(frame->Create(nullptr, nullptr, &root, nullptr, 0, TRUE, TRUE));
    HWND window = frame->GetHandle();
    EXPECT_EQ(platform::FullScreenState(window), static_cast<DWORD>(SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON));
    EXPECT_TRUE(Framework().IsFullScreen());
    SendMessageW(window, WM_ACTIVATE, WA_INACTIVE, 0);
    EXPECT_EQ(platform::FullScreenState(window),
              static_cast<DWORD>(SHFS_SHOWTASKBAR | SHFS_SHOWSIPBUTTON | SHFS_SHOWSTARTICON));
    EXPECT_FALSE(Framework().IsFullScreen());
    SendMessageW(window, WM_ACTIVATE, WA_ACTIVE, 0);
    EXPECT_EQ(platform::FullScreenState(window), static_cast<DWORD>(SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON));
    // A lost non-client activation returns to full screen later.
    SendMessageW(window, WM_ACTIVATE, WA_INACTIVE, 0);
    EXPECT_EQ(SendMessageW(window, WM_NCACTIVATE, 0, 0), 0);
    Pump();
    EXPECT_EQ(platform::FullScreenState(window), static_cast<DWORD>(SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON));
    // The frame word keeps activation from switching.
    frame->SetFrameWord(1);
    SendMessageW(window, WM_ACTIVATE, WA_INACTIVE, 0);
    EXPECT_EQ(platform::FullScreenState(window), static_cast<DWORD>(SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON));
}

TEST_F(MainFrameTest, GrowingTheClientAreaReallocatesTheBufferAndTellsTheChildWindows) {
    WNDCLASSW wc{};
    wc.lpfnWndProc = ChildProc;
    wc.lpszClassName = u"FrameChild";
    RegisterClassW(&wc);
    Element root(nullptr, 0, nullptr);
    ASSERT_TRUE(frame->Create(nullptr, nullptr, &root, nullptr, 0, FALSE, TRUE));
    HWND window = frame->GetHandle();
    CreateWindowExW(0, u"FrameChild", u"", WS_CHILD | WS_VISIBLE, 0, 0, 10, 10, window, nullptr, nullptr, nullptr);
    g_childSizes.clear();
    const BITMAPINFOHEADER* header = frame->GetCanvas().GetBuffer()->header;
    ASSERT_NE(header, nullptr);
    EXPECT_EQ(header->biWidth, 240);
    // Smaller: the buffer stays, the children hear nothing; the tree follows.
    MoveWindow(window, 0, 0, 200, 300, TRUE);
    EXPECT_TRUE(g_childSizes.empty());
    EXPECT_EQ(frame->GetCanvas().GetBuffer()->header->biWidth, 240);
    EXPECT_EQ(root.GetRect().right, 200);
    // Larger than the buffer (the screen turned): a screen-sized buffer and a message to each child.
    platform::SetScreenSize(320, 240);
    MoveWindow(window, 0, 0, 320, 240, TRUE);
    ASSERT_EQ(g_childSizes.size(), 1u);
    EXPECT_EQ(g_childSizes[0], MAKELPARAM(320, 240));
    EXPECT_EQ(frame->GetCanvas().GetBuffer()->header->biWidth, 320);
}

}  // namespace
