// Painting: update areas, WM_PAINT, window device contexts and scrolling.

#include <vector>

#include "platform/display.h"
#include "platform/gdi.h"
#include "platform/src/devicescreen_internal.h"
#include "platform/src/gdi_internal.h"
#include "platform/src/windows_internal.h"

using namespace platform::win;

// Records what each window must repaint as one bounding rectangle in client coordinates, and runs
// the paint cycle on it. Invalidating adds to the rectangle, and UpdateWindow sends WM_PAINT at
// once. The window procedure then calls BeginPaint, which takes the area and returns a DC clipped
// to it, and must finish with EndPaint, which frees the DC and invalidates the children and higher
// windows that may have been painted over. GetState().lock guards the update fields and is
// released before messages are sent or other locking functions are called.
BOOL InvalidateRect(HWND window, const RECT* rect, BOOL erase) {
    std::lock_guard<std::mutex> guard(GetState().lock);
    if (!window) {
        InvalidateAllLocked();
        return TRUE;
    }
    auto w = FindLocked(window);
    if (!w) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    if (w->desktop) {
        InvalidateAllLocked();
        return TRUE;
    }
    InvalidateLocked(*w, rect, erase != FALSE);
    return TRUE;
}

BOOL ValidateRect(HWND window, const RECT* rect) {
    std::lock_guard<std::mutex> guard(GetState().lock);
    auto w = FindLocked(window);
    if (!w) return FALSE;
    if (!w->hasUpdate) return TRUE;
    // A null rectangle, or one that covers the whole update area, also drops the pending erase.
    if (!rect || (rect->left <= w->update.left && rect->top <= w->update.top && rect->right >= w->update.right &&
                  rect->bottom >= w->update.bottom)) {
        w->hasUpdate = false;
        w->erase = false;
        return TRUE;
    }
    // A band across the whole update rectangle shrinks it; other shapes keep the bound.
    RECT& u = w->update;
    // From an update area of 0,0,100,100, validating 0,0,100,30 leaves 0,30,100,100. Validating
    // 0,0,50,50 would leave an L shape, which one rectangle can't hold, so nothing changes and the
    // part is painted again.
    if (rect->left <= u.left && rect->right >= u.right) {
        if (rect->top <= u.top && rect->bottom > u.top) u.top = rect->bottom;
        else if (rect->bottom >= u.bottom && rect->top < u.bottom) u.bottom = rect->top;
    } else if (rect->top <= u.top && rect->bottom >= u.bottom) {
        if (rect->left <= u.left && rect->right > u.left) u.left = rect->right;
        else if (rect->right >= u.right && rect->left < u.right) u.right = rect->left;
    }
    if (u.left >= u.right || u.top >= u.bottom) w->hasUpdate = false;
    return TRUE;
}

BOOL GetUpdateRect(HWND window, RECT* rect, BOOL erase) {
    bool has;
    {
        std::lock_guard<std::mutex> guard(GetState().lock);
        auto w = FindLocked(window);
        if (!w) return FALSE;
        // Asking doesn't validate: the update area stays pending, and only the erase flag is
        // cleared further down.
        has = w->hasUpdate;
        if (rect) *rect = has ? w->update : RECT{0, 0, 0, 0};
    }
    if (has && erase) {
        bool needErase = false;
        {
            std::lock_guard<std::mutex> guard(GetState().lock);
            auto w = FindLocked(window);
            needErase = w && w->erase;
            // Cleared before the message goes out, so a later BeginPaint doesn't erase the same
            // background again.
            if (w) w->erase = false;
        }
        if (needErase) {
            HDC dc = GetDC(window);
            SendMessageW(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0);
            ReleaseDC(window, dc);
        }
    }
    return has ? TRUE : FALSE;
}

