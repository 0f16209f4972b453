#pragma once
#include "platform/types.h"

// The nine bytes of colour settings stored with pictures and export options.
#pragma pack(push, 1)
struct ColorSettings {
    INT8 gammaRed = 0;      // -127..127, 0 = neutral
    INT8 gammaGreen = 0;
    INT8 gammaBlue = 0;
    INT8 contrast = 0;
    INT8 brightness = 0;
    DWORD invert = 0;       // nonzero = negative
};
#pragma pack(pop)
static_assert(sizeof(ColorSettings) == 9);
