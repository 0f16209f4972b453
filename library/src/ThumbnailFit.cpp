/*
 * Reads the thumbnail settings and scales a decoded picture to thumbnail size. The three readers
 * answer 0 when there is no settings block. FitDecodedThumbnail takes its bounds from negative
 * sizes in the load options, asks FitSize for the target size and replaces the surface's bitmap
 * with a scaled copy; it also answers 0 where the picture is left as it is.
 */
#include "library/ThumbnailFit.h"

#include "library/BrowserServices.h"
#include "imaging/ImageLoadInterface.h"
#include "imaging/ImageSurface.h"
#include "imaging/ImagingStatus.h"

namespace {
constexpr DWORD kBitmapKeepAsIs = 0x40000000;
constexpr DWORD kBitmapScaledByCodec = 0x2000;
}

DWORD ThumbnailFlags()
{
    BrowserSettings* settings = GetBrowserSettings();
    return settings ? settings->ReadFlags() : 0;
}

DWORD CachingFlags()
{
    BrowserSettings* settings = GetBrowserSettings();
    return settings ? settings->ReadCaching() : 0;
}

DWORD ThumbCachingTimeout()
{
    BrowserSettings* settings = GetBrowserSettings();
    return settings ? settings->ReadThumbCachingTimeout() : 0;
}

// Keeps the proportions: the result lies inside bounds or, with fitInside false, covers them. For
// 200x100 in 96x96 that gives 96x48 or 192x96.
void FitSize(SIZE* out, SIZE bounds, SIZE size, bool fitInside)
{
    if (size.cx <= 0 || size.cy <= 0) {
        *out = SIZE{0, 0};
        return;
    }
    if (!fitInside) {
        LONG shorter = size.cx < size.cy ? size.cx : size.cy;
        LONG longer = size.cx < size.cy ? size.cy : size.cx;
        // A picture more than twice as long as wide is fitted inside even when covering was asked:
        // 300x100 in 96x96 gives 96x32, not 288x96.
        if (static_cast<double>(shorter) / longer < 0.5) fitInside = true;
    }
    long long a = static_cast<long long>(bounds.cy) * size.cx;
    long long b = static_cast<long long>(bounds.cx) * size.cy;
    if ((a > b) != !fitInside) {
        out->cx = bounds.cx;
        out->cy = static_cast<LONG>(static_cast<long long>(bounds.cx) * size.cy / size.cx);
    } else {
        out->cx = static_cast<LONG>(static_cast<long long>(bounds.cy) * size.cx / size.cy);
        out->cy = bounds.cy;
    }
}

DWORD FitDecodedThumbnail(ImageSurface* surface, ImageLoadOptions* options, DWORD settings)
{
    if (!surface->HasBitmap() || !options || options->width >= 0) return 0;
    LONG w = surface->GetWidth(), h = surface->GetHeight();
    SIZE bounds{-options->width, -options->height};
    DWORD flags = surface->GetFlags();
    if (flags & kBitmapKeepAsIs) return 0;
    if ((flags & kBitmapScaledByCodec) && w > 0 && w <= bounds.cx && h <= bounds.cy) return 0;
    SIZE fitted;
    FitSize(&fitted, bounds, SIZE{w, h}, (settings & kThumbnailsFitInside) != 0);
    // The division rounds down, so a very thin picture, such as 1000x5 fitted inside 96x96, gets
    // height 0 and stays unscaled.
    if (fitted.cx <= 0 || fitted.cy <= 0) return 0;
    ImageSurface made;
    DWORD status = 0;
    if (w < bounds.cx || h < bounds.cy) {
        if (fitted.cx == w && fitted.cy == h) return 0;
        if (!(settings & kThumbnailsEnlarge) && w < fitted.cx && h < fitted.cy) return 0;
        status = surface->CreateFittedCopy(&made, fitted.cx, fitted.cy, 0x108, FALSE, options);
    } else {
        status = surface->CreateFittedCopy(&made, fitted.cx, fitted.cy, 0x104, FALSE, options);
    }
    if (made.HasBitmap()) {
        surface->Release(TRUE);
        return surface->MoveFrom(&made) ? 0 : IMG_E_LOCKED;
    }
    // After an abort the surface is emptied; other failures keep the decoded bitmap and return the
    // status.
    if (status == IMG_E_ABORTED) surface->Release(TRUE);
    return status;
}
