#include "library/ThumbnailFit.h"

#include "imaging/BrowserServices.h"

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

void FitSize(SIZE* out, SIZE bounds, SIZE size, bool fitInside)
{
    if (size.cx <= 0 || size.cy <= 0) {
        *out = SIZE{0, 0};
        return;
    }
    if (!fitInside) {
        LONG shorter = size.cx < size.cy ? size.cx : size.cy;
        LONG longer = size.cx < size.cy ? size.cy : size.cx;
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
