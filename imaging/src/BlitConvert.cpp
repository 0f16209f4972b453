/*
 * Copies a rectangle of pixels between two bitmaps and converts the pixel format on the way.
 * BlitConvert packs its arguments into a Job, picks one routine by target depth, source depth and
 * colour key, and returns 0 or IMG_E_UNSUPPORTED. The routines mostly share three row walkers, one
 * per target depth, and supply just the step for a single pixel. Nothing here clips: the rectangle
 * must already lie inside both bitmaps. Unkeyed 32-bit pixels on a 16-bit target are blended by
 * their alpha.
 */
#include "imaging/BlitConvert.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "imaging/ImagingStatus.h"
#include "imaging/PixelKernels.h"
#include "imaging/Rgb565.h"
#include "imaging/src/IndexedPixels.h"

using imaging_detail::ReadIndex;

namespace {

// Strides are in bytes and may be negative. srcX is in source pixels and is applied by the
// routines, not added to src beforehand, because with 1, 2 or 4 bits per pixel the first pixel can
// start inside a byte. dst already points at the first target pixel.
struct Job {
    BYTE* dst;
    const BYTE* src;
    int srcX, width, rows, dstStride, srcStride;
};

// 16-bit targets: the target stride counts whole pixels.
template <class Pixel>
void RowsTo16(const Job& j, Pixel pixel) {
    WORD* d = reinterpret_cast<WORD*>(j.dst);
    const BYTE* s = j.src;
    const ptrdiff_t step = j.dstStride / 2;
    for (int y = 0; y < j.rows; ++y) {
        for (int x = 0; x < j.width; ++x) pixel(d + x, s, j.srcX + x);
        d += step;
        s += j.srcStride;
    }
}

template <class Pixel>
void RowsTo24(const Job& j, Pixel pixel) {
    BYTE* d = j.dst;
    const BYTE* s = j.src;
    for (int y = 0; y < j.rows; ++y) {
        for (int x = 0; x < j.width; ++x) pixel(d + 3 * x, s, j.srcX + x);
        d += j.dstStride;
        s += j.srcStride;
    }
}

// The target step is rounded down to whole 4-byte pixels, as RowsTo16 does with 2-byte ones: a
// stride of 403 advances 400 bytes. The source stride is used as it is.
template <class Pixel>
void RowsTo32(const Job& j, Pixel pixel) {
    BYTE* d = j.dst;
    const BYTE* s = j.src;
    const ptrdiff_t step = static_cast<ptrdiff_t>(j.dstStride / 4) * 4;
    for (int y = 0; y < j.rows; ++y) {
        for (int x = 0; x < j.width; ++x) pixel(d + 4 * x, s, j.srcX + x);
        d += step;
        s += j.srcStride;
    }
}

#if defined(__SSE2__)
// Eight pixels at a time. Blending red and blue as one field gives exactly
// the per-channel result d + ((s - d) * a >> 5) (no carry crosses between the
// fields), so each channel is blended in its own 16-bit lane.
inline void BlendRow8(WORD* d, const BYTE* p, int n) {
    const __m128i m5 = _mm_set1_epi32(0x1F), m6 = _mm_set1_epi32(0x3F);
    const __m128i w5 = _mm_set1_epi16(0x1F), w6 = _mm_set1_epi16(0x3F);
    int x = 0;
    // Works only on full groups of eight. The loads and stores are the unaligned kind, since a row
    // may start at any pixel.
    for (; x + 8 <= n; x += 8) {
        const __m128i p0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * x));
        const __m128i p1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4 * x + 16));
        // Alpha is cut to its top five bits, 0 to 31, to match the shift by 5 in the blend. The
        // signed packs keep pixel order and cannot saturate, because no lane exceeds 63.
        const __m128i a = _mm_packs_epi32(_mm_srli_epi32(p0, 27), _mm_srli_epi32(p1, 27));
        const __m128i sr = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(p0, 19), m5), _mm_and_si128(_mm_srli_epi32(p1, 19), m5));
        const __m128i sg = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(p0, 10), m6), _mm_and_si128(_mm_srli_epi32(p1, 10), m6));
        const __m128i sb = _mm_packs_epi32(_mm_and_si128(_mm_srli_epi32(p0, 3), m5), _mm_and_si128(_mm_srli_epi32(p1, 3), m5));
        const __m128i dv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x));
        const __m128i dr = _mm_srli_epi16(dv, 11);
        const __m128i dg = _mm_and_si128(_mm_srli_epi16(dv, 5), w6);
        const __m128i db = _mm_and_si128(dv, w5);
        // The largest product is 63 * 31 = 1953 in size, which fits a signed 16-bit lane. The
        // shift must be arithmetic because s - d can be negative. With d = 10, s = 20 and a = 16
        // the result is 10 + (160 >> 5) = 15; with s and d swapped it is 20 + (-160 >> 5) = 15.
        const __m128i r = _mm_add_epi16(dr, _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(sr, dr), a), 5));
        const __m128i g = _mm_add_epi16(dg, _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(sg, dg), a), 5));
        const __m128i b = _mm_add_epi16(db, _mm_srai_epi16(_mm_mullo_epi16(_mm_sub_epi16(sb, db), a), 5));
        const __m128i out = _mm_or_si128(_mm_or_si128(_mm_slli_epi16(r, 11), _mm_slli_epi16(g, 5)), b);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x), out);
    }
    // The last 0 to 7 pixels go one by one, so nothing past the end of the row is read or written.
    for (; x < n; ++x) {
        const BYTE* q = p + 4 * x;
        d[x] = Blend565(d[x], BgrTo565(q[0], q[1], q[2]), q[3] >> 3);
    }
}
#else
inline void BlendRow8(WORD* d, const BYTE* p, int n) {
    for (int x = 0; x < n; ++x, p += 4) d[x] = Blend565(d[x], BgrTo565(p[0], p[1], p[2]), p[3] >> 3);
}
#endif

