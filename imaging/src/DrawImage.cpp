/*
 * Draws a picture into another one at any zoom and rotation, and builds scaled or turned copies of
 * surfaces. The entry points turn their fit, cover, crop and centre options into a zoom and the
 * destination position of the picture's centre. Multiples of 90 degrees go through QuarterTurn,
 * which maps each axis in 16.16 fixed point and lets RenderQuarter choose between plain copy,
 * filtered reduction and nearest-pixel walk; other angles go to GeneralAngle. Rotations are in
 * hundredths of a degree in DrawParams, but in whole degrees for ComputeFitZoom and the
 * ImageSurface methods.
 */
#include "imaging/DrawImage.h"

#include <algorithm>
#include <cmath>
#include <memory>
#include <optional>
#include <tuple>

#include "base/WaitCursor.h"
#include "imaging/AffineBlits.h"
#include "imaging/BlitConvert.h"
#include "imaging/ColorAdjustTable.h"
#include "imaging/ImageSurface.h"
#include "imaging/ImagingContext.h"
#include "imaging/ImagingStatus.h"
#include "imaging/Resample.h"
#include "imaging/Rgb565.h"
#include "imaging/ViewerServices.h"
#include "platform/rect.h"

namespace {

int Width(const BitmapDescriptor* b) { return b && b->header ? b->header->biWidth : 0; }
// A negative biHeight marks a top-down bitmap, so the sign is dropped here; row direction comes
// from topRowOffset and stride in InitPixelWalk.
int Height(const BitmapDescriptor* b) { return b && b->header ? std::abs(static_cast<int>(b->header->biHeight)) : 0; }
int Bpp(const BitmapDescriptor* b) { return b && b->header ? b->header->biBitCount : 0; }

// Callers run this before intersecting, because a rectangle with swapped edges would otherwise
// count as empty.
void Order(RECT* r) {
    if (r->left > r->right) std::swap(r->left, r->right);
    if (r->top > r->bottom) std::swap(r->top, r->bottom);
}

// Zooms whose 16.16 steps do not fit 32 bits draw nothing.
bool UsableZoom(double zoom) { return zoom > 0.0 && zoom <= 65536.0 && 65536.0 / zoom < 2147483647.0; }

// Returns the number of quarter turns, 0 to 3, or -1 for any other angle. For example -9000 wraps
// to 27000 and gives 3, while 4500 gives -1.
int QuarterOf(int rotation) {
    int r = rotation % 36000;
    if (r < 0) r += 36000;
    return r % 9000 == 0 ? r / 9000 : -1;
}

// One destination axis of a quarter-turn mapping: destination pixels
// [d0, d0 + n) sample, at their centres, source positions s0 + k * step
// (16.16, in the source's own orientation, k counted along the walk).
struct Axis {
    int d0 = 0, n = 0;
    int64_t s0 = 0;
    int first = 0, last = 0;   // source pixels sampled
    int edge = 0;              // source pixel under the near edge of the walk's first pixel
    int bound = 0;             // end of the source bounds along this axis
};

// u(x) = (x - c) / zoom + turned / 2 maps destination x to the turned source;
// [tLo, tHi) bounds the turned source and [dLo, dHi) the destination. On a
// reversed axis the source coordinate is turned - u and the walk starts at the
// far end of the destination.
bool MapAxis(double c, int dLo, int dHi, int tLo, int tHi, int turned, double zoom, int64_t g, bool reversed,
             Axis* a) {
    // A destination pixel belongs to the walk when its centre, x + 0.5, falls inside the mapped
    // source bounds. A source of 100 pixels at zoom 0.5 centred on 25 gives lo = -0.5 and hi =
    // 49.5, hence pixels 0 to 49.
    const double lo = c + (tLo - turned / 2.0) * zoom - 0.5, hi = c + (tHi - turned / 2.0) * zoom - 0.5;
    // Clamped to the destination while still double, so a far-off position at a large zoom cannot
    // overflow the integer cast.
    const double dl = std::max<double>(dLo, std::ceil(lo)), dh = std::min<double>(dHi, std::ceil(hi));
    if (!(dh > dl)) return false;
    int64_t d0 = static_cast<int64_t>(dl), d1 = static_cast<int64_t>(dh);
    auto u = [&](double x) { return (x - c) / zoom + turned / 2.0; };
    // The bounds go back to the source's own orientation. With turned = 100, a reversed range 10
    // to 40 becomes 60 to 90.
    const int bLo = reversed ? turned - tHi : tLo, bHi = reversed ? turned - tLo : tHi;
    const double first = reversed ? turned - u(static_cast<double>(d1) - 0.5) : u(static_cast<double>(d0) + 0.5);
    int64_t s0 = std::llround(first * 65536.0);
    // Rounding may land exactly on the end bound; the clamp keeps the first sample within the last
    // source pixel.
    s0 = std::clamp<int64_t>(s0, static_cast<int64_t>(bLo) << 16, (static_cast<int64_t>(bHi) << 16) - 1);
    int64_t n = d1 - d0;
    while (n > 0 && ((s0 + (n - 1) * g) >> 16) >= bHi) {
        --n;   // the truncated step can only fall short, so this drops at most a pixel
        // The dropped pixel is the last of the walk, which on a reversed axis is the leftmost or
        // topmost destination pixel, so d0 moves instead of d1.
        if (reversed) ++d0; else --d1;
    }
    if (n <= 0) return false;
    a->d0 = static_cast<int>(d0);
    a->n = static_cast<int>(n);
    a->s0 = s0;
    a->first = static_cast<int>(s0 >> 16);
    a->last = static_cast<int>((s0 + (n - 1) * g) >> 16);
    a->bound = bHi;
    // The near edge differs from the first sample: 100 source pixels at zoom 0.5 are first sampled
    // at 1.0, but the first destination pixel starts to cover them at 0. The small epsilon stops a
    // result such as 2.9999999999 from being floored to 2.
    const double near = reversed ? turned - u(static_cast<double>(d0 + n)) : u(static_cast<double>(d0));
    a->edge = static_cast<int>(std::clamp<double>(std::floor(near + 1e-9), bLo, bHi - 1));
    return true;
}

// Bounds of a source rectangle in the turned space of quarter q.
RECT TurnedBounds(const RECT& s, int q, int sw, int sh) {
    // Quarter 1 turns counterclockwise: source y becomes x, and sw minus source x becomes y. With
    // sw = 100, the rectangle (10, 5, 30, 20) becomes (5, 70, 20, 90). MapAxis callers and
    // TurnedWalk rely on the same convention.
    switch (q) {
        case 1: return {s.top, sw - s.right, s.bottom, sw - s.left};
        case 2: return {sw - s.right, sh - s.bottom, sw - s.left, sh - s.top};
        case 3: return {sh - s.bottom, s.left, sh - s.top, s.right};
        default: return s;
    }
}

// The destination walk of quarter q over dest rectangle d.
PixelRect TurnedWalk(const BitmapDescriptor* dst, const RECT& d, int q) {
    PixelRect w;
    InitPixelWalk(&w, dst, &d);
    // The turn is expressed through the start pixel and the steps alone, so width keeps counting
    // along source x and height along source y. For quarter 1 the walk starts at the bottom left,
    // goes up for each source pixel and right for each source row. The blitters thus read the
    // source in its natural order.
    const int W = w.width, H = w.height, ps = w.pixelStep, rs = w.rowStep;
    switch (q) {
        case 1:
            w.pixels += static_cast<ptrdiff_t>(H - 1) * rs;
            w.width = H;
            w.height = W;
            w.pixelStep = -rs;
            w.rowStep = ps;
            break;
        case 2:
            w.pixels += static_cast<ptrdiff_t>(H - 1) * rs + static_cast<ptrdiff_t>(W - 1) * ps;
            w.pixelStep = -ps;
            w.rowStep = -rs;
            break;
        case 3:
            w.pixels += static_cast<ptrdiff_t>(W - 1) * ps;
            w.width = H;
            w.height = W;
            w.pixelStep = rs;
            w.rowStep = -ps;
            break;
        default: break;
    }
    return w;
}

// The colour table of one call: the given one, or a temporary from settings.
struct CallTable {
    ColorAdjustTable* table = nullptr;
    std::unique_ptr<ColorAdjustTable> temporary;
    explicit CallTable(const DrawParams& p) {
        if (p.table) {
            // The caller keeps ownership of a given table, which also takes precedence over
            // settings. Neutral settings leave table null, so the plain copy remains possible.
            table = p.table;
        } else if (p.settings && !IsNeutralColorSettings(*p.settings)) {
            temporary.reset(new (std::nothrow) ColorAdjustTable(*p.settings));
            table = temporary.get();
        }
    }
};

// Maps each channel value to itself, for the reduction, which is handed channel tables even when
// no colour is adjusted.
struct Identity {
    BYTE t[256];
    Identity() {
        for (int i = 0; i < 256; ++i) t[i] = static_cast<BYTE>(i);
    }
};

const DWORD* ColourTableOf(const BitmapDescriptor* b) { return reinterpret_cast<const DWORD*>(b->colorTable); }

// Meant for depths up to 8, where the shift is a real palette size. A biClrUsed of zero or one
// beyond the full size means a full palette: 8 bits with 16 used gives 16, with 0 used gives 256.
int ColourCount(const BitmapDescriptor* b) {
    const int bpp = Bpp(b);
    const int full = 1 << bpp;
    const int used = b->header ? static_cast<int>(b->header->biClrUsed) : 0;
    return used > 0 && used < full ? used : full;
}

// Draws the quarter-turn walks; chooses copy, reduction or nearest-pixel walk.
DWORD RenderQuarter(BitmapDescriptor* dst, const RECT& d, BitmapDescriptor* src, const RECT& s, int q, double zoom,
                    DWORD flags, const DrawParams& p, int resampleSrcW, int resampleSrcH, int phaseX, int phaseY) {
    CallTable ct(p);
    const DWORD key = p.colourKey;
    const int sb = Bpp(src), db = Bpp(dst);
    PixelRect tw = TurnedWalk(dst, d, q);
    PixelRect sw;
    InitPixelWalk(&sw, src, &s);

    // A phase of 0x8000 is half a pixel in 16.16, meaning that samples hit the source pixel
    // centres. A picture 5 pixels wide centred on x = 2 is sampled on pixel borders instead, so
    // even at zoom 1 it takes the scaled walk.
    if (zoom == 1.0 && q == 0 && !ct.table && key == CLR_NO_COLOR && phaseX == 0x8000 && phaseY == 0x8000) {
        const WORD* pal = sb <= 8 ? src->GetPalette565() : nullptr;
        const BYTE* srcRow = src->pixels + src->topRowOffset + static_cast<ptrdiff_t>(s.top) * src->stride;
        return BlitConvert(tw.pixels, srcRow, s.left, tw.width, tw.height, tw.rowStep, src->stride, db, sb, pal,
                           CLR_NO_COLOR, ColourTableOf(src));
    }

    ChannelTables tables{};
    if (ct.table) {
        tables = ct.table->GetChannelTables();
        // A null red table is the sign that the tables could not be built. Without a colour table
        // the struct stays zeroed, which the code below reads as no adjustment.
        if (!tables.red) return IMG_E_OUTOFMEMORY;
    }
    if ((flags & DRAW_FILTERED) && zoom < 1.0) {
        static const Identity identity;
        ChannelTables rt = tables;
        if (!rt.red) {
            ImagingContext* context = GetImagingContext();
            ColorAdjustTable* def = context ? context->GetDefaultColorAdjustTable() : nullptr;
            // Without an adjustment of its own, the call uses the context's default table, then
            // the identity if there is no context or its tables are missing.
            rt = def ? def->GetChannelTables() : ChannelTables{};
            if (!rt.red) rt = {identity.t, identity.t, identity.t};
        }
        PixelRect rs = sw;
        rs.width = resampleSrcW;
        rs.height = resampleSrcH;
        // The box grid starts at the first pixel drawn, so a cropped or
        // offset reduction has no partial first row or column.
        rs.originX = rs.originY = 0;
        ImagingProgressProc cb = p.progress;
        void* ctx = p.progressContext;
        // A long reduction without a progress display of the caller's shows the
        // wait cursor when asked to.
        const bool wait = !cb && (flags & DRAW_WAIT_CURSOR) &&
                          static_cast<int64_t>(s.right - s.left) * (s.bottom - s.top) > 490000;
        // The caller's progress callback wins; the abort check is installed just when there is
        // none.
        if (!cb && (flags & DRAW_ABORTABLE)) cb = ContinueUnlessAborted;
        DWORD r;
        {
            // The scope ends the wait cursor as soon as Resample returns, before the nearest-pixel
            // walk that may follow.
            std::optional<WaitCursor> cursor;
            if (wait) cursor.emplace(TRUE);
            r = Resample(&tw, &rs, ColourTableOf(src), zoom, &rt, cb, ctx);
        }
        // An unsupported combination falls through to the nearest-pixel walk; success, abort and
        // other errors end the call here.
        if (r != IMG_E_UNSUPPORTED) return r;
    }

    WORD local[256];
    const WORD* pal = nullptr;
    if (sb <= 8) {
        // For a 16-bit target the palette is adjusted up front, at most 256 conversions however
        // large the picture is. Red sits at the start of the table block, green and blue at their
        // offsets.
        if (db == 16 && ct.table && src->colorTable) {
            const BYTE* t = ct.table->EnsureTables();
            if (!t) return IMG_E_OUTOFMEMORY;
            const int n = ColourCount(src);
            for (int i = 0; i < n; ++i) {
                const RGBQUAD& c = src->colorTable[i];
                local[i] = BgrTo565(t[ColorAdjustTable::kBlueOffset + c.rgbBlue],
                                    t[ColorAdjustTable::kGreenOffset + c.rgbGreen], t[c.rgbRed]);
            }
            // Pixels may hold indices beyond the palette's colour count; they come out black
            // rather than reading uninitialised entries.
            for (int i = n; i < 256; ++i) local[i] = 0;
            pal = local;
        } else {
            pal = src->GetPalette565();
        }
    }
    return BlitScaled(&tw, &sw, pal, ct.table ? &tables : nullptr, zoom, key, phaseX, phaseY);
}

// Quarter turn of the whole (or a bounded part of the) source, its image
// centre at (cx, cy) in the destination.
DWORD QuarterTurn(BitmapDescriptor* dst, RECT* rect, const RECT& area, BitmapDescriptor* src, const RECT& bounds,
                  int q, double cx, double cy, double zoom, DWORD flags, const DrawParams& p) {
    const int sw = Width(src), sh = Height(src);
    const int turnedW = (q & 1) ? sh : sw, turnedH = (q & 1) ? sw : sh;
    const RECT tb = TurnedBounds(bounds, q, sw, sh);
    // Source advance per destination pixel, truncated to 16.16: zoom 0.3 gives 218453. UsableZoom
    // must have passed, since it keeps this value at 1 or more and within 32 bits.
    const int64_t g = static_cast<int32_t>(65536.0 / zoom);
    // Which destination axes walk the source backwards.
    const bool revX = q == 2 || q == 3, revY = q == 1 || q == 2;
    Axis ax, ay;
    // No overlap is a success with nothing drawn, and rect is left as it was.
    if (!MapAxis(cx, area.left, area.right, tb.left, tb.right, turnedW, zoom, g, revX, &ax) ||
        !MapAxis(cy, area.top, area.bottom, tb.top, tb.bottom, turnedH, zoom, g, revY, &ay))
        return 0;
    const RECT d{ax.d0, ay.d0, ax.d0 + ax.n, ay.d0 + ay.n};
    if (flags & DRAW_COMPUTE_ONLY) {
        // Reports the exact pixel rectangle a drawing call would fill, without touching the
        // target.
        if (rect) *rect = d;
        return 0;
    }
    // Destination x walks source y for odd quarters, source x otherwise.
    const Axis& forX = (q & 1) ? ay : ax;
    const Axis& forY = (q & 1) ? ax : ay;
    const bool filtered = (flags & DRAW_FILTERED) && zoom < 1.0;
    // The reduction reads what the target covers; the nearest-pixel walk what it samples.
    auto start = [&](const Axis& a) { return filtered ? a.edge : a.first; };
    // The filtered extent rounds up the source length covered and stops at the bound. Three pixels
    // at zoom 0.3 cover 3 * 218453 = 655359, just short of 10 pixels, and the added 65535 makes it
    // 10.
    auto extent = [&](const Axis& a) {
        if (!filtered) return a.last - a.first + 1;
        return static_cast<int>(std::min<int64_t>(a.bound - a.edge, ((static_cast<int64_t>(a.n) * g) + 65535) >> 16));
    };
    const RECT s{start(forX), start(forY), start(forX) + extent(forX), start(forY) + extent(forY)};
    // The whole part of s0 already chose the start pixel for the nearest walk; its low 16 bits
    // travel along as the position inside that pixel.
    return RenderQuarter(dst, d, src, s, q, zoom, flags, p, s.right - s.left, s.bottom - s.top,
                         static_cast<int>(forX.s0 & 0xFFFF), static_cast<int>(forY.s0 & 0xFFFF));
}

// Draws at a free angle by stepping through the source in a slanted line for each destination row.
// It takes just the rotation and background from p, so colour key, colour settings and progress
// have no effect here.
DWORD GeneralAngle(BitmapDescriptor* dst, RECT* rect, const RECT& area, BitmapDescriptor* src, double cx, double cy,
                   double zoom, DWORD flags, const DrawParams& p) {
    const float theta = static_cast<float>(p.rotation % 36000 * 3.14159265358979323846 / 18000.0);
    const float c = std::cos(theta), s = std::sin(theta);
    const int64_t icx = static_cast<int64_t>(cx), icy = static_cast<int64_t>(cy);
    const int sw = Width(src), sh = Height(src);
    // Half the size of the box around the turned picture, plus one pixel of margin. A 100 by 50
    // picture at 45 degrees and zoom 1 gives (70.7 + 35.4) / 2 + 1, so 54.
    const int64_t hw = static_cast<int64_t>((sw * std::fabs(c) + sh * std::fabs(s)) * zoom / 2 + 1.0);
    const int64_t hh = static_cast<int64_t>((sw * std::fabs(s) + sh * std::fabs(c)) * zoom / 2 + 1.0);
    // The box can exceed the range of LONG at large zooms; clamping before the cast keeps its
    // edges in order.
    RECT extent{static_cast<LONG>(std::clamp<int64_t>(icx - hw, INT32_MIN, INT32_MAX)),
                static_cast<LONG>(std::clamp<int64_t>(icy - hh, INT32_MIN, INT32_MAX)),
                static_cast<LONG>(std::clamp<int64_t>(icx + hw, INT32_MIN, INT32_MAX)),
                static_cast<LONG>(std::clamp<int64_t>(icy + hh, INT32_MIN, INT32_MAX))};
    RECT d;
    IntersectRect(&d, &area, &extent);
    if (IsRectEmpty(&d)) return 0;
    if (flags & DRAW_COMPUTE_ONLY) {
        if (rect) *rect = d;
        return 0;
    }
    // Checked after the compute-only exit, so the extent can be asked for at any target depth even
    // though drawing needs 16 bits.
    if (Bpp(dst) != 16) return IMG_E_UNSUPPORTED;
    PixelRect tw, swalk;
    InitPixelWalk(&tw, dst, &d);
    InitPixelWalk(&swalk, src, nullptr);
    const int64_t rcx = icx - d.left, rcy = icy - d.top;
    // One destination pixel to the right moves the source position by (B, A), one down by (-A, B),
    // both in 16.16. At 90 degrees this would agree with quarter 1.
    const int A = static_cast<int>(s * 65536.0 / zoom), B = static_cast<int>(c * 65536.0 / zoom);
    // Source position for column 0, with half a pixel added for the centre and half the source
    // size to move the origin to its corner. If A were 0, B = 65536, rcx = 100 and sw = 200, the
    // terms leave 32768, the middle of source pixel 0. The row part is passed separately as rcy <<
    // 16.
    const int64_t startU = (B >> 1) - static_cast<int64_t>(B >> 8) * (rcx << 8) - (A >> 1) + (static_cast<int64_t>(sw) << 15);
    const int64_t startV = (A >> 1) - static_cast<int64_t>(A >> 8) * (rcx << 8) + (B >> 1) + (static_cast<int64_t>(sh) << 15);
    const WORD* pal = Bpp(src) <= 8 ? src->GetPalette565() : nullptr;
    if (Bpp(src) <= 8 && !pal) return IMG_E_OUTOFMEMORY;
    return BlitRotated(&tw, &swalk, A, B, startU, startV, rcy << 16, pal, nullptr, p.background);
}

// Common path for whole-source drawing. Missing pictures or an unusable zoom are errors, whereas
// an empty clip or overlap returns 0.
DWORD RenderRotated(BitmapDescriptor* dst, RECT* rect, const RECT& destRect, BitmapDescriptor* src, double cx,
                    double cy, double zoom, DWORD flags, const DrawParams& p) {
    if (!src || !src->pixels || !src->header || !dst || !dst->pixels || !dst->header) return IMG_E_NOTHINGTODRAW;
    if (!UsableZoom(zoom)) return IMG_E_NOTHINGTODRAW;
    const RECT whole{0, 0, Width(dst), Height(dst)};
    RECT clip = p.clip ? *p.clip : whole;
    Order(&clip);
    // Limiting the clip to the target is what keeps the later pixel walks inside its memory,
    // because InitPixelWalk does no clipping.
    IntersectRect(&clip, &clip, &whole);
    RECT r = destRect;
    Order(&r);
    if (IsRectEmpty(&clip) || IsRectEmpty(&r)) return 0;
    RECT area;
    IntersectRect(&area, &r, &clip);
    if (IsRectEmpty(&area)) return 0;
    const int q = QuarterOf(p.rotation);
    if (q >= 0) {
        const RECT bounds{0, 0, Width(src), Height(src)};
        return QuarterTurn(dst, rect, area, src, bounds, q, cx, cy, zoom, flags, p);
    }
    return GeneralAngle(dst, rect, area, src, cx, cy, zoom, flags, p);
}

}  // namespace

