// One device, one screen: the device display in this process (headless)
// shows the windows of real programs (platform/peers/window_peer) in the
// device's z-order, gives the pen to the program under it and the keys to
// the one in front, and goes on when a program ends or hangs.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/devicescreen.h"
#include "platform/edit.h"
#include "platform/display.h"
#include "platform/runtime.h"
#include "platform/src/SharedSurface.h"
#include "platform/src/gdi_internal.h"
#include "platform/testing/DeviceFixture.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/PeerProcess.h"
#include "platform/windows.h"

namespace {

using platform::testing::Eventually;
using platform::testing::Word;

constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);
constexpr COLORREF kGreen = RGB(0, 255, 0);

class Program : public platform::testing::PeerProcess {
public:
    explicit Program(const std::string& root)
        : PeerProcess(root, std::string(SUITE_BINARY_DIR) + "/platform/peers/window_peer") {}
    // A window at x, y of width x height in a colour; its handle.
    std::string Paint(const std::string& cls, int x, int y, int width, int height, const std::string& rgb) {
        return Word(Ask("paint " + cls + " " + std::to_string(x) + " " + std::to_string(y) + " " +
                            std::to_string(width) + " " + std::to_string(height) + " " + rgb,
                        "window"),
                    1);
    }
};

class DeviceScreen : public DeviceTest {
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
    // The composed screen's colour at a point.
    static COLORREF At(int x, int y) {
        auto screen = platform::ScreenSurface();
        return screen->ToColor(screen->GetRaw(x, y));
    }
    static bool Shows(int x, int y, COLORREF color) {
        return Eventually([&] {
            platform::ComposeDeviceScreen();
            return At(x, y) == color;
        });
    }
    static void Tap(int x, int y) {
        platform::InjectDevicePointer(platform::PointerAction::Down, x, y);
        platform::InjectDevicePointer(platform::PointerAction::Up, x, y);
    }
};

// Two programs on one screen: the later one is drawn over the other, a tap
// on the visible part of the one behind brings it to the front, and what a
// program draws shows without anything else happening.
TEST_F(DeviceScreen, TheProgramInFrontIsDrawnOverTheOtherAndATapBringsTheOtherForward) {
    Program a(m_root), b(m_root);
    a.Paint("Left", 0, 0, 160, 200, "ff0000");
    ASSERT_TRUE(Shows(100, 150, kRed));
    b.Paint("Right", 80, 100, 160, 220, "0000ff");
    ASSERT_TRUE(Shows(100, 150, kBlue));           // b's window is above a's where they meet
    EXPECT_EQ(At(20, 20), kRed);                    // a shows where b does not cover it
    EXPECT_EQ(At(200, 50), RGB(0, 0, 0));           // no window: the screen's black

    Tap(20, 20);
    EXPECT_EQ(a.Await("pen"), "pen 201 20 20");
    EXPECT_TRUE(Shows(100, 150, kRed));            // a came to the front
    EXPECT_EQ(At(200, 250), kBlue);
    EXPECT_TRUE(b.Taken("pen").empty());            // the tap was a's alone

    const std::string third = b.Paint("Third", 200, 0, 40, 40, "00ff00");
    EXPECT_TRUE(Shows(220, 20, kGreen));
    EXPECT_EQ(b.Ask("fill " + third + " ffff00", "filled"), "filled");
    EXPECT_TRUE(Shows(220, 20, RGB(255, 255, 0)));   // drawn again: shown again
}