// Does not use RowsTo16, because BlendRow8 needs a whole row at once to take eight pixels per
// step.
void BlitAlpha32To16(const Job& j) {
    WORD* d = reinterpret_cast<WORD*>(j.dst);
    const BYTE* s = j.src + 4 * j.srcX;
    const ptrdiff_t step = j.dstStride / 2;
    for (int y = 0; y < j.rows; ++y) {
        BlendRow8(d, s, j.width);
        d += step;
        s += j.srcStride;
    }
}

void Blit24To16(const Job& j) {
    RowsTo16(j, [](WORD* d, const BYTE* row, int x) {
        const BYTE* p = row + 3 * x;
        *d = BgrTo565(p[0], p[1], p[2]);
    });
}

// ReadIndex gets the row start and the full pixel number, srcX included, so a packed source may
// begin in the middle of a byte. The palette already holds 565 values and must cover each index
// that occurs in the source.
template <int Bits>
void BlitIndexedTo16(const Job& j, const WORD* palette) {
    RowsTo16(j, [palette](WORD* d, const BYTE* row, int x) { *d = palette[ReadIndex<Bits>(row, x)]; });
}

// The comparison is made after the conversion to 565, so source colours that differ from the key
// only in the dropped low bits are skipped as well. A skipped pixel leaves the target as it was.
void BlitKeyed24To16(const Job& j, WORD key) {
    RowsTo16(j, [key](WORD* d, const BYTE* row, int x) {
        const BYTE* p = row + 3 * x;
        const WORD c = BgrTo565(p[0], p[1], p[2]);
        if (c != key) *d = c;
    });
}

void BlitKeyed16To16(const Job& j, WORD key) {
    WORD* d = reinterpret_cast<WORD*>(j.dst);
    const BYTE* s = j.src + 2 * j.srcX;
    const ptrdiff_t step = j.dstStride / 2;
    for (int y = 0; y < j.rows; ++y) {
        const WORD* p = reinterpret_cast<const WORD*>(s);
        int x = 0;
#if defined(__SSE2__)
        // Eight pixels at a time: the keyed lanes keep the target's pixel.
        const __m128i k = _mm_set1_epi16(static_cast<short>(key));
        for (; x + 8 <= j.width; x += 8) {
            const __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + x));
            const __m128i t = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d + x));
            // A lane equal to the key becomes all ones and selects the target's pixel; the other
            // lanes are zero and select the source's. Keyed pixels are thus written back
            // unchanged, so the whole block can be stored at once.
            const __m128i keep = _mm_cmpeq_epi16(c, k);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(d + x),
                             _mm_or_si128(_mm_and_si128(keep, t), _mm_andnot_si128(keep, c)));
        }
#endif
        for (; x < j.width; ++x) {
            const WORD c = p[x];
            d[x] = c == key ? d[x] : c;
        }
        d += step;
        s += j.srcStride;
    }
}

void BlitKeyed8To16(const Job& j, const WORD* palette, WORD key) {
    RowsTo16(j, [palette, key](WORD* d, const BYTE* row, int x) {
        const WORD c = palette[row[x]];
        if (c != key) *d = c;
    });
}

void Blit32To24(const Job& j) {
    RowsTo24(j, [](BYTE* d, const BYTE* row, int x) {
        const BYTE* p = row + 4 * x;
        d[0] = p[0];
        d[1] = p[1];
        d[2] = p[2];
    });
}

void Blit24To24(const Job& j) {
    RowsTo24(j, [](BYTE* d, const BYTE* row, int x) {
        const BYTE* p = row + 3 * x;
        d[0] = p[0];
        d[1] = p[1];
        d[2] = p[2];
    });
}

// Table entries hold blue in the low byte, then green, then red, which is the byte order of a
// 24-bit pixel.
template <int Bits>
void BlitIndexedTo24(const Job& j, const DWORD* table) {
    RowsTo24(j, [table](BYTE* d, const BYTE* row, int x) {
        const DWORD c = table[ReadIndex<Bits>(row, x)];
        d[0] = static_cast<BYTE>(c);
        d[1] = static_cast<BYTE>(c >> 8);
        d[2] = static_cast<BYTE>(c >> 16);
    });
}

