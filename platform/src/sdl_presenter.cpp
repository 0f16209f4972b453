// The SDL2 presenter: a window on the host's desktop that shows the device
// screen and turns the mouse and keyboard into the device's stylus and keys.
//
// It runs on a thread of its own, on real time: it waits for the window's
// events and injects them as input as they come, and presents the screen
// within 10 ms of something being drawn on it (at most one frame per 10 ms).
// So input reaches the programs however busy their GUI thread is (a 10 ms
// timer, a loop that polls with PeekMessageW), the screen shows what they
// drew without waiting for them to go idle, and a screen where nothing
// changes costs nothing: the thread sleeps until the desktop or a drawing
// wakes it. SDL's window and renderer are only ever touched by that thread.

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/display.h"
#include "platform/devicescreen.h"
#include "platform/orientation.h"
#include "platform/src/devicescreen_internal.h"
#include "platform/termination.h"
#include "platform/utf.h"
#include "platform/src/gdi_internal.h"
#include "platform/src/windows_internal.h"
#include "platform/windows.h"

// SDL opens a desktop-bus connection and input-method state that live as long
// as the process, on the presenter thread; the leak checker (when built in) is
// told to ignore what that thread allocates inside SDL.
extern "C" void __lsan_disable() __attribute__((weak));
extern "C" void __lsan_enable() __attribute__((weak));

namespace {

// The shortest time between two frames.
constexpr auto kRound = std::chrono::milliseconds(10);
// How long the presenter sleeps when nothing wakes it.
constexpr int kIdleWaitMs = 1000;

// The SDL event that wakes the presenter thread from its wait (0 until the
// window is open), and whether one is on its way or something was drawn.
std::atomic<Uint32> g_wakeType{0};
std::atomic<bool> g_wakePending{false};
std::atomic<bool> g_drawn{false};

void PushWake() {
    const Uint32 type = g_wakeType.load();
    if (!type) return;
    SDL_Event e{};
    e.type = type;
    SDL_PushEvent(&e);
}

// Something was drawn on the screen: the presenter wakes (once, however
// often this comes before it does).
void ScreenDrawn() {
    g_drawn = true;
    if (!g_wakePending.exchange(true)) PushWake();
}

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
    uint64_t frames = 0;        // rounds that presented a frame
    bool exposed = false;       // the desktop lost the window's pixels: present again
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

// Whether SDL sends the key's character as text input of its own: a
// printable key without Ctrl, left Alt or the system key (AltGr still types)
// while text input is on. Its character then comes from the text, which
// follows the keyboard layout, not from the key.
bool TextFollows(const SDL_Keysym& key) {
    if (!SDL_IsTextInputActive()) return false;
    if (key.mod & (KMOD_CTRL | KMOD_LALT | KMOD_GUI)) return false;
    const SDL_Keycode k = key.sym;
    return k >= 0x20 && k != SDLK_DELETE && !(k & SDLK_SCANCODE_MASK);
}

// The characters of a text input event (UTF-8) as WM_CHAR, one UTF-16 unit
// each (a character beyond the basic plane as its surrogate pair).
void InjectText(const char* text) {
    const std::u16string units = platform::Utf8ToUtf16(text, std::strlen(text));
    for (char16_t unit : units) platform::InjectChar(unit);
}

bool OpenWindow(Presenter& p) {
    const bool video = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    if (!video) return false;
    auto surface = platform::ScreenSurface();
    p.window = SDL_CreateWindow("Device", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, surface->width * p.scale,
                                surface->height * p.scale, 0);
    if (p.window) p.renderer = SDL_CreateRenderer(p.window, -1, SDL_RENDERER_SOFTWARE);
    if (p.renderer) SDL_StartTextInput();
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

// Turns one of the window's events into device input (no lock held: the
// window system takes its own).
void HandleEvent(Presenter& p, const SDL_Event& e) {
    {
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
            if (UINT vk = VirtualKeyOf(e.key.keysym.sym))
                platform::InjectKey(vk, e.type == SDL_KEYDOWN, TextFollows(e.key.keysym));
            break;
        case SDL_TEXTINPUT: InjectText(e.text.text); break;
        case SDL_QUIT:
            if (!platform::screen::DisplayWindowClosed()) platform::CloseProgramWindows();
            break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE && !platform::screen::DisplayWindowClosed())
                platform::CloseProgramWindows();
            if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) {
                std::lock_guard<std::mutex> guard(p.lock);
                p.exposed = true;
            }
            break;
        default: break;
        }
    }
}

