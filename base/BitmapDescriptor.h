#pragma once
#include "platform/dib.h"
#include "platform/types.h"

class Allocator;

// Describes one pixel buffer: which Allocator frees it, where its header
// and pixels are and how its rows are laid out. Row y begins at
// pixels + topRowOffset + y * stride.
struct BitmapDescriptor {
    static constexpr DWORD kFlagAlpha = 0x1000;       // 32 bits per pixel with alpha
    static inline const HBITMAP kPlainMemory = reinterpret_cast<HBITMAP>(static_cast<intptr_t>(-1));

    Allocator* allocator;          // null: the caller manages the memory
    BITMAPINFOHEADER* header;      // followed by the colour table or three masks; null = no bitmap
    RGBQUAD* colorTable;           // first entry after the 40-byte header
    WORD* palette565;              // the colour table as RGB565, built on demand
    HBITMAP bitmap;                // DIB section over the pixels; kPlainMemory; null = none
    BYTE* pixels;
    DWORD flags;
    SHORT transparentIndex;        // -1 = none
    USHORT bytesPerPixel;          // 1 below 8 bits per pixel
    INT32 stride;                  // negative for bottom-up rows
    INT32 topRowOffset;

    void Init(BITMAPINFOHEADER* header, HBITMAP bitmap, void* pixels);
    void CopyFrom(const BitmapDescriptor& source);    // the pixels are shared, not copied
    void Free();
    WORD* GetPalette565();
    void SetPaletteColor(int index, COLORREF color);   // color is a COLORREF (red low)
};
