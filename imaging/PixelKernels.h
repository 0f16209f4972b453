#pragma once
#include "imaging/StretchRuns.h"
#include "platform/types.h"

// Row kernels for the RGB565 back buffer. Strides are in elements of the array
// they step through (16-bit words for RGB565, bytes for masks and indices)
// unless named otherwise. Alpha is reduced to 32 levels (alpha >> 3).

// d = blend(d, s, mask >> 3)
void BlendMasked16(WORD* dst, const WORD* src, const BYTE* mask, int width, int rows,
                   int dstStride, int srcStride, int maskStride);
// s = palette[index]; d = blend(d, s, mask >> 3)
void BlendMaskedIndexed8To16(WORD* dst, const BYTE* src, const BYTE* mask, const WORD* palette,
                             int width, int rows, int dstStride, int srcStride, int maskStride);
// d = blend(d, colour, mask >> 3): anti-aliased glyphs and shapes.
void FillMasked16(WORD* dst, const BYTE* mask, COLORREF colour, int width, int rows,
                  int dstStride, int maskStride);
// Solid fill; a negative stride means rows stored bottom-up.
void FillRect16(WORD* dst, COLORREF colour, int width, int rows, int stride);
// Mixes a row of COLORREF-order 32-bit pixels with an ARGB tint into RGB565;
// pixels equal to key are written as the key's colour, untinted. dst may share
// src's memory.
void TintRow32To16(WORD* dst, const DWORD* src, int count, DWORD tint, DWORD key);
// Constant-alpha blends through a table of BuildAlphaBlendTable.
void BlendConstantAlpha16(WORD* dst, const WORD* src1, const WORD* src2, const BYTE* table,
                          int width, int rows, int dstStride, int src1Stride, int src2Stride);
void BlendColorConstantAlpha16(WORD* dst, const WORD* src, WORD colour, const BYTE* table,
                               int width, int rows, int dstStride, int srcStride);
// The 32-bit member of StretchBlitTo16: each BGRA pixel blended by its alpha.
// dstStride in pixels, srcStride in bytes.
void StretchBlitAlpha32To16(WORD* dst, const BYTE* src, const StretchRuns* columns,
                            const StretchRuns* rows, int dstStride, int srcStride);
// Rows of bytes; one memcpy when both strides equal the row length.
void CopyRows(BYTE* dst, const BYTE* src, int rowBytes, int rows, int dstStride, int srcStride);

// Fills the 192-byte (16-bit targets) or 512-byte (other depths) table for
// the constant alpha (0..255).
void BuildAlphaBlendTable(BYTE* table, int alpha, int targetBpp);
// Fills the 96-byte grey blend table of an ARGB colour and returns its base.
int BuildGreyBlendTable(BYTE* table, DWORD argb);
