/*
 * Keeps an off-screen pixel buffer with a memory DC over it, so that pixel code and GDI draw into
 * the same memory, and copies it to a window in Present. GetDC and GetWindowDC open the DC and
 * ReleaseDC closes it by reference count. A caller point plus m_origin is a point in m_bounds, and
 * taking off the bounds' top-left gives the buffer pixel. Scrolling can turn some rows into a
 * ring: ScrollRing changes a row shift, RingPieces splits rectangles to match, and EndRing puts
 * the rows back in plain order.
 */
#include "gui/Surface.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/Allocator.h"
#include "imaging/BlitConvert.h"
#include "imaging/ImagingStatus.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/gdi.h"
#include "platform/rect.h"
#include "platform/windows.h"

// A complete bitmap from the caller is used in place. kExternal then keeps AllocBuffer from
// replacing it and FreeBuffer from freeing it. The height may be negative in the header, which is
// why its absolute value is taken.
Surface::Surface(BitmapDescriptor* bitmap, Allocator* allocator) : m_allocator(allocator) {
    m_buffer.Init(nullptr, nullptr, nullptr);
    if (bitmap && bitmap->pixels && bitmap->header) {
        m_buffer = *bitmap;
        m_flags = kExternal;
        m_bounds = m_presentRect = m_clip = {0, 0, bitmap->header->biWidth, std::abs(static_cast<int>(bitmap->header->biHeight))};
    }
}

Surface::~Surface() {
    // However many references are open, one is left, so that the single ReleaseDC call below
    // deletes the DC. The buffer goes after it, when no DC has its bitmap selected.
    m_dcReferences = m_dcReferences > 0 ? 1 : 0;
    if (m_memoryDC) ReleaseDC(1);
    FreeBuffer();
    if (m_clipRegion) DeleteObject(m_clipRegion);
}

void Surface::SelectBuffer() {
    if (!m_memoryDC || !m_buffer.pixels || !m_buffer.header) return;
    HBITMAP bitmap = m_buffer.bitmap;
    if (!bitmap || bitmap == BitmapDescriptor::kPlainMemory) {
        // Plain memory: a bitmap over the same pixels lets GDI draw into them.
        if (!m_dcBitmap)
            m_dcBitmap = platform::CreateBitmapOnPixels(reinterpret_cast<const BITMAPINFO*>(m_buffer.header), m_buffer.pixels);
        bitmap = m_dcBitmap;
    }
    if (!bitmap) return;
    HGDIOBJ old = SelectObject(m_memoryDC, bitmap);
    // Only the first bitmap replaced is the DC's own. A later selection returns one of the
    // surface's bitmaps, which must not overwrite it.
    if (!m_previousBitmap) m_previousBitmap = old;
}

// Opens the memory DC, or counts one more user of the open one; in that case both arguments are
// ignored. Each successful call needs its own ReleaseDC. Outside a ring frame the rows are first
// put in plain order.
HDC Surface::GetDC(HDC dc, const RECT* rect) {
    if (!m_ringFrame) EndRing();
    if (m_memoryDC) {
        ++m_dcReferences;
        return m_memoryDC;
    }
    // The first DC is made compatible with the caller's; without one there
    // is nothing to be compatible with.
    if (!dc) return nullptr;
    HDC made = CreateCompatibleDC(dc);
    if (!made) return nullptr;
    m_memoryDC = made;
    m_dcReferences = 1;
    // A new DC has the default clip and origin, so the cached ones no longer describe it.
    m_dcClipKnown = m_dcOriginKnown = false;
    m_origin = {0, 0};
    if (rect) {
        m_presentRect = *rect;
        if (rect->right - rect->left != m_bounds.right - m_bounds.left ||
            rect->bottom - rect->top != m_bounds.bottom - m_bounds.top)
            AllocBuffer(rect);
    }
    // AllocBuffer selects only a buffer it has just made. This call covers one that was kept, and
    // repeating it does no harm.
    SelectBuffer();
    SyncDcOrigin();
    // Runs after the origin and bounds are settled, since the clip is computed from both. A null
    // rect clips to m_presentRect.
    SetClip(rect, nullptr);
    return m_memoryDC;
}

