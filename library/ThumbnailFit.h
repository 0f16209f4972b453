#pragma once
// How thumbnails are fitted into the list's cells, and the browser setting
// bits that decide it.
#include "platform/types.h"

class ImageSurface;
struct ImageLoadOptions;

// Browser "Flags" bits read by the decode path.
constexpr DWORD kThumbnailsFitInside = 0x2;         // clear: thumbnails cover their cell
constexpr DWORD kThumbnailsEnlarge = 0x80000;       // small pictures may be enlarged
constexpr DWORD kThumbnailsTrimBorders = 0x100000;
constexpr DWORD kThumbnailsUseReduceFlag = 0x2000000;
constexpr DWORD kScanHiddenFiles = 0x40000;
constexpr DWORD kShowFoldersInDocuments = 0x20000;
constexpr DWORD kShowFoldersInGivenFolder = 0x400000;

// The browser's "Flags" and "Caching" words; 0 while there is no browser.
DWORD ThumbnailFlags();
DWORD CachingFlags();
DWORD ThumbCachingTimeout();

// fitInside: the largest size inside bounds; otherwise the smallest that
// covers them (a picture less than half as high as wide, or the reverse, is
// always fitted inside).
void FitSize(SIZE* out, SIZE bounds, SIZE size, bool fitInside);

// A picture decoded for a thumbnail request (negative bounds in options),
// fitted into its cell by the settings' rules (settings: the "Flags" word):
// scaled in place unless the codec already made it small enough. Touches only
// the surface, so it runs on whichever thread decoded.
DWORD FitDecodedThumbnail(ImageSurface* surface, ImageLoadOptions* options, DWORD settings);
