/*
 * Draws pictures of 1 to 32 bits per pixel into a target by nearest-pixel sampling, either rotated
 * into 16 bits or scaled into 16, 24 or 32 bits. Both entry points refuse unsupported depth pairs
 * before writing, then pick a small per-pixel function by depth and hand it to RotatedWalk or
 * ScaledWalk, which step through the source in 16.16 fixed point. An unscaled 16-bit copy between
 * separate memory ranges leaves this path for UnitCopy16. The target is addressed only through its
 * signed pixel and row steps, so mirrored and turned output needs no extra cases. Nothing is
 * remembered between calls, but BlitScaled changes its source argument.
 */
#include "imaging/AffineBlits.h"

#include <cstdint>
#include <cstring>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "imaging/ImagingStatus.h"
#include "imaging/Rgb565.h"
#include "imaging/src/IndexedPixels.h"

using imaging_detail::ReadIndex;

namespace {

// Going through memcpy lets a 16-bit pixel be read from a byte pointer at any address, aligned or
// not.
inline WORD Load16(const BYTE* p) {
    WORD w;
    std::memcpy(&w, p, 2);
    return w;
}
inline void Store16(BYTE* p, WORD w) { std::memcpy(p, &w, 2); }

// ---- rotated family ------------------------------------------------------

struct RotatedJob {
    // References to the caller's rectangles, so a job must not outlive the call that built it.
    const PixelRect& t;
    const PixelRect& s;
    // A and B are 16.16 source steps, C and D the 16.16 start column and row, and E a 16.16 offset
    // along the target rows. They are 64-bit so that the products and sums in RotatedWalk have
    // room.
    int64_t A, B, C, D, E;
    WORD bg;
};

// sample(const BYTE* sourceRow, int column, BYTE* target) draws one inside pixel.
template <class Sample>
void RotatedWalk(const RotatedJob& j, Sample sample) {
    BYTE* rowStart = j.t.pixels;
    const int64_t sw = j.s.width, sh = j.s.height;
    for (int y = 0; y < j.t.height; ++y) {
        // Every row starts from a fresh product so that errors do not accumulate.
        const int64_t t = (j.E >> 8) - 256 * static_cast<int64_t>(y);
        // Both factors carry 8 fractional bits, so the product is back in 16.16. With A = 65536, B
        // = 0 and E = 0, target row 3 gives t = -768 and u = C - 196608, three source columns to
        // the left, while v stays at D; the row then advances one source row per pixel, which is a
        // quarter turn.
        int64_t u = j.C + (j.A >> 8) * t;
        int64_t v = j.D - (j.B >> 8) * t;
        BYTE* d = rowStart;
        for (int x = 0; x < j.t.width; ++x) {
            // The shift rounds down, so a position of -0.5 becomes column -1 and gets the
            // background; a division would round it to column 0 and smear the picture's edge
            // outwards.
            const int64_t col = u >> 16, row = v >> 16;
            if (col >= 0 && col < sw && row >= 0 && row < sh)
                sample(j.s.pixels + row * j.s.rowStep, static_cast<int>(col), d);
            else
                Store16(d, j.bg);
            // The column moves by B and the row by A, the direction at right angles to the step
            // between target rows. This happens for background pixels too, because a row may enter
            // the picture later on.
            u += j.B;
            v += j.A;
            d += j.t.pixelStep;
        }
        rowStart += j.t.rowStep;
    }
}

template <int Bits>
void RotatedIndexed(const RotatedJob& j, const WORD* palette) {
    RotatedWalk(j, [palette](const BYTE* row, int col, BYTE* d) { Store16(d, palette[ReadIndex<Bits>(row, col)]); });
}

// ---- scaled family -------------------------------------------------------

template <class Pixel>
void ScaledWalk(const PixelRect& t, const PixelRect& s, int64_t step, int phaseX, int phaseY, Pixel pixel) {
    BYTE* rowStart = t.pixels;
    // Positions count from the whole picture's pixel (0, 0), so s.pixels must address that pixel;
    // BlitScaled arranges this beforehand. No position is tested against the source size: the
    // caller must choose origin, phase, step and target size so that all of them fall inside the
    // picture.
    int64_t y = static_cast<int64_t>(s.originY) * 65536 + phaseY;
    for (int r = 0; r < t.height; ++r) {
        const BYTE* srcRow = s.pixels + (y >> 16) * s.rowStep;
        int64_t x = static_cast<int64_t>(s.originX) * 65536 + phaseX;
        BYTE* d = rowStart;
        for (int i = 0; i < t.width; ++i) {
            // The function gets the row address and a column number rather than a pixel address,
            // since pixels of 1, 2 or 4 bits share a byte and have no address of their own.
            pixel(d, srcRow, static_cast<int>(x >> 16));
            x += step;
            d += t.pixelStep;
        }
        y += step;
        rowStart += t.rowStep;
    }
}

// ---- unit-step copies of 16-bit pixels ----------------------------------

// Pixel (r, i) of the walk: source row r, column i, to dst + r * rowStep + i * pixelStep.
inline void UnitPixel16(BYTE* dst, ptrdiff_t ps, ptrdiff_t rs, const BYTE* src, ptrdiff_t ss, int r, int i) {
    std::memcpy(dst + r * rs + i * ps, src + r * ss + 2 * i, 2);
}

#if defined(__SSE2__)
// Eight walk rows by eight pixels where the walk's rows are neighbouring
// target pixels (rowStep = +-2): the block is transposed in registers and each
// target row gets one 16-byte store.
inline void Transpose8x8(BYTE* dst, ptrdiff_t ps, ptrdiff_t rs, const BYTE* src, ptrdiff_t ss) {
    // Loaded in target order, so that a reversed row walk needs no shuffle.
    const bool down = rs < 0;
    __m128i v[8];
    for (int k = 0; k < 8; ++k)
        v[k] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + (down ? 7 - k : k) * ss));
    const __m128i a0 = _mm_unpacklo_epi16(v[0], v[1]), a1 = _mm_unpackhi_epi16(v[0], v[1]);
    const __m128i a2 = _mm_unpacklo_epi16(v[2], v[3]), a3 = _mm_unpackhi_epi16(v[2], v[3]);
    const __m128i a4 = _mm_unpacklo_epi16(v[4], v[5]), a5 = _mm_unpackhi_epi16(v[4], v[5]);
    const __m128i a6 = _mm_unpacklo_epi16(v[6], v[7]), a7 = _mm_unpackhi_epi16(v[6], v[7]);
    const __m128i b0 = _mm_unpacklo_epi32(a0, a2), b1 = _mm_unpackhi_epi32(a0, a2);
    const __m128i b2 = _mm_unpacklo_epi32(a1, a3), b3 = _mm_unpackhi_epi32(a1, a3);
    const __m128i b4 = _mm_unpacklo_epi32(a4, a6), b5 = _mm_unpackhi_epi32(a4, a6);
    const __m128i b6 = _mm_unpacklo_epi32(a5, a7), b7 = _mm_unpackhi_epi32(a5, a7);
    // The three rounds of unpacking interleave words, then pairs, then fours, so out[m] ends up
    // holding pixel m of all eight loaded rows, in the order they were loaded.
    const __m128i out[8] = {_mm_unpacklo_epi64(b0, b4), _mm_unpackhi_epi64(b0, b4), _mm_unpacklo_epi64(b1, b5),
                            _mm_unpackhi_epi64(b1, b5), _mm_unpacklo_epi64(b2, b6), _mm_unpackhi_epi64(b2, b6),
                            _mm_unpacklo_epi64(b3, b7), _mm_unpackhi_epi64(b3, b7)};
    // With rs = -2 the lowest address belongs to walk row 7, 14 bytes below dst. Row 7 was loaded
    // first, so it lands in the first word of each store, and row 0 lands at dst itself.
    BYTE* base = dst + (down ? 7 * rs : 0);
    for (int m = 0; m < 8; ++m) _mm_storeu_si128(reinterpret_cast<__m128i*>(base + m * ps), out[m]);
}
#endif