// Counts references like GetDC, but takes its size from the window. A null window is accepted; a
// handle that is no longer a window gives null.
HDC Surface::GetWindowDC(HWND window, const RECT* rect) {
    if (!m_ringFrame) EndRing();
    if (m_memoryDC) {
        ++m_dcReferences;
        return m_memoryDC;
    }
    if (window && !IsWindow(window)) return nullptr;
    // Windows are on the screen: a DC compatible with the screen is one
    // compatible with the window, without a window DC made and given back
    // each frame for it.
    HDC made = CreateCompatibleDC(nullptr);
    if (!made) return nullptr;
    m_memoryDC = made;
    m_dcReferences = 1;
    m_dcClipKnown = m_dcOriginKnown = false;
    if (!m_buffer.pixels && !rect) m_window = window;
    SetViewport(window, rect, nullptr);
    // Needed when SetViewport kept the existing buffer, because then nothing has selected it into
    // the new DC.
    SelectBuffer();
    return m_memoryDC;
}

// Sets the area to present, the origin and the clip for a window, and resizes the buffer if its
// client size differs from the bounds. Without a window the present bounds stand in for the client
// area. It does nothing until a DC is open.
void Surface::SetViewport(HWND window, const RECT* rect, RECT* previous) {
    if (!m_memoryDC) return;
    if (previous) *previous = m_presentRect;
    RECT client = m_bounds;
    if (window) GetClientRect(window, &client);
    m_presentRect = rect ? *rect : client;
    m_origin = {0, 0};
    if (!(m_flags & kScreenSized) || !window) {
        if (client.right - client.left != m_bounds.right - m_bounds.left ||
            client.bottom - client.top != m_bounds.bottom - m_bounds.top)
            AllocBuffer(&client);
        m_origin = {m_bounds.left, m_bounds.top};
    } else {
        POINT at{0, 0};
        ClientToScreen(window, &at);   // one screen-sized buffer serves the window wherever it is
        // For a client area at (40, 60) on the screen, the caller's (0, 0) lands on buffer pixel
        // (40, 60) when the bounds start at (0, 0).
        m_origin = at;
    }
    // The DC's origin follows m_origin before the clip is set, as SetClip also adds m_origin to
    // its rectangle.
    SyncDcOrigin();
    const RECT clip = m_presentRect;
    SetClip(&clip, nullptr);
}

void Surface::SyncDcOrigin() {
    // GDI's device pixel (0, 0) is the buffer's first pixel, the bounds'
    // top-left; so that text and gradients land where the pixel primitives
    // draw, a caller point p must reach device pixel p + origin - bounds.
    if (!m_memoryDC) return;
    const POINT viewport{m_origin.x - m_bounds.left, m_origin.y - m_bounds.top};
    // Only the surface moves its DC's origin: the same origin again changes nothing.
    if (m_dcOriginKnown && viewport.x == m_dcOrigin.x && viewport.y == m_dcOrigin.y) return;
    // After a failure the flag stays false, so the next call tries again instead of relying on the
    // cached origin.
    m_dcOriginKnown = SetViewportOrgEx(m_memoryDC, viewport.x, viewport.y, nullptr) != FALSE;
    m_dcOrigin = viewport;
}

// Only the last reference closes the DC. The DC's own bitmap is selected back first, since GDI
// cannot delete a bitmap that is still selected. With freeBuffer zero the pixels stay for the next
// GetDC.
void Surface::ReleaseDC(BOOL freeBuffer) {
    if (m_dcReferences > 0) --m_dcReferences;
    if (m_dcReferences == 0 && m_memoryDC) {
        if (m_previousBitmap) SelectObject(m_memoryDC, m_previousBitmap);
        DeleteDC(m_memoryDC);
        m_memoryDC = nullptr;
        m_dcClipKnown = m_dcOriginKnown = false;
        m_previousBitmap = nullptr;
        if (m_dcBitmap) DeleteObject(m_dcBitmap);
        m_dcBitmap = nullptr;
        if (freeBuffer) FreeBuffer();
    }
}

