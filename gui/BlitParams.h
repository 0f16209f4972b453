#pragma once
#include "base/BitmapDescriptor.h"
#include "platform/types.h"

// What Canvas::Blit and Canvas::StretchBlit draw.
struct BlitParams {
    DWORD fillColour = 0x1FFFFFF;            // ARGB tint / colour of mask-only draws; 0x1FFFFFF = none
    COLORREF colourKey = 0x1FFFFFF;          // source pixels of this colour are not drawn
    BitmapDescriptor* source = nullptr;      // null: a mask-only draw
    BitmapDescriptor* mask = nullptr;        // 8-bit alpha of the same size, or null
    const WORD* palette = nullptr;           // RGB565 palette for indexed sources; null = worked out
    const RECT* sourceRect = nullptr;        // part of the source; null = all
    DWORD constantAlpha = 255;               // applied by the stretch blit
};

// Draw flags of DrawBitmap and DrawBitmapMasked.
constexpr DWORD DRAW_KEY_FROM_COLOUR = 0x80000000;
constexpr DWORD DRAW_FILL_FROM_COLOUR = 0x40000000;
constexpr DWORD DRAW_CONSTANT_ALPHA = 0x20000000;