BOOL UpdateWindow(HWND window) {
    // The limit stops a procedure that never validates from looping forever; TRUE is then returned
    // with the area still pending.
    for (int guard = 0; guard < 64; ++guard) {
        HWND next = nullptr;
        {
            std::lock_guard<std::mutex> lock(GetState().lock);
            // Looked up on every pass, because a WM_PAINT handler may destroy the window.
            auto w = FindLocked(window);
            if (!w) return FALSE;
            next = FindPaintLocked(window, w->thread, nullptr);
        }
        if (!next) return TRUE;
        SendMessageW(next, WM_PAINT, 0, 0);
    }
    return TRUE;
}

BOOL RedrawWindow(HWND window, const RECT* rect, HRGN region, UINT flags) {
    RECT r{};
    const RECT* area = rect;
    // A region counts only by its bounding box and takes precedence over rect. With neither given,
    // area is null and means the whole window.
    if (region && GetRgnBox(region, &r) != ERROR) area = &r;
    if (flags & RDW_INVALIDATE) InvalidateRect(window, area, (flags & RDW_ERASE) ? TRUE : FALSE);
    if (flags & RDW_VALIDATE) ValidateRect(window, area);
    // Comes last, so it paints what the two steps above have left invalid.
    if (flags & RDW_UPDATENOW) UpdateWindow(window);
    return TRUE;
}

namespace {

// Makes a DC whose origin is the window's client corner and whose clip is the visible part, cut
// down further by limit (client coordinates) when given. A null window or the desktop gets the
// composed screen instead. Takes the lock, so the caller mustn't hold it.
HDC MakeWindowDC(HWND window, const RECT* limit) {
    std::shared_ptr<platform::gdi::Bitmap> screen = platform::ScreenSurface();
    {
        std::lock_guard<std::mutex> guard(GetState().lock);
        auto w = window ? FindLocked(window) : nullptr;
        if (window && !w) return nullptr;
        if (!w || w->desktop) screen = nullptr;
    }
    // The desktop's DC is the device's screen as composed.
    if (!screen) {
        screen = platform::DesktopSurface();
        return platform::gdi::MakeTargetDC(screen, window, POINT{0, 0}, RECT{0, 0, screen->width, screen->height});
    }
    std::lock_guard<std::mutex> guard(GetState().lock);
    // Looked up again because the window may have gone while the lock was released.
    auto w = window ? FindLocked(window) : nullptr;
    if (window && !w) return nullptr;
    RECT bounds{0, 0, platform::ScreenWidth(), platform::ScreenHeight()};
    POINT origin{0, 0};
    if (w && !w->desktop) {
        const RECT r = ScreenRectLocked(*w);
        origin = POINT{r.left, r.top};
        bounds = VisibleScreenRectLocked(*w);
        if (limit) {
            // Moves the limit to screen coordinates to match bounds: for a window at 20,50, the
            // limit 0,0,10,10 becomes 20,50,30,60.
            RECT l{limit->left + r.left, limit->top + r.top, limit->right + r.left, limit->bottom + r.top};
            platform::gdi::IntersectRects(bounds, bounds, l);
        }
    }
    return platform::gdi::MakeTargetDC(screen, window, origin, bounds);
}

}  // namespace

HDC GetDC(HWND window) { return MakeWindowDC(window, nullptr); }
HDC GetWindowDC(HWND window) { return MakeWindowDC(window, nullptr); }

int ReleaseDC(HWND, HDC dc) {
    auto d = platform::gdi::LookupDC(dc);
    // Only a DC of type OBJ_DC is deleted here; another kind, such as a memory DC, gives 0 and is
    // left alone. GetDC makes a DC on each call, so each one needs its release.
    if (!d || d->type != OBJ_DC) return 0;
    return DeleteDC(dc) ? 1 : 0;
}

