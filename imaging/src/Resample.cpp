/*
 * Shrinks a picture with a box filter, so that a target pixel is the area-weighted mean of the
 * source pixels it covers. Resample checks the formats, claims a workspace and runs Reduce with a
 * reader for the source depth. Reduce sums source rows into accumulator A, splits a row that
 * crosses a target boundary between A and B, sends A through Writer and swaps the two. Positions
 * are in 16.16 fixed point and shares in 512ths.
 */
#include "imaging/Resample.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "base/Allocator.h"
#include "imaging/ImagingStatus.h"
#include "imaging/Rgb565.h"
#include "imaging/ScalerWorkspace.h"
#include "imaging/src/IndexedPixels.h"
#include "platform/clock.h"

using imaging_detail::ReadIndex;

namespace {

struct Bgr {
    int64_t b, g, r;
};

struct Writer {
    const ScalerWorkspace& ws;
    int64_t divisor;
    bool to24;

    // Adding half the divisor rounds to the nearest value. The clamp keeps the index inside the
    // 512-entry table, which maps 256 and above to 255, so a slightly high sum cannot wrap to a
    // dark byte.
    inline BYTE Channel(int64_t acc) const {
        int64_t v = (acc + divisor / 2) / divisor;
        v = std::clamp<int64_t>(v, 0, 511);
        return g_scalerClampTable[v];
    }
    inline void Put(BYTE* d, const int64_t* acc) const {
        const BYTE b = ws.blue[Channel(acc[0])], g = ws.green[Channel(acc[1])], r = ws.red[Channel(acc[2])];
        if (to24) {
            d[0] = b;
            d[1] = g;
            d[2] = r;
        } else {
            const WORD w = BgrTo565(b, g, r);
            std::memcpy(d, &w, 2);
        }
    }
};

// read(row, column) -> Bgr of one source pixel.
template <class Read>
DWORD Reduce(const PixelRect& t, const PixelRect& s, double zoom, ScalerWorkspace& ws, bool to24, Read read) {
    const double inv = 1.0 / zoom;
    const int64_t step = static_cast<int32_t>(inv * 65536.0);
    const int64_t edge0 = static_cast<int32_t>((inv - 1.0) * 65536.0);
    // A fully covered source pixel weighs 512, so a target pixel collects 512 * inv * inv: 3200
    // for zoom 0.4, where inv is 2.5. The floor of 1 keeps Writer from dividing by zero at large
    // zooms.
    const int64_t divisor = std::max<int64_t>(1, static_cast<int64_t>(512.0 * inv * inv + 0.5));
    const int tw = t.width, th = t.height;
    if (tw <= 0 || th <= 0) return 0;

    int end = s.originX + static_cast<int>(std::min<double>(static_cast<double>(static_cast<int64_t>(tw * inv)), s.width));
    const int count = BuildBoxFilterColumns(ws.columns, s.originX, &end, zoom, tw);
    const bool partial = count < tw;
    const INT32* cols = ws.columns;
    const int ncols = end - s.originX;

    int64_t* A = ws.rowA;
    int64_t* B = ws.rowB;
    std::fill(A, A + ws.rowCapacity, 0);
    std::fill(B, B + ws.rowCapacity, 0);
    // A pixel can add to triples k and k + 1, so k must stop where the highest index, 3 * k + 5,
    // is still inside the row.
    const int maxK = (ws.rowCapacity / 3) - 2;   // accumulator triples that may be touched
    const Writer out{ws, divisor, to24};

    // Edges are stepped through the rows above originY as well, so the boundaries fall where they
    // would if drawing had begun at row 0.
    int64_t edgeY = edge0;
    for (int64_t y = 0; y < s.originY; ++y)
        if (edgeY <= y * 65536) edgeY += step;
    int rowsDone = 0;
    const BYTE* srcRow = s.pixels - static_cast<ptrdiff_t>(s.originX) * s.pixelStep;
    BYTE* dstRow = t.pixels;
    const int endY = s.originY + s.height;
    LONG record[3] = {0, endY, endY};

    for (int y = s.originY; y < endY; ++y) {
        if (edgeY > static_cast<int64_t>(y) * 65536) {
            // The row lies wholly inside the current target row.
            int k = 0;
            for (int j = 0; j < ncols; ++j) {
                const INT32 w = cols[j];
                if (w < -1) continue;
                const Bgr c = read(srcRow, s.originX + j);
                int64_t* a = A + 3 * k;
                // w is the share of this pixel that belongs to the next target column; -1 means it
                // lies wholly in column k.
                if (w >= 0) {
                    a[0] += (512 - w) * c.b;
                    a[1] += (512 - w) * c.g;
                    a[2] += (512 - w) * c.r;
                    a[3] += w * c.b;
                    a[4] += w * c.g;
                    a[5] += w * c.r;
                    if (k < maxK) ++k;
                } else {
                    a[0] += 512 * c.b;
                    a[1] += 512 * c.g;
                    a[2] += 512 * c.r;
                }
            }
        } else {
            // The row crosses the target row's lower edge: finish that row.
            const int64_t f = (static_cast<int64_t>(y) * 65536 - edgeY) >> 7, nf = 512 - f;
            int k = 0;
            BYTE* d = dstRow;
            for (int j = 0; j < ncols; ++j) {
                const INT32 w = cols[j];
                if (w < -1) continue;
                const Bgr c = read(srcRow, s.originX + j);
                int64_t* a = A + 3 * k;
                int64_t* b = B + 3 * k;
                if (w >= 0) {
                    const int64_t lw = 512 - w;
                    a[0] += (lw * c.b * nf) >> 9;
                    a[1] += (lw * c.g * nf) >> 9;
                    a[2] += (lw * c.r * nf) >> 9;
                    b[0] += (lw * c.b * f) >> 9;
                    b[1] += (lw * c.g * f) >> 9;
                    b[2] += (lw * c.r * f) >> 9;
                    a[3] += (w * c.b * nf) >> 9;
                    a[4] += (w * c.g * nf) >> 9;
                    a[5] += (w * c.r * nf) >> 9;
                    // Assigned, not added: beyond its first triple B still holds sums of an
                    // earlier row, and they are overwritten as each column opens.
                    b[3] = (w * c.b * f) >> 9;
                    b[4] = (w * c.g * f) >> 9;
                    b[5] = (w * c.r * f) >> 9;
                    if (k < tw) {
                        out.Put(d, a);
                        d += t.pixelStep;
                    }
                    if (k < maxK) ++k;
                } else {
                    a[0] += c.b * nf;
                    a[1] += c.g * nf;
                    a[2] += c.r * nf;
                    b[0] += c.b * f;
                    b[1] += c.g * f;
                    b[2] += c.r * f;
                }
            }
            // When the source columns ran out before the last target column was closed, that
            // column is still open and is written here.
            if (partial && k < tw) out.Put(d, A + 3 * k);
            // The shares carried over become the current row. Of the old one just the first triple
            // needs clearing, as the later ones are assigned.
            std::swap(A, B);
            B[0] = B[1] = B[2] = 0;
            ++rowsDone;
            dstRow += t.rowStep;
            edgeY += step;
            if (rowsDone >= th) return 0;
        }
        srcRow += s.rowStep;
        // Runs after a source row whenever the number of finished rows is a multiple of 4,
        // including 0. A zero answer aborts and leaves the rows written so far in the target.
        if (rowsDone % 4 == 0) {
            if (ws.progress) {
                record[0] = y;
                if (!ws.progress(2, record, nullptr, ws.progressContext)) return IMG_E_ABORTED;
            }
            Sleep(0);
        }
    }
    // If the source ends before the target is full, one more row is written from the sums gathered
    // so far.
    if (rowsDone < th)
        for (int k = tw - 1; k >= 0; --k) out.Put(dstRow + static_cast<ptrdiff_t>(k) * t.pixelStep, A + 3 * k);
    return 0;
}

template <int Bits>
Bgr ReadIndexed(const DWORD* table, const BYTE* row, int x) {
    const DWORD c = table[ReadIndex<Bits>(row, x)];
    return {static_cast<int64_t>(c & 0xFF), static_cast<int64_t>((c >> 8) & 0xFF), static_cast<int64_t>((c >> 16) & 0xFF)};
}

}  // namespace