// Copies a walk of 16-bit pixels at one source pixel per target pixel. When
// the walk's rows run along target rows (quarter turns) the copy goes through
// the cache in blocks: a band of target rows is finished across every source
// row before the next band, so that each target line is written while cached.
void UnitCopy16(const PixelRect& t, const BYTE* src, ptrdiff_t ss) {
    BYTE* const dst = t.pixels;
    const ptrdiff_t ps = t.pixelStep, rs = t.rowStep;
    const int W = t.width, H = t.height;
    // Rows are copied one by one when they run along target rows, and also for any row step other
    // than 2 or -2, because Transpose8x8 is correct only when successive walk rows are adjacent
    // target pixels. Only ps = 2 makes a row contiguous in ascending order, so only then can one
    // memcpy take it whole.
    if (ps == 2 || ps == -2 || (rs != 2 && rs != -2)) {
        for (int r = 0; r < H; ++r) {
            BYTE* d = dst + r * rs;
            const BYTE* s = src + r * ss;
            if (ps == 2) {
                std::memcpy(d, s, 2 * static_cast<size_t>(W));
            } else {
                for (int i = 0; i < W; ++i) std::memcpy(d + i * ps, s + 2 * i, 2);
            }
        }
        return;
    }
    // A band of kBand walk pixels is kBand target rows; their lines stay cached
    // while every walk row adds two bytes to each.
    constexpr int kBand = 128;
    // Rows beyond the last multiple of eight are left to the single-pixel loop at the end of each
    // band: of 21 rows, 16 go through blocks and 5 do not.
    const int H8 = H & ~7;
    for (int i0 = 0; i0 < W; i0 += kBand) {
        const int i1 = i0 + kBand < W ? i0 + kBand : W;
        // The last full block of eight within this band. For W = 300 the bands start at 0, 128 and
        // 256; the last one has 44 pixels, so i8 is 296 and pixels 296 to 299 are copied singly.
        const int i8 = i0 + ((i1 - i0) & ~7);
        for (int r = 0; r < H8; r += 8) {
#if defined(__SSE2__)
            for (int i = i0; i < i8; i += 8) Transpose8x8(dst + r * rs + i * ps, ps, rs, src + r * ss + 2 * i, ss);
#else
            for (int i = i0; i < i8; ++i)
                for (int k = 0; k < 8; ++k) UnitPixel16(dst, ps, rs, src, ss, r + k, i);
#endif
            for (int k = 0; k < 8; ++k)
                for (int i = i8; i < i1; ++i) UnitPixel16(dst, ps, rs, src, ss, r + k, i);
        }
        for (int r = H8; r < H; ++r)
            for (int i = i0; i < i1; ++i) UnitPixel16(dst, ps, rs, src, ss, r, i);
    }
}