// The pen's drag stays with the window that took it, across the other
// program's window; the keys go to the program in front.
TEST_F(DeviceScreen, ADragStaysWithTheProgramThatTookThePenAndKeysGoToTheOneInFront) {
    Program a(m_root), b(m_root);
    a.Paint("Left", 0, 0, 120, 320, "ff0000");
    b.Paint("Right", 120, 0, 120, 320, "0000ff");
    ASSERT_TRUE(Shows(60, 10, kRed));
    ASSERT_TRUE(Shows(180, 10, kBlue));
    platform::InjectDevicePointer(platform::PointerAction::Down, 180, 50);
    platform::InjectDevicePointer(platform::PointerAction::Move, 60, 60);
    platform::InjectDevicePointer(platform::PointerAction::Up, 30, 70);
    EXPECT_EQ(b.Await("pen"), "pen 201 60 50");
    EXPECT_EQ(b.Await("pen"), "pen 200 -60 60");
    EXPECT_EQ(b.Await("pen"), "pen 202 -90 70");
    EXPECT_TRUE(a.Taken("pen").empty());

    platform::InjectDeviceKey('K', true);
    platform::InjectDeviceKey('K', false);
    EXPECT_EQ(b.Await("key"), "key 100 4b");
    EXPECT_EQ(b.Await("key"), "key 102 6b");        // translated by its loop
    EXPECT_EQ(b.Await("key"), "key 101 4b");
    Tap(60, 100);
    std::string activation;
    do activation = a.Await("activate");
    while (!activation.empty() && activation != "activate 2");   // a click activation
    EXPECT_EQ(activation, "activate 2");
    platform::InjectDeviceKey('Q', true);
    EXPECT_EQ(a.Await("key"), "key 100 51");
    platform::InjectDeviceKey('Q', false);
    EXPECT_EQ(a.Await("key"), "key 102 71");
    EXPECT_EQ(a.Await("key"), "key 101 51");
    // A key whose character the window's text input brings on its own types it once.
    platform::InjectDeviceKey('W', true, true);
    platform::InjectDeviceChar(u'w');
    platform::InjectDeviceKey('W', false, true);
    platform::InjectDeviceKey('Z', true);
    EXPECT_EQ(a.Await("key"), "key 100 57");
    EXPECT_EQ(a.Await("key"), "key 102 77");
    EXPECT_EQ(a.Await("key"), "key 101 57");
    EXPECT_EQ(a.Await("key"), "key 100 5a");
    EXPECT_EQ(a.Await("key"), "key 102 7a");          // no second "w" before it
}

// A program killed leaves the screen and the window table at once; one that
// hangs in its window procedure shows its last frame and the others go on.
TEST_F(DeviceScreen, AKilledProgramLeavesTheScreenAndAHungOneStopsNobody) {
    Program a(m_root), b(m_root), c(m_root);
    const std::string under = a.Paint("Under", 0, 0, 120, 320, "ff0000");
    b.Paint("Over", 40, 40, 100, 100, "0000ff");
    const std::string hung = c.Paint("Hung", 160, 200, 60, 60, "00ff00");
    ASSERT_TRUE(Shows(80, 80, kBlue));
    ASSERT_TRUE(Shows(180, 220, kGreen));
    ASSERT_NE(FindWindowW(u"Over", nullptr), nullptr);

    b.Kill();
    platform::ComposeDeviceScreen();   // the next frame
    EXPECT_EQ(At(80, 80), kRed);
    EXPECT_EQ(FindWindowW(u"Over", nullptr), nullptr);

    c.Ask("hang " + hung, "hanging");
    ASSERT_EQ(c.Await("blocking"), "blocking");
    Tap(180, 220);                     // c's window takes the tap and cannot answer
    Tap(10, 10);
    EXPECT_EQ(a.Await("pen"), "pen 201 10 10");
    EXPECT_EQ(a.Ask("fill " + under + " 00ff00", "filled"), "filled");
    EXPECT_TRUE(Shows(10, 10, kGreen));
    EXPECT_EQ(At(180, 220), kGreen);   // c's last frame
}

// GetDC(NULL) in a program reads the screen as composed, pixel for pixel.
TEST_F(DeviceScreen, TheScreenDcOfAProgramReadsTheComposedScreen) {
    Program a(m_root), b(m_root);
    a.Paint("Left", 0, 0, 160, 200, "ff0000");
    b.Paint("Right", 80, 100, 160, 220, "0000ff");
    ASSERT_TRUE(Shows(100, 150, kBlue));
    ASSERT_TRUE(Shows(20, 20, kRed));
    auto screen = platform::ScreenSurface();
    uint64_t hash = 1469598103934665603ull;
    for (int y = 0; y < screen->height; ++y) {
        const BYTE* row = screen->Row(y);
        for (int i = 0; i < screen->width * 2; ++i) hash = (hash ^ row[i]) * 1099511628211ull;
    }
    char expected[64];
    std::snprintf(expected, sizeof expected, "captured 240 320 %llx", static_cast<unsigned long long>(hash));
    EXPECT_EQ(a.Ask("capture", "captured"), expected);
}

