// The SDL2 presenter: a window on the host's desktop that shows the device
// screen and turns the mouse and keyboard into the device's stylus and keys.
//
// It runs on a thread of its own, on real time: every round it reads the
// window's events, injects them as input, and presents the screen. So input
// reaches the programs however busy their GUI thread is (a 10 ms timer, a
// loop that polls with PeekMessageW), and the screen shows what they drew
// without waiting for them to go idle. SDL's window and renderer are only
// ever touched by that thread.

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/display.h"
#include "platform/orientation.h"
#include "platform/src/gdi_internal.h"
#include "platform/src/windows_internal.h"
#include "platform/windows.h"

// SDL opens a desktop-bus connection and input-method state that live as long
// as the process, on the presenter thread; the leak checker (when built in) is
// told to ignore what that thread allocates inside SDL.
extern "C" void __lsan_disable() __attribute__((weak));
extern "C" void __lsan_enable() __attribute__((weak));

namespace {

// How often the presenter reads input and presents the screen.
constexpr auto kRound = std::chrono::milliseconds(10);

struct Presenter {
    std::mutex lock;
    std::condition_variable cv;
    std::thread thread;
    bool starting = false;
    bool running = false;       // the window is up and the rounds go on
    bool stop = false;
    bool hurry = false;         // someone waits for a round: start it now
    int scale = 1;
    uint64_t rounds = 0;        // rounds completed
    bool pixelWanted = false;   // SdlWindowPixel's question and answer
    int pixelX = 0, pixelY = 0;
    COLORREF pixel = CLR_INVALID;