DWORD Resample(const PixelRect* target, const PixelRect* source, const DWORD* colourTable, double zoom,
               const ChannelTables* tables, ImagingProgressProc callback, void* context) {
    const int db = target->bitsPerPixel, sb = source->bitsPerPixel;
    const bool supported = (db == 16 && (sb == 24 || sb == 16 || sb == 8 || sb == 4 || sb == 2 || sb == 1)) ||
                           (db == 24 && sb == 24);
    if (!supported || !tables || !tables->red || !tables->green || !tables->blue) return IMG_E_UNSUPPORTED;
    if (sb <= 8 && !colourTable) return IMG_E_UNSUPPORTED;
    // Written as a negation so that NaN is refused along with zero and negative zooms.
    if (!(zoom > 0.0)) return IMG_E_NOTHINGTODRAW;

    // Null means no free slot or no memory; the call gives up without waiting.
    ScalerWorkspace* ws = AcquireScalerWorkspace(target, source, zoom, GetCurrentAllocator(), 3);
    if (!ws) return IMG_E_NOTHINGTODRAW;
    ws->red = tables->red;
    ws->green = tables->green;
    ws->blue = tables->blue;
    ws->progress = callback;
    ws->progressContext = context;

    const PixelRect& t = *target;
    const PixelRect& s = *source;
    const DWORD* ct = colourTable;
    DWORD result = 0;
    switch (sb) {
        case 24:
            result = Reduce(t, s, zoom, *ws, db == 24, [](const BYTE* row, int x) {
                const BYTE* p = row + 3 * x;
                return Bgr{p[0], p[1], p[2]};
            });
            break;
        case 16:
            result = Reduce(t, s, zoom, *ws, false, [](const BYTE* row, int x) {
                WORD p;
                std::memcpy(&p, row + 2 * x, 2);
                return Bgr{(p & 0x1F) << 3, (p >> 3) & 0xFC, (p >> 8) & 0xF8};
            });
            break;
        case 8:
            result = Reduce(t, s, zoom, *ws, false, [ct](const BYTE* row, int x) { return ReadIndexed<8>(ct, row, x); });
            break;
        case 4:
            result = Reduce(t, s, zoom, *ws, false, [ct](const BYTE* row, int x) { return ReadIndexed<4>(ct, row, x); });
            break;
        case 2:
            result = Reduce(t, s, zoom, *ws, false, [ct](const BYTE* row, int x) { return ReadIndexed<2>(ct, row, x); });
            break;
        default:
            result = Reduce(t, s, zoom, *ws, false, [ct](const BYTE* row, int x) { return ReadIndexed<1>(ct, row, x); });
            break;
    }
    // Must come before the release: once the slot is free, another thread may claim it and set its
    // own callback.
    ws->progress = nullptr;
    ws->progressContext = nullptr;
    ReleaseScalerWorkspace(ws);
    return result;
}