// Describes a rectangle as start pointer plus signed steps, the whole bitmap if rect is null. The
// sign of stride carries the row order, so bottom-up and top-down bitmaps are walked alike. The
// rectangle must already lie inside the bitmap.
void InitPixelWalk(PixelRect* w, const BitmapDescriptor* b, const RECT* rect) {
    const RECT r = rect ? *rect : RECT{0, 0, Width(b), Height(b)};
    w->pixels = b->pixels + b->topRowOffset + static_cast<ptrdiff_t>(r.top) * b->stride +
                static_cast<ptrdiff_t>(r.left) * b->bytesPerPixel;
    w->bitsPerPixel = Bpp(b);
    w->width = r.right - r.left;
    w->height = r.bottom - r.top;
    w->pixelStep = b->bytesPerPixel;
    w->rowStep = b->stride;
    w->originX = r.left;
    w->originY = r.top;
}

// On entry size is the box to fill, on return the size of the scaled picture, which may exceed the
// box when covering. The result is the zoom truncated to 16.16; empty input or a zoom that
// truncates to zero gives 0.0 and a zero size, which UsableZoom then rejects.
double ComputeFitZoom(SIZE* size, int sourceWidth, int sourceHeight, BOOL cover, int angle) {
    int64_t w = sourceWidth, h = sourceHeight;
    if (angle % 180 != 0) std::swap(w, h);
    const int64_t W = size->cx, H = size->cy;
    if (w <= 0 || h <= 0 || W <= 0 || H <= 0) {
        size->cx = size->cy = 0;
        return 0.0;
    }
    const int64_t sx = (W << 16) / w, sy = (H << 16) / h;
    int64_t x = cover ? std::max(sx, sy) : std::min(sx, sy);
    if (x <= 0) {
        size->cx = size->cy = 0;
        return 0.0;
    }
    if (cover) {
        // Truncation can make a covering zoom slightly too small, so the box would show more than
        // the source has. Fitting 10000 pixels to a width of 30 gives x = 196, whose inverse spans
        // 10031 pixels. The correction divides by 2 * 10000 - 10031 = 9969 and gets 197, which
        // fills 30 pixels where 196 reached 29.
        const int64_t i = static_cast<int64_t>(65536.0 / (x / 65536.0));
        const int64_t shownW = (W * i) >> 16, shownH = (H * i) >> 16;
        if (shownW > w && 2 * w - shownW > 0)
            x = (W << 16) / (2 * w - shownW);
        else if (shownH > h && 2 * h - shownH > 0)
            x = (H << 16) / (2 * h - shownH);
    }
    size->cx = static_cast<LONG>((x * w) >> 16);
    size->cy = static_cast<LONG>((x * h) >> 16);
    return x / 65536.0;
}

