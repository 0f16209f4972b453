#include <gtest/gtest.h>

#include <SDL.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

#include "gui/testing/Xvfb.h"
#include "gui/tests/DemoProgram.h"
#include "platform/devicescreen.h"
#include "platform/shellui.h"
#include "platform/testing/Eventually.h"
#include "platform/testing/PngImage.h"

// SDL opens a desktop-bus connection that lives as long as the process; the
// leak checker (when built in) is told to ignore what starting SDL allocates.
extern "C" void __lsan_disable() __attribute__((weak));
extern "C" void __lsan_enable() __attribute__((weak));

namespace {

struct ProgramFixture : ::testing::Test {
    HWND main = nullptr;
    void SetUp() override {
        platform::UseManualClock(5000);
        platform::SetScreenSize(demo::kWidth, demo::kHeight);
        main = demo::Start();
        ASSERT_NE(main, nullptr);
    }
    void TearDown() override {
        demo::Stop(main);
        platform::UseRealClock();
    }
    bool Inside(const RECT& inner, const RECT& outer) {
        return inner.left >= outer.left && inner.top >= outer.top && inner.right <= outer.right &&
               inner.bottom <= outer.bottom;
    }
};

TEST_F(ProgramFixture, InputTimersNestedLoopAndPaintingHeadless) {
    Application app(u"Demo");
    platform::InjectPointer(platform::PointerAction::Down, 50, 50);
    platform::InjectPointer(platform::PointerAction::Up, 50, 50);
    platform::InjectKey('X', true);
    platform::InjectKey('X', false);
    EXPECT_EQ(app.Run(main), 0);

    const std::vector<UINT> expected = {WM_LBUTTONDOWN, WM_LBUTTONUP, WM_KEYDOWN, WM_CHAR, WM_KEYUP, WM_TIMER};
    EXPECT_EQ(demo::S().input, expected);
    EXPECT_TRUE(demo::S().nestedSawQuit);
    EXPECT_EQ(demo::S().idleNotifications, 1);   // one burst before the timer

    // Shapes, read back from the DIB section.
    EXPECT_EQ(demo::ScenePixel(10, 10), demo::kBorder);
    EXPECT_EQ(demo::ScenePixel(109, 59), demo::kBorder);
    EXPECT_EQ(demo::ScenePixel(50, 30), demo::kFill);
    EXPECT_EQ(demo::ScenePixel(170, 35), demo::kEllipse);
    EXPECT_EQ(demo::ScenePixel(121, 11), RGB(255, 255, 255));
    // The glyphs land inside the DT_CALCRECT rectangle.
    const RECT calc = demo::S().textRect;
    EXPECT_GT(calc.right - calc.left, 40);
    const RECT textInk = demo::InkIn(RECT{0, 70, demo::kWidth, 160});
    EXPECT_GT(textInk.right, textInk.left);
    EXPECT_TRUE(Inside(textInk, calc));
    // The rotated text covers the rotated rectangle it reported.
    const RECT rotated = demo::S().rotatedRect;
    EXPECT_EQ(rotated.left, 40);
    EXPECT_EQ(rotated.bottom, 300);
    EXPECT_GT(rotated.bottom - rotated.top, rotated.right - rotated.left);   // runs upwards
    const RECT rotatedInk = demo::InkIn(RECT{0, 165, 120, demo::kHeight});
    EXPECT_TRUE(Inside(rotatedInk, rotated));
    EXPECT_GT(rotatedInk.bottom - rotatedInk.top, (rotated.bottom - rotated.top) * 3 / 4);
    // The screen got the scene at the window's place and saves as PNG.
    HDC screen = GetDC(nullptr);
    EXPECT_EQ(GetPixel(screen, 50, 30), demo::kFill);
    ReleaseDC(nullptr, screen);
    const std::string png = std::string(SUITE_BINARY_DIR) + "/demo-screen.png";
    ASSERT_TRUE(platform::SaveScreenPng(png.c_str()));
    platform::testing::PngImage saved;
    ASSERT_TRUE(platform::testing::ReadPng(png, &saved));
    std::remove(png.c_str());
    EXPECT_EQ(saved.ColorAt(50, 30), demo::kFill);
    EXPECT_EQ(saved.ColorAt(170, 35), demo::kEllipse);
    EXPECT_EQ(saved.ColorAt(10, 10), demo::kBorder);
}

void PushMouse(Uint32 type, int x, int y) {
    SDL_Event e{};
    e.type = type;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.x = x;
    e.button.y = y;
    e.button.state = type == SDL_MOUSEBUTTONDOWN ? SDL_PRESSED : SDL_RELEASED;
    SDL_PushEvent(&e);
}

TEST(SdlPresenterTest, TheProgramShowsInAnSdlWindow) {
    Xvfb server;
    if (!server.Start()) GTEST_SKIP() << "no Xvfb here";
    setenv("DISPLAY", server.display.c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    platform::SetScreenSize(demo::kWidth, demo::kHeight);
    if (__lsan_disable) __lsan_disable();
    const bool started = platform::StartSdlPresenter(2);
    if (__lsan_enable) __lsan_enable();
    ASSERT_TRUE(started);
    HWND main = demo::Start();
    ASSERT_NE(main, nullptr);
    KillTimer(main, 1);
    platform::PaintPendingWindows();
    platform::PumpSdlPresenter();
    // Each screen pixel shows as 2 x 2 window pixels.
    EXPECT_EQ(platform::SdlWindowPixel(2 * 50, 2 * 30), demo::kFill);
    EXPECT_EQ(platform::SdlWindowPixel(2 * 170 + 1, 2 * 35 + 1), demo::kEllipse);
    EXPECT_EQ(platform::SdlWindowPixel(2 * 10, 2 * 10), demo::kBorder);
    // The mouse is the stylus; closing the window asks the program to close.
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
    PushMouse(SDL_MOUSEBUTTONDOWN, 2 * 60, 2 * 70);
    PushMouse(SDL_MOUSEBUTTONUP, 2 * 60, 2 * 70);
    SDL_Event quit{};
    quit.type = SDL_QUIT;
    SDL_PushEvent(&quit);
    platform::PumpSdlPresenter();
    std::vector<MSG> got;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE))
        if (m.message != WM_PAINT) got.push_back(m);
    ASSERT_EQ(got.size(), 3u);
    EXPECT_EQ(got[0].message, static_cast<UINT>(WM_LBUTTONDOWN));
    EXPECT_EQ(got[0].lParam, MAKELPARAM(60, 70));
    EXPECT_EQ(got[1].message, static_cast<UINT>(WM_LBUTTONUP));
    EXPECT_EQ(got[2].message, static_cast<UINT>(WM_CLOSE));
    EXPECT_EQ(got[2].hwnd, main);
    demo::Stop(main);
    platform::StopSdlPresenter();
}

