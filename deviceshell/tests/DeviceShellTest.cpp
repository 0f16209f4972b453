// The device shell: its registrations' reader, and the staged shell as a
// program of its own on the headless device display beside real programs
// (window peers), tapped through the display's pen.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "deviceshell/Shortcut.h"
#include "deviceshell/StartMenu.h"
#include "platform/devicescreen.h"
#include "platform/display.h"
#include "platform/runtime.h"
#include "platform/shellui.h"
#include "platform/src/gdi_internal.h"
#include "platform/testing/DeviceFixture.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/PeerProcess.h"
#include "platform/windows.h"
#include "platform/wstring.h"

namespace {

using platform::testing::Eventually;
using platform::testing::PeerProcess;
using platform::testing::Word;

TEST(Shortcut, ReadsTheCommandAfterTheCountAndRefusesWhatIsNotOne) {
    struct Case {
        const char* bytes;
        bool ok;
        const char16_t* target;
        const char16_t* arguments;
    } cases[] = {
        {"32#\"\\Program Files\\GuiDemo\\guidemo\"", true, u"\\Program Files\\GuiDemo\\guidemo", u""},
        {"40#\"\\Program Files\\Marovel\\marovel\" \\My Documents\\x.jpg\r\n", true,
         u"\\Program Files\\Marovel\\marovel", u"\\My Documents\\x.jpg"},
        {"18#\\Windows\\calc.exe -s", true, u"\\Windows\\calc.exe", u"-s"},
        {"99#\\Windows\\a.exe\nsecond line", true, u"\\Windows\\a.exe", u""},   // the count is not trusted
        {"#\\Windows\\a.exe", false, nullptr, nullptr},                         // no count
        {"12\\Windows\\a.exe", false, nullptr, nullptr},                        // no "#"
        {"12#\"\\Windows\\a.exe", false, nullptr, nullptr},                     // quote not closed
        {"3#\"\"", false, nullptr, nullptr},                                    // no program
        {"2#  ", false, nullptr, nullptr},
        {"", false, nullptr, nullptr},
    };
    for (const Case& c : cases) {
        deviceshell::Shortcut s;
        EXPECT_EQ(deviceshell::ParseShortcut(c.bytes, &s), c.ok) << c.bytes;
        if (!c.ok) continue;
        EXPECT_EQ(s.target, c.target) << c.bytes;
        EXPECT_EQ(s.arguments, c.arguments) << c.bytes;
    }
    deviceshell::Shortcut s;
    EXPECT_FALSE(deviceshell::ParseShortcut("300#\\" + std::string(300, 'a'), &s));   // longer than a path
    EXPECT_FALSE(deviceshell::ParseShortcut("9#\\a" + std::string(5000, ' '), &s));   // not a shortcut's size
}

class ShellFolders : public DeviceTest {};

TEST_F(ShellFolders, TheStartMenuListsTheRegistrationsByNameAndSkipsBrokenOnes) {
    Put("Windows/Start Menu/Programs/Zeta.lnk", "10#\\Windows\\z");
    Put("Windows/Start Menu/Programs/alpha.lnk", "10#\\Windows\\a");
    Put("Windows/Start Menu/Programs/Broken.lnk", "no shortcut");
    Put("Windows/Start Menu/Programs/notes.txt", "10#\\Windows\\n");
    Put("Windows/Start Menu/Top.lnk", "10#\\Windows\\t");
    deviceshell::StartMenu menu;
    menu.Load(0);
    std::vector<std::u16string> texts;
    for (const auto& e : menu.Entries())
        if (e.kind != deviceshell::StartMenuEntry::Kind::Running) texts.push_back(e.text);
    EXPECT_EQ(texts, (std::vector<std::u16string>{u"Home", u"Top", u"alpha", u"Zeta"}));
    EXPECT_EQ(menu.Entries()[2].shortcut.target, u"\\Windows\\a");
}

// The composed screen's colour at a point, near enough to `color` (the
// screen keeps 5-6-5 bits).
bool Near(COLORREF a, COLORREF b) {
    auto close = [](int x, int y) { return std::abs(x - y) <= 8; };
    return close(GetRValue(a), GetRValue(b)) && close(GetGValue(a), GetGValue(b)) && close(GetBValue(a), GetBValue(b));
}

const COLORREF kBar = RGB(16, 40, 96);
const COLORREF kHome = RGB(224, 232, 244);
const COLORREF kMenu = RGB(248, 248, 248);

std::string Describe() {
    std::string out;
    EnumWindows([](HWND w, LPARAM p) -> BOOL {
        auto* o = reinterpret_cast<std::string*>(p);
        WCHAR cls[64] = {};
        GetClassNameW(w, cls, 64);
        RECT r{};
        GetWindowRect(w, &r);
        *o += platform::ToUtf8(cls) + "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," +
              std::to_string(r.right) + "," + std::to_string(r.bottom) + (IsWindowVisible(w) ? " v" : " h") + ") ";
        return TRUE;
    }, reinterpret_cast<LPARAM>(&out));
    return out;
}

class ShellOnTheDisplay : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        // A program the Start menu registers: the window peer, staged in the device.
        std::filesystem::create_directories(L("Program Files/Peer"));
        std::filesystem::copy_file(std::string(SUITE_BINARY_DIR) + "/platform/peers/window_peer",
                                   L("Program Files/Peer/window_peer"));
        Put("Windows/Start Menu/Programs/Peer.lnk", "30#\"\\Program Files\\Peer\\window_peer\"");
        ASSERT_TRUE(platform::StartDeviceDisplay(240, 320, false, 1));
    }
    void TearDown() override {
        platform::StopDeviceDisplay();
        std::error_code ec;
        std::filesystem::remove_all(platform::DeviceRuntimeDirectory(), ec);
        DeviceTest::TearDown();
    }
    static COLORREF At(int x, int y) {
        auto screen = platform::ScreenSurface();
        return screen->ToColor(screen->GetRaw(x, y));
    }
    static bool Shows(int x, int y, COLORREF color) {
        return Eventually(
            [&] {
                platform::ComposeDeviceScreen();
                return Near(At(x, y), color);
            },
            std::chrono::seconds(60));   // a program's start on a loaded machine
    }
    static void Tap(int x, int y) {
        platform::InjectDevicePointer(platform::PointerAction::Down, x, y);
        platform::InjectDevicePointer(platform::PointerAction::Up, x, y);
    }
    std::string Shell() const { return std::string(SUITE_BINARY_DIR) + "/stage/Windows/deviceshell"; }
};