// Copies the buffer to the window. A screen-sized buffer gives the present rectangle, with the
// DC's viewport origin finding the window's place in it; another buffer gives its whole bounds.
void Surface::Present(HDC windowDC) {
    if (!m_memoryDC) return;
    if (!HasRing()) {
        if (m_flags & kScreenSized)
            BitBlt(windowDC, m_presentRect.left, m_presentRect.top, m_presentRect.right - m_presentRect.left,
                   m_presentRect.bottom - m_presentRect.top, m_memoryDC, m_presentRect.left, m_presentRect.top, SRCCOPY);
        else
            BitBlt(windowDC, m_bounds.left, m_bounds.top, m_bounds.right - m_bounds.left,
                   m_bounds.bottom - m_bounds.top, m_memoryDC, 0, 0, SRCCOPY);
    } else {
        // The same rectangle, the ring's rows read from where they are kept.
        const bool screen = (m_flags & kScreenSized) != 0;
        const RECT area = screen ? m_presentRect : RECT{0, 0, m_bounds.right - m_bounds.left, m_bounds.bottom - m_bounds.top};
        const POINT to = screen ? POINT{0, 0} : POINT{m_bounds.left, m_bounds.top};
        RECT parts[4];
        int shifts[4];
        // The clip is left out here: it limits drawing, while presenting has to show the whole
        // area.
        const int count = RingPieces(area, parts, shifts, false);
        for (int i = 0; i < count; ++i)
            BitBlt(windowDC, to.x + parts[i].left, to.y + parts[i].top, parts[i].right - parts[i].left,
                   parts[i].bottom - parts[i].top, m_memoryDC, parts[i].left, parts[i].top + shifts[i], SRCCOPY);
    }
    m_lastPresent = GetTickCount();
}

// Tells whether a scroll can be done by a row shift alone. It needs 2 bytes per pixel, a view as
// wide as the bounds, and at least one row that stays visible: a view of 100 rows allows dy of 99
// but not 100.
bool Surface::RingFits(const RECT* view, int dy) const {
    if (!view || m_inRingPiece || !m_buffer.pixels || !m_buffer.header || m_buffer.bytesPerPixel != 2) return false;
    const int shownWidth = m_bounds.right - m_bounds.left;
    const int bufferHeight = std::abs(static_cast<int>(m_buffer.header->biHeight));
    // These are the view's edges in buffer pixels; the rows are also cut to the buffer's height.
    const int left = view->left + m_origin.x - m_bounds.left, right = view->right + m_origin.x - m_bounds.left;
    const int top = std::max(0, static_cast<int>(view->top + m_origin.y - m_bounds.top));
    const int bottom = std::min(bufferHeight, static_cast<int>(view->bottom + m_origin.y - m_bounds.top));
    // Whole rows only: pixels beside the view in the same rows would move with it.
    if (left > 0 || right < shownWidth || m_buffer.header->biWidth < shownWidth) return false;
    const int height = bottom - top;
    return height > 0 && dy > -height && dy < height;
}

// Scrolls without moving pixels, down for a positive dy. The rows that come into view still hold
// what scrolled out at the other end, so the caller has to redraw them. Returns 0 with nothing
// changed when the view does not fit.
BOOL Surface::ScrollRing(const RECT* view, int dy) {
    if (!RingFits(view, dy)) return 0;
    const int bufferHeight = std::abs(static_cast<int>(m_buffer.header->biHeight));
    const int top = std::max(0, static_cast<int>(view->top + m_origin.y - m_bounds.top));
    const int bottom = std::min(bufferHeight, static_cast<int>(view->bottom + m_origin.y - m_bounds.top));
    const int height = bottom - top;
    // There is one ring at a time. A view over other rows first has the old one put back in order.
    if (HasRing() && (m_ringTop != top || m_ringBottom != bottom)) EndRing();
    m_ringTop = top;
    m_ringBottom = bottom;
    // The remainder of a negative number is negative in C++, so the height is added before the
    // second one. For 100 rows at shift 0, dy = 30 gives 70 and dy = -30 gives 30.
    m_ringShift = ((m_ringShift - dy) % height + height) % height;
    return 1;
}