// A window of the whole screen whose procedure the SDL tests script.
struct ScriptedWindow {
    static inline std::function<void(HWND, UINT, WPARAM, LPARAM)> onMessage;
    static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
        if (onMessage) onMessage(window, message, wParam, lParam);
        return DefWindowProcW(window, message, wParam, lParam);
    }
    HWND window = nullptr;
    explicit ScriptedWindow(int width, int height) {
        WNDCLASSW wc{};
        wc.lpfnWndProc = Proc;
        wc.lpszClassName = u"SdlScriptedWindow";
        RegisterClassW(&wc);
        window = CreateWindowExW(0, u"SdlScriptedWindow", u"", WS_POPUP | WS_VISIBLE, 0, 0, width, height, nullptr,
                                 nullptr, nullptr, nullptr);
    }
    ~ScriptedWindow() {
        onMessage = nullptr;
        if (window) DestroyWindow(window);
        UnregisterClassW(u"SdlScriptedWindow", nullptr);
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {}
    }
};

struct SdlFixture : ::testing::Test {
    Xvfb server;
    void SetUp() override {
        if (!server.Start()) GTEST_SKIP() << "no Xvfb here";
        setenv("DISPLAY", server.display.c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("SDL_AUDIODRIVER", "dummy", 1);
        platform::SetScreenSize(240, 320);
        ASSERT_TRUE(platform::StartSdlPresenter(1));
    }
    void TearDown() override { platform::StopSdlPresenter(); }
    // Runs the thread's message loop until done() or two seconds of real time.
    template <class Done>
    bool LoopUntil(Done done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        MSG m;
        while (!done() && std::chrono::steady_clock::now() < end) {
            if (!GetMessageW(&m, nullptr, 0, 0)) return false;
            DispatchMessageW(&m);
        }
        return done();
    }
};

// The thread never waits long with a 10 ms timer running; the click still
// comes through.
TEST_F(SdlFixture, AClickArrivesWhileATenMillisecondTimerRuns) {
    ScriptedWindow w(240, 320);
    ASSERT_NE(w.window, nullptr);
    int ticks = 0;
    bool down = false, up = false;
    ScriptedWindow::onMessage = [&](HWND, UINT message, WPARAM, LPARAM) {
        if (message == WM_TIMER) ++ticks;
        if (message == WM_LBUTTONDOWN) down = true;
        if (message == WM_LBUTTONUP) up = true;
    };
    ASSERT_NE(SetTimer(w.window, 1, 10, nullptr), 0u);
    ASSERT_TRUE(LoopUntil([&] { return ticks >= 3; }));
    PushMouse(SDL_MOUSEBUTTONDOWN, 100, 100);
    PushMouse(SDL_MOUSEBUTTONUP, 100, 100);
    EXPECT_TRUE(LoopUntil([&] { return down && up; }));
    KillTimer(w.window, 1);
}

// The gesture recogniser polls with PeekMessageW while the stylus is down;
// a lift right after the press is a tap, not a hold. The recogniser runs on
// the manual clock, and the clock moves only while the stylus is up: however
// late the presenter thread delivers the lift, no time passes for the
// recogniser before it (on the real clock a loaded machine made it a hold).
TEST_F(SdlFixture, AnInstantTapIsATapNotAHold) {
    ScriptedWindow w(240, 320);
    ASSERT_NE(w.window, nullptr);
    platform::UseManualClock(platform::NowMs());
    std::atomic<bool> stop{false};
    std::thread pusher([&] {
        while (!stop.load()) {
            if ((GetAsyncKeyState(VK_LBUTTON) & 0x8000) || !platform::AdvanceClockToNextDeadline())
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    });
    struct Joined {
        std::atomic<bool>& stop;
        std::thread& thread;
        ~Joined() {
            stop = true;
            thread.join();
            platform::UseRealClock();
        }
    } joined{stop, pusher};
    bool recognised = false;
    DWORD gesture = 0xFFFFFFFF;
    ScriptedWindow::onMessage = [&](HWND window, UINT message, WPARAM, LPARAM lParam) {
        if (message != WM_LBUTTONDOWN) return;
        PushMouse(SDL_MOUSEBUTTONUP, 50, 60);   // the stylus lifts at once
        SHRGINFO info{sizeof(SHRGINFO), window, {GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)}, 0};
        gesture = SHRecognizeGesture(&info);
        recognised = true;
    };
    PushMouse(SDL_MOUSEBUTTONDOWN, 50, 60);
    ASSERT_TRUE(platform::testing::Eventually([&] {
        MSG m;
        while (!recognised && PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&m);
        return recognised;
    }));
    EXPECT_EQ(gesture, 0u);
}

}  // namespace

