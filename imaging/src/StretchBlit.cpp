/*
 * Checks a stretch request onto a 16-bit target and picks the per-pixel operation that StretchWalk
 * applies along the run tables. A usable mask comes first, then constant alpha, then plain
 * drawing, while 32-bit sources go to the kernel that blends by their own fourth byte. Unsupported
 * depths return before the target is touched.
 */
#include "imaging/StretchBlit.h"

#include <cstring>

#include "imaging/ImagingStatus.h"
#include "imaging/PixelKernels.h"
#include "imaging/Rgb565.h"
#include "imaging/src/StretchWalk.h"

using imaging_detail::StretchWalk;

namespace {

inline WORD Src16(const BYTE* row, int x) {
    WORD w;
    std::memcpy(&w, row + 2 * x, 2);
    return w;
}

}  // namespace

DWORD StretchBlitTo16(void* target, const void* source, const StretchRuns* columnRuns,
                      const StretchRuns* rowRuns, int dstStride, int srcStride, int dstBpp, int srcBpp,
                      const WORD* palette565, const StretchMask* mask) {
    if (dstBpp != 16) return IMG_E_UNSUPPORTED;
    if (srcBpp != 8 && srcBpp != 16 && srcBpp != 32) return IMG_E_UNSUPPORTED;
    if (srcBpp == 8 && !palette565) return IMG_E_UNSUPPORTED;
    WORD* dst = static_cast<WORD*>(target);
    const BYTE* src = static_cast<const BYTE*>(source);
    // Target rows advance in WORDs, so the byte stride is halved; srcStride stays in bytes.
    const int step = dstStride / 2;
    const StretchRuns& cols = *columnRuns;
    const StretchRuns& rows = *rowRuns;
    const WORD* pal = palette565;

    // StretchWalk moves mask and source by the same stride, so a mask with another stride is
    // passed over and drawing goes on below without it.
    if (mask && mask->mask && mask->maskStride == srcStride && (srcBpp == 8 || srcBpp == 16)) {
        if (srcBpp == 8)
            StretchWalk(dst, step, src, mask->mask, srcStride, cols, rows,
                        [pal](WORD* d, const BYTE* s, const BYTE* m, int x) { *d = Blend565(*d, pal[s[x]], m[x] >> 3); });
        else
            StretchWalk(dst, step, src, mask->mask, srcStride, cols, rows,
                        [](WORD* d, const BYTE* s, const BYTE* m, int x) { *d = Blend565(*d, Src16(s, x), m[x] >> 3); });
        return 0;
    }
    // Applies to 8-bit sources; 16-bit ones are copied as they are. The alpha is cut to 0 to 31,
    // so 128 becomes 16, and 255 takes the plain copy below.
    if (mask && (mask->constantAlpha & 0xFF) < 255 && srcBpp == 8) {
        const uint32_t a = (mask->constantAlpha & 0xFF) >> 3;
        StretchWalk(dst, step, src, nullptr, srcStride, cols, rows,
                    [pal, a](WORD* d, const BYTE* s, const BYTE*, int x) { *d = Blend565(*d, pal[s[x]], a); });
        return 0;
    }
    switch (srcBpp) {
        case 8:
            StretchWalk(dst, step, src, nullptr, srcStride, cols, rows,
                        [pal](WORD* d, const BYTE* s, const BYTE*, int x) { *d = pal[s[x]]; });
            break;
        case 16:
            StretchWalk(dst, step, src, nullptr, srcStride, cols, rows,
                        [](WORD* d, const BYTE* s, const BYTE*, int x) { *d = Src16(s, x); });
            break;
        default:
            StretchBlitAlpha32To16(dst, src, &cols, &rows, step, srcStride);
            break;
    }
    return 0;
}
