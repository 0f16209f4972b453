// The screen, its size, rotation and metrics and PNG snapshots.

#include "platform/display.h"

#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <unistd.h>

#include "platform/devicescreen.h"
#include "platform/registry.h"
#include "platform/src/SharedSurface.h"
#include "platform/src/devicescreen_internal.h"
#include "platform/src/gdi_internal.h"
#include "platform/src/windows_internal.h"
#include "platform/windows.h"

namespace {

// Keeps the process's one screen: its natural size, its orientation and the bitmap that programs
// draw on. EnsureLocked sets it up on first use, and its fields are read and written under its
// lock. A new size or rotation makes a new surface under that lock; AfterScreenChange then resizes
// and tells the windows once the lock is released, because it asks for the screen size again and
// the mutex is not recursive. The metrics scale with the natural size, and PNG snapshots read the
// current surface.
struct Screen {
    std::mutex lock;
    bool ready = false;
    int naturalWidth = 480;
    int naturalHeight = 640;
    DWORD orientation = DMDO_0;
    std::shared_ptr<platform::gdi::Bitmap> surface;
    bool shown = false;   // the device display shows it: it lives in shared memory
};

Screen& TheScreen() {
    static Screen* screen = new Screen;   // lives for the whole process
    return *screen;
}

// True when width and height trade places: natural 480 x 640 becomes 640 x 480 at DMDO_90.
bool Swapped(DWORD orientation) { return orientation == DMDO_90 || orientation == DMDO_270; }

// Needs s.lock held. Makes a fresh surface for the current size and orientation; the old one lives
// on while someone still holds a shared_ptr to it.
void MakeSurfaceLocked(Screen& s) {
    const int w = Swapped(s.orientation) ? s.naturalHeight : s.naturalWidth;
    const int h = Swapped(s.orientation) ? s.naturalWidth : s.naturalHeight;
    if (s.shown) {
        auto shared = platform::SharedSurface::Create(platform::screen::ProgramSurfacePath(::getpid()), w, h);
        if (auto bitmap = shared ? platform::screen::BitmapOver(shared) : nullptr) {
            s.surface = std::move(bitmap);
            return;
        }
        // Stays false from here on, since only the first EnsureLocked sets it, so later surfaces
        // are private memory too.
        s.shown = false;   // presents alone
    }
    // Bottom-up like the back buffers of the programs, so that a frame presented
    // whole is one block copy.
    s.surface = platform::gdi::MakeRgb565(w, h, false);
    // A new screen shows whole once.
    s.surface->damage = std::make_shared<platform::gdi::SurfaceDamage>();
    s.surface->damage->bound = RECT{0, 0, w, h};
}

// Needs s.lock held; readers of s.surface call it first, as the surface is null until then. The
// size comes from the defaults, then SUITE_SCREEN, then a running device display, the last one
// found winning.
void EnsureLocked(Screen& s) {
    if (s.ready) return;
    s.ready = true;
    if (const char* env = std::getenv("SUITE_SCREEN")) {
        int w = 0, h = 0;
        // Takes text such as 800x480; a malformed value or a side outside 16 to 4096 leaves the
        // default.
        if (std::sscanf(env, "%dx%d", &w, &h) == 2 && w >= 16 && h >= 16 && w <= 4096 && h <= 4096) {
            s.naturalWidth = w;
            s.naturalHeight = h;
        }
    }
    // With a device display running, the screen is its size and lives where it reads it.
    int w = 0, h = 0;
    if (platform::screen::OtherProcessDisplay(&w, &h)) {
        s.naturalWidth = w;
        s.naturalHeight = h;
        s.shown = true;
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

// Keeps the angle in degrees in the registry. A key that cannot be opened is passed over silently,
// as the screen has already turned by then.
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
        // Copied so that the lock is free during the calls below, which can run window procedures.
        windows = st.topLevel;
        platform::win::InvalidateAllLocked();
    }
    for (HWND h : windows) {
        RECT r;
        if (!GetWindowRect(h, &r)) continue;
        // Only an exact fit counts: on a 480 x 640 screen, a window at 0,0,480,640 follows the new
        // size, while one ending at 588 keeps its own.
        if (r.left == 0 && r.top == 0 && r.right == oldWidth && r.bottom == oldHeight)
            SetWindowPos(h, nullptr, 0, 0, platform::ScreenWidth(), platform::ScreenHeight(),
                         SWP_NOZORDER | SWP_NOACTIVATE);
        SendNotifyMessageW(h, WM_SETTINGCHANGE, SETTINGCHANGE_RESET, 0);
    }
}

}  // namespace