// Copies what changed on the screen into the texture (remade, and the whole
// screen copied, when the screen size changed) and draws it. The copy is
// taken under the window lock, so that it shows the window system in one
// state. False when nothing changed and nothing forces a frame: the window
// keeps showing the last one, and nothing is sent to the display.
bool Render(Presenter& p, bool force) {
    auto surface = platform::ScreenSurface();
    RECT damage{0, 0, 0, 0};
    bool changed = platform::TakeScreenDamage(surface, &damage);
    if (surface->width != p.width || surface->height != p.height || !p.texture) {
        if (p.texture) SDL_DestroyTexture(p.texture);
        p.width = surface->width;
        p.height = surface->height;
        p.texture = SDL_CreateTexture(p.renderer, SDL_PIXELFORMAT_RGB565, SDL_TEXTUREACCESS_STREAMING, p.width, p.height);
        SDL_SetWindowSize(p.window, p.width * p.scale, p.height * p.scale);
        damage = RECT{0, 0, p.width, p.height};
        changed = true;
    }
    if (!p.texture) return false;
    if (!changed && !force) return false;
    if (changed) {
        // The rows that changed, whole: the screen keeps its rows bottom-up,
        // the texture takes them top-down.
        const SDL_Rect band{0, static_cast<int>(damage.top), p.width, static_cast<int>(damage.bottom - damage.top)};
        void* pixels = nullptr;
        int pitch = 0;
        if (SDL_LockTexture(p.texture, &band, &pixels, &pitch) == 0) {
            {
                std::lock_guard<std::mutex> guard(platform::win::GetState().lock);
                const size_t rowBytes = static_cast<size_t>(p.width) * 2;
                for (int y = 0; y < band.h; ++y)
                    std::memcpy(static_cast<BYTE*>(pixels) + static_cast<ptrdiff_t>(y) * pitch,
                                surface->Row(band.y + y), rowBytes);
            }
            SDL_UnlockTexture(p.texture);
        }
    }
    SDL_RenderClear(p.renderer);
    SDL_RenderCopy(p.renderer, p.texture, nullptr, nullptr);
    ++p.frames;
    return true;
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
    g_wakeType = SDL_RegisterEvents(1);
    platform::gdi::SetDrawnListener(ScreenDrawn);
    auto last = std::chrono::steady_clock::now() - kRound;
    std::unique_lock<std::mutex> lock(p.lock);
    while (!p.stop) {
        const bool asked = p.hurry || p.pixelWanted;
        p.hurry = false;
        lock.unlock();
        // Real time on purpose: the presenter is the device's screen, not
        // program code, and goes on whatever clock the programs run on.
        const auto since = std::chrono::steady_clock::now() - last;
        int timeout = kIdleWaitMs;
        if (asked) timeout = 0;
        else if (g_drawn)
            timeout = static_cast<int>(std::max<long long>(
                0, std::chrono::duration_cast<std::chrono::milliseconds>(kRound - since).count()));
        SDL_Event e;
        if (SDL_WaitEventTimeout(&e, timeout)) {
            if (e.type != g_wakeType) HandleEvent(p, e);
            while (SDL_PollEvent(&e))
                if (e.type != g_wakeType) HandleEvent(p, e);
        }
        lock.lock();
        // A frame drawn sooner than kRound after the last one waits for its time.
        if (!p.hurry && !p.pixelWanted && !p.stop && g_drawn &&
            std::chrono::steady_clock::now() - last < kRound)
            continue;
        g_drawn = false;
        g_wakePending = false;
        const bool force = p.pixelWanted || p.exposed || p.stop;
        p.exposed = false;
        lock.unlock();
        const bool drawn = Render(p, force);
        lock.lock();
        if (p.pixelWanted) {   // read back before presenting, while the frame is known to be there
            Uint32 value = 0;
            SDL_Rect r{p.pixelX, p.pixelY, 1, 1};
            p.pixel = SDL_RenderReadPixels(p.renderer, &r, SDL_PIXELFORMAT_ARGB8888, &value, 4) == 0
                          ? RGB((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF)
                          : CLR_INVALID;
            p.pixelWanted = false;
        }
        if (drawn) {
            lock.unlock();
            SDL_RenderPresent(p.renderer);
            last = std::chrono::steady_clock::now();
            lock.lock();
        }
        ++p.rounds;
        p.cv.notify_all();
    }
    lock.unlock();
    platform::gdi::SetDrawnListener(nullptr);
    g_wakeType = 0;
    CloseWindow(p);
}

}  // namespace

namespace platform {

bool StartSdlPresenter(int scale) {
    // The device display shows this program's screen: no window of its own.
    if (ScreenShownByDeviceDisplay()) return true;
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
    p.frames = 0;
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
    PushWake();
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
    PushWake();
    p.cv.wait(lock, [&] {
        if (p.rounds < target && !p.stop && !p.hurry) {
            p.hurry = true;
            PushWake();
        }
        return p.rounds >= target || p.stop;
    });
}

uint64_t SdlPresenterFrames() {
    Presenter& p = ThePresenter();
    std::lock_guard<std::mutex> guard(p.lock);
    return p.frames;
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
    PushWake();
    p.cv.wait(lock, [&] { return !p.pixelWanted || p.stop; });
    return p.pixelWanted ? CLR_INVALID : p.pixel;
}

}  // namespace platform