// Whether the bytes a walk writes may meet the bytes it reads.
bool Overlaps(const PixelRect& t, const BYTE* src, ptrdiff_t ss, int bytesPerPixel) {
    // Answers the half-open address range of a walk. A negative step extends the range downwards
    // from p and a positive one upwards: 4 pixels at step 2 in 3 rows at step -8 cover p - 16 up
    // to p + 8. Both counts must be at least 1.
    auto span = [](const BYTE* p, ptrdiff_t a, int na, ptrdiff_t b, int nb, int size) {
        const BYTE* lo = p;
        const BYTE* hi = p + size;
        const ptrdiff_t ea = a * (na - 1), eb = b * (nb - 1);
        if (ea < 0) lo += ea; else hi += ea;
        if (eb < 0) lo += eb; else hi += eb;
        return std::make_pair(reinterpret_cast<uintptr_t>(lo), reinterpret_cast<uintptr_t>(hi));
    };
    const auto d = span(t.pixels, t.pixelStep, t.width, t.rowStep, t.height, bytesPerPixel);
    // The source range uses the target's width and height, since this test serves copies of one
    // source pixel per target pixel. Whole ranges are compared, so two side-by-side areas of one
    // bitmap count as overlapping although they share no byte; that costs only the faster copy.
    const auto s = span(src, bytesPerPixel, t.width, ss, t.height, bytesPerPixel);
    return d.first < s.second && s.first < d.second;
}

// The tables work on 8-bit channel values, so the reduction to RGB565 has to come after the
// lookup.
inline WORD Adjust(const ChannelTables& tb, unsigned b, unsigned g, unsigned r) {
    return BgrTo565(tb.blue[b], tb.green[g], tb.red[r]);
}

}  // namespace

