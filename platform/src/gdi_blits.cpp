// Blits: copies, stretches, patterns, transparent and alpha blends, DIB
// transfers and scrolling.

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/src/gdi_internal.h"
#include "platform/windows.h"

using namespace platform::gdi;

// ---- Blits --------------------------------------------------------------------

namespace {

// Copies with a raster operation; source rectangle may be mirrored/stretched.
// dx, dy, w, h in destination device coordinates; the source mapping sends
// destination pixel (x, y) to source (sx0 + (x - dx) * sw / w, ...).
bool StretchCore(DC& dst, int dx, int dy, int w, int h, const Bitmap* src, const DC* srcDc, int sx,
                 int sy, int sw, int sh, DWORD rop, const BrushSource& brush, UINT transparent,
                 bool useTransparent) {
    // Device coordinates are expected here, since callers have already applied ToDevice. A
    // destination without a bitmap is the one case that returns false; an empty or fully clipped
    // target still counts as success.
    if (!dst.s.bitmap) return false;
    Bitmap& d = *dst.s.bitmap;
    // Normalise negative extents into mirroring.
    bool mirrorX = false, mirrorY = false;
    // A negative extent moves the origin to the other edge and flips the axis: dx 10 with w -4
    // becomes dx 6 with w 4, covering columns 6 to 9. Flips from source and destination cancel
    // out, so an unstretched blit, where Blit passes the same negative width for both, ends up
    // unmirrored.
    if (w < 0) { dx += w; w = -w; mirrorX = !mirrorX; }
    if (h < 0) { dy += h; h = -h; mirrorY = !mirrorY; }
    if (sw < 0) { sx += sw; sw = -sw; mirrorX = !mirrorX; }
    if (sh < 0) { sy += sh; sh = -sh; mirrorY = !mirrorY; }
    // Leaving here on a zero extent also protects the divisions by w and h in the sampling below.
    if (w == 0 || h == 0) return true;
    RECT area = dst.DrawArea();
    RECT target{dx, dy, dx + w, dy + h};
    RECT paint;
    if (!IntersectRects(paint, area, target)) return true;
    // The ternary operation code sits in bits 16 to 23 of the rop; SRCCOPY, 0x00CC0020, yields
    // 0xCC.
    const BYTE code = static_cast<BYTE>(rop >> 16);
    const DWORD mask = d.RawMask();
    // With no source there is nothing to scale, so pattern-only operations never count as
    // stretched.
    const bool stretch = src && (sw != w || sh != h);
    // Same-bitmap overlapping copies read from a snapshot.
    std::vector<BYTE> snapshot;
    Bitmap copy;
    // The copy takes over layout, masks and palette as well as pixels, because the Converter and
    // the pixel reads below work from it instead of d. Its bits point into snapshot, so snapshot
    // must live as long as src is used. The whole bitmap is duplicated, however small the blit.
    if (src == &d) {
        copy.width = d.width; copy.height = d.height; copy.topDown = d.topDown; copy.bpp = d.bpp;
        copy.stride = d.stride; copy.isDib = d.isDib; copy.monoDdb = d.monoDdb;
        std::memcpy(copy.masks, d.masks, sizeof copy.masks);
        copy.palette = d.palette;
        snapshot.assign(d.bits, d.bits + static_cast<size_t>(d.stride) * d.height);
        copy.bits = snapshot.data();
        src = &copy;
    }
    std::unique_ptr<Converter> convert;
    // The text colour comes from the destination DC and the background colour from the source DC.
    // DIB transfers pass no source DC, so the destination's background colour stands in.
    if (src) convert = std::make_unique<Converter>(src, &d, dst.s.textColor, srcDc ? srcDc->s.bkColor : dst.s.bkColor);
    // Raw bytes can be copied only when no conversion, scaling, mirroring, colour key or mixing
    // with the destination is involved. At least 8 bits per pixel are needed so that each pixel
    // starts on a byte boundary. Testing src first keeps the null converter of a pattern-only blit
    // from being dereferenced.
    if (src && convert->same && code == 0xCC && !stretch && !mirrorX && !mirrorY && !useTransparent &&
        d.bpp >= 8) {
        const int bytes = d.bpp / 8;
        // Whole rows between bitmaps of one layout lie in one block of memory
        // on both sides: one copy instead of one per row (a frame presented
        // to the screen is this case).
        const int rowBytes = d.width * bytes;
        // The single copy needs full-width rows with source column 0 landing on destination column
        // 0, plus equal width, stride and row direction. Otherwise the bytes between rows would
        // not line up.
        if (paint.left == 0 && paint.right == d.width && sx + (paint.left - dx) == 0 && src->width == d.width &&
            src->stride == d.stride && src->topDown == d.topDown && rowBytes <= d.stride) {
            // Source row 0 lands on destination row dy - sy, so the range is cut to rows the
            // source really has. With dy 10 and sy -3, the first row that can be filled is 13.
            const int y0 = std::max(static_cast<int>(paint.top), dy - sy);
            const int y1 = std::min(static_cast<int>(paint.bottom), dy - sy + src->height);
            if (y0 >= y1) return true;
            const int rows = y1 - y0;
            const int first = d.topDown ? y0 : y1 - 1;   // the row lowest in memory
            // The last row counts without its padding, so the copy never runs past the final
            // pixel: 3 rows with stride 16 and 14 bytes of pixels give 2 * 16 + 14 = 46 bytes.
            const size_t length = static_cast<size_t>(rows - 1) * d.stride + rowBytes;
            std::memcpy(d.Row(first), src->Row(sy + (first - dy)), length);
            return true;
        }
        for (int y = paint.top; y < paint.bottom; ++y) {
            const int syy = sy + (y - dy);
            if (syy < 0 || syy >= src->height) continue;
            int x0 = paint.left, x1 = paint.right;
            int sxx = sx + (x0 - dx);
            // Columns left of the source are skipped by moving the destination start right: sxx -2
            // with x0 5 becomes sxx 0 with x0 7. The next line trims the right end the same way,
            // and destination pixels without a source keep their value.
            if (sxx < 0) { x0 -= sxx; sxx = 0; }
            if (sxx + (x1 - x0) > src->width) x1 = x0 + (src->width - sxx);
            if (x0 >= x1) continue;
            std::memcpy(d.Row(y) + x0 * bytes, src->Row(syy) + sxx * bytes, static_cast<size_t>(x1 - x0) * bytes);
        }
        return true;
    }
    for (int y = paint.top; y < paint.bottom; ++y) {
        int syy = 0;
        if (src) {
            // Nearest-row sampling: with h 4 and sh 2, rows 0 to 3 read source rows 0, 0, 1, 1, or
            // 1, 1, 0, 0 when mirrored. The product rel * sh is formed in 64 bits so large extents
            // do not overflow.
            const int64_t rel = mirrorY ? (h - 1 - (y - dy)) : (y - dy);
            syy = sy + static_cast<int>(rel * sh / h);
            if (syy < 0 || syy >= src->height) continue;
        }
        for (int x = paint.left; x < paint.right; ++x) {
            DWORD s = 0;
            if (src) {
                const int64_t rel = mirrorX ? (w - 1 - (x - dx)) : (x - dx);
                const int sxx = sx + static_cast<int>(rel * sw / w);
                // Pixels that map outside the source leave the destination untouched, whatever the
                // raster operation.
                if (sxx < 0 || sxx >= src->width) continue;
                const DWORD raw = src->GetRaw(sxx, syy);
                // The key is compared with the source pixel's own colour before conversion to the
                // destination format, and only in the low 24 bits, so a high byte in either value
                // has no effect.
                if (useTransparent && (src->ToColor(raw) & 0xFFFFFF) == (transparent & 0xFFFFFF)) continue;
                s = (*convert)(raw);
            }
            const DWORD p = brush.none ? 0 : brush.At(x, y);
            // Source copy, pattern copy, blackness, whiteness and inverted source copy do not
            // depend on the old pixel, so its read is skipped. An operation missing from this list
            // merely costs a read; adding one that does use the destination would give wrong
            // results.
            const DWORD dv = (code == 0xCC || code == 0xF0 || code == 0x00 || code == 0xFF || code == 0x33)
                                 ? 0 : d.GetRaw(x, y);
            // Operations that invert set bits beyond the pixel's width; the mask cuts them off
            // before storing.
            d.SetRaw(x, y, Rop3(code, p, s, dv) & mask);
        }
    }
    return true;
}


// Shared path of BitBlt, StretchBlt and PatBlt: resolves the handles, fetches only the inputs the
// raster operation needs, maps both origins to device coordinates and hands over to StretchCore.
// Extents are passed on unmapped.
BOOL Blit(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, int sw, int sh,
                 DWORD rop, bool stretch) {
    auto d = LookupDC(dest);
    if (!d) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::shared_ptr<DC> s;
    // The source handle is looked at only if the operation reads a source, so PatBlt may pass null
    // and BitBlt with a pattern-only rop ignores whatever handle it gets.
    if (RopUsesSource(rop)) {
        s = LookupDC(source);
        if (!s || !s->s.bitmap) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
    }
    BrushSource brush;
    if (RopUsesPattern(rop)) brush = BrushOf(*d, d->s.brush);
    const POINT dp = d->ToDevice(x, y);
    POINT sp{0, 0};
    if (s) sp = s->ToDevice(sx, sy);
    if (!stretch) { sw = width; sh = height; }
    return StretchCore(*d, dp.x, dp.y, width, height, s ? s->s.bitmap.get() : nullptr, s.get(), sp.x, sp.y,
                       sw, sh, rop, brush, 0, false) ? TRUE : FALSE;
}

}  // namespace

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop) {
    return Blit(dest, x, y, width, height, source, sx, sy, width, height, rop, false);
}

BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, int swidth,
                int sheight, DWORD rop) {
    return Blit(dest, x, y, width, height, source, sx, sy, swidth, sheight, rop, true);
}

BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
    // Operations that read a source are refused, as this call has none to offer.
    if (RopUsesSource(rop)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return Blit(dc, x, y, width, height, nullptr, 0, 0, width, height, rop, false);
}

BOOL TransparentBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, int swidth,
                    int sheight, UINT transparentColor) {
    auto d = LookupDC(dest);
    auto s = LookupDC(source);
    if (!d || !s || !s->s.bitmap) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Mirroring is not offered here, so negative extents are turned away before StretchCore would
    // interpret them as flips.
    if (width < 0 || height < 0 || swidth < 0 || sheight < 0) return FALSE;
    const POINT dp = d->ToDevice(x, y), sp = s->ToDevice(sx, sy);
    // An empty brush is enough because SRCCOPY uses no pattern; the colour key forces the
    // per-pixel path.
    return StretchCore(*d, dp.x, dp.y, width, height, s->s.bitmap.get(), s.get(), sp.x, sp.y, swidth, sheight,
                       SRCCOPY, BrushSource{}, transparentColor, true) ? TRUE : FALSE;
}

BOOL AlphaBlend(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, int swidth,
                int sheight, BLENDFUNCTION blend) {
    auto d = LookupDC(dest);
    auto s = LookupDC(source);
    if (!d || !s || !s->s.bitmap || !d->s.bitmap) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (width < 0 || height < 0 || swidth <= 0 || sheight <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Bitmap& db = *d->s.bitmap;
    const Bitmap& sb = *s->s.bitmap;
    // Per-pixel alpha needs both the flag and a 32-bit source, whose top byte holds the alpha.
    // Otherwise the constant alpha alone weights the whole source.
    const bool perPixel = (blend.AlphaFormat & AC_SRC_ALPHA) && sb.bpp == 32;
    const POINT dp = d->ToDevice(x, y), sp = s->ToDevice(sx, sy);
    RECT paint;
    if (!IntersectRects(paint, d->DrawArea(), RECT{dp.x, dp.y, dp.x + width, dp.y + height})) return TRUE;
    const int ca = blend.SourceConstantAlpha;
    for (int yy = paint.top; yy < paint.bottom; ++yy) {
        // Same nearest-pixel mapping as in StretchCore, without mirroring. Rows and columns
        // outside the source leave the destination as it is.
        const int syy = sp.y + static_cast<int>(static_cast<int64_t>(yy - dp.y) * sheight / height);
        if (syy < 0 || syy >= sb.height) continue;
        for (int xx = paint.left; xx < paint.right; ++xx) {
            const int sxx = sp.x + static_cast<int>(static_cast<int64_t>(xx - dp.x) * swidth / width);
            if (sxx < 0 || sxx >= sb.width) continue;
            const DWORD raw = sb.GetRaw(sxx, syy);
            const COLORREF sc = sb.ToColor(raw);
            const COLORREF dc = db.ToColor(db.GetRaw(xx, yy));
            int r, g, b;
            if (perPixel) {
                // Premultiplied source: d = s * ca + d * (1 - sa * ca).
                const int sa = static_cast<int>(raw >> 24) * ca / 255;
                // The source colour is already multiplied by its alpha, so only ca scales it. With
                // ca 255, sa 128, source 100 and destination 200: (100 * 255 + 200 * 127) / 255 =
                // 199.
                r = (GetRValue(sc) * ca + GetRValue(dc) * (255 - sa)) / 255;
                g = (GetGValue(sc) * ca + GetGValue(dc) * (255 - sa)) / 255;
                b = (GetBValue(sc) * ca + GetBValue(dc) * (255 - sa)) / 255;
            } else {
                // Plain weighted mean: ca 128, source 200 and destination 100 give (25600 + 12700)
                // / 255 = 150.
                r = (GetRValue(sc) * ca + GetRValue(dc) * (255 - ca)) / 255;
                g = (GetGValue(sc) * ca + GetGValue(dc) * (255 - ca)) / 255;
                b = (GetBValue(sc) * ca + GetBValue(dc) * (255 - ca)) / 255;
            }
            // A source colour larger than its alpha can push the sum above 255, for example source
            // 255 with sa 0 over destination 255 gives 510. The clamp keeps that from spilling
            // over in RGB.
            db.SetRaw(xx, yy, db.FromColor(RGB(std::min(r, 255), std::min(g, 255), std::min(b, 255))));
        }
    }
    return TRUE;
}

int StretchDIBits(HDC dc, int x, int y, int width, int height, int sx, int sy, int swidth, int sheight,
                  const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop) {
    auto d = LookupDC(dc);
    if (!d || !bits || !info) return 0;
    auto src = MakeBitmap(info, usage, const_cast<void*>(bits));
    if (!src) return 0;
    // Source coordinates of DIBs count rows from the bottom for bottom-up DIBs.
    int top = sy;
    // Rows are addressed from the top internally, so the rectangle is flipped: in a bottom-up DIB
    // of 100 rows, sy 0 with sheight 20 starts at row 80.
    if (!src->topDown) top = src->height - sy - sheight;
    const POINT dp = d->ToDevice(x, y);
    BrushSource brush;
    if (RopUsesPattern(rop)) brush = BrushOf(*d, d->s.brush);
    StretchCore(*d, dp.x, dp.y, width, height, src.get(), nullptr, sx, top, swidth, sheight, rop, brush, 0,
                false);
    // The result is the requested source height, not the number of rows that survived clipping.
    return sheight;
}

int SetDIBitsToDevice(HDC dc, int x, int y, DWORD width, DWORD height, int sx, int sy, UINT startScan,
                      UINT scanLines, const void* bits, const BITMAPINFO* info, UINT usage) {
    (void)startScan;
    (void)scanLines;
    return StretchDIBits(dc, x, y, static_cast<int>(width), static_cast<int>(height), sx, sy,
                         static_cast<int>(width), static_cast<int>(height), bits, info, usage, SRCCOPY)
               ? static_cast<int>(height) : 0;
}

BOOL ScrollDC(HDC dc, int dx, int dy, const RECT* scrollRect, const RECT* clipRect, HRGN updateRegion,
              RECT* update) {
    auto d = LookupDC(dc);
    if (!d || !d->s.bitmap) return FALSE;
    // The device position of logical (0, 0) serves as the offset for both incoming rectangles, and
    // is subtracted again from the result.
    const POINT o = d->ToDevice(0, 0);
    RECT area = d->DrawArea();
    RECT scroll = area;
    if (scrollRect) {
        RECT r{scrollRect->left + o.x, scrollRect->top + o.y, scrollRect->right + o.x, scrollRect->bottom + o.y};
        IntersectRects(scroll, scroll, r);
    }
    RECT clip = area;
    if (clipRect) {
        RECT r{clipRect->left + o.x, clipRect->top + o.y, clipRect->right + o.x, clipRect->bottom + o.y};
        IntersectRects(clip, clip, r);
    }
    // The destination is the scroll area shifted by (dx, dy); cutting it to the clip gives the
    // pixels that really change. Every source pixel of that part lies inside the scroll area,
    // hence inside the bitmap.
    RECT dest{scroll.left + dx, scroll.top + dy, scroll.right + dx, scroll.bottom + dy};
    RECT moved;
    const bool any = IntersectRects(moved, dest, clip);
    Bitmap& b = *d->s.bitmap;
    if (any && b.bpp >= 8) {
        // Rows move within one bitmap: each row is moved in place, taken in
        // the order that reads every source row before it is overwritten.
        const int bytes = b.bpp / 8;
        const int rows = moved.bottom - moved.top;
        const size_t length = static_cast<size_t>(moved.right - moved.left) * bytes;
        // With dy 2, row 9 takes row 7 before row 7 itself is overwritten by row 5. For dy 0 the
        // order is irrelevant, and memmove copes with the overlap inside a row.
        const bool fromBottom = dy > 0;   // moving down: the lowest row first
        for (int i = 0; i < rows; ++i) {
            const int y = fromBottom ? moved.bottom - 1 - i : moved.top + i;
            std::memmove(b.Row(y) + static_cast<ptrdiff_t>(moved.left) * bytes,
                         b.Row(y - dy) + static_cast<ptrdiff_t>(moved.left - dx) * bytes, length);
        }
    } else if (any) {
        // Pixels smaller than a byte cannot be moved as whole bytes, so StretchCore does the work
        // through its snapshot. The clip is narrowed to the moved part for that call only, then
        // put back.
        const DcState keep = d->s;
        d->s.hasClip = true;
        d->s.clip = moved;
        StretchCore(*d, dest.left, dest.top, dest.right - dest.left, dest.bottom - dest.top, d->s.bitmap.get(),
                    d.get(), scroll.left, scroll.top, dest.right - dest.left, dest.bottom - dest.top, SRCCOPY,
                    BrushSource{}, 0, false);
        d->s.hasClip = keep.hasClip;
        d->s.clip = keep.clip;
    }
    // The exposed part: what the clipped scroll area no longer gets from the move.
    RECT exposed{0, 0, 0, 0};
    RECT visible;
    if (IntersectRects(visible, scroll, clip)) {
        exposed = visible;
        if (any) {
            // Full width covered means a vertical scroll, leaving one strip: an area of rows 0 to
            // 100 with dy -10 is refilled up to row 90, so 90 to 100 is exposed. A diagonal scroll
            // matches neither branch and reports the whole visible area, as one rectangle cannot
            // describe an L shape.
            if (moved.left <= visible.left && moved.right >= visible.right) {
                if (moved.top > visible.top) exposed.bottom = moved.top;
                else if (moved.bottom < visible.bottom) exposed.top = moved.bottom;
                else exposed = RECT{0, 0, 0, 0};
            } else if (moved.top <= visible.top && moved.bottom >= visible.bottom) {
                if (moved.left > visible.left) exposed.right = moved.left;
                else if (moved.right < visible.right) exposed.left = moved.right;
                else exposed = RECT{0, 0, 0, 0};
            }
        }
    }
    // Back to logical coordinates; an empty result becomes all zeros instead of a shifted empty
    // rectangle. The caller's rectangle and region both receive this same value.
    if (exposed.right > exposed.left && exposed.bottom > exposed.top)
        exposed = RECT{exposed.left - o.x, exposed.top - o.y, exposed.right - o.x, exposed.bottom - o.y};
    else
        exposed = RECT{0, 0, 0, 0};
    if (update) *update = exposed;
    if (updateRegion) SetRectRgn(updateRegion, exposed.left, exposed.top, exposed.right, exposed.bottom);
    return TRUE;
}
