#pragma once
// Rounding and the standard CRC-32.

#include <cstddef>

#include "platform/types.h"

// Halves away from zero.
int RoundToInt(double value);

// CRC-32 of ISO 3309 / ITU-T V.42 (reflected 0xEDB88320, inverted in and
// out), continuing from previous (0 to start). Null data gives 0.
UINT32 Crc32(const void* data, size_t length, UINT32 previous);

// Stores both coordinates.
void SetPoint(POINT* point, LONG x, LONG y);
