#pragma once
#include "platform/types.h"

// Copies rows between pixel buffers of the same or different depths (1, 2, 4,
// 8, 16 = RGB565, 24 = BGR, 32 = BGRA), converting by truncation, optionally
// leaving out one key colour (COLORREF, 0x1FFFFFF = none) and blending 32-bit
// pixels by their alpha into RGB565 targets.
//
// dstBits is the first target pixel; srcBits is column 0 of the first source
// row and srcX the first column copied; strides are signed byte distances.
// colourTable (4-byte blue, green, red, reserved entries) is read only by
// indexed sources into 24-bit targets.
// Returns 0, or 0x20000009 for an unsupported pair of depths (or of key and
// depths), refused before any pixel is written.
DWORD BlitConvert(void* dstBits, const void* srcBits, int srcX, int width, int rows, int dstStride,
                  int srcStride, int dstBpp, int srcBpp, const WORD* palette565, COLORREF colourKey,
                  const DWORD* colourTable = nullptr);