// Another program sets and reads an edit field's text and selection and
// types into it: the text and the selection travel both ways, cut to the
// room the reader gives.
TEST_F(DeviceScreen, AnotherProgramSetsAndReadsTheTextAndSelectionOfAnEditField) {
    Program a(m_root);
    const std::string window = a.Paint("Form", 0, 0, 200, 100, "ffffff");
    HWND edit = reinterpret_cast<HWND>(std::strtoull(Word(a.Ask("edit " + window, "edit"), 1).c_str(), nullptr, 16));
    ASSERT_NE(edit, nullptr);
    EXPECT_TRUE(SendMessageW(edit, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(u"Holiday")));
    WCHAR text[32] = {};
    EXPECT_EQ(SendMessageW(edit, WM_GETTEXT, 32, reinterpret_cast<LPARAM>(text)), 7);
    EXPECT_EQ(std::u16string(text), u"Holiday");
    EXPECT_EQ(GetWindowTextLengthW(edit), 7);
    WCHAR small[4] = {u'x', u'x', u'x', u'x'};
    EXPECT_EQ(SendMessageW(edit, WM_GETTEXT, 4, reinterpret_cast<LPARAM>(small)), 3);
    EXPECT_EQ(std::u16string(small), u"Hol");

    SendMessageW(edit, EM_SETSEL, 2, 5);
    DWORD start = 0, end = 0;
    const LRESULT packed = SendMessageW(edit, EM_GETSEL, reinterpret_cast<WPARAM>(&start), reinterpret_cast<LPARAM>(&end));
    EXPECT_EQ(start, 2u);
    EXPECT_EQ(end, 5u);
    EXPECT_EQ(packed, MAKELRESULT(2, 5));

    SendMessageW(edit, EM_SETSEL, 7, 7);
    for (WCHAR c : std::u16string(u" 2024")) PostMessageW(edit, WM_CHAR, c, 1);
    EXPECT_TRUE(Eventually([&] {
        WCHAR now[32] = {};
        GetWindowTextW(edit, now, 32);
        return std::u16string(now) == u"Holiday 2024";
    }));
}

// One display per device.
TEST_F(DeviceScreen, ADeviceHasOneDisplay) {
    EXPECT_TRUE(platform::DeviceDisplayRuns());
    EXPECT_FALSE(platform::StartDeviceDisplay(240, 320, false, 1));
}

}  // namespace

namespace {

// A program's screen is memory sealed at its size: nobody can cut it short
// under the display's map, and the display maps nothing else.
TEST_F(DeviceScreen, AScreenIsSealedMemoryAndUnsealedMemoryIsRefused) {
    const std::string path = platform::DeviceRuntimeDirectory() + "/s-sealed.screen";
    auto made = platform::SharedSurface::Create(path, 40, 30);
    ASSERT_NE(made, nullptr);
    auto opened = platform::SharedSurface::Open(path);
    ASSERT_NE(opened, nullptr);
    EXPECT_EQ(opened->Width(), 40);
    // Cutting it short is refused, to its own program too.
    std::string line;
    {
        std::ifstream in(path);
        std::getline(in, line);
    }
    const int fd = ::open(("/proc/self/fd/" + Word(line, 1)).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    EXPECT_NE(::ftruncate(fd, 64), 0);
    ::close(fd);
    // The same name for memory without the seal (or a plain file): not mapped.
    const int loose = ::memfd_create("loose", MFD_CLOEXEC);
    ASSERT_GE(loose, 0);
    ASSERT_EQ(::ftruncate(loose, 64 + 80 * 30), 0);
    std::ofstream(path, std::ios::trunc) << ::getpid() << " " << loose << "\n";
    EXPECT_EQ(platform::SharedSurface::Open(path), nullptr);
    std::ofstream(path, std::ios::trunc) << "garbage\n";
    EXPECT_EQ(platform::SharedSurface::Open(path), nullptr);
    ::close(loose);
}

}  // namespace
