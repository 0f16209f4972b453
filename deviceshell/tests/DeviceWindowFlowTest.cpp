// A user at the device's window: devicedisplay in a real SDL2 window on a
// virtual X server, with the shell it starts, driven by xdotool's pointer
// (the window system's own input): Start opens the menu, a registered
// program starts from it, and X closes the program in front. Skipped where
// there is no Xvfb or xdotool.

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "gui/testing/Xvfb.h"
#include "platform/devicescreen.h"
#include "platform/runtime.h"
#include "platform/src/SharedSurface.h"
#include "platform/testing/DeviceFixture.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/PeerProcess.h"
#include "platform/windows.h"

namespace {

using platform::testing::Eventually;
using platform::testing::PeerProcess;

// The composed screen's pixel (RGB565) at a point, 0 while there is none.
uint16_t ScreenPixel(int x, int y) {
    auto screen = platform::SharedSurface::Open(platform::DeviceRuntimeDirectory() + "/screen");
    if (!screen || x >= screen->Width() || y >= screen->Height()) return 0;
    const uint8_t* p = screen->Row(y) + x * 2;
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

constexpr uint16_t Rgb565(int r, int g, int b) {
    return static_cast<uint16_t>(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
}

class DeviceWindowFlow : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        if (::access("/usr/bin/xdotool", X_OK) != 0) GTEST_SKIP() << "no xdotool here";
        m_x.screen = "800x700x24";
        if (!m_x.Start()) GTEST_SKIP() << "no Xvfb here";
        std::filesystem::create_directories(L("Program Files/Peer"));
        std::filesystem::copy_file(std::string(SUITE_BINARY_DIR) + "/platform/peers/window_peer",
                                   L("Program Files/Peer/window_peer"));
        Put("Windows/Start Menu/Programs/Peer.lnk", "30#\"\\Program Files\\Peer\\window_peer\"");
        ::setenv("DISPLAY", m_x.display.c_str(), 1);
        ::setenv("SDL_VIDEODRIVER", "x11", 1);
        ::setenv("SDL_AUDIODRIVER", "dummy", 1);
        ::setenv("SUITE_SCREEN", "240x320", 1);
    }
    void TearDown() override {
        ::unsetenv("DISPLAY");
        ::unsetenv("SDL_VIDEODRIVER");
        ::unsetenv("SUITE_SCREEN");
        std::error_code ec;
        std::filesystem::remove_all(platform::DeviceRuntimeDirectory(), ec);
        DeviceTest::TearDown();
    }
    // A click of the pointer at a point of the device's screen (the window shows it at scale 2).
    bool Click(int x, int y) {
        const std::string command = "xdotool search --sync --name '^Device$' mousemove --window %1 " +
                                    std::to_string(x * 2) + " " + std::to_string(y * 2) + " click 1 >/dev/null 2>&1";
        return std::system(command.c_str()) == 0;
    }
    static bool Shows(int x, int y, uint16_t color) {
        return Eventually([&] { return ScreenPixel(x, y) == color; }, std::chrono::seconds(60));
    }
    Xvfb m_x;
};

TEST_F(DeviceWindowFlow, StartOpensTheMenuAProgramStartsFromItAndXClosesIt) {
    PeerProcess device(m_root, std::string(SUITE_BINARY_DIR) + "/stage/Windows/devicedisplay", "");
    ASSERT_TRUE(Shows(120, 4, Rgb565(16, 40, 96)));        // the shell's title bar is on the screen
    ASSERT_TRUE(Click(10, 12));                             // Start
    ASSERT_TRUE(Shows(60, 26 + 12, Rgb565(248, 248, 248))); // the menu
    ASSERT_TRUE(Click(60, 26 + 24 + 12));                   // "Peer"
    // The started program speaks on the device's output and reads its input.
    EXPECT_EQ(device.Await("ready"), "ready");
    device.Tell("paint Started 0 26 240 294 0000ff");
    EXPECT_TRUE(Shows(120, 200, Rgb565(0, 0, 255)));
    ASSERT_TRUE(Click(235, 12));                            // X: the program in front closes
    EXPECT_EQ(device.Await("close"), "close");
    EXPECT_TRUE(Shows(120, 200, Rgb565(224, 232, 244)));   // the home screen again
    // The device ends as asked: the display and the shell with it.
    ::kill(device.Pid(), SIGTERM);
    EXPECT_TRUE(Eventually([] { return !platform::DeviceDisplayRuns(); }));
    EXPECT_TRUE(Eventually([] { return FindWindowW(u"DesktopExplorerWindow", nullptr) == nullptr; }));
}

}  // namespace