TEST_F(ShellOnTheDisplay, TheBarStaysOverProgramsItsXClosesTheOneInFrontAndTheMenuStartsAndSwitches) {
    PeerProcess shell(m_root, Shell(), "");
    ASSERT_TRUE(Shows(120, 4, kBar)) << std::hex << At(120, 4) << " " << At(120, 300) << " " << Describe();
    ASSERT_TRUE(Shows(120, 300, kHome));              // the home screen under it
    PeerProcess peer(m_root, std::string(SUITE_BINARY_DIR) + "/platform/peers/window_peer");
    peer.Ask("paint Back 0 26 240 294 00ff00", "window");
    peer.Ask("paint Front 0 26 240 294 ff0000", "window");
    ASSERT_TRUE(Shows(120, 300, RGB(255, 0, 0)));
    EXPECT_TRUE(Near(At(120, 4), kBar)) << std::hex << At(120, 4) << " " << Describe();
    // The work area of every program starts under the bar.
    RECT work{};
    ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0));
    EXPECT_EQ(work.top, 26);

    // Start opens the menu: Home, Peer (registered), then the windows shown: Front, Back.
    Tap(10, 12);
    ASSERT_TRUE(Shows(60, 26 + 12, kMenu));
    EXPECT_TRUE(peer.Taken("pen").empty());           // the taps went to the shell alone
    Tap(60, 26 + 3 * 24 + 12);                        // "Back"
    ASSERT_TRUE(Shows(120, 300, RGB(0, 255, 0)));    // came to the front; the menu went
    EXPECT_TRUE(Near(At(60, 26 + 12), RGB(0, 255, 0)));

    // X asks the program in front to close.
    Tap(235, 12);
    EXPECT_EQ(peer.Await("close"), "close");

    // The registered program starts from the menu (it speaks on the shell's output).
    Tap(10, 12);
    ASSERT_TRUE(Shows(60, 26 + 12, kMenu));
    Tap(60, 26 + 24 + 12);
    EXPECT_EQ(shell.Await("ready"), "ready");
    shell.Tell("paint Started 0 100 240 100 0000ff");   // the started peer reads the shell's input
    EXPECT_TRUE(Shows(120, 150, RGB(0, 0, 255)));
    // A program in front over the whole screen (full-screen): the bar steps aside.
    shell.Tell("paint Full 0 0 240 320 ffff00");
    EXPECT_TRUE(Shows(120, 4, RGB(255, 255, 0)));
    shell.Tell("quit");
}

}  // namespace
