#pragma once
#include "imaging/ImagingProgress.h"
#include "imaging/PixelRect.h"
#include "platform/types.h"

// Reduces a picture (zoom below 1.0) into an RGB565 target, or a 24-bit
// picture into a 24-bit target, averaging every source pixel a target pixel
// covers by the covered area (1/512 resolution). The target is walked with its
// own steps; the source's pixels address its pixel (originX, originY).
// colourTable (4-byte blue, green, red, reserved entries) serves indexed
// sources; tables adjust every output pixel. The callback (or null) is asked
// regularly whether to go on. Returns 0, 0x2000000F when cancelled, 0x20000009
// for an unsupported pair of depths, 0x20000015 when no workspace is free.
DWORD Resample(const PixelRect* target, const PixelRect* source, const DWORD* colourTable, double zoom,
               const ChannelTables* tables, ImagingProgressProc callback, void* context);
