#pragma once
#include "platform/types.h"

class ImageSurface;

// Removes dark bars on two opposite sides only (letterboxing) from a 16- or
// 24-bit picture, the same amount on both sides. 1 when a trim was carried
// out or attempted, 0 when the picture was left alone.
BOOL TrimUniformBorders(ImageSurface* surface);

// Whether count pixels step bytes apart form a border line: fewer than 5
// bright pixels and more than 80 % near-black ones.
BOOL IsBorderLine16(const BYTE* pixels, int count, int step);
BOOL IsBorderLine24(const BYTE* pixels, int count, int step);