DWORD BlitRotated(const PixelRect* target, const PixelRect* source, int stepA, int stepB, INT64 startU,
                  INT64 startV, INT64 rowOffset, const WORD* palette565, const ChannelTables*,
                  COLORREF background) {
    if (target->bitsPerPixel != 16) return IMG_E_UNSUPPORTED;
    const int sb = source->bitsPerPixel;
    if (sb != 1 && sb != 2 && sb != 4 && sb != 8 && sb != 16 && sb != 24 && sb != 32) return IMG_E_UNSUPPORTED;
    // Indexed sources are drawn through the RGB565 palette alone, so without one there is nothing
    // to convert an index with.
    if (sb <= 8 && !palette565) return IMG_E_UNSUPPORTED;
    const RotatedJob j{*target, *source, stepA, stepB, startU, startV, rowOffset, ColorrefTo565(background)};
    switch (sb) {
        case 32:
            RotatedWalk(j, [](const BYTE* row, int col, BYTE* d) {
                const BYTE* p = row + 4 * col;
                // Pixels inside the picture are blended with what the target already holds, while
                // those outside overwrite it with the background. An alpha below 8 shifts to 0 and
                // leaves the target pixel unchanged.
                Store16(d, Blend565(Load16(d), BgrTo565(p[0], p[1], p[2]), p[3] >> 3));
            });
            break;
        case 24:
            RotatedWalk(j, [](const BYTE* row, int col, BYTE* d) {
                const BYTE* p = row + 3 * col;
                Store16(d, BgrTo565(p[0], p[1], p[2]));
            });
            break;
        case 16:
            RotatedWalk(j, [](const BYTE* row, int col, BYTE* d) { Store16(d, Load16(row + 2 * col)); });
            break;
        case 8: RotatedIndexed<8>(j, palette565); break;
        case 4: RotatedIndexed<4>(j, palette565); break;
        case 2: RotatedIndexed<2>(j, palette565); break;
        default: RotatedIndexed<1>(j, palette565); break;
    }
    return 0;
}

