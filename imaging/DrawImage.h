#pragma once
#include "base/BitmapDescriptor.h"
#include "imaging/ColorSettings.h"
#include "imaging/ImagingProgress.h"
#include "imaging/PixelRect.h"
#include "platform/types.h"

class ColorAdjustTable;

// Optional parameters of the drawing entries.
struct DrawParams {
    int rotation = 0;                        // hundredths of a degree; positive turns counter-clockwise
    const RECT* clip = nullptr;              // destination clip for turned drawing; null = the whole bitmap
    ColorAdjustTable* table = nullptr;       // a prepared colour table, used as it is
    const ColorSettings* settings = nullptr; // else a temporary table from these when not neutral
    ImagingProgressProc progress = nullptr;  // handed to the filtered reduction
    void* progressContext = nullptr;
    COLORREF background = 0;                 // outside the turned source at general angles
    DWORD colourKey = 0x1FFFFFF;             // not drawn at quarter turns; 0x1FFFFFF = none
};

// Flags of the drawing entries.
constexpr DWORD DRAW_ABORTABLE = 1;          // the reduction stops when the abort flag is set
constexpr DWORD DRAW_FILTERED = 2;           // reductions at quarter turns are area-averaged
constexpr DWORD DRAW_COMPUTE_ONLY = 4;       // work out and write back the rectangles, draw nothing
constexpr DWORD DRAW_WAIT_CURSOR = 8;
constexpr DWORD DRAW_FIT = 16;
constexpr DWORD DRAW_COVER = 32;
constexpr DWORD DRAW_CENTRE_IS_SOURCE = 64;

// Flags of ImageSurface::CreateScaledRotated and ScaleRotate.
constexpr DWORD SCALE_KEEP_24 = 32;
constexpr DWORD SCALE_ABORTABLE = 0x800;
constexpr DWORD SCALE_DIB_SECTION = 0x1000;

// Draws source into destination at a zoom and rotation, its centre at centre
// (or at the rectangle's centre); rect null or empty = the whole destination.
// With DRAW_COMPUTE_ONLY the drawn area is written back into rect.
DWORD DrawImage(BitmapDescriptor* destination, RECT* rect, BitmapDescriptor* source, const POINT* centre,
                double zoom, DWORD flags, const DrawParams* params);
// Draws a source rectangle fitted into (DRAW_FIT) or covering a destination rectangle.
DWORD DrawImageClipped(BitmapDescriptor* destination, RECT* rect, BitmapDescriptor* source, const RECT* sourceRect,
                       DWORD flags, const DrawParams* params);
// The zoom that fits (or covers) the target size with the source turned by
// angle degrees; size receives the scaled size. 0 for an empty source or size.
double ComputeFitZoom(SIZE* size, int sourceWidth, int sourceHeight, BOOL cover, int angle);

// A walk over rect of a bitmap (the whole bitmap when rect is null).
void InitPixelWalk(PixelRect* walk, const BitmapDescriptor* bitmap, const RECT* rect);