// Splits a caller rectangle into pieces whose rows lie together in the buffer, each with the
// number of rows to add to reach them. Both arrays need room for 4 entries. Returns the count, 0
// when nothing is left.
int Surface::RingPieces(const RECT& rect, RECT* parts, int* shifts, bool toClip) const {
    RECT r = rect;
    if (toClip) {
        // m_clip is kept in bounds coordinates, so the origin is taken off to compare it with the
        // caller's rectangle.
        const RECT clip{m_clip.left - m_origin.x, m_clip.top - m_origin.y, m_clip.right - m_origin.x,
                        m_clip.bottom - m_origin.y};
        if (!IntersectRect(&r, &rect, &clip)) return 0;
    }
    if (!HasRing()) {
        parts[0] = r;
        shifts[0] = 0;
        return IsRectEmpty(&r) ? 0 : 1;
    }
    // The ring in caller rows: row y is kept at y + s above bottom - s, at y + s - h from there.
    const int toCaller = m_bounds.top - m_origin.y;
    const int top = m_ringTop + toCaller, bottom = m_ringBottom + toCaller;
    const int h = bottom - top, s = m_ringShift;
    int count = 0;
    // Cuts a band to the rectangle and drops it if empty, so callers do not see empty pieces.
    auto add = [&](LONG from, LONG to, int shift) {
        const RECT part{r.left, std::max(r.top, from), r.right, std::min(r.bottom, to)};
        if (part.top >= part.bottom || part.left >= part.right) return;
        parts[count] = part;
        shifts[count++] = shift;
    };
    // For a ring of 100 rows at row 0 with shift 70, rows 0 to 29 are read 70 further down and
    // rows 30 to 99 are read 30 higher. Rows above and below the ring stay where they are.
    add(r.top, top, 0);
    add(top, bottom - s, s);
    add(bottom - s, bottom, s - h);
    add(bottom, r.bottom, 0);
    return count;
}

void Surface::BeginRingPiece(const RECT& part, int shift, POINT* savedOrigin, RECT* savedClip) {
    *savedOrigin = m_origin;
    *savedClip = m_clip;
    // Moving the origin lets the caller draw with its usual coordinates while the pixels land in
    // the kept rows. The clip keeps the drawing out of rows that belong to other pieces.
    // EndRingPiece must follow with the saved values.
    m_origin.y += shift;
    SyncDcOrigin();
    SetClip(&part, nullptr);
    // While set, this stops EndRing from reordering rows and RingFits from accepting a scroll
    // under the moved origin.
    m_inRingPiece = true;
}

void Surface::EndRingPiece(POINT savedOrigin, const RECT& savedClip) {
    m_inRingPiece = false;
    m_origin = savedOrigin;
    SyncDcOrigin();
    // The saved clip is already in bounds coordinates. Passing it to SetClip would add the origin
    // a second time.
    m_clip = savedClip;
    ApplyDcClip();
}

// Rotates the ring's rows back to their plain places. Inside a ring piece it does nothing, as the
// moved origin depends on the shift.
void Surface::EndRing() {
    if (!HasRing() || m_inRingPiece) return;
    const int h = m_ringBottom - m_ringTop, s = m_ringShift;
    if (s && m_buffer.pixels && m_buffer.header) {
        // Rows [top, top + s) hold the view's last s rows; the rest follow them.
        const size_t rowBytes = static_cast<size_t>(m_buffer.header->biWidth) * m_buffer.bytesPerPixel;
        // The signed product lets the same formula work when the stride is negative.
        auto row = [&](int y) { return m_buffer.pixels + m_buffer.topRowOffset + static_cast<ptrdiff_t>(y) * m_buffer.stride; };
        std::vector<BYTE> tail(rowBytes * static_cast<size_t>(s));
        for (int i = 0; i < s; ++i) std::memcpy(&tail[rowBytes * i], row(m_ringTop + i), rowBytes);
        // Going upwards, each row is read before a later step overwrites it. With 5 rows and a
        // shift of 2, rows 2, 3, 4 move to 0, 1, 2, and the two saved rows then fill 3 and 4.
        for (int i = 0; i < h - s; ++i) std::memcpy(row(m_ringTop + i), row(m_ringTop + i + s), rowBytes);
        for (int i = 0; i < s; ++i) std::memcpy(row(m_ringTop + h - s + i), &tail[rowBytes * i], rowBytes);
    }
    m_ringTop = m_ringBottom = m_ringShift = 0;
}

