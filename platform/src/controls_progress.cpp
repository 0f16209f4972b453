// The progress bar (window class "msctls_progress32"): a range, a position
// kept inside it, a step, and a bar drawn in proportion.

#include <algorithm>

#include "platform/controls.h"
#include "platform/gdi.h"
#include "platform/messages.h"
#include "platform/rect.h"
#include "platform/src/windows_internal.h"
#include "platform/windows.h"
#include "platform/windowstyles.h"

namespace {

// The slot holds a ProgressState pointer that WM_NCCREATE allocates and WM_NCDESTROY frees. In
// between, messages change that state and ask for a repaint, and Paint works out the bar afresh
// from it.
constexpr int kStateSlot = 0;

struct ProgressState {
    int low = 0, high = 100;
    int pos = 0;
    int step = 10;
    // The default is a marker, not a colour to paint with: its top byte is set, while colours
    // built with RGB leave that byte zero, so plain black stays usable.
    COLORREF bar = CLR_DEFAULT_BAR;
    static constexpr COLORREF CLR_DEFAULT_BAR = 0xFF000000u;
};

ProgressState* StateOf(HWND w) { return reinterpret_cast<ProgressState*>(GetWindowLongW(w, kStateSlot)); }

// Sets the position inside the range; answers the previous one.
int Move(HWND w, ProgressState& s, int pos) {
    const int old = s.pos;
    // Ordering the two limits first keeps std::clamp valid when low is greater than high.
    s.pos = std::clamp(pos, std::min(s.low, s.high), std::max(s.low, s.high));
    if (s.pos != old) InvalidateRect(w, nullptr, FALSE);
    return old;
}

void Paint(HWND w, ProgressState& s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w, &ps);
    RECT r;
    GetClientRect(w, &r);
    FillRect(dc, &r, GetSysColorBrush(COLOR_WINDOW));
    HBRUSH frame = GetSysColorBrush(COLOR_WINDOWFRAME);
    FrameRect(dc, &r, frame);
    RECT inner = r;
    InflateRect(&inner, -2, -2);
    // The subtraction is done in 64 bits because high minus low can exceed an int, for instance
    // with limits near INT_MIN and INT_MAX.
    const long long span = static_cast<long long>(s.high) - s.low;
    const long long done = span > 0 ? static_cast<long long>(s.pos) - s.low : 0;
    const bool vertical = (GetWindowLongW(w, GWL_STYLE) & PBS_VERTICAL) != 0;
    RECT filled = inner;
    // An empty or reversed range draws only the background and frame, which also keeps the
    // divisions below away from zero. With a range of 0 to 200, position 50 and 100 pixels inside,
    // the bar takes 100 * 50 / 200 = 25 pixels.
    if (span > 0) {
        if (vertical) filled.top = inner.bottom - static_cast<LONG>((inner.bottom - inner.top) * done / span);
        else filled.right = inner.left + static_cast<LONG>((inner.right - inner.left) * done / span);
        HBRUSH brush = s.bar == ProgressState::CLR_DEFAULT_BAR ? GetSysColorBrush(COLOR_HIGHLIGHT) : CreateSolidBrush(s.bar);
        if (filled.right > filled.left && filled.bottom > filled.top) FillRect(dc, &filled, brush);
        // Only a brush made by CreateSolidBrush is deleted; the system brush is shared.
        if (s.bar != ProgressState::CLR_DEFAULT_BAR) DeleteObject(brush);
    }
    EndPaint(w, &ps);
}

}  // namespace

namespace platform::win {

LRESULT ProgressWindowProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
    ProgressState* s = StateOf(w);
    if (message == WM_NCCREATE) {
        SetWindowLongW(w, kStateSlot, reinterpret_cast<LONG_PTR>(new ProgressState));
        return DefWindowProcW(w, message, wParam, lParam);
    }
    // There is no state before WM_NCCREATE or after WM_NCDESTROY, so such messages get default
    // handling.
    if (!s) return DefWindowProcW(w, message, wParam, lParam);
    switch (message) {
    case WM_NCDESTROY:
        delete s;
        SetWindowLongW(w, kStateSlot, 0);
        return DefWindowProcW(w, message, wParam, lParam);
    case WM_PAINT: Paint(w, *s); return 0;
    case WM_ERASEBKGND: return 1;
    case PBM_SETRANGE:
    case PBM_SETRANGE32: {
        const LRESULT old = MAKELONG(s->low, s->high);
        if (message == PBM_SETRANGE) {
            // The casts through short keep the sign, so a packed limit of 0xFFFF becomes -1.
            s->low = static_cast<short>(LOWORD(lParam));
            s->high = static_cast<short>(HIWORD(lParam));
        } else {
            s->low = static_cast<int>(wParam);
            s->high = static_cast<int>(lParam);
        }
        Move(w, *s, s->pos);
        // Move repaints only if the position changed, but new limits alter the proportion even
        // when it did not.
        InvalidateRect(w, nullptr, FALSE);
        return old;
    }
    case PBM_GETRANGE: return wParam ? s->low : s->high;
    case PBM_SETPOS: return Move(w, *s, static_cast<int>(wParam));
    case PBM_DELTAPOS: return Move(w, *s, s->pos + static_cast<int>(wParam));
    case PBM_GETPOS: return s->pos;
    case PBM_SETSTEP: {
        const int old = s->step;
        s->step = static_cast<int>(wParam);
        return old;
    }
    case PBM_STEPIT: {
        // Stepping past the end starts again from the other end.
        int next = s->pos + s->step;
        // From 95 with step 10 in a range of 0 to 100, next is 105 and becomes 0 + 5 = 5. Landing
        // exactly on 100 does not wrap.
        if (next > std::max(s->low, s->high)) next = s->low + (next - std::max(s->low, s->high));
        return Move(w, *s, next);
    }
    case PBM_SETBARCOLOR: {
        const COLORREF old = s->bar;
        s->bar = static_cast<COLORREF>(lParam);
        InvalidateRect(w, nullptr, FALSE);
        return old;
    }
    default: return DefWindowProcW(w, message, wParam, lParam);
    }
}

}  // namespace platform::win