// Works out zoom and centre, then hands over to RenderRotated. DRAW_FIT or DRAW_COVER replaces the
// zoom passed in.
DWORD DrawImage(BitmapDescriptor* destination, RECT* rect, BitmapDescriptor* source, const POINT* centre,
                double zoom, DWORD flags, const DrawParams* params) {
    const DrawParams p = params ? *params : DrawParams{};
    if (!destination || !destination->header || !source || !source->header) return IMG_E_NOTHINGTODRAW;
    RECT local{0, 0, Width(destination), Height(destination)};
    RECT* r = rect ? rect : &local;
    // A rectangle without width or height means the whole destination, and the caller's rect is
    // overwritten with it.
    if (r->right == r->left || r->bottom == r->top) *r = {0, 0, Width(destination), Height(destination)};
    const int sw = Width(source), sh = Height(source);
    if (flags & (DRAW_FIT | DRAW_COVER)) {
        SIZE size{std::abs(r->right - r->left), std::abs(r->bottom - r->top)};
        zoom = static_cast<float>(ComputeFitZoom(&size, sw, sh, (flags & DRAW_COVER) != 0, p.rotation / 100));
    }
    float cx, cy;
    if (flags & DRAW_CENTRE_IS_SOURCE) {
        const float px = centre ? static_cast<float>(centre->x) : sw / 2.0f;
        const float py = centre ? static_cast<float>(centre->y) : sh / 2.0f;
        // Here centre names the source point to show in the middle of the rectangle, so the
        // picture's own centre shifts the other way. With a source 200 wide, centre 150, zoom 2
        // and the middle at 100, cx is 100 - 50 * 2 = 0.
        cx = (r->left + (r->right - r->left) / 2.0f) - (px - sw / 2.0f) * static_cast<float>(zoom);
        cy = (r->top + (r->bottom - r->top) / 2.0f) - (py - sh / 2.0f) * static_cast<float>(zoom);
    } else if (centre) {
        cx = static_cast<float>(centre->x);
        cy = static_cast<float>(centre->y);
    } else {
        cx = r->left + (r->right - r->left) / 2.0f;
        cy = r->top + (r->bottom - r->top) / 2.0f;
    }
    const RECT destRect = *r;
    return RenderRotated(destination, rect, destRect, source, cx, cy, zoom, flags, p);
}