// Only the three colour bytes are written; the fourth byte of each target pixel keeps its value.
void Blit24To32(const Job& j) {
    RowsTo32(j, [](BYTE* d, const BYTE* row, int x) {
        const BYTE* p = row + 3 * x;
        d[0] = p[0];
        d[1] = p[1];
        d[2] = p[2];
    });
}

// The 5- and 6-bit fields move to the top of their bytes and the low bits stay zero, so 0xFFFF
// becomes 248, 252, 248 and not 255. The fourth byte is left alone.
void Blit16To32(const Job& j) {
    RowsTo32(j, [](BYTE* d, const BYTE* row, int x) {
        const WORD p = reinterpret_cast<const WORD*>(row)[x];
        d[0] = static_cast<BYTE>((p & 0x1F) << 3);
        d[1] = static_cast<BYTE>((p >> 3) & 0xFC);
        d[2] = static_cast<BYTE>((p >> 8) & 0xF8);
    });
}

bool IsIndexed(int bpp) { return bpp == 1 || bpp == 2 || bpp == 4 || bpp == 8; }

}  // namespace

DWORD BlitConvert(void* dstBits, const void* srcBits, int srcX, int width, int rows, int dstStride,
                  int srcStride, int dstBpp, int srcBpp, const WORD* palette565, COLORREF colourKey,
                  const DWORD* colourTable) {
    Job j{static_cast<BYTE*>(dstBits), static_cast<const BYTE*>(srcBits), srcX, width, rows, dstStride,
          srcStride};
    // Starts at the last row and flips both strides, which pairs the same rows in reverse order.
    // With 3 rows and strides of -100, both pointers move by -200 and then step by +100. If only
    // one stride is negative, the rows must keep their order and nothing changes.
    if (j.dstStride < 0 && j.srcStride < 0 && rows > 0) {   // both bottom-up: walk memory upward
        j.dst += static_cast<ptrdiff_t>(rows - 1) * j.dstStride;
        j.src += static_cast<ptrdiff_t>(rows - 1) * j.srcStride;
        j.dstStride = -j.dstStride;
        j.srcStride = -j.srcStride;
    }
    const bool keyed = colourKey != CLR_NO_COLOR;

    // Equal depths need no conversion. This also takes 32 to 32, so those pixels are copied with
    // their fourth byte and not blended.
    if (!keyed && dstBpp == srcBpp) {
        const int bytes = dstBpp < 8 ? 1 : dstBpp / 8;
        CopyRows(j.dst, j.src + static_cast<ptrdiff_t>(srcX) * bytes, width * bytes, rows, j.dstStride,
                 j.srcStride);
        return 0;
    }
    if (dstBpp == 16) {
        // Checked before any routine runs, since the indexed ones read the palette without a test.
        if (IsIndexed(srcBpp) && !palette565) return IMG_E_UNSUPPORTED;
        if (!keyed) {
            switch (srcBpp) {
                case 1: BlitIndexedTo16<1>(j, palette565); return 0;
                case 2: BlitIndexedTo16<2>(j, palette565); return 0;
                case 4: BlitIndexedTo16<4>(j, palette565); return 0;
                case 8: BlitIndexedTo16<8>(j, palette565); return 0;
                case 24: Blit24To16(j); return 0;
                case 32: BlitAlpha32To16(j); return 0;
                default: return IMG_E_UNSUPPORTED;
            }
        }
        // The key is reduced to 565 once, to be compared with pixels in the target's format. Keyed
        // sources of 1, 2, 4 or 32 bits are refused.
        const WORD key = ColorrefTo565(colourKey);
        switch (srcBpp) {
            case 8: BlitKeyed8To16(j, palette565, key); return 0;
            case 16: BlitKeyed16To16(j, key); return 0;
            case 24: BlitKeyed24To16(j, key); return 0;
            default: return IMG_E_UNSUPPORTED;
        }
    }
    if (dstBpp == 24) {
        // Targets of 24 bits take their colours from the full-colour table; palette565 is not used
        // here.
        if (IsIndexed(srcBpp) && !colourTable) return IMG_E_UNSUPPORTED;
        switch (srcBpp) {
            case 1: BlitIndexedTo24<1>(j, colourTable); return 0;
            case 2: BlitIndexedTo24<2>(j, colourTable); return 0;
            case 4: BlitIndexedTo24<4>(j, colourTable); return 0;
            case 8: BlitIndexedTo24<8>(j, colourTable); return 0;
            case 24: Blit24To24(j); return 0;
            case 32: Blit32To24(j); return 0;
            default: return IMG_E_UNSUPPORTED;
        }
    }
    if (dstBpp == 32) {
        switch (srcBpp) {
            case 16: Blit16To32(j); return 0;
            case 24: Blit24To32(j); return 0;
            default: return IMG_E_UNSUPPORTED;
        }
    }
    return IMG_E_UNSUPPORTED;
}
