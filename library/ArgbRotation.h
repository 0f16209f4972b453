#pragma once
// Turning and shearing 32-bit working pictures through a pixel accessor.
#include "library/ArgbImage.h"
#include "library/PixelAccessor.h"
#include "platform/types.h"

// Per byte trunc(background x (1 - weight) + pixel x weight).
DWORD LerpArgb(DWORD pixel, DWORD background, double weight);

// Quarter turns (counter-clockwise 90, 180, clockwise 270); new images or null.
ArgbImage* RotateArgb90(PixelAccessor* accessor, const ArgbImage* image, int width, int height, SIZE* outSize);
ArgbImage* RotateArgb180(PixelAccessor* accessor, const ArgbImage* image, int width, int height, SIZE* outSize);
ArgbImage* RotateArgb270(PixelAccessor* accessor, const ArgbImage* image, int width, int height, SIZE* outSize);

// One pass of a shear: source row (or column) line moved by offset pixels with
// the sub-pixel weight, into the same line of target.
void ShearRow(PixelAccessor* accessor, const ArgbImage* source, int sourceW, int sourceH, ArgbImage* target,
              int targetW, int targetH, int line, int offset, double weight, DWORD background);
void ShearColumn(PixelAccessor* accessor, const ArgbImage* source, int sourceW, int sourceH, ArgbImage* target,
                 int targetW, int targetH, int line, int offset, double weight, DWORD background);

// Rotation by three shears (at most 45 degrees either way).
ArgbImage* ShearRotate(PixelAccessor* accessor, const ArgbImage* image, int width, int height, SIZE* outSize,
                       double degrees, DWORD background, bool afterQuarterTurn);

// Any angle: quarter turns by index arithmetic, the rest by shears. Positive
// angles turn counter-clockwise. outSize receives the new size.
ArgbImage* RotateArgbImage(PixelAccessor* accessor, const ArgbImage* image, int width, int height, double degrees,
                           SIZE* outSize, DWORD background);