// Makes the buffer cover rect, or the whole screen for null. An external bitmap is left alone,
// bounds included, and counts as success. An empty rectangle returns 0 and keeps the buffer.
BOOL Surface::AllocBuffer(const RECT* rect) {
    if (m_flags & kExternal) return 1;
    EndRing();
    const RECT screen{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (!rect) rect = &screen;
    const int w = rect->right - rect->left, h = rect->bottom - rect->top;
    if (w <= 0 || h <= 0) return 0;
    // A buffer that is large enough is kept and only the bounds change, so shrinking and growing
    // again costs no allocation. The clip is not adjusted on this path.
    if (m_buffer.pixels && m_buffer.header && m_buffer.header->biWidth >= w &&
        std::abs(static_cast<int>(m_buffer.header->biHeight)) >= h) {
        m_bounds = *rect;
        return 1;
    }
    FreeBuffer();
    BitmapDescriptor made{};
    made.Init(nullptr, nullptr, nullptr);
    // The old buffer is already gone here, so a failure leaves the surface empty.
    if (!AllocBitmap(&made, w, h, 16, nullptr, 0, TRUE, m_allocator)) return 0;
    m_buffer = made;
    m_bounds = *rect;
    // Only an exact match with the screen sets the flag; SetViewport then places windows inside
    // the buffer by their screen position.
    if (w == screen.right && h == screen.bottom) m_flags |= kScreenSized;
    // FreeBuffer has emptied the clip, so this leaves it empty until SetClip runs, which GetDC and
    // SetViewport do afterwards.
    IntersectRect(&m_clip, &m_clip, &m_bounds);
    SelectBuffer();
    return 1;
}

// Frees the pixels but leaves an open DC open, with its own bitmap back in it. Clearing
// m_previousBitmap lets the next SelectBuffer store that bitmap again.
void Surface::FreeBuffer() {
    if (m_flags & kExternal) return;
    if (m_memoryDC && m_previousBitmap) {
        SelectObject(m_memoryDC, m_previousBitmap);
        m_previousBitmap = nullptr;
    }
    // This bitmap lies over the buffer's pixels, so it goes before they are freed.
    if (m_dcBitmap) DeleteObject(m_dcBitmap);
    m_dcBitmap = nullptr;
    if (m_buffer.pixels || m_buffer.header) m_buffer.Free();
    m_buffer.Init(nullptr, nullptr, nullptr);
    m_ringTop = m_ringBottom = m_ringShift = 0;
    m_flags = 0;
    m_window = nullptr;
    m_origin = {0, 0};
    m_bounds = {0, 0, 0, 0};
    m_clip = {0, 0, 0, 0};
}

// Takes and returns caller coordinates and stores the clip in bounds coordinates, cut to the
// bounds. With origin (40, 60), a rectangle of 0, 0, 10, 10 is stored as 40, 60, 50, 70. Since
// previous is written before rect is read, the two must not be the same object.
void Surface::SetClip(const RECT* rect, RECT* previous) {
    if (previous)
        *previous = {m_clip.left - m_origin.x, m_clip.top - m_origin.y, m_clip.right - m_origin.x,
                     m_clip.bottom - m_origin.y};
    const RECT r = rect ? *rect : m_presentRect;
    const RECT moved{r.left + m_origin.x, r.top + m_origin.y, r.right + m_origin.x, r.bottom + m_origin.y};
    IntersectRect(&m_clip, &moved, &m_bounds);
    ApplyDcClip();
}

void Surface::ApplyDcClip() {
    if (!m_memoryDC) return;
    // SelectClipRgn takes device pixels and ignores the viewport origin, so the bounds' top-left
    // is taken off by hand.
    const RECT device{m_clip.left - m_bounds.left, m_clip.top - m_bounds.top, m_clip.right - m_bounds.left,
                      m_clip.bottom - m_bounds.top};
    // Only the surface sets its DC's clip: the same rectangle again changes nothing.
    if (m_dcClipKnown && EqualRect(&device, &m_dcClip)) return;
    // One region serves every change (the DC keeps a copy of it).
    if (!m_clipRegion)
        m_clipRegion = CreateRectRgnIndirect(&device);
    else
        SetRectRgn(m_clipRegion, device.left, device.top, device.right, device.bottom);
    if (!m_clipRegion) return;
    m_dcClipKnown = SelectClipRgn(m_memoryDC, m_clipRegion) != ERROR;
    m_dcClip = device;
}

// Copies part of the buffer, or all of it for a null rect, into target. A target of another size
// is freed and made anew at 16 bits, from m_allocator if the caller names none.
BOOL Surface::CopyToBitmap(BitmapDescriptor* target, const RECT* rect, Allocator* allocator) {
    // Inside a ring piece the rows stay as they are, because the moved origin finds them.
    if (!m_inRingPiece) EndRing();
    if (!m_buffer.bitmap || !m_buffer.pixels || IsRectEmpty(&m_bounds)) return 0;
    const RECT r = rect ? *rect : m_bounds;
    const int w = r.right - r.left, h = r.bottom - r.top;
    if (w <= 0 || h <= 0) return 0;
    if (target->header && (target->header->biWidth != w || std::abs(static_cast<int>(target->header->biHeight)) != h)) {
        target->Free();
        target->Init(nullptr, nullptr, nullptr);
    }
    if (!target->pixels) {
        target->Init(nullptr, nullptr, nullptr);
        if (!AllocBitmap(target, w, h, 16, nullptr, 0, FALSE, allocator ? allocator : m_allocator)) return 0;
    }
    return CopyPart(target, r, r);
}

// Refreshes only rows top up to but not including bottom. Unlike CopyToBitmap it does not
// allocate: target must already have exactly the size of rect. An empty row range counts as
// success.
BOOL Surface::CopyRowsToBitmap(BitmapDescriptor* target, const RECT* rect, LONG top, LONG bottom) {
    if (!m_inRingPiece) EndRing();
    if (!m_buffer.bitmap || !m_buffer.pixels || !rect || !target || !target->pixels || !target->header) return 0;
    if (top >= bottom) return 1;
    if (target->header->biWidth != rect->right - rect->left ||
        std::abs(static_cast<int>(target->header->biHeight)) != rect->bottom - rect->top)
        return 0;
    return CopyPart(target, *rect, RECT{rect->left, std::max(top, rect->top), rect->right, std::min(bottom, rect->bottom)});
}

// Here r is the area the whole target stands for and rows is the part wanted from it. Pixels
// outside the clip keep their old content in the target.
BOOL Surface::CopyPart(BitmapDescriptor* target, const RECT& r, const RECT& rows) {
    // The clip and the source in caller coordinates moved by the origin (the
    // origin is 0 but inside a ring piece, where it finds the kept rows).
    const RECT clip{m_clip.left - m_origin.x, m_clip.top - m_origin.y, m_clip.right - m_origin.x,
                    m_clip.bottom - m_origin.y};
    RECT part;
    IntersectRect(&part, &rows, &clip);
    if (IsRectEmpty(&part)) return 1;
    const int srcBpp = m_buffer.header->biBitCount, dstBpp = target->header->biBitCount;
    // The target's first pixel is r's top-left: with r starting at row 20, a part starting at row
    // 25 goes to target row 5.
    BYTE* dst = target->pixels + target->topRowOffset + static_cast<ptrdiff_t>(part.top - r.top) * target->stride +
                static_cast<ptrdiff_t>(part.left - r.left) * target->bytesPerPixel;
    const BYTE* srcRow = m_buffer.pixels + m_buffer.topRowOffset +
                         static_cast<ptrdiff_t>(part.top + m_origin.y - m_bounds.top) * m_buffer.stride;
    const DWORD result = BlitConvert(dst, srcRow, part.left + m_origin.x - m_bounds.left, part.right - part.left, part.bottom - part.top,
                                     target->stride, m_buffer.stride, dstBpp, srcBpp,
                                     srcBpp <= 8 ? m_buffer.GetPalette565() : nullptr, CLR_NO_COLOR);
    if (result == 0) return 1;
    // Depths the pixel layer cannot convert go through GDI.
    if (!m_memoryDC || !target->bitmap || target->bitmap == BitmapDescriptor::kPlainMemory) return 0;
    // GDI needs the target in a DC of its own. The old bitmap is selected back before that DC is
    // deleted, which frees the target from it.
    HDC temporary = CreateCompatibleDC(m_memoryDC);
    if (!temporary) return 0;
    HGDIOBJ old = SelectObject(temporary, target->bitmap);
    BitBlt(temporary, part.left - r.left, part.top - r.top, part.right - part.left, part.bottom - part.top, m_memoryDC,
           part.left - m_bounds.left, part.top - m_bounds.top, SRCCOPY);
    SelectObject(temporary, old);
    DeleteDC(temporary);
    return 1;
}
