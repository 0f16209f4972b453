/*
 * Draws bitmaps, fills, frames and text onto a 16-bit surface. Callers pass coordinates relative
 * to m_origin; most methods add the origin, cut the result against m_clip and let PixelAt subtract
 * m_bounds to reach memory. The DrawBitmap methods pack their flags into BlitParams for Blit,
 * which copies one to one, while StretchBlit divides each axis into runs first. The pixel work
 * itself is left to the imaging kernels. Tinted palettes and blend tables are kept in the canvas
 * between calls.
 */
#include "gui/Canvas.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/Allocator.h"
#include "imaging/BlitConvert.h"
#include "imaging/ImagingStatus.h"
#include "imaging/PixelKernels.h"
#include "imaging/Rgb565.h"
#include "imaging/StretchBlit.h"
#include "platform/gdi.h"
#include "platform/windows.h"

namespace {

bool Empty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

RECT Intersect(const RECT& a, const RECT& b) {
    RECT r{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
    // An empty result is normalised to zeros, so rectangles that miss each other do not come back
    // with negative sizes.
    if (Empty(r)) r = {0, 0, 0, 0};
    return r;
}

int Width(const BitmapDescriptor* b) { return b->header ? b->header->biWidth : 0; }
// A negative biHeight marks a bitmap stored top row first; the size is its absolute value.
int Height(const BitmapDescriptor* b) { return b->header ? std::abs(static_cast<int>(b->header->biHeight)) : 0; }
int Bpp(const BitmapDescriptor* b) { return b->header ? b->header->biBitCount : 0; }

const BYTE* RowOf(const BitmapDescriptor* b, int y) {
    return b->pixels + b->topRowOffset + static_cast<ptrdiff_t>(y) * b->stride;
}

// Runs of one stretched axis from the cuts, the stretch point, the source
// size, the band and the clipped destination length; offset = first source pixel.
void AxisRuns(int c, int f, int P, int S, int B, int D, StretchRuns* runs, int* offset) {
    *runs = {0, 0, 0};
    // A single source pixel can only be repeated, so the cuts do not matter.
    if (S == 1) {
        runs->repeated = D;
        *offset = 0;
        return;
    }
    // T is the number of source pixels after the band, and t is how many of them remain visible
    // once the far cut is taken off. With S = 10, P = 4, B = 1 and no cuts, T is 5, and D = 20
    // gives 4 before, 11 repeated and 5 after.
    const int T = S - B - P;
    const int t = std::max(0, T - f);
    // The near cut has removed everything up to the tail, so the visible part is counted back from
    // the end of the source.
    if (T >= f + D) {
        runs->after = D;
        *offset = S - f - D;
    } else if (c >= P) {
        // The near cut ends at or past the stretch point. With S = 10, P = 4, B = 1, cuts 6 and 2
        // and D = 12, three tail pixels remain and nine are repeated.
        runs->repeated = D - t;
        runs->after = t;
        *offset = P;
    } else if (c + D <= P) {
        // The visible part ends before the stretch point, so it is a plain copy from the near cut
        // onwards.
        runs->before = D;
        *offset = c;
    } else {
        runs->before = P - c;
        runs->repeated = D - runs->before - t;
        runs->after = t;
        // The destination is too short for both fixed parts. One repeated pixel stays and the tail
        // takes the rest, so the three runs still add up to D; c + D > P holds here, which keeps
        // the tail from going negative.
        if (runs->repeated < 0) {
            runs->repeated = 1;
            runs->after = D - runs->before - 1;
        }
        *offset = c;
    }
}

}  // namespace

// A bitmap of another depth is replaced by null, since PixelAt assumes two bytes per pixel.
Canvas::Canvas(BitmapDescriptor* bitmap, Allocator* allocator)
    : Surface(bitmap && bitmap->header && bitmap->header->biBitCount == 16 ? bitmap : nullptr, allocator) {}

// The Adopt tag selects the constructor that takes the bitmap without the depth check.
Canvas::Canvas(BitmapDescriptor* bitmap, Allocator* allocator, Adopt) : Surface(bitmap, allocator) {}

Canvas* Canvas::CanvasOnBitmap(BitmapDescriptor* bitmap, Allocator* allocator) {
    return new (std::nothrow) Canvas(bitmap, allocator, Adopt{});
}

Canvas::~Canvas() {
    // PaletteFor took this buffer from the current allocator, so the same one must be current
    // here.
    if (m_palette) GetCurrentAllocator()->Free(m_palette);
}

// Converts a caller rectangle to clipped surface coordinates. Null stands for the whole clip, and
// false means that there is nothing to draw or no pixels to draw on.
bool Canvas::Area(const RECT* rect, RECT* out) const {
    if (!m_buffer.pixels) return false;
    RECT r = m_clip;
    if (rect) r = Intersect({rect->left + m_origin.x, rect->top + m_origin.y, rect->right + m_origin.x, rect->bottom + m_origin.y}, m_clip);
    *out = r;
    return !Empty(r);
}

// Expects coordinates with the origin already added and checks no range, so callers must clip
// first.
WORD* Canvas::PixelAt(int x, int y) const {
    return reinterpret_cast<WORD*>(m_buffer.pixels + m_buffer.topRowOffset +
                                   static_cast<ptrdiff_t>(y - m_bounds.top) * m_buffer.stride +
                                   static_cast<ptrdiff_t>(x - m_bounds.left) * 2);
}

const WORD* Canvas::PaletteFor(const BlitParams& p, const BitmapDescriptor* src, bool masked) {
    // A palette from the caller wins over a tint, and a tint wins over the bitmap's own palette.
    if (p.palette) return p.palette;
    if (p.fillColour != CLR_NO_COLOR && src->colorTable) {
        // One buffer serves every tint of this canvas, so a returned tinted palette holds until
        // the next tinted call.
        if (!m_palette) m_palette = static_cast<WORD*>(GetCurrentAllocator()->Alloc(256 * sizeof(WORD)));
        if (!m_palette) return nullptr;
        // biClrUsed 0 means a full table: 16 colours at 4 bits, 256 at 8. The limit of 256
        // protects both the buffer and the local array from a larger count in the header.
        int n = src->header->biClrUsed ? static_cast<int>(src->header->biClrUsed) : 1 << Bpp(src);
        n = std::min(n, 256);
        // The colour table is RGBQUAD (blue low); the tint reads COLORREF order.
        DWORD colours[256];
        for (int i = 0; i < n; ++i) {
            const RGBQUAD& q = src->colorTable[i];
            colours[i] = RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
        }
        TintRow32To16(m_palette, colours, n, p.fillColour, masked ? 0 : CLR_NO_COLOR);
        return m_palette;
    }
    return const_cast<BitmapDescriptor*>(src)->GetPalette565();
}

BOOL Canvas::Blit(RECT destination, const BlitParams* params) {
    const BlitParams& p = *params;
    const BitmapDescriptor* src = p.source && p.source->pixels ? p.source : nullptr;
    const BitmapDescriptor* mask = p.mask && p.mask->pixels ? p.mask : nullptr;
    // The source sets the available size; a mask on its own takes its place.
    const BitmapDescriptor* geometry = src ? src : mask;
    if (!geometry || !m_buffer.pixels) return 0;
    RECT d{destination.left + m_origin.x, destination.top + m_origin.y, destination.right + m_origin.x,
           destination.bottom + m_origin.y};
    RECT c = Intersect(d, m_clip);
    if (Empty(c)) return 0;
    // What the clip cuts off at the left and top must be skipped in the source too. A destination
    // starting 5 pixels left of the clip begins at source column 5.
    int offX = c.left - d.left, offY = c.top - d.top;
    int availW = Width(geometry), availH = Height(geometry);
    if (p.sourceRect) {
        offX += std::max<LONG>(0, p.sourceRect->left);
        offY += std::max<LONG>(0, p.sourceRect->top);
        // The right edge is an end column, not a width. For source columns 10 to 30 with 5 clipped
        // off, offX is 15 and at most 15 pixels are left.
        availW = std::min<int>(availW, p.sourceRect->right);
        availH = std::min<int>(availH, p.sourceRect->bottom);
    }
    const int w = std::min<int>(c.right - c.left, availW - offX), h = std::min<int>(c.bottom - c.top, availH - offY);
    // No scaling happens here, so a destination larger than the source stays untouched beyond it.
    if (w <= 0 || h <= 0) return 0;
    if (mask && Bpp(mask) != 8) return 0;
    WORD* dst = PixelAt(c.left, c.top);
    // The 16-bit kernels count the destination stride in pixels, whereas BlitConvert below is
    // given bytes.
    const int dstStride = m_buffer.stride / 2;
    const BYTE* maskRow = mask ? RowOf(mask, offY) + offX : nullptr;

    // A mask without a source acts as a stencil for the fill colour.
    if (!src) {
        FillMasked16(dst, maskRow, p.fillColour, w, h, dstStride, mask->stride);
        return 1;
    }
    const int sb = Bpp(src);
    const WORD* palette = sb <= 8 ? PaletteFor(p, src, mask != nullptr) : nullptr;
    if (sb <= 8 && !palette) return 0;
    if (mask) {
        if (sb == 8) {
            BlendMaskedIndexed8To16(dst, RowOf(src, offY) + offX, maskRow, palette, w, h, dstStride, src->stride,
                                    mask->stride);
            return 1;
        }
        // A deeper source through its mask: RGB565 has a masked blend; others are refused.
        if (sb == 16) {
            BlendMasked16(dst, reinterpret_cast<const WORD*>(RowOf(src, offY)) + offX, maskRow, w, h, dstStride,
                          src->stride / 2, mask->stride);
            return 1;
        }
        return 0;
    }
    // The converter reports success as 0, which is turned into this class's 1.
    return BlitConvert(dst, RowOf(src, offY), offX, w, h, m_buffer.stride, src->stride, Bpp(&m_buffer), sb, palette,
                       p.colourKey) == 0 ? 1 : 0;
}

BOOL Canvas::DrawBitmap(const POINT* at, BitmapDescriptor* bitmap, const RECT* source, DWORD flags, DWORD colour,
                        DWORD alpha) {
    if (!bitmap || !bitmap->header) return 0;
    BlitParams p;
    p.source = bitmap;
    p.sourceRect = source;
    if (flags & DRAW_KEY_FROM_COLOUR) p.colourKey = colour;
    if (flags & DRAW_FILL_FROM_COLOUR) p.fillColour = colour | 0xFF000000;
    if (flags & DRAW_CONSTANT_ALPHA) p.constantAlpha = alpha;
    // The destination size comes from the source rectangle or the whole bitmap, so the copy is one
    // to one.
    const LONG w = source ? source->right - source->left : Width(bitmap);
    const LONG h = source ? source->bottom - source->top : Height(bitmap);
    return Blit(RECT{at->x, at->y, at->x + w, at->y + h}, &p);
}

BOOL Canvas::DrawBitmapMasked(const POINT* at, BitmapDescriptor* bitmap, BitmapDescriptor* mask, const RECT* source,
                              DWORD flags, DWORD colour, DWORD alpha) {
    if (!bitmap || !mask) return 0;
    BlitParams p;
    // One of the two may lack pixels. Without source pixels the mask alone sets the size, and Blit
    // fills through it.
    p.source = bitmap->pixels ? bitmap : nullptr;
    p.mask = mask->pixels ? mask : nullptr;
    p.sourceRect = source;
    if (flags & DRAW_KEY_FROM_COLOUR) p.colourKey = colour;
    if (flags & DRAW_FILL_FROM_COLOUR) p.fillColour = colour | 0xFF000000;
    if (flags & DRAW_CONSTANT_ALPHA) p.constantAlpha = alpha;
    const BitmapDescriptor* sized = p.source ? p.source : p.mask;
    if (!sized) return 0;
    const LONG w = source ? source->right - source->left : Width(sized);
    const LONG h = source ? source->bottom - source->top : Height(sized);
    return Blit(RECT{at->x, at->y, at->x + w, at->y + h}, &p);
}

BOOL Canvas::StretchBlit(RECT destination, const BlitParams* params, const POINT* stretch, const SIZE* band) {
    const BlitParams& p = *params;
    BitmapDescriptor* src = p.source && p.source->pixels ? p.source : nullptr;
    const BitmapDescriptor* mask = p.mask && p.mask->pixels ? p.mask : nullptr;
    if (!src || !m_buffer.pixels) return 0;
    // The mask must describe the same pixels as the source.
    if (mask && (Width(mask) != Width(src) || Height(mask) != Height(src) || Bpp(mask) != 8)) return 0;
    // Index 0 is the horizontal axis and 1 the vertical one in all the arrays below.
    const int S[2] = {Width(src), Height(src)};
    // A stretch point of -1 means that the axis is not stretched.
    int P[2] = {stretch ? static_cast<int>(stretch->x) : -1, stretch ? static_cast<int>(stretch->y) : -1};
    const int B[2] = {band ? static_cast<int>(band->cx) : 1, band ? static_cast<int>(band->cy) : 1};
    RECT d{destination.left + m_origin.x, destination.top + m_origin.y, destination.right + m_origin.x,
           destination.bottom + m_origin.y};
    // A point past the end moves to the last source pixel, so there is a pixel to repeat.
    for (int a = 0; a < 2; ++a) P[a] = std::min(P[a], S[a] - 1);
    // An axis without stretching cannot cover more than the source has, so the destination shrinks
    // to the source size. This must precede the clipping, because the cuts are measured from these
    // edges.
    if (P[0] < 0) d.right = std::min<LONG>(d.right, d.left + S[0]);
    if (P[1] < 0) d.bottom = std::min<LONG>(d.bottom, d.top + S[1]);
    const RECT c = Intersect(d, m_clip);
    if (Empty(c)) return 0;
    // The cuts say how much of the full destination the clip hides on either side. AxisRuns needs
    // them to keep the fixed ends in place when a part is repainted.
    const int nearCut[2] = {static_cast<int>(c.left - d.left), static_cast<int>(c.top - d.top)};
    const int farCut[2] = {static_cast<int>(d.right - c.right), static_cast<int>(d.bottom - c.bottom)};
    const int D[2] = {static_cast<int>(c.right - c.left), static_cast<int>(c.bottom - c.top)};
    StretchRuns runs[2];
    int offset[2];
    for (int a = 0; a < 2; ++a) {
        if (P[a] < 0) {
            // Unstretched, the axis is one plain run that starts where the clip does.
            runs[a] = {D[a], 0, 0};
            offset[a] = nearCut[a];
        } else {
            AxisRuns(nearCut[a], farCut[a], P[a], S[a], B[a], D[a], &runs[a], &offset[a]);
        }
    }
    const int sb = Bpp(src);
    const WORD* palette = sb <= 8 ? PaletteFor(p, src, mask != nullptr) : nullptr;
    if (sb == 8 && !palette) return 0;
    StretchMask m;
    m.colourKey = p.colourKey;
    // The mask starts at the same pixel offset as the source, so both advance through the same
    // runs.
    m.mask = mask ? RowOf(mask, offset[1]) + offset[0] : nullptr;
    m.maskStride = mask ? mask->stride : 0;
    m.constantAlpha = p.constantAlpha;
    const BYTE* srcStart = RowOf(src, offset[1]) + static_cast<ptrdiff_t>(offset[0]) * src->bytesPerPixel;
    return StretchBlitTo16(PixelAt(c.left, c.top), srcStart, &runs[0], &runs[1], m_buffer.stride, src->stride,
                           Bpp(&m_buffer), sb, palette, &m) == 0 ? 1 : 0;
}

void Canvas::FillRect(const RECT* rect, DWORD argb) {
    // CANVAS_SHADE is a command rather than a colour and must be caught before its top byte is
    // read as alpha.
    if (argb == CANVAS_SHADE) {
        ShadeRect(rect, 1);
        return;
    }
    RECT r;
    if (!Area(rect, &r)) return;
    const int w = r.right - r.left, h = r.bottom - r.top;
    // Opaque colours need no reading of the destination and take the direct fill.
    if ((argb >> 24) == 255) {
        FillRect16(PixelAt(r.left, r.top), argb & 0xFFFFFF, w, h, m_buffer.stride / 2);
        return;
    }
    // The tables depend on the colour alone, so repeated fills with the same one reuse them. The
    // first 64 bytes serve the 6-bit green values, the last 32 the 5-bit values.
    if (argb != m_blendColour) {
        BYTE table[96];
        BuildGreyBlendTable(table, argb);
        std::memcpy(m_blend6, table, 64);
        std::memcpy(m_blend5, table + 64, 32);
        m_blendColour = argb;
    }
    for (int y = r.top; y < r.bottom; ++y) {
        WORD* d = PixelAt(r.left, y);
        for (int x = 0; x < w; ++x) {
            const WORD p = d[x];
            // Blue and red both have five bits and share one table.
            d[x] = BgrTo565(m_blend5[p & 0x1F], m_blend6[(p >> 5) & 0x3F], m_blend5[p >> 11]);
        }
    }
}

// Scales the pixels towards black; alpha is the share that is kept, from 0 to 255. Alpha 255 gives
// k = 0 and changes nothing.
void Canvas::ShadeRect(const RECT* rect, int alpha) {
    RECT r;
    if (!Area(rect, &r)) return;
    const uint32_t k = static_cast<uint32_t>((255 - alpha) >> 3);
    for (int y = r.top; y < r.bottom; ++y) {
        WORD* d = PixelAt(r.left, y);
        for (int x = 0; x < r.right - r.left; ++x) {
            // Red and blue are scaled in one multiplication, because the empty green field between
            // them takes up the carry bits.
            const uint32_t rb = d[x] & 0xF81F, g = d[x] & 0x07E0;
            // The masks drop fractions that spill into the neighbouring field. With alpha 128, k
            // is 15 and full green 63 becomes 33.
            const uint32_t nrb = (rb - ((rb * k + 31) >> 5)) & 0xF81F, ng = (g - ((g * k + 31) >> 5)) & 0x07E0;
            d[x] = static_cast<WORD>(nrb | ng);
        }
    }
}

void Canvas::FillOutside(const RECT* outer, const RECT* inner, DWORD argb) {
    // Work in caller coordinates: the clip without the origin.
    const RECT clip{m_clip.left - m_origin.x, m_clip.top - m_origin.y, m_clip.right - m_origin.x, m_clip.bottom - m_origin.y};
    const RECT o = Intersect(*outer, clip);
    if (Empty(o)) return;
    RECT i = Intersect(*inner, clip);
    // With no visible inner part, the whole outer rectangle is filled.
    if (Empty(i)) {
        FillRect(&o, argb);
        return;
    }
    i = Intersect(i, o);
    // Full-width strips lie above and below, side strips between them. For an inner rectangle
    // within the outer one they do not overlap, so a translucent colour is blended once per pixel.
    const RECT bands[4] = {
        {o.left, o.top, o.right, i.top},
        {o.left, i.bottom, o.right, o.bottom},
        {o.left, i.top, i.left, i.bottom},
        {i.right, i.top, o.right, i.bottom},
    };
    for (const RECT& b : bands)
        if (!Empty(b)) FillRect(&b, argb);
}

void Canvas::DrawFrame(const RECT* rect, COLORREF colour, int thickness) {
    if (!m_buffer.pixels) return;
    // Unlike the fills, this works in bitmap coordinates with m_bounds taken off; the band helper
    // adds it back for PixelAt.
    RECT r{rect->left + m_origin.x - m_bounds.left, rect->top + m_origin.y - m_bounds.top,
           rect->right + m_origin.x - m_bounds.left, rect->bottom + m_origin.y - m_bounds.top};
    const RECT clip{m_clip.left - m_bounds.left, m_clip.top - m_bounds.top, m_clip.right - m_bounds.left,
                    m_clip.bottom - m_bounds.top};
    if (r.top < 0 || r.bottom < 0 || r.top >= clip.bottom || r.left >= clip.right) return;
    const LONG bw = Width(&m_buffer), bh = Height(&m_buffer);
    // An edge beyond the bitmap is pulled in to its border: a right edge of 300 on a bitmap 240
    // wide is drawn at column 239 when the thickness is 1.
    r.right = std::min(r.right, bw);
    r.bottom = std::min(r.bottom, bh);
    r.left = std::max<LONG>(r.left, 0);
    const RECT buffer{0, 0, bw, bh};
    auto band = [&](RECT b) {
        b = Intersect(b, buffer);
        if (Empty(b)) return;
        FillRect16(PixelAt(b.left + m_bounds.left, b.top + m_bounds.top), colour, b.right - b.left, b.bottom - b.top,
                   m_buffer.stride / 2);
    };
    // A rectangle without height becomes a horizontal line one pixel thick, and one without width
    // a vertical line.
    if (r.bottom == r.top) {
        band({r.left, r.top, r.right, r.top + 1});
        return;
    }
    if (r.right == r.left) {
        band({r.left, r.top, r.left + 1, r.bottom});
        return;
    }
    // The thickness grows inwards from the rectangle.
    band({r.left, r.top, r.right, r.top + thickness});
    band({r.left, r.top, r.left + thickness, r.bottom});
    band({r.left, r.bottom - thickness, r.right, r.bottom});
    band({r.right - thickness, r.top, r.right, r.bottom});
}

int Canvas::DrawText(const WCHAR* text, int length, RECT* rect, UINT format) {
    // Text goes through GDI and needs the memory DC; without one the result is 0. The rectangle is
    // handed on without adding the origin.
    if (!m_memoryDC) return 0;
    return ::DrawTextW(m_memoryDC, text, length, rect, format);
}
