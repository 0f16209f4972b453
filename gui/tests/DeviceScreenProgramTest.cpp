// A program of the suite on the device display: the framework's
// demonstration (the staged guidemo) started beside a window peer shows on
// the one screen without a window of its own, under the peer's window until
// a tap on its visible part brings it to the front.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "platform/devicescreen.h"
#include "platform/display.h"
#include "platform/runtime.h"
#include "platform/testing/DeviceFixture.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/PeerProcess.h"
#include "platform/gdi.h"
#include "platform/windows.h"

namespace {

using platform::testing::Eventually;
using platform::testing::PeerProcess;
using platform::testing::Word;

COLORREF ScreenAt(int x, int y) {
    HDC screen = GetDC(nullptr);
    const COLORREF c = GetPixel(screen, x, y);
    ReleaseDC(nullptr, screen);
    return c;
}

bool Shows(int x, int y, COLORREF color) {
    return Eventually([&] {
        platform::ComposeDeviceScreen();
        return ScreenAt(x, y) == color;
    });
}

class SuiteProgramOnTheDeviceScreen : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        ASSERT_TRUE(platform::StartDeviceDisplay(240, 320, false, 1));
    }
    void TearDown() override {
        platform::StopDeviceDisplay();
        std::error_code ec;
        std::filesystem::remove_all(platform::DeviceRuntimeDirectory(), ec);
        DeviceTest::TearDown();
    }
};

TEST_F(SuiteProgramOnTheDeviceScreen, TheDemonstrationShowsOnTheDisplayAndATapBringsItForward) {
    // No desktop to open a window on: with a display running it needs none.
    unsetenv("DISPLAY");
    // The staged program in the device, where it finds its skin beside itself.
    std::filesystem::create_directories(L("Program Files"));
    std::filesystem::copy(std::string(SUITE_BINARY_DIR) + "/stage/Program Files/GuiDemo", L("Program Files/GuiDemo"),
                          std::filesystem::copy_options::recursive);
    PeerProcess demo(m_root, L("Program Files/GuiDemo/guidemo"), "");
    // Its page fills the screen: somewhere the screen is no longer black.
    ASSERT_TRUE(Eventually([&] {
        platform::ComposeDeviceScreen();
        const COLORREF page = ScreenAt(20, 300);
        return page != RGB(0, 0, 0) && page != CLR_INVALID;
    }));
    PeerProcess peer(m_root, std::string(SUITE_BINARY_DIR) + "/platform/peers/window_peer");
    peer.Ask("paint Over 0 250 120 70 ff0000", "window");
    ASSERT_TRUE(Shows(20, 300, RGB(255, 0, 0)));   // the peer's window over the page
    platform::InjectDevicePointer(platform::PointerAction::Down, 200, 200);
    platform::InjectDevicePointer(platform::PointerAction::Up, 200, 200);
    EXPECT_TRUE(Eventually([&] {                   // the demonstration came to the front
        platform::ComposeDeviceScreen();
        const COLORREF now = ScreenAt(20, 300);
        return now != RGB(255, 0, 0) && now != RGB(0, 0, 0);
    }));
    EXPECT_TRUE(peer.Taken("pen").empty());
}

}  // namespace
