#include "gui/Surface.h"

#include <algorithm>

#include "base/Allocator.h"
#include "imaging/BlitConvert.h"
#include "imaging/ImagingStatus.h"

namespace {

bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

RECT Intersect(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    if (Empty(r)) r = {0, 0, 0, 0};
    return r;
}

}  // namespace

Surface::Surface(BitmapDescriptor* bitmap, Allocator* allocator) : m_allocator(allocator) {
    m_buffer.Init(nullptr, nullptr, nullptr);
    if (bitmap && bitmap->pixels && bitmap->header) {
        m_buffer = *bitmap;
        m_flags = kExternal;
        m_bounds = m_presentRect = m_clip = {0, 0, bitmap->header->biWidth, std::abs(static_cast<int>(bitmap->header->biHeight))};
    }
}

Surface::~Surface() { FreeBuffer(); }

BOOL Surface::AllocBuffer(const RECT* rect) {
    if (m_flags & kExternal) return 1;
    if (!rect) return 0;
    const int w = rect->right - rect->left, h = rect->bottom - rect->top;
    if (w <= 0 || h <= 0) return 0;
    if (m_buffer.pixels && m_buffer.header && m_buffer.header->biWidth >= w &&
        std::abs(static_cast<int>(m_buffer.header->biHeight)) >= h) {
        m_bounds = *rect;
        return 1;
    }
    FreeBuffer();
    BitmapDescriptor made{};
    made.Init(nullptr, nullptr, nullptr);
    if (!AllocBitmap(&made, w, h, 16, nullptr, 0, TRUE, m_allocator)) return 0;
    m_buffer = made;
    m_bounds = *rect;
    m_clip = Intersect(m_clip, m_bounds);
    return 1;
}

void Surface::FreeBuffer() {
    if (m_flags & kExternal) return;
    if (m_buffer.pixels || m_buffer.header) m_buffer.Free();
    m_buffer.Init(nullptr, nullptr, nullptr);
    m_flags = 0;
    m_window = nullptr;
    m_origin = {0, 0};
    m_bounds = {0, 0, 0, 0};
    m_clip = {0, 0, 0, 0};
}

void Surface::SetClip(const RECT* rect, RECT* previous) {
    if (previous)
        *previous = {m_clip.left - m_origin.x, m_clip.top - m_origin.y, m_clip.right - m_origin.x,
                     m_clip.bottom - m_origin.y};
    const RECT r = rect ? *rect : m_presentRect;
    const RECT moved{r.left + m_origin.x, r.top + m_origin.y, r.right + m_origin.x, r.bottom + m_origin.y};
    m_clip = Intersect(moved, m_bounds);
}

BOOL Surface::CopyToBitmap(BitmapDescriptor* target, const RECT* rect, Allocator* allocator) {
    if (!m_buffer.bitmap || !m_buffer.pixels || Empty(m_bounds)) return 0;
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
    const RECT part = Intersect(r, m_clip);
    if (Empty(part)) return 1;
    const int srcBpp = m_buffer.header->biBitCount, dstBpp = target->header->biBitCount;
    BYTE* dst = target->pixels + target->topRowOffset + static_cast<ptrdiff_t>(part.top - r.top) * target->stride +
                static_cast<ptrdiff_t>(part.left - r.left) * target->bytesPerPixel;
    const BYTE* srcRow = m_buffer.pixels + m_buffer.topRowOffset + static_cast<ptrdiff_t>(part.top - m_bounds.top) * m_buffer.stride;
    const DWORD result = BlitConvert(dst, srcRow, part.left - m_bounds.left, part.right - part.left, part.bottom - part.top,
                                     target->stride, m_buffer.stride, dstBpp, srcBpp,
                                     srcBpp <= 8 ? m_buffer.GetPalette565() : nullptr, CLR_NO_COLOR);
    return result == 0 ? 1 : 0;
}
