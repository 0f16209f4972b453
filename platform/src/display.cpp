// The screen, its size, rotation and metrics, PNG snapshots and the SDL2
// presenter.

#include "platform/display.h"

#include <SDL.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/registry.h"
#include "platform/src/gdi_internal.h"
#include "platform/src/windows_internal.h"
#include "platform/windows.h"

namespace {

struct Screen {
    std::mutex lock;
    bool ready = false;
    int naturalWidth = 480;
    int naturalHeight = 640;
    DWORD orientation = DMDO_0;
    std::shared_ptr<platform::gdi::Bitmap> surface;
};

Screen& TheScreen() {
    static Screen* screen = new Screen;   // lives for the whole process
    return *screen;
}

bool Swapped(DWORD orientation) { return orientation == DMDO_90 || orientation == DMDO_270; }

void MakeSurfaceLocked(Screen& s) {
    const int w = Swapped(s.orientation) ? s.naturalHeight : s.naturalWidth;
    const int h = Swapped(s.orientation) ? s.naturalWidth : s.naturalHeight;
    s.surface = platform::gdi::MakeRgb565(w, h, true);
}

void EnsureLocked(Screen& s) {
    if (s.ready) return;
    s.ready = true;
    if (const char* env = std::getenv("SUITE_SCREEN")) {
        int w = 0, h = 0;
        if (std::sscanf(env, "%dx%d", &w, &h) == 2 && w >= 16 && h >= 16 && w <= 4096 && h <= 4096) {
            s.naturalWidth = w;
            s.naturalHeight = h;
        }
    }
    MakeSurfaceLocked(s);
}

const WCHAR kRotationKey[] = u"System\\GDI\\Rotation";

DWORD AngleOf(DWORD orientation) {
    switch (orientation) {
    case DMDO_90: return 90;
    case DMDO_180: return 180;
    case DMDO_270: return 270;
    default: return 0;
    }
}

void StoreAngle(DWORD angle) {
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kRotationKey, 0, nullptr, 0, 0, nullptr, &key, nullptr) != ERROR_SUCCESS)
        return;
    RegSetValueExW(key, u"Angle", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&angle), sizeof angle);
    RegCloseKey(key);
}

// Resizes the top-level windows that filled the old screen and tells every
// top-level window that the display changed.
void AfterScreenChange(int oldWidth, int oldHeight) {
    std::vector<HWND> windows;
    {
        auto& st = platform::win::GetState();
        std::lock_guard<std::mutex> guard(st.lock);
        windows = st.topLevel;
        platform::win::InvalidateAllLocked();
    }
    for (HWND h : windows) {
        RECT r;
        if (!GetWindowRect(h, &r)) continue;
        if (r.left == 0 && r.top == 0 && r.right == oldWidth && r.bottom == oldHeight)
            SetWindowPos(h, nullptr, 0, 0, platform::ScreenWidth(), platform::ScreenHeight(),
                         SWP_NOZORDER | SWP_NOACTIVATE);
        SendNotifyMessageW(h, WM_SETTINGCHANGE, SETTINGCHANGE_RESET, 0);
    }
}

}  // namespace