    // The presenter thread's own.
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int width = 0, height = 0;
    bool pressed = false;
};

Presenter& ThePresenter() {
    static Presenter* p = new Presenter;   // lives for the whole process
    return *p;
}

UINT VirtualKeyOf(SDL_Keycode k) {
    if (k >= SDLK_a && k <= SDLK_z) return static_cast<UINT>('A' + (k - SDLK_a));
    if (k >= SDLK_0 && k <= SDLK_9) return static_cast<UINT>('0' + (k - SDLK_0));
    if (k >= SDLK_F1 && k <= SDLK_F12) return static_cast<UINT>(VK_F1 + (k - SDLK_F1));
    switch (k) {
    case SDLK_RETURN: case SDLK_KP_ENTER: return VK_RETURN;
    case SDLK_ESCAPE: return VK_ESCAPE;
    case SDLK_BACKSPACE: return VK_BACK;
    case SDLK_TAB: return VK_TAB;
    case SDLK_SPACE: return VK_SPACE;
    case SDLK_LEFT: return VK_LEFT;
    case SDLK_RIGHT: return VK_RIGHT;
    case SDLK_UP: return VK_UP;
    case SDLK_DOWN: return VK_DOWN;
    case SDLK_HOME: return VK_HOME;
    case SDLK_END: return VK_END;
    case SDLK_PAGEUP: return VK_PRIOR;
    case SDLK_PAGEDOWN: return VK_NEXT;
    case SDLK_DELETE: return VK_DELETE;
    case SDLK_INSERT: return VK_INSERT;
    case SDLK_LSHIFT: case SDLK_RSHIFT: return VK_SHIFT;
    case SDLK_LCTRL: case SDLK_RCTRL: return VK_CONTROL;
    case SDLK_LALT: case SDLK_RALT: return VK_MENU;
    case SDLK_CAPSLOCK: return VK_CAPITAL;
    case SDLK_SEMICOLON: return VK_OEM_1;
    case SDLK_EQUALS: return VK_OEM_PLUS;
    case SDLK_COMMA: return VK_OEM_COMMA;
    case SDLK_MINUS: return VK_OEM_MINUS;
    case SDLK_PERIOD: return VK_OEM_PERIOD;
    case SDLK_SLASH: return VK_OEM_2;
    case SDLK_BACKQUOTE: return VK_OEM_3;
    case SDLK_LEFTBRACKET: return VK_OEM_4;
    case SDLK_BACKSLASH: return VK_OEM_5;
    case SDLK_RIGHTBRACKET: return VK_OEM_6;
    case SDLK_QUOTE: return VK_OEM_7;
    default: return 0;
    }
}

void CloseTopLevelWindows() {
    std::vector<HWND> windows;
    {
        auto& st = platform::win::GetState();
        std::lock_guard<std::mutex> guard(st.lock);
        windows = st.topLevel;
    }
    for (HWND h : windows)
        if (IsWindowVisible(h)) PostMessageW(h, WM_CLOSE, 0, 0);
}

bool OpenWindow(Presenter& p) {
    const bool video = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    if (!video) return false;
    auto surface = platform::ScreenSurface();
    p.window = SDL_CreateWindow("Device", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, surface->width * p.scale,
                                surface->height * p.scale, 0);
    if (p.window) p.renderer = SDL_CreateRenderer(p.window, -1, SDL_RENDERER_SOFTWARE);
    if (!p.renderer) {
        if (p.window) SDL_DestroyWindow(p.window);
        p.window = nullptr;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    p.width = p.height = 0;
    return true;
}

void CloseWindow(Presenter& p) {
    if (p.texture) SDL_DestroyTexture(p.texture);
    SDL_DestroyRenderer(p.renderer);
    SDL_DestroyWindow(p.window);
    p.texture = nullptr;
    p.renderer = nullptr;
    p.window = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
}

// Turns the window's pending events into device input (no lock held: the
// window system takes its own).
void ReadInput(Presenter& p) {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
        const int scale = p.scale;
        switch (e.type) {
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.button == SDL_BUTTON_LEFT) {
                p.pressed = true;
                platform::InjectPointer(platform::PointerAction::Down, e.button.x / scale, e.button.y / scale);
            }
            break;
        case SDL_MOUSEMOTION:
            if (p.pressed) platform::InjectPointer(platform::PointerAction::Move, e.motion.x / scale, e.motion.y / scale);
            break;
        case SDL_MOUSEBUTTONUP:
            if (e.button.button == SDL_BUTTON_LEFT && p.pressed) {
                p.pressed = false;
                platform::InjectPointer(platform::PointerAction::Up, e.button.x / scale, e.button.y / scale);
            }
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            // Ctrl+R turns the device a quarter (its orientation sensor reports it).
            if (e.key.keysym.sym == SDLK_r && (e.key.keysym.mod & KMOD_CTRL)) {
                if (e.type == SDL_KEYDOWN && !e.key.repeat) platform::TurnDevice();
                break;
            }
            if (UINT vk = VirtualKeyOf(e.key.keysym.sym)) platform::InjectKey(vk, e.type == SDL_KEYDOWN);
            break;
        case SDL_QUIT: CloseTopLevelWindows(); break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) CloseTopLevelWindows();
            break;
        default: break;
        }
    }
}

// Copies the screen into the texture (remade when the screen size changed)
// and draws it. The copy is taken under the window lock, so that it shows the
// window system in one state.
void Render(Presenter& p) {
    auto surface = platform::ScreenSurface();
    if (surface->width != p.width || surface->height != p.height || !p.texture) {
        if (p.texture) SDL_DestroyTexture(p.texture);
        p.width = surface->width;
        p.height = surface->height;
        p.texture = SDL_CreateTexture(p.renderer, SDL_PIXELFORMAT_RGB565, SDL_TEXTUREACCESS_STREAMING, p.width, p.height);
        SDL_SetWindowSize(p.window, p.width * p.scale, p.height * p.scale);
    }
    if (!p.texture) return;
    // The screen keeps its rows bottom-up; the texture takes them top-down.
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(p.texture, nullptr, &pixels, &pitch) == 0) {
        {
            std::lock_guard<std::mutex> guard(platform::win::GetState().lock);
            const size_t rowBytes = static_cast<size_t>(p.width) * 2;
            for (int y = 0; y < p.height; ++y)
                std::memcpy(static_cast<BYTE*>(pixels) + static_cast<ptrdiff_t>(y) * pitch, surface->Row(y), rowBytes);
        }
        SDL_UnlockTexture(p.texture);
    }
    SDL_RenderClear(p.renderer);
    SDL_RenderCopy(p.renderer, p.texture, nullptr, nullptr);
}