// Shows a part of the source centred in the destination rectangle. The zoom covers the rectangle
// unless DRAW_FIT is set, and a null or zero-sized rect stands for the whole destination.
DWORD DrawImageClipped(BitmapDescriptor* destination, RECT* rect, BitmapDescriptor* source, const RECT* sourceRect,
                       DWORD flags, const DrawParams* params) {
    const DrawParams p = params ? *params : DrawParams{};
    if (!destination || !destination->header || !destination->pixels || !source || !source->header ||
        !source->pixels)
        return IMG_E_NOTHINGTODRAW;
    const RECT wholeDst{0, 0, Width(destination), Height(destination)};
    RECT d = wholeDst;
    if (rect && rect->left != rect->right && rect->top != rect->bottom) {
        d = *rect;
        NormalizeClipRect(&d, &wholeDst);
    }
    const RECT wholeSrc{0, 0, Width(source), Height(source)};
    RECT s = wholeSrc;
    if (sourceRect) {
        s = *sourceRect;
        Order(&s);
        IntersectRect(&s, &s, &wholeSrc);
    }
    if (IsRectEmpty(&d) || IsRectEmpty(&s)) return IMG_E_NOTHINGTODRAW;
    int rot = p.rotation % 36000;
    if (rot < 0) rot += 36000;
    // Hundredths become whole degrees, counted the other way round: 9000 gives 270. For
    // ComputeFitZoom the direction is irrelevant, as it just tests for a multiple of 180.
    const int t = (360 - rot / 100) % 360;
    SIZE size{d.right - d.left, d.bottom - d.top};
    const double zoom = ComputeFitZoom(&size, s.right - s.left, s.bottom - s.top, !(flags & DRAW_FIT), t);
    if (!UsableZoom(zoom)) return IMG_E_NOTHINGTODRAW;
    // The source rectangle's centre goes to the destination rectangle's centre.
    const double sw = Width(source), sh = Height(source);
    const double scx = (s.left + s.right) / 2.0, scy = (s.top + s.bottom) / 2.0;
    const double dcx = (d.left + d.right) / 2.0, dcy = (d.top + d.bottom) / 2.0;
    const int q = QuarterOf(p.rotation);
    // Offset of the source centre from the rectangle's centre, turned with the picture.
    double ox = scx - sw / 2.0, oy = scy - sh / 2.0;
    switch (q) {
        // The pair copies both values before the assignment, so neither is overwritten too early.
        // An offset of (50, 0) becomes (0, -50): what lay right of the centre now lies above it,
        // as in TurnedBounds.
        case 1: std::tie(ox, oy) = std::make_pair(oy, -ox); break;
        case 2: ox = -ox; oy = -oy; break;
        case 3: std::tie(ox, oy) = std::make_pair(-oy, ox); break;
        default: break;
    }
    const double cx = dcx - ox * zoom, cy = dcy - oy * zoom;
    if (q < 0) {
        DrawParams clipped = p;
        // Points at a local, which is valid because the call below finishes before d goes out of
        // scope.
        clipped.clip = &d;
        return RenderRotated(destination, rect, d, source, dcx - (scx - sw / 2.0) * zoom,
                             dcy - (scy - sh / 2.0) * zoom, zoom, flags, clipped);
    }
    // Goes straight to QuarterTurn because the source rectangle has to be passed as bounds, for
    // which RenderRotated has no parameter. The checks it would make have been done above.
    return QuarterTurn(destination, rect, d, source, s, q, cx, cy, zoom, flags, p);
}