namespace {

// Nothing drawn, nothing presented: an idle program sends the desktop no
// frames; what it draws shows in the next frame, and only then one comes.
TEST_F(SdlFixture, OnlyFramesThatChangedArePresented) {
    ScriptedWindow w(240, 320);
    ASSERT_NE(w.window, nullptr);
    COLORREF fill = RGB(255, 0, 0);
    ScriptedWindow::onMessage = [&](HWND window, UINT message, WPARAM, LPARAM) {
        if (message != WM_PAINT) return;
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(window, &ps);
        HBRUSH brush = CreateSolidBrush(fill);
        RECT r{0, 0, 240, 320};
        FillRect(dc, &r, brush);
        DeleteObject(brush);
        EndPaint(window, &ps);
    };
    platform::PaintPendingWindows();
    platform::PumpSdlPresenter();
    EXPECT_EQ(platform::SdlWindowPixel(120, 160), RGB(255, 0, 0));
    const uint64_t frames = platform::SdlPresenterFrames();
    for (int i = 0; i < 5; ++i) platform::PumpSdlPresenter();   // ten rounds with nothing drawn
    EXPECT_EQ(platform::SdlPresenterFrames(), frames);
    fill = RGB(0, 0, 255);
    InvalidateRect(w.window, nullptr, FALSE);
    platform::PaintPendingWindows();
    platform::PumpSdlPresenter();
    EXPECT_GT(platform::SdlPresenterFrames(), frames);
    EXPECT_EQ(platform::SdlWindowPixel(120, 160), RGB(0, 0, 255));
}

void PushKey(Uint32 type, SDL_Keycode sym, Uint16 mod = KMOD_NONE) {
    SDL_Event e{};
    e.type = type;
    e.key.state = type == SDL_KEYDOWN ? SDL_PRESSED : SDL_RELEASED;
    e.key.keysym.sym = sym;
    e.key.keysym.mod = mod;
    SDL_PushEvent(&e);
}
void PushText(const char* utf8) {
    SDL_Event e{};
    e.type = SDL_TEXTINPUT;
    std::snprintf(e.text.text, sizeof e.text.text, "%s", utf8);
    SDL_PushEvent(&e);
}

// What a person types reaches the focused window as the characters the
// keyboard layout makes: accented letters that have no key of the device,
// layout-dependent shifted keys, each character once; keys that type no text
// (Return, Backspace, Ctrl+letter) still make their own characters.
TEST_F(SdlFixture, TypedTextArrivesAsTheCharactersTheLayoutMakes) {
    ScriptedWindow w(240, 320);
    ASSERT_NE(w.window, nullptr);
    SetFocus(w.window);
    std::u16string typed;
    ScriptedWindow::onMessage = [&](HWND, UINT message, WPARAM wParam, LPARAM) {
        if (message == WM_CHAR) typed += static_cast<char16_t>(wParam);
    };
    // "aé" (é a key of its own on this layout), "ï" through a dead key
    // (the key 'i' with the text "ï"), Shift+2 on a layout where it makes
    // '"', "日" typed through an input method, Return, Ctrl+A.
    PushKey(SDL_KEYDOWN, SDLK_a);
    PushText("a");
    PushKey(SDL_KEYUP, SDLK_a);
    PushKey(SDL_KEYDOWN, 0xE9);
    PushText("\xC3\xA9");
    PushKey(SDL_KEYUP, 0xE9);
    PushKey(SDL_KEYDOWN, SDLK_i);
    PushText("\xC3\xAF");
    PushKey(SDL_KEYUP, SDLK_i);
    PushKey(SDL_KEYDOWN, SDLK_2, KMOD_LSHIFT);
    PushText("\"");
    PushKey(SDL_KEYUP, SDLK_2, KMOD_LSHIFT);
    PushText("\xE6\x97\xA5");
    PushKey(SDL_KEYDOWN, SDLK_RETURN);
    PushKey(SDL_KEYUP, SDLK_RETURN);
    PushKey(SDL_KEYDOWN, SDLK_LCTRL, KMOD_LCTRL);
    PushKey(SDL_KEYDOWN, SDLK_a, KMOD_LCTRL);
    PushKey(SDL_KEYUP, SDLK_a, KMOD_LCTRL);
    PushKey(SDL_KEYUP, SDLK_LCTRL);
    const std::u16string expected = u"a\u00e9\u00ef\"\u65e5\r\x01";
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    MSG m;
    while (typed.size() < expected.size() && std::chrono::steady_clock::now() < end) {
        platform::PumpSdlPresenter();
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    EXPECT_EQ(typed, expected);
}

}  // namespace