void RunPresenter(Presenter& p);

void Run(Presenter& p) {
    if (__lsan_disable) __lsan_disable();
    RunPresenter(p);
    if (__lsan_enable) __lsan_enable();
}

void RunPresenter(Presenter& p) {
    const bool opened = OpenWindow(p);
    {
        std::lock_guard<std::mutex> guard(p.lock);
        p.starting = false;
        p.running = opened;
    }
    p.cv.notify_all();
    if (!opened) return;
    std::unique_lock<std::mutex> lock(p.lock);
    while (!p.stop) {
        p.hurry = false;
        lock.unlock();
        ReadInput(p);
        Render(p);
        lock.lock();
        if (p.pixelWanted) {   // read back before presenting, while the frame is known to be there
            Uint32 value = 0;
            SDL_Rect r{p.pixelX, p.pixelY, 1, 1};
            p.pixel = SDL_RenderReadPixels(p.renderer, &r, SDL_PIXELFORMAT_ARGB8888, &value, 4) == 0
                          ? RGB((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF)
                          : CLR_INVALID;
            p.pixelWanted = false;
        }
        lock.unlock();
        SDL_RenderPresent(p.renderer);
        lock.lock();
        ++p.rounds;
        p.cv.notify_all();
        // Real time on purpose: the presenter is the device's screen, not
        // program code, and goes on whatever clock the programs run on.
        p.cv.wait_for(lock, kRound, [&] { return p.stop || p.hurry || p.pixelWanted; });
    }
    lock.unlock();
    CloseWindow(p);
}

}  // namespace

namespace platform {

bool StartSdlPresenter(int scale) {
    Presenter& p = ThePresenter();
    std::unique_lock<std::mutex> lock(p.lock);
    if (p.running) return true;
    if (p.thread.joinable()) {   // a presenter that could not open its window
        lock.unlock();
        p.thread.join();
        lock.lock();
    }
    p.scale = std::max(1, std::min(scale, 8));
    p.stop = false;
    p.starting = true;
    p.rounds = 0;
    p.thread = std::thread([&p] { Run(p); });
    p.cv.wait(lock, [&] { return !p.starting; });
    return p.running;
}

void StopSdlPresenter() {
    Presenter& p = ThePresenter();
    {
        std::lock_guard<std::mutex> guard(p.lock);
        if (!p.thread.joinable()) return;
        p.stop = true;
    }
    p.cv.notify_all();
    p.thread.join();
    std::lock_guard<std::mutex> guard(p.lock);
    p.running = false;
}

bool SdlPresenterRunning() {
    Presenter& p = ThePresenter();
    std::lock_guard<std::mutex> guard(p.lock);
    return p.running && !p.stop;
}

void PumpSdlPresenter() {
    Presenter& p = ThePresenter();
    std::unique_lock<std::mutex> lock(p.lock);
    if (!p.running || p.stop) return;
    // The round under way may have read its events already: wait for the
    // end of the one after it.
    const uint64_t target = p.rounds + 2;
    p.hurry = true;
    p.cv.notify_all();
    p.cv.wait(lock, [&] {
        if (p.rounds < target && !p.stop) p.hurry = true;
        return p.rounds >= target || p.stop;
    });
}

COLORREF SdlWindowPixel(int x, int y) {
    Presenter& p = ThePresenter();
    std::unique_lock<std::mutex> lock(p.lock);
    if (!p.running || p.stop) return CLR_INVALID;
    while (p.pixelWanted) p.cv.wait(lock);
    p.pixelX = x;
    p.pixelY = y;
    p.pixelWanted = true;
    p.cv.notify_all();
    p.cv.wait(lock, [&] { return !p.pixelWanted || p.stop; });
    return p.pixelWanted ? CLR_INVALID : p.pixel;
}

}  // namespace platform
