/*
 * Makes a copy of a surface scaled to a given box, either whole inside it or filling it with the
 * overhang cut off. The factor comes first, the cut is derived from it in source pixels, and
 * CreateScaledRotated then does both in one pass.
 */
#include "base/Numbers.h"
#include "imaging/ImageLoadInterface.h"
#include "imaging/ImageSurface.h"
#include "imaging/ImagingStatus.h"

double ImageSurface::GetFitScale(SIZE size, BOOL fitInside) const {
    const int w = GetWidth(), h = GetHeight();
    if (w <= 0 || h <= 0) return 0.0;
    const double sx = static_cast<double>(size.cx) / w, sy = static_cast<double>(size.cy) / h;
    // For a 200 x 100 picture and a 50 x 50 box the ratios are 0.25 and 0.5: fitting inside gives
    // 50 x 25, filling gives 100 x 50.
    return fitInside ? (sx < sy ? sx : sy) : (sx > sy ? sx : sy);
}

DWORD ImageSurface::CreateFittedCopy(ImageSurface* target, int width, int height, DWORD flags, BOOL centreVertically,
                                     const ImageLoadOptions* loadOptions) const {
    if (!HasBitmap()) return IMG_E_NOTHINGTODRAW;
    // The target is released before this picture's size is read, so it must be a different
    // surface.
    target->Release(1);
    const int pw = GetWidth(), ph = GetHeight();
    RECT crop{0, 0, pw, ph};
    int offsetX = 0, offsetY = 0;
    const double scale = GetFitScale(SIZE{width, height}, (flags & 4) != 0);
    // A factor of 0 or NaN stops here, before the divisions below.
    if (!(scale > 0.0)) return IMG_E_NOTHINGTODRAW;
    if (!(flags & 4)) {
        // The box in source pixels: 50 / 0.5 = 100, so the 200 wide picture keeps columns 50 to
        // 150.
        const int cw = RoundToInt(width / scale), ch = RoundToInt(height / scale);
        if (pw > cw) {
            offsetX = (pw - cw) / 2;
            crop.left = offsetX;
            crop.right = offsetX + cw;
        }
        if (ph > ch) {
            offsetY = centreVertically ? (ph - ch) / 2 : ph - ch;
            crop.top = offsetY;
            crop.bottom = offsetY + ch;
        }
    }
    ImagingProgressProc progress = loadOptions ? loadOptions->progress : nullptr;
    void* context = loadOptions ? loadOptions->progressContext : nullptr;
    return CreateScaledRotated(target, scale, 0, (offsetX > 0 || offsetY > 0) ? &crop : nullptr, nullptr, flags,
                               progress, context);
}