// Chooses one member by depth pair, tables and key, then runs it over the target. The key counts
// only for 8-bit sources and the tables only for 16- and 24-bit ones, in both cases with a 16-bit
// target; elsewhere they are ignored.
DWORD BlitScaled(const PixelRect* target, PixelRect* source, const WORD* palette565, const ChannelTables* tables,
                 double zoom, COLORREF colourKey, int phaseX, int phaseY) {
    const int db = target->bitsPerPixel, sb = source->bitsPerPixel;
    const bool keyed = colourKey != CLR_NO_COLOR;
    enum Member { None, Idx1, Idx2, Idx4, Idx8, Keyed8, C16, Adj16, C24, Adj24, Alpha32, To24From24, To24From32, To32 };
    Member m = None;
    if (db == 16) {
        switch (sb) {
            case 1: m = Idx1; break;
            case 2: m = Idx2; break;
            case 4: m = Idx4; break;
            case 8: m = keyed ? Keyed8 : Idx8; break;
            case 16: m = tables ? Adj16 : C16; break;
            case 24: m = tables ? Adj24 : C24; break;
            case 32: m = Alpha32; break;
        }
        if (sb <= 8 && !palette565) m = None;
    } else if (db == 24) {
        if (sb == 24) m = To24From24;
        if (sb == 32) m = To24From32;
    } else if (db == 32 && sb == 32) {
        m = To32;
    }
    if (m == None) return IMG_E_UNSUPPORTED;

    // Source distance per target pixel, the same on both axes and cut to a whole 1/65536: zoom 2.0
    // gives 32768, so each source pixel serves two target pixels, and zoom 0.5 gives 131072. The
    // zoom must be above 1/32768 for the value to fit in 32 bits.
    const int64_t step = static_cast<int32_t>((1.0 / zoom) * 65536.0);
    // Moves the address back from pixel (originX, originY) to the picture's pixel (0, 0), because
    // ScaledWalk adds the origin itself. The caller's structure keeps the moved address, so pixels
    // must be set again before the structure is reused with a nonzero origin. A refused call
    // returns earlier and leaves it as it was.
    source->pixels -= static_cast<ptrdiff_t>(source->originX) * source->pixelStep +
                      static_cast<ptrdiff_t>(source->originY) * source->rowStep;
    const PixelRect& t = *target;
    const PixelRect& s = *source;
    const WORD* pal = palette565;
    // With a step of exactly 65536 the fraction of the phase never changes, so pixel i of a row
    // comes from column x0 + i and the rounding need be done only once. The size tests also meet
    // the precondition of Overlaps.
    if (m == C16 && step == 65536 && t.width > 0 && t.height > 0) {
        // One source pixel per target pixel: a plain copy or a blocked transposition.
        const int64_t x0 = (static_cast<int64_t>(s.originX) * 65536 + phaseX) >> 16;
        const int64_t y0 = (static_cast<int64_t>(s.originY) * 65536 + phaseY) >> 16;
        const BYTE* first = s.pixels + y0 * s.rowStep + 2 * x0;
        // memcpy and the block transposition need separate memory. Overlapping ranges fall through
        // to the general walk, which reads and writes one pixel at a time.
        if (!Overlaps(t, first, s.rowStep, 2)) {
            UnitCopy16(t, first, s.rowStep);
            return 0;
        }
    }
    switch (m) {
        case Idx1: ScaledWalk(t, s, step, phaseX, phaseY, [pal](BYTE* d, const BYTE* r, int x) { Store16(d, pal[ReadIndex<1>(r, x)]); }); break;
        case Idx2: ScaledWalk(t, s, step, phaseX, phaseY, [pal](BYTE* d, const BYTE* r, int x) { Store16(d, pal[ReadIndex<2>(r, x)]); }); break;
        case Idx4: ScaledWalk(t, s, step, phaseX, phaseY, [pal](BYTE* d, const BYTE* r, int x) { Store16(d, pal[ReadIndex<4>(r, x)]); }); break;
        case Idx8: ScaledWalk(t, s, step, phaseX, phaseY, [pal](BYTE* d, const BYTE* r, int x) { Store16(d, pal[r[x]]); }); break;
        case Keyed8: {
            // The comparison is made in RGB565, so each palette colour that reduces to the same
            // word as the key is left out too. A key of 0xFF00FF becomes 0xF81F, and target pixels
            // under that word keep their content.
            const WORD key = ColorrefTo565(colourKey);
            ScaledWalk(t, s, step, phaseX, phaseY, [pal, key](BYTE* d, const BYTE* r, int x) {
                const WORD c = pal[r[x]];
                if (c != key) Store16(d, c);
            });
            break;
        }
        case C16: ScaledWalk(t, s, step, phaseX, phaseY, [](BYTE* d, const BYTE* r, int x) { Store16(d, Load16(r + 2 * x)); }); break;
        case Adj16: {
            const ChannelTables tb = *tables;
            ScaledWalk(t, s, step, phaseX, phaseY, [tb](BYTE* d, const BYTE* r, int x) {
                const WORD p = Load16(r + 2 * x);
                // Widens the fields to 8 bits with zero low bits to index the tables: a white
                // 0xFFFF looks up entries 248, 252 and 248, not 255.
                Store16(d, Adjust(tb, (p & 0x1F) << 3, (p >> 3) & 0xFC, (p >> 8) & 0xF8));
            });
            break;
        }
        case C24:
            ScaledWalk(t, s, step, phaseX, phaseY, [](BYTE* d, const BYTE* r, int x) {
                const BYTE* p = r + 3 * x;
                Store16(d, BgrTo565(p[0], p[1], p[2]));
            });
            break;
        case Adj24: {
            const ChannelTables tb = *tables;
            ScaledWalk(t, s, step, phaseX, phaseY, [tb](BYTE* d, const BYTE* r, int x) {
                const BYTE* p = r + 3 * x;
                Store16(d, Adjust(tb, p[0], p[1], p[2]));
            });
            break;
        }
        case Alpha32:
            ScaledWalk(t, s, step, phaseX, phaseY, [](BYTE* d, const BYTE* r, int x) {
                const BYTE* p = r + 4 * x;
                Store16(d, Blend565(Load16(d), BgrTo565(p[0], p[1], p[2]), p[3] >> 3));
            });
            break;
        case To24From24:
            ScaledWalk(t, s, step, phaseX, phaseY, [](BYTE* d, const BYTE* r, int x) { std::memcpy(d, r + 3 * x, 3); });
            break;
        case To24From32:
            // Takes blue, green and red and drops the fourth byte; alpha is not blended into a
            // 24-bit target.
            ScaledWalk(t, s, step, phaseX, phaseY, [](BYTE* d, const BYTE* r, int x) { std::memcpy(d, r + 4 * x, 3); });
            break;
        case To32:
            // The fourth byte is copied along with the colour, so the target receives the source's
            // alpha unblended.
            ScaledWalk(t, s, step, phaseX, phaseY, [](BYTE* d, const BYTE* r, int x) { std::memcpy(d, r + 4 * x, 4); });
            break;
        case None: break;
    }
    return 0;
}