// ---- scaled and turned copies of surfaces ---------------------------------

DWORD ImageSurface::CreateScaledRotated(ImageSurface* target, double zoom, int angle, const RECT* crop,
                                        const ColorSettings* settings, DWORD flags, ImagingProgressProc progress,
                                        void* context) const {
    BitmapDescriptor* src = const_cast<BitmapDescriptor*>(GetBitmap());
    if (!src->header || !src->pixels) return IMG_E_NOTHINGTODRAW;
    const int sw = GetWidth(), sh = GetHeight();
    RECT c{0, 0, sw, sh};
    if (crop && crop->right != crop->left) {
        c = *crop;
        Order(&c);
        const RECT whole{0, 0, sw, sh};
        IntersectRect(&c, &c, &whole);
    }
    if (IsRectEmpty(&c) || !UsableZoom(zoom)) return IMG_E_NOTHINGTODRAW;
    const int64_t z = static_cast<int64_t>(zoom * 65536.0);
    // Rounds to the nearest pixel with exact halves going down: 5 pixels at zoom 0.5 make 2.
    int64_t w = ((c.right - c.left) * z + 32767) >> 16, h = ((c.bottom - c.top) * z + 32767) >> 16;
    if (angle % 180 != 0) std::swap(w, h);
    if (w <= 0 || h <= 0) return IMG_E_NOTHINGTODRAW;
    if (w * h > 0x7FFFFFFF / 4) return IMG_E_OUTOFMEMORY;   // more than a bitmap can address
    // The copy is 16 bits deep unless a 32-bit source carries alpha or the caller asks to keep 24
    // bits.
    int depth = 16;
    if (GetBitsPerPixel() == 32 && (src->flags & kAlpha)) depth = 32;
    else if ((flags & SCALE_KEEP_24) && GetBitsPerPixel() == 24) depth = 24;
    if (!target->Create(static_cast<int>(w), static_cast<int>(h), depth, nullptr, 0, src->allocator,
                        (flags & SCALE_DIB_SECTION) != 0))
        return IMG_E_OUTOFMEMORY;
    BitmapDescriptor* dst = target->GetBitmap();
    // With BI_BITFIELDS the colour masks follow the header and the red one comes first, so both
    // bitmaps must use that layout before this DWORD is read or written.
    if (depth == 16 && GetBitsPerPixel() == 16 && src->header->biCompression == BI_BITFIELDS &&
        dst->header->biCompression == BI_BITFIELDS)
        reinterpret_cast<DWORD*>(dst->header + 1)[0] = reinterpret_cast<const DWORD*>(src->header + 1)[0];

    DrawParams p;
    p.rotation = angle * 100;
    p.settings = settings;
    p.progress = progress;
    p.progressContext = context;
    const DWORD mode = (flags & SCALE_ABORTABLE) ? (DRAW_ABORTABLE | DRAW_FILTERED) : DRAW_FILTERED;
    // This value survives when the angle is no quarter turn, so such a call releases the new
    // target and reports an error.
    DWORD result = IMG_E_NOTHINGTODRAW;
    const int q = QuarterOf(p.rotation);
    if (q >= 0) {
        // The crop's turned near corner lands on the target's (0, 0).
        const RECT tb = TurnedBounds(c, q, sw, sh);
        const int turnedW = (q & 1) ? sh : sw, turnedH = (q & 1) ? sw : sh;
        // Solves the mapping in MapAxis for destination 0. With turnedW = 200, tb.left = 50 and
        // zoom 0.5, cx is 25, and position 0 maps back to (0 - 25) / 0.5 + 100 = 50.
        const double cx = -(tb.left - turnedW / 2.0) * zoom, cy = -(tb.top - turnedH / 2.0) * zoom;
        const RECT area{0, 0, static_cast<LONG>(w), static_cast<LONG>(h)};
        result = QuarterTurn(dst, nullptr, area, src, c, q, cx, cy, zoom, mode, p);
    }
    if (result != 0) target->Release(1);
    return result;
}

