#pragma once
// A small program for the headless and SDL2 tests: one main window that
// records its input, starts a timer, runs a nested loop on the timer and
// paints shapes and text into a DIB section that it copies to the screen.

#include <cstring>
#include <vector>

#include "gui/Application.h"
#include "gui/ScaledFont.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/windows.h"

namespace demo {

constexpr int kWidth = 240, kHeight = 320;
constexpr COLORREF kBorder = RGB(0, 0, 0), kFill = RGB(255, 255, 0), kEllipse = RGB(0, 0, 255);
constexpr COLORREF kRotated = RGB(255, 0, 0);
inline const WCHAR kText[] = u"Hello device";
inline const WCHAR kRotatedText[] = u"Stamp\r\nline";

struct State {
    std::vector<UINT> input;         // input and timer messages, in the order handled
    int idleNotifications = 0;
    bool nestedSawQuit = false;
    bool advanceOnIdle = true;
    RECT textRect{};                 // the DT_CALCRECT result
    RECT rotatedRect{};              // what DrawRotatedText covered
    HBITMAP scene = nullptr;
    BYTE* bits = nullptr;
    HDC sceneDc = nullptr;
    HGDIOBJ sceneOld = nullptr;
};

inline State& S() {
    static State s;
    return s;
}

inline void PaintScene(HDC dc) {
    State& s = S();
    RECT all{0, 0, kWidth, kHeight};
    FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    HPEN pen = CreatePen(PS_SOLID, 1, kBorder);
    HBRUSH fill = CreateSolidBrush(kFill), blue = CreateSolidBrush(kEllipse);
    HGDIOBJ oldPen = SelectObject(dc, pen), oldBrush = SelectObject(dc, fill);
    Rectangle(dc, 10, 10, 110, 60);
    SelectObject(dc, blue);
    Ellipse(dc, 120, 10, 220, 60);
    SelectObject(dc, oldPen);
    SelectObject(dc, oldBrush);
    DeleteObject(pen);
    DeleteObject(fill);
    DeleteObject(blue);

    LOGFONTW lf{};
    lf.lfHeight = -16;
    lf.lfWeight = FW_NORMAL;
    std::memcpy(lf.lfFaceName, u"DejaVu Sans", sizeof(u"DejaVu Sans"));
    HFONT font = CreateFontIndirectW(&lf);
    HGDIOBJ oldFont = SelectObject(dc, font);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0, 0, 0));
    s.textRect = RECT{10, 80, 230, 160};
    DrawTextW(dc, kText, -1, &s.textRect, DT_CALCRECT | DT_NOPREFIX | DT_WORDBREAK);
    RECT draw = s.textRect;
    DrawTextW(dc, kText, -1, &draw, DT_NOPREFIX | DT_WORDBREAK);
    SelectObject(dc, oldFont);
    DeleteObject(font);

    ScaledFont rotated;
    lf.lfHeight = -14;
    lf.lfEscapement = 900;
    rotated.Create(dc, lf);
    SetTextColor(dc, kRotated);
    s.rotatedRect = RECT{40, 300, 0, 0};
    rotated.DrawRotatedText(dc, kRotatedText, &s.rotatedRect, 0);
    rotated.Release();
}

inline LRESULT CALLBACK MainProc(HWND h, UINT m, WPARAM w, LPARAM l) {
    State& s = S();
    switch (m) {
    case WM_CREATE: SetTimer(h, 1, 100, nullptr); return 0;
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_KEYDOWN:
    case WM_KEYUP:
    case WM_CHAR: s.input.push_back(m); return 0;
    case WM_TIMER: {
        s.input.push_back(m);
        KillTimer(h, w);
        // A nested loop that ends on WM_QUIT and posts it again for the outer loop.
        PostQuitMessage(5);
        MSG msg;
        for (;;) {
            if (!GetMessageW(&msg, nullptr, 0, 0)) {
                s.nestedSawQuit = true;
                PostQuitMessage(static_cast<int>(msg.wParam));
                break;
            }
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
        return 0;
    }
    case UiThread::kIdleNotifyMessage:
        ++s.idleNotifications;
        if (s.advanceOnIdle) platform::AdvanceClock(100);   // time passes while the program is idle
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(h, &ps);
        PaintScene(s.sceneDc);
        BitBlt(dc, 0, 0, kWidth, kHeight, s.sceneDc, 0, 0, SRCCOPY);
        EndPaint(h, &ps);
        return 0;
    }
    default: return DefWindowProcW(h, m, w, l);
    }
}

// Makes the scene's DIB section and the main window (shown at 0, 0).
inline HWND Start() {
    State& s = S();
    s = State{};
    struct {
        BITMAPINFOHEADER h;
        DWORD masks[3];
    } info{};
    info.h.biSize = sizeof(BITMAPINFOHEADER);
    info.h.biWidth = kWidth;
    info.h.biHeight = kHeight;
    info.h.biPlanes = 1;
    info.h.biBitCount = 16;
    info.h.biCompression = BI_BITFIELDS;
    info.masks[0] = 0xF800;
    info.masks[1] = 0x07E0;
    info.masks[2] = 0x001F;
    void* bits = nullptr;
    s.scene = CreateDIBSection(nullptr, reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, &bits, nullptr, 0);
    s.bits = static_cast<BYTE*>(bits);
    s.sceneDc = CreateCompatibleDC(nullptr);
    s.sceneOld = SelectObject(s.sceneDc, s.scene);
    WNDCLASSW wc{};
    wc.lpfnWndProc = MainProc;
    wc.lpszClassName = u"DemoMain";
    RegisterClassW(&wc);
    return CreateWindowExW(0, u"DemoMain", u"Demo", WS_VISIBLE, 0, 0, kWidth, kHeight, nullptr, nullptr, nullptr,
                           nullptr);
}

inline void Stop(HWND main) {
    State& s = S();
    if (IsWindow(main)) DestroyWindow(main);
    UnregisterClassW(u"DemoMain", nullptr);
    SelectObject(s.sceneDc, s.sceneOld);
    DeleteDC(s.sceneDc);
    DeleteObject(s.scene);
    MSG m;
    while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {}
}

// The scene pixel at (x, y), read from the DIB section's memory (bottom-up rows).
inline COLORREF ScenePixel(int x, int y) {
    const int stride = platform::DibStride(kWidth, 16);
    WORD v;
    std::memcpy(&v, S().bits + static_cast<size_t>(kHeight - 1 - y) * stride + x * 2, 2);
    const int r = (v >> 11) & 0x1F, g = (v >> 5) & 0x3F, b = v & 0x1F;
    return RGB((r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2));
}

// Bounding box of the pixels in an area that differ from white.
inline RECT InkIn(const RECT& area) {
    RECT box{area.right, area.bottom, area.left, area.top};
    for (int y = area.top; y < area.bottom; ++y)
        for (int x = area.left; x < area.right; ++x)
            if (ScenePixel(x, y) != RGB(255, 255, 255)) {
                box.left = std::min<LONG>(box.left, x);
                box.top = std::min<LONG>(box.top, y);
                box.right = std::max<LONG>(box.right, x + 1);
                box.bottom = std::max<LONG>(box.bottom, y + 1);
            }
    return box;
}

}  // namespace demo
