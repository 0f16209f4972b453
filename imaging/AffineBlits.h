#pragma once
#include "imaging/PixelRect.h"
#include "platform/types.h"

// Nearest-pixel drawing of a turned and scaled picture into an RGB565 target.
// The source position of target pixel (i, j), in 16.16 units, is
// (startU + A*E', startV - B*E') + i*(B, A) + j*(-A, B) with E' = rowOffset/65536,
// A = stepA (sine / zoom) and B = stepB (cosine / zoom). Target pixels whose
// sample falls outside the source get the background (COLORREF). tables is
// accepted and not used. Returns 0, or 0x20000009 for a target that is not 16
// bits or a source depth other than 1, 2, 4, 8, 16, 24, 32.
DWORD BlitRotated(const PixelRect* target, const PixelRect* source, int stepA, int stepB, INT64 startU,
                  INT64 startV, INT64 rowOffset, const WORD* palette565, const struct ChannelTables* tables,
                  COLORREF background);

// Nearest-pixel drawing scaled by zoom (target pixels per source pixel) with
// the target walked by its own pixel and row steps, which gives quarter turns
// and mirror images. source->pixels addresses pixel (originX, originY) and is
// rebased to pixel (0, 0) in the caller's record. tables (16- and 24-bit
// sources into RGB565) adjust colours; the key (COLORREF, 0x1FFFFFF = none)
// applies to 8-bit sources. phaseX and phaseY (16.16 fractions of a source
// pixel) move the first sample inside pixel (originX, originY). Returns 0, or
// 0x20000009 for an unsupported pair.
DWORD BlitScaled(const PixelRect* target, PixelRect* source, const WORD* palette565,
                 const struct ChannelTables* tables, double zoom, COLORREF colourKey, int phaseX = 0,
                 int phaseY = 0);
