#pragma once
#include "base/BitmapDescriptor.h"
#include "platform/types.h"

// A descriptor of a sub-rectangle of another bitmap, with its own copy of the
// header so that width, height and pixels can differ without touching the
// bitmap. The pixels are shared: a view is never freed.
struct BitmapView {
    BitmapDescriptor bitmap;
    BYTE headerCopy[44];   // BITMAPINFOHEADER and the word after it
};

// Builds the source's RGB565 palette, then a view of rect (or all) of it.
void InitBitmapView(BitmapView* view, const BitmapDescriptor* source, const RECT* rect);

// Copies a view: the copy gets its own header copy and points at it, so that
// it outlives the view it was copied from.
void CopyBitmapView(BitmapView* to, const BitmapView* from);