HDC BeginPaint(HWND window, PAINTSTRUCT* paint) {
    if (!paint) return nullptr;
    *paint = PAINTSTRUCT{};
    bool erase = false;
    RECT update{0, 0, 0, 0};
    {
        std::lock_guard<std::mutex> guard(GetState().lock);
        auto w = FindLocked(window);
        if (!w) return nullptr;
        if (w->hasUpdate) update = w->update;
        erase = w->erase;
        // Cleared before any drawing, so an invalidation made while painting is kept and leads to
        // another WM_PAINT.
        w->hasUpdate = false;
        w->erase = false;
    }
    // With nothing pending, update is empty and so is the clip: drawing through this DC shows
    // nothing.
    HDC dc = MakeWindowDC(window, &update);
    paint->hdc = dc;
    paint->rcPaint = update;
    paint->fErase = FALSE;
    // TRUE tells the painter that the procedure returned 0 for the erase and the background is
    // still to be drawn. It stays FALSE when no erase was pending.
    if (erase && dc) paint->fErase = SendMessageW(window, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc), 0) ? FALSE : TRUE;
    return dc;
}

BOOL EndPaint(HWND window, const PAINTSTRUCT* paint) {
    if (!paint) return FALSE;
    if (paint->hdc) ReleaseDC(window, paint->hdc);
    // What this window painted may have covered its children and the windows
    // above it: they draw again after it.
    std::lock_guard<std::mutex> guard(GetState().lock);
    auto w = FindLocked(window);
    if (!w || !IsVisibleLocked(*w)) return TRUE;
    const RECT sr = ScreenRectLocked(*w);
    RECT painted{paint->rcPaint.left + sr.left, paint->rcPaint.top + sr.top, paint->rcPaint.right + sr.left,
                 paint->rcPaint.bottom + sr.top};
    // An empty paint covered nothing, so no other window has to draw again.
    if (painted.right <= painted.left || painted.bottom <= painted.top) return TRUE;
    for (HWND c : w->children)
        if (auto cw = FindLocked(c)) InvalidateTreeInScreenLocked(*cw, painted);
    if (!w->parent) {
        State& s = GetState();
        for (HWND h : s.topLevel) {
            // The list runs from the top down: in [A, B, C], painting B invalidates A and stops,
            // leaving C alone.
            if (h == window) break;   // only the ones above
            if (auto above = FindLocked(h)) InvalidateTreeInScreenLocked(*above, painted);
        }
    }
    return TRUE;
}

int ScrollWindowEx(HWND window, int dx, int dy, const RECT* scroll, const RECT* clip, HRGN update, RECT* updateRect,
                   UINT flags) {
    HDC dc = GetDC(window);
    if (!dc) return ERROR;
    RECT exposed{};
    // Shifts the pixels already drawn and reports the strip left uncovered in exposed.
    ScrollDC(dc, dx, dy, scroll, clip, update, &exposed);
    ReleaseDC(window, dc);
    if (updateRect) *updateRect = exposed;
    if (flags & SW_SCROLLCHILDREN) {
        // Works on a copy because SetWindowPos is called without the lock, and the list may change
        // meanwhile; a child that has gone is skipped.
        std::vector<HWND> children;
        {
            std::lock_guard<std::mutex> guard(GetState().lock);
            if (auto w = FindLocked(window)) children = w->children;
        }
        for (HWND c : children) {
            RECT r;
            {
                std::lock_guard<std::mutex> guard(GetState().lock);
                auto cw = FindLocked(c);
                if (!cw) continue;
                r = cw->rect;
            }
            // Child positions are relative to the parent, so the scroll distance is simply added:
            // top 40 with dy -16 becomes 24. The zero size is ignored through SWP_NOSIZE.
            SetWindowPos(c, nullptr, r.left + dx, r.top + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    }
    // Only the uncovered strip is repainted. Without SW_INVALIDATE the caller has to draw it,
    // using updateRect or the region.
    if ((flags & SW_INVALIDATE) && exposed.right > exposed.left && exposed.bottom > exposed.top)
        InvalidateRect(window, &exposed, (flags & SW_ERASE) ? TRUE : FALSE);
    return exposed.right > exposed.left && exposed.bottom > exposed.top ? SIMPLEREGION : NULLREGION;
}
