#pragma once
#include "imaging/StretchRuns.h"
#include "platform/types.h"

// Optional blending of a run-table stretch.
struct StretchMask {
    COLORREF colourKey = 0x1FFFFFF;   // carried for the caller; not used by the stretch
    const BYTE* mask = nullptr;       // 8-bit alpha of the first source pixel, or null
    int maskStride = 0;               // used only when it equals the source stride
    DWORD constantAlpha = 255;        // low byte; 255 = opaque
};

// Stretches a source into an RGB565 target by repeating one column and one
// row (see StretchRuns), optionally through an 8-bit mask or a constant alpha.
// dstStride and srcStride are byte distances. Returns 0, or 0x20000009 for a
// target other than 16 bits or an unsupported source depth.
DWORD StretchBlitTo16(void* target, const void* source, const StretchRuns* columnRuns,
                      const StretchRuns* rowRuns, int dstStride, int srcStride, int dstBpp, int srcBpp,
                      const WORD* palette565, const StretchMask* mask);
