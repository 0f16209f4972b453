#pragma once
// Small pictures (icons, inline images) as plain bitmap handles through the
// platform's own picture loaders, beside the codec path of ImageSurface.

#include "platform/types.h"

// The picture file as a bitmap (the caller deletes it), its size in *size
// when given; null when the file is missing or cannot be decoded. Version 5
// systems and later: the shell's picture-file loader; older ones: the file
// read whole and handed to the system picture decoder.
HBITMAP LoadImageFileAsBitmap(const WCHAR* path, SIZE* size);

// The picture in data through the system picture decoder, at scale percent
// and bitDepth bits per pixel (-1: the display's, read once). The size goes
// to *out whatever the result; null unless the decoder succeeds with a
// bitmap of positive size.
HBITMAP DecodeImageWithImgdecmp(const BYTE* data, DWORD size, SIZE* out, int scale, int bitDepth, HDC dc);
