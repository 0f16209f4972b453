#pragma once
#include "platform/types.h"

// One walk over a rectangle of pixels: the address of a pixel, the depth, the
// size, the signed byte steps between pixels and rows, and where the addressed
// pixel lies in the whole picture.
struct PixelRect {
    BYTE* pixels = nullptr;
    int bitsPerPixel = 0;
    int width = 0;
    int height = 0;
    int pixelStep = 0;
    int rowStep = 0;
    int originX = 0;
    int originY = 0;
};

// Red, green and blue lookup tables of 256 bytes each.
struct ChannelTables {
    const BYTE* red = nullptr;
    const BYTE* green = nullptr;
    const BYTE* blue = nullptr;
};