namespace platform {

void SetScreenSize(int width, int height) {
    if (width < 16 || height < 16 || width > 4096 || height > 4096) return;
    int oldW, oldH;
    {
        Screen& s = TheScreen();
        std::lock_guard<std::mutex> guard(s.lock);
        EnsureLocked(s);
        oldW = s.surface->width;
        oldH = s.surface->height;
        s.naturalWidth = width;
        s.naturalHeight = height;
        s.orientation = DMDO_0;
        MakeSurfaceLocked(s);
    }
    AfterScreenChange(oldW, oldH);
}

int ScreenWidth() {
    Screen& s = TheScreen();
    std::lock_guard<std::mutex> guard(s.lock);
    EnsureLocked(s);
    return s.surface->width;
}

int ScreenHeight() {
    Screen& s = TheScreen();
    std::lock_guard<std::mutex> guard(s.lock);
    EnsureLocked(s);
    return s.surface->height;
}

int ScreenScale() {
    Screen& s = TheScreen();
    std::lock_guard<std::mutex> guard(s.lock);
    EnsureLocked(s);
    return std::min(s.naturalWidth, s.naturalHeight) >= 480 ? 2 : 1;
}

std::shared_ptr<gdi::Bitmap> ScreenSurface() {
    Screen& s = TheScreen();
    std::lock_guard<std::mutex> guard(s.lock);
    EnsureLocked(s);
    return s.surface;
}

bool SaveScreenPng(const char* path) {
    auto surface = ScreenSurface();
    if (!path || !surface) return false;
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    bool ok = false;
    std::vector<BYTE> row(static_cast<size_t>(surface->width) * 3);
    if (png && info && setjmp(png_jmpbuf(png)) == 0) {
        png_init_io(png, f);
        png_set_IHDR(png, info, static_cast<png_uint_32>(surface->width), static_cast<png_uint_32>(surface->height), 8,
                     PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        for (int y = 0; y < surface->height; ++y) {
            for (int x = 0; x < surface->width; ++x) {
                const COLORREF c = surface->ToColor(surface->GetRaw(x, y));
                row[x * 3] = GetRValue(c);
                row[x * 3 + 1] = GetGValue(c);
                row[x * 3 + 2] = GetBValue(c);
            }
            png_write_row(png, row.data());
        }
        png_write_end(png, nullptr);
        ok = true;
    }
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    if (std::fclose(f) != 0) ok = false;
    return ok;
}

}  // namespace platform

int GetSystemMetrics(int index) {
    const int m = platform::ScreenScale();
    switch (index) {
    case SM_CXSCREEN:
    case SM_CXFULLSCREEN:
    case SM_CXVIRTUALSCREEN: return platform::ScreenWidth();
    case SM_CYSCREEN:
    case SM_CYVIRTUALSCREEN: return platform::ScreenHeight();
    case SM_CYFULLSCREEN: return platform::ScreenHeight() - 26 * m;
    case SM_CXBORDER:
    case SM_CYBORDER: return m;
    case SM_CXEDGE:
    case SM_CYEDGE: return 2 * m;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return 3 * m;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL:
    case SM_CYVTHUMB:
    case SM_CXHTHUMB: return 13 * m;
    case SM_CYCAPTION:
    case SM_CYMENU: return 26 * m;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32 * m;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16 * m;
    case SM_CXICONSPACING:
    case SM_CYICONSPACING: return 38 * m;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK: return 6 * m;
    case SM_CXDRAG:
    case SM_CYDRAG: return 5 * m;
    case SM_MOUSEPRESENT: return 0;
    case SM_CMOUSEBUTTONS: return 1;
    case SM_CMONITORS: return 1;
    default: return 0;
    }
}

LONG ChangeDisplaySettingsEx(LPCWSTR, DEVMODEW* mode, HWND, DWORD flags, LPVOID) {
    if (!mode) return DISP_CHANGE_SUCCESSFUL;
    Screen& s = TheScreen();
    if (mode->dmFields & DM_DISPLAYQUERYORIENTATION) {
        mode->dmDisplayOrientation = DMDO_90 | DMDO_180 | DMDO_270;
        return DISP_CHANGE_SUCCESSFUL;
    }
    if (!(mode->dmFields & DM_DISPLAYORIENTATION)) return DISP_CHANGE_BADMODE;
    if (flags & CDS_TEST) {
        std::lock_guard<std::mutex> guard(s.lock);
        EnsureLocked(s);
        mode->dmDisplayOrientation = s.orientation;
        return DISP_CHANGE_SUCCESSFUL;
    }
    const DWORD next = mode->dmDisplayOrientation;
    if (next != DMDO_0 && next != DMDO_90 && next != DMDO_180 && next != DMDO_270) return DISP_CHANGE_BADMODE;
    int oldW, oldH;
    {
        std::lock_guard<std::mutex> guard(s.lock);
        EnsureLocked(s);
        oldW = s.surface->width;
        oldH = s.surface->height;
        if (next == s.orientation) return DISP_CHANGE_SUCCESSFUL;
        s.orientation = next;
        MakeSurfaceLocked(s);
    }
    StoreAngle(AngleOf(next));
    AfterScreenChange(oldW, oldH);
    return DISP_CHANGE_SUCCESSFUL;
}

// ---- SDL2 presenter ---------------------------------------------------------------

namespace {

struct Presenter {
    std::mutex lock;
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    int scale = 1;
    int width = 0, height = 0;
    bool pressed = false;
};

Presenter& ThePresenter() {
    static Presenter* p = new Presenter;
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

// Copies the screen into the texture (remade when the screen size changed) and draws it.
void RenderLocked(Presenter& p) {
    auto surface = platform::ScreenSurface();
    if (surface->width != p.width || surface->height != p.height || !p.texture) {
        if (p.texture) SDL_DestroyTexture(p.texture);
        p.width = surface->width;
        p.height = surface->height;
        p.texture = SDL_CreateTexture(p.renderer, SDL_PIXELFORMAT_RGB565, SDL_TEXTUREACCESS_STREAMING, p.width, p.height);
        SDL_SetWindowSize(p.window, p.width * p.scale, p.height * p.scale);
    }
    if (!p.texture) return;
    SDL_UpdateTexture(p.texture, nullptr, surface->Row(0), surface->stride);
    SDL_RenderClear(p.renderer);
    SDL_RenderCopy(p.renderer, p.texture, nullptr, nullptr);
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

}  // namespace

namespace platform {

bool StartSdlPresenter(int scale) {
    Presenter& p = ThePresenter();
    std::lock_guard<std::mutex> guard(p.lock);
    if (p.window) return true;
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) return false;
    p.scale = std::max(1, std::min(scale, 8));
    auto surface = ScreenSurface();
    p.window = SDL_CreateWindow("Device", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, surface->width * p.scale,
                                surface->height * p.scale, 0);
    if (!p.window) {
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    p.renderer = SDL_CreateRenderer(p.window, -1, SDL_RENDERER_SOFTWARE);
    if (!p.renderer) {
        SDL_DestroyWindow(p.window);
        p.window = nullptr;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return false;
    }
    p.width = p.height = 0;
    RenderLocked(p);
    SDL_RenderPresent(p.renderer);
    SetQueueIdleHook(&PumpSdlPresenter, 15);
    return true;
}

void StopSdlPresenter() {
    Presenter& p = ThePresenter();
    std::lock_guard<std::mutex> guard(p.lock);
    if (!p.window) return;
    SetQueueIdleHook(nullptr, 0);
    if (p.texture) SDL_DestroyTexture(p.texture);
    SDL_DestroyRenderer(p.renderer);
    SDL_DestroyWindow(p.window);
    p.texture = nullptr;
    p.renderer = nullptr;
    p.window = nullptr;
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    SDL_Quit();
}

bool SdlPresenterRunning() {
    Presenter& p = ThePresenter();
    std::lock_guard<std::mutex> guard(p.lock);
    return p.window != nullptr;
}

void PumpSdlPresenter() {
    Presenter& p = ThePresenter();
    std::vector<SDL_Event> events;
    {
        std::lock_guard<std::mutex> guard(p.lock);
        if (!p.window) return;
        SDL_Event e;
        while (SDL_PollEvent(&e)) events.push_back(e);
    }
    // Input goes to the window system without the presenter's lock held.
    for (const SDL_Event& e : events) {
        const int scale = ThePresenter().scale;
        switch (e.type) {
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.button == SDL_BUTTON_LEFT) {
                p.pressed = true;
                InjectPointer(PointerAction::Down, e.button.x / scale, e.button.y / scale);
            }
            break;
        case SDL_MOUSEMOTION:
            if (p.pressed) InjectPointer(PointerAction::Move, e.motion.x / scale, e.motion.y / scale);
            break;
        case SDL_MOUSEBUTTONUP:
            if (e.button.button == SDL_BUTTON_LEFT && p.pressed) {
                p.pressed = false;
                InjectPointer(PointerAction::Up, e.button.x / scale, e.button.y / scale);
            }
            break;
        case SDL_KEYDOWN:
        case SDL_KEYUP:
            if (UINT vk = VirtualKeyOf(e.key.keysym.sym)) InjectKey(vk, e.type == SDL_KEYDOWN);
            break;
        case SDL_QUIT: CloseTopLevelWindows(); break;
        case SDL_WINDOWEVENT:
            if (e.window.event == SDL_WINDOWEVENT_CLOSE) CloseTopLevelWindows();
            break;
        default: break;
        }
    }
    std::lock_guard<std::mutex> guard(p.lock);
    if (!p.window) return;
    RenderLocked(p);
    SDL_RenderPresent(p.renderer);
}

COLORREF SdlWindowPixel(int x, int y) {
    Presenter& p = ThePresenter();
    std::lock_guard<std::mutex> guard(p.lock);
    if (!p.window) return CLR_INVALID;
    RenderLocked(p);
    Uint32 pixel = 0;
    SDL_Rect r{x, y, 1, 1};
    if (SDL_RenderReadPixels(p.renderer, &r, SDL_PIXELFORMAT_ARGB8888, &pixel, 4) != 0) return CLR_INVALID;
    return RGB((pixel >> 16) & 0xFF, (pixel >> 8) & 0xFF, pixel & 0xFF);
}

}  // namespace platform