namespace platform {

// The size is taken as the natural one, so the orientation returns to DMDO_0. A side outside 16 to
// 4096 changes nothing.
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

// Judged by the shorter natural side, so a rotation does not change it: 480 x 640 gives 2, 240 x
// 320 gives 1.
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

// Swaps in another surface and returns the one before, which lets a caller put it back later. Null
// swaps nothing but still returns the current surface and invalidates the windows. The natural
// size stays, so ScreenScale keeps its value even if the new bitmap has other dimensions.
std::shared_ptr<gdi::Bitmap> ReplaceScreenSurface(std::shared_ptr<gdi::Bitmap> surface) {
    std::shared_ptr<gdi::Bitmap> old;
    {
        Screen& s = TheScreen();
        std::lock_guard<std::mutex> guard(s.lock);
        EnsureLocked(s);
        old = s.surface;
        if (surface) s.surface = std::move(surface);
    }
    std::lock_guard<std::mutex> guard(win::GetState().lock);
    win::InvalidateAllLocked();
    return old;
}

bool ScreenShownByDeviceDisplay() {
    Screen& s = TheScreen();
    std::lock_guard<std::mutex> guard(s.lock);
    EnsureLocked(s);
    return s.shown;
}

// Without a device display this is the program's own surface; with one it is the composed screen,
// kept mapped between calls. While that cannot be had, the own surface stands in, and a null
// mapping is tried again at the next call.
std::shared_ptr<gdi::Bitmap> DesktopSurface() {
    if (!ScreenShownByDeviceDisplay()) return ScreenSurface();
    // The composed screen, mapped again when the display made it anew.
    static std::mutex lock;
    static std::shared_ptr<SharedSurface> mapped;
    static std::shared_ptr<gdi::Bitmap> bitmap;
    std::lock_guard<std::mutex> guard(lock);
    if (!mapped || mapped->Replaced() || !mapped->Whole()) {
        mapped = screen::ComposedScreen();
        bitmap = mapped ? screen::BitmapOver(mapped) : nullptr;
    }
    return bitmap ? bitmap : ScreenSurface();
}

bool TakeScreenDamage(const std::shared_ptr<gdi::Bitmap>& surface, RECT* area) {
    if (!surface || !surface->damage) return false;
    return surface->damage->Take(surface->width, surface->height, area);
}

namespace {

// The rows through libpng; a libpng error comes back here by longjmp, so
// nothing this frame changes is read after it.
bool WritePngRows(png_structp png, png_infop info, FILE* f, const gdi::Bitmap& surface, std::vector<BYTE>& row) {
    // Has to come before the libpng calls below: an error in one of them jumps back to this line
    // with a nonzero value.
    if (setjmp(png_jmpbuf(png)) != 0) return false;
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(surface.width), static_cast<png_uint_32>(surface.height), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < surface.height; ++y) {
        for (int x = 0; x < surface.width; ++x) {
            const COLORREF c = surface.ToColor(surface.GetRaw(x, y));
            // Three bytes a pixel, red first, as PNG_COLOR_TYPE_RGB wants: pixel 2 fills bytes 6
            // to 8.
            row[x * 3] = GetRValue(c);
            row[x * 3 + 1] = GetGValue(c);
            row[x * 3 + 2] = GetBValue(c);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    return true;
}

}  // namespace

bool SaveScreenPng(const char* path) {
    auto surface = ScreenSurface();
    if (!path || !surface) return false;
    FILE* f = std::fopen(path, "wb");
    if (!f) return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    // Owned here, outside the frame that the libpng error jump returns to, so its memory is freed
    // on both outcomes.
    std::vector<BYTE> row(static_cast<size_t>(surface->width) * 3);
    bool ok = png && info && WritePngRows(png, info, f, *surface, row);
    png_destroy_write_struct(png ? &png : nullptr, info ? &info : nullptr);
    // Buffered bytes may reach the disk only at fclose, so its failure also fails the snapshot.
    if (std::fclose(f) != 0) ok = false;
    return ok;
}

}  // namespace platform

// Pixel sizes are given for scale 1 and multiplied by ScreenScale: a caption is 26 at scale 1 and
// 52 at scale 2. An index not listed yields 0.
int GetSystemMetrics(int index) {
    const int m = platform::ScreenScale();
    switch (index) {
    case SM_CXSCREEN:
    case SM_CXFULLSCREEN:
    case SM_CXVIRTUALSCREEN: return platform::ScreenWidth();
    case SM_CYSCREEN:
    case SM_CYVIRTUALSCREEN: return platform::ScreenHeight();
    // Leaves out one caption height: 640 high at scale 2 gives 640 - 52 = 588.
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

// Handles orientation only. A query is answered first, then a test, and only then does a change
// happen; a mode that asks for neither a query nor an orientation is refused.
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
        // CDS_TEST alters nothing and writes the current orientation back into mode.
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
        // No new surface, registry write or window messages when nothing would change.
        if (next == s.orientation) return DISP_CHANGE_SUCCESSFUL;
        s.orientation = next;
        MakeSurfaceLocked(s);
    }
    StoreAngle(AngleOf(next));
    AfterScreenChange(oldW, oldH);
    return DISP_CHANGE_SUCCESSFUL;
}