// Replaces this picture by its scaled or turned copy. The copy is built in a temporary first, so a
// failure there leaves the picture unchanged.
DWORD ImageSurface::ScaleRotate(double zoom, int angle, const RECT* crop, const ColorSettings* settings, DWORD flags,
                                ImagingProgressProc progress, void* context) {
    // Negative angles and those that are not multiples of 90 count as no rotation instead of
    // failing.
    if (angle < 0 || angle % 90 != 0) angle = 0;
    // With neither geometry nor depth to change, no copy is made and the colour settings are
    // applied in place.
    if (zoom == 1.0 && !crop && GetBitsPerPixel() == 24 && angle % 360 == 0 && !(flags & SCALE_DIB_SECTION)) {
        if (settings && !IsNeutralColorSettings(*settings)) ApplyColorSettings(*settings);
        return 0;
    }
    ImageSurface temporary;
    const DWORD result = CreateScaledRotated(&temporary, zoom, angle, crop, settings, flags, progress, context);
    if (result != 0) return result;
    // A refused lock keeps this picture and reports it instead of losing both.
    if (!MoveFrom(&temporary)) return IMG_E_LOCKED;
    // Marked as modified once the new picture is in place, so a failed call leaves the flags
    // alone.
    SetFlags(GetFlags() | kModified);
    return 0;
}
