#pragma once
// Geometry of a picture descriptor as the colour converters read it.
#include <cstddef>

#include "base/BitmapDescriptor.h"
#include "platform/types.h"

namespace color_reduction {

// Pixel helpers over a descriptor: row y in memory order.
inline BYTE* MemoryRow(const BitmapDescriptor* b, int y) { return b->pixels + static_cast<ptrdiff_t>(y) * (b->stride < 0 ? -b->stride : b->stride); }

inline int Width(const BitmapDescriptor* b) { return b->header ? b->header->biWidth : 0; }
inline int Height(const BitmapDescriptor* b)
{
    if (!b->header) return 0;
    return b->header->biHeight < 0 ? -b->header->biHeight : b->header->biHeight;
}
inline int Bits(const BitmapDescriptor* b) { return b->header ? b->header->biBitCount : 0; }
inline int PaletteSize(const BitmapDescriptor* b)
{
    if (!b->header || b->header->biBitCount > 8) return 0;
    int n = b->header->biClrUsed ? static_cast<int>(b->header->biClrUsed) : 1 << b->header->biBitCount;
    return n > 256 ? 256 : n;
}

}  // namespace color_reduction
