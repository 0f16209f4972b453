// The demonstration page run headless: a page from the compiled "Demo" skin,
// taps routed to the labels under the pen as commands, the focus moved by the
// arrow keys, the clock's element timer, relayouts on size, SIP and
// orientation changes, full screen on activation, and the end on 0xE141.
#include <gtest/gtest.h>

#include <SDL.h>

#include <cstdlib>
#include <chrono>
#include <filesystem>
#include <string>

#include "gui/Application.h"
#include "gui/DisplayRotation.h"
#include "gui/Framework.h"
#include "gui/demo/DemoProgram.h"
#include "gui/testing/SkinTestDevice.h"
#include "gui/testing/Xvfb.h"
#include "platform/clock.h"
#include "platform/shellui.h"
#include "platform/testing/PngImage.h"

// SDL opens a desktop-bus connection that lives as long as the process; the
// leak checker (when built in) is told to ignore what starting SDL allocates.
extern "C" void __lsan_disable() __attribute__((weak));
// A weak symbol that nothing defines has a null address, so a build without the leak checker still
// links. Callers must test the pointer before the call.
extern "C" void __lsan_enable() __attribute__((weak));

namespace {

using platform::PointerAction;

class DemoPageTest : public SkinTestDevice {
protected:
    // The packages must be in place and the clock under manual control before the program starts.
    // The framework object outlives a single test, so its state, full screen flag and cached panel
    // data are reset here rather than taken over from the test before.
    void SetUp() override {
        SkinTestDevice::SetUp();
        for (const char* file : {"Demo.zpk", "Demo.VGA.zpk"})
            std::filesystem::copy_file(std::string(SUITE_BINARY_DIR) + "/skins/" + file, Skins() + "/" + file);
        // From here on time stands still until a test advances it, so timers run out when a test
        // says so.
        platform::UseManualClock(50000);
        Framework().SetUiState(0);
        Framework().SetFullScreen(0);
        Framework().InvalidateSipCache();
        ASSERT_TRUE(program.Start());
        window = program.GetWindow();
    }
    // The program goes first; then the input panel, the rotation and the clock, which are shared
    // by the process, return to their normal state for the next test.
    void TearDown() override {
        program.Stop();
        SipShowIM(SIPF_OFF);
        SetDisplayRotation(0);
        MSG m;
        // Throws the remaining messages away without dispatching them, so that they do not reach
        // the next test's window.
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {}
        platform::UseRealClock();
        Framework().SetUiState(0);
        SkinTestDevice::TearDown();
    }
    // Handles messages until the queue is empty, including those posted by the handlers on the
    // way. PeekMessageW returns at once when nothing is left, where GetMessageW would wait.
    void Pump() {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    // Just injects the input; the page reacts when messages are dispatched, so a test calls Pump
    // or runs the application's loop afterwards.
    void Tap(int x, int y) {
        platform::InjectPointer(PointerAction::Down, x, y);
        platform::InjectPointer(PointerAction::Up, x, y);
    }
    // Reads the row's present rectangle, so the point holds only until the next relayout.
    POINT CentreOf(WORD id) {
        const RECT& r = program.Row(id)->GetRect();
        return POINT{(r.left + r.right) / 2, (r.top + r.bottom) / 2};
    }
    std::u16string Status() { return program.GetStatus()->GetText(); }
    // A failed save is reported here, yet the path is still returned, so the reader that gets it
    // will fail as well.
    std::string SavedScreen(const char* name) {
        const std::string path = root + "/" + name;
        EXPECT_TRUE(platform::SaveScreenPng(path.c_str()));
        return path;
    }

    guidemo::DemoProgram program;
    HWND window = nullptr;
};

TEST_F(DemoPageTest, ThePageShowsOnTheScreenAsTheGoldenPictureDoes) {
    // Painting is otherwise put off, so without this call the saved picture could lack what is
    // still waiting to be drawn.
    platform::PaintPendingWindows();
    const std::string saved = SavedScreen("page.png");
    std::string why;
    EXPECT_TRUE(platform::testing::MatchesGolden(saved, std::string(SUITE_TEST_DATA) + "/demo-page.png", 24, 150, &why))
        << why;
    platform::testing::PngImage png;
    ASSERT_TRUE(platform::testing::ReadPng(saved, &png));
    EXPECT_EQ(png.width, 240);
    EXPECT_EQ(png.height, 320);
    // The rows' white background between the page's grey, the blue title bar.
    EXPECT_EQ(png.ColorAt(200, 50), RGB(255, 255, 255));
    // Both points lie in column 120, one inside the title bar and one in the page below it.
    EXPECT_NE(png.ColorAt(120, 10), png.ColorAt(120, 200));
    EXPECT_TRUE(platform::FullScreenState(window) & SHFS_HIDETASKBAR);
}

TEST_F(DemoPageTest, TapsBecomeCommandsOfTheLabelUnderThePen) {
    const POINT photos = CentreOf(guidemo::kFirst), albums = CentreOf(guidemo::kSecond);
    Tap(photos.x, photos.y);
    Pump();
    // An ASSERT, because the next line reads the first element of the list.
    ASSERT_EQ(program.GetFrame()->commands.size(), 1u);
    EXPECT_EQ(program.GetFrame()->commands[0], std::make_pair(guidemo::kFirst, COMMAND_CLICK));
    EXPECT_EQ(Status(), u"Photos: tap");
    // The second row takes double taps.
    Tap(albums.x, albums.y);
    // Slightly off the first tap, as a pen would be. The manual clock does not move between the
    // two, so time cannot split them into single taps.
    Tap(albums.x + 2, albums.y + 1);
    Pump();
    // One command more than before, not two or three: on this row the pair of taps is reported
    // once, without a click for its first half.
    ASSERT_EQ(program.GetFrame()->commands.size(), 2u);
    EXPECT_EQ(program.GetFrame()->commands[1], std::make_pair(guidemo::kSecond, COMMAND_DOUBLE_TAP));
    EXPECT_EQ(Status(), u"Albums: double tap");
    // The press gave the tapped row the focus.
    EXPECT_EQ(program.GetBody()->GetFocusedChild(), program.Row(guidemo::kSecond));
}

TEST_F(DemoPageTest, ArrowKeysMoveTheFocusAndTheFramePaintsAroundIt) {
    platform::InjectKey(VK_DOWN, true);
    platform::InjectKey(VK_DOWN, false);
    Pump();
    // The first press of the arrow key puts the focus on the first row.
    EXPECT_EQ(program.GetBody()->GetFocusedChild(), program.Row(guidemo::kFirst));
    // Two steps down and one up: from the first row to the second, on to the stop after it, and
    // back to the second. This covers both directions in one go.
    for (int i = 0; i < 2; ++i) {
        platform::InjectKey(VK_DOWN, true);
        platform::InjectKey(VK_DOWN, false);
    }
    platform::InjectKey(VK_UP, true);
    platform::InjectKey(VK_UP, false);
    Pump();
    Element* second = program.Row(guidemo::kSecond);
    EXPECT_EQ(program.GetBody()->GetFocusedChild(), second);
    platform::PaintPendingWindows();
    platform::testing::PngImage png;
    ASSERT_TRUE(platform::testing::ReadPng(SavedScreen("focus.png"), &png));
    const RECT& r = second->GetRect();
    // The focus frame, as the RGB565 back buffer holds its colour.
    const uint32_t frame = png.ColorAt(r.left, (r.top + r.bottom) / 2);
    // Red and blue keep five bits in RGB565, so they move in steps of about 8, and green six bits,
    // in steps of about 4. A red of 58 is stored as 7 and comes back as 56 or 57, well within the
    // tolerance.
    EXPECT_LE(std::abs(static_cast<int>(GetRValue(frame)) - 0x3A), 8);
    EXPECT_LE(std::abs(static_cast<int>(GetGValue(frame)) - 0x6D), 8);
    EXPECT_LE(std::abs(static_cast<int>(GetBValue(frame)) - 0xB5), 8);
    const RECT& first = program.Row(guidemo::kFirst)->GetRect();
    // The row that had the focus earlier must have lost its frame: its left edge is white again.
    EXPECT_EQ(png.ColorAt(first.left, (first.top + first.bottom) / 2), RGB(255, 255, 255));
}

TEST_F(DemoPageTest, TheClockRunsOnItsElementTimer) {
    for (int second = 1; second <= 3; ++second) {
        platform::AdvanceClock(guidemo::kClockInterval);
        // The messages are handled after each interval, not once at the end, because timer
        // messages do not pile up: three intervals in one go could give fewer than three ticks.
        Pump();
        EXPECT_EQ(program.GetClock()->GetTicks(), second);
    }
    EXPECT_EQ(std::u16string(program.GetClock()->GetText()), u"Clock: 3 s");
}

TEST_F(DemoPageTest, ThePageFollowsSizeSipAndOrientationChanges) {
    SendMessageW(window, WM_ACTIVATE, WA_ACTIVE, 0);
    guidemo::DemoFrame* frame = program.GetFrame();
    Element* page = program.GetPage();
    // The label's parent is the bar itself, whose bottom edge shows where the layout has put it.
    Element* status = program.GetStatus()->GetParent();
    EXPECT_EQ(status->GetRect().bottom, 320);

    // The frame's window made smaller: the status bar moves up with the bottom.
    frame->layouts = 0;
    // MoveWindow delivers the size change before it returns, so no Pump is needed. It must lead to
    // exactly one layout, with no flags set.
    MoveWindow(window, 0, 0, 240, 300, TRUE);
    EXPECT_EQ(frame->layouts, 1);
    EXPECT_EQ(frame->lastLayoutFlags, 0u);
    EXPECT_EQ(status->GetRect().bottom, 300);
    // Restoring the height causes a layout of its own, which is why the counter is cleared again
    // before the next part.
    MoveWindow(window, 0, 0, 240, 320, TRUE);

    // The soft input panel comes and goes.
    frame->layouts = 0;
    SipShowIM(SIPF_ON);
    // The page hears of the panel during the call itself, again without a Pump.
    EXPECT_EQ(frame->layouts, 1);
    EXPECT_EQ(frame->lastLayoutFlags, LAYOUT_SIP_SHOWN);
    SipShowIM(SIPF_OFF);
    EXPECT_EQ(frame->lastLayoutFlags, LAYOUT_SIP_HIDDEN);

    // The device turned to landscape (code 1 = 270 degrees) and back.
    PostMessageW(window, HOST_ORIENTATION, 1, 0);
    // The orientation message was posted, not sent, so nothing happens until it is pumped.
    Pump();
    EXPECT_EQ(GetDisplayRotation(), 270u);
    // The page's sides have changed places, from 240 x 320 to 320 x 240.
    EXPECT_EQ(page->GetRect().right, 320);
    EXPECT_EQ(page->GetRect().bottom, 240);
    EXPECT_EQ(status->GetRect().bottom, 240);
    // The row is laid out anew and not just moved: it keeps its margin of 8 to the page's right
    // edge, which puts its own edge at 312.
    EXPECT_EQ(program.Row(guidemo::kFirst)->GetRect().right, 320 - 8);
    // Code 2 stands for the upright position, rotation 0.
    PostMessageW(window, HOST_ORIENTATION, 2, 0);
    Pump();
    EXPECT_EQ(GetDisplayRotation(), 0u);
    EXPECT_EQ(page->GetRect().bottom, 320);
}

TEST_F(DemoPageTest, ActivationSwitchesFullScreenAndTheCloseLabelEndsTheLoop) {
    SendMessageW(window, WM_ACTIVATE, WA_INACTIVE, 0);
    EXPECT_EQ(platform::FullScreenState(window),
              static_cast<DWORD>(SHFS_SHOWTASKBAR | SHFS_SHOWSIPBUTTON | SHFS_SHOWSTARTICON));
    SendMessageW(window, WM_ACTIVATE, WA_ACTIVE, 0);
    // The state is compared as a whole, so flags left over from the inactive state would show up
    // here.
    EXPECT_EQ(platform::FullScreenState(window), static_cast<DWORD>(SHFS_HIDETASKBAR | SHFS_HIDESIPBUTTON));

    Application application(u"GuiDemo");
    const RECT& close = program.GetPage()->FindById(MainFrame::kCloseCommand)->GetRect();
    // Tapped before the loop starts; the input waits in the queue until Run picks it up.
    Tap((close.left + close.right) / 2, (close.top + close.bottom) / 2);
    // Run returns when the loop ends, here with exit code 0. If the tap did not close the window,
    // this call would go on waiting.
    EXPECT_EQ(application.Run(window), 0);   // the command 0xE141 destroyed the window
    EXPECT_FALSE(IsWindow(window));
    EXPECT_EQ(program.GetWindow(), nullptr);
}

// The same page in an SDL2 window: the window shows it, the mouse taps a
// row, and closing the window ends the program's loop.
class DemoPageSdlTest : public SkinTestDevice {
protected:
    void SetUp() override {
        SkinTestDevice::SetUp();
        // Skipping leaves SetUp at this point and the test body is not run, but TearDown still is;
        // that is why presenting records whether there is a presenter to stop.
        if (!server.Start()) GTEST_SKIP() << "no Xvfb here";
        for (const char* file : {"Demo.zpk", "Demo.VGA.zpk"})
            std::filesystem::copy_file(std::string(SUITE_BINARY_DIR) + "/skins/" + file, Skins() + "/" + file);
        // SDL reads these variables when it starts its video and audio, so they must be set before
        // the presenter is started.
        setenv("DISPLAY", server.display.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        Framework().SetFullScreen(0);
        if (__lsan_disable) __lsan_disable();
        const bool started = platform::StartSdlPresenter(2);
        // Switched on again before the assertion below, which leaves SetUp on failure and would
        // otherwise keep the leak checker off for the rest of the process.
        if (__lsan_enable) __lsan_enable();
        ASSERT_TRUE(started);
        presenting = true;
    }
    // The program's window goes before the presenter that shows it, and the queue is emptied in
    // between.
    void TearDown() override {
        program.Stop();
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {}
        if (presenting) platform::StopSdlPresenter();
        SkinTestDevice::TearDown();
    }
    // Takes window pixels, which are twice the screen's. SDL copies the event into its queue, so
    // the local variable may go out of scope.
    static void PushMouse(Uint32 type, int x, int y) {
        SDL_Event e{};
        e.type = type;
        e.button.button = SDL_BUTTON_LEFT;
        e.button.x = x;
        e.button.y = y;
        e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
        SDL_PushEvent(&e);
    }
    Xvfb server;
    bool presenting = false;
    guidemo::DemoProgram program;
};

TEST_F(DemoPageSdlTest, ThePageRunsInAnSdlWindow) {
    ASSERT_TRUE(program.Start());
    platform::PaintPendingWindows();
    // Brings the freshly painted screen into the SDL window, whose pixels are read next.
    platform::PumpSdlPresenter();
    // Each screen pixel shows as 2 x 2 window pixels.
    const RECT& row = program.Row(guidemo::kFirst)->GetRect();
    // Four pixels in from the row's right edge and two below its top, where the white background
    // is expected.
    EXPECT_EQ(platform::SdlWindowPixel(2 * (row.right - 4), 2 * (row.top + 2)), RGB(255, 255, 255));
    EXPECT_NE(platform::SdlWindowPixel(2 * 120, 2 * 10), platform::SdlWindowPixel(2 * 120, 2 * 200));

    // The row's middle in window pixels: 2 * ((left + right) / 2) is simply left + right. A row
    // from 8 to 232 gives 240, which is 120 on the screen.
    PushMouse(SDL_MOUSEBUTTONDOWN, row.left + row.right, row.top + row.bottom);
    PushMouse(SDL_MOUSEBUTTONUP, row.left + row.right, row.top + row.bottom);
    // Turns the SDL events into input for the program; the loop below then dispatches it.
    platform::PumpSdlPresenter();
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    MSG m;
    // Ends with the first command, with an empty queue or after five seconds of real time, so a
    // lost tap fails the assertion below instead of hanging the test.
    while (program.GetFrame()->commands.empty() && std::chrono::steady_clock::now() < end &&
           PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&m);
        DispatchMessageW(&m);
    }
    ASSERT_EQ(program.GetFrame()->commands.size(), 1u);
    EXPECT_EQ(program.GetFrame()->commands[0], std::make_pair(guidemo::kFirst, COMMAND_CLICK));

    // Closing the SDL window closes the main window, which ends the loop.
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    platform::PumpSdlPresenter();
    Application application(u"GuiDemo");
    // The quit event has already been passed on, so the loop finds the close request waiting and
    // comes to its end.
    EXPECT_EQ(application.Run(program.GetWindow()), 0);
    EXPECT_EQ(program.GetWindow(), nullptr);
}

}  // namespace
