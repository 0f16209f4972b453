#include "base/BitmapDescriptor.h"

#include "base/Allocator.h"

namespace {

WORD Rgb565FromQuad(const RGBQUAD& q) {
    return static_cast<WORD>((q.rgbBlue >> 3) | ((q.rgbGreen & 0xFC) << 3) | ((q.rgbRed & 0xF8) << 8));
}

WORD Rgb565FromColorref(COLORREF c) {
    return static_cast<WORD>(((c & 0xF8) << 8) | (((c >> 8) & 0xFC) << 3) | (((c >> 16) & 0xFF) >> 3));
}

// Entries of the colour table: its colour count, never more than the bit
// count can address (0 when the descriptor has no palette).
DWORD PaletteCount(const BitmapDescriptor& d) {
    if (!d.header || !d.colorTable || d.header->biBitCount < 1 || d.header->biBitCount > 8) return 0;
    const DWORD room = DWORD{1} << d.header->biBitCount;
    return d.header->biClrUsed < room ? d.header->biClrUsed : room;
}

}  // namespace

void BitmapDescriptor::Init(BITMAPINFOHEADER* bitmapHeader, HBITMAP bitmapHandle, void* pixelMemory) {
    allocator = nullptr;
    header = bitmapHeader;
    colorTable = bitmapHeader ? reinterpret_cast<RGBQUAD*>(bitmapHeader + 1) : nullptr;
    palette565 = nullptr;
    bitmap = bitmapHandle;
    pixels = static_cast<BYTE*>(pixelMemory);
    flags = 0;
    transparentIndex = -1;
    bytesPerPixel = 0;
    stride = 0;
    topRowOffset = 0;
    if (!bitmapHeader || bitmapHeader->biWidth < 0) return;
    const int bits = bitmapHeader->biBitCount;
    const int64_t rows = bitmapHeader->biHeight < 0 ? -static_cast<int64_t>(bitmapHeader->biHeight)
                                                    : bitmapHeader->biHeight;
    const int64_t strideBytes = (static_cast<int64_t>(bitmapHeader->biWidth) * bits + 31) / 32 * 4;
    if (strideBytes * rows > 0x7FFFFFFF) return;      // no geometry for what cannot be addressed
    bytesPerPixel = static_cast<USHORT>(bits < 8 ? 1 : bits / 8);
    if (bitmapHeader->biHeight < 0) {
        // A top-down header: row 0 comes first in memory.
        stride = static_cast<INT32>(strideBytes);
    } else {
        stride = -static_cast<INT32>(strideBytes);
        topRowOffset = rows > 0 ? static_cast<INT32>(strideBytes * (rows - 1)) : 0;
    }
}

void BitmapDescriptor::CopyFrom(const BitmapDescriptor& source) {
    *this = source;
    if (header && header->biBitCount == 32) flags |= kFlagAlpha;
}

void BitmapDescriptor::Free() {
    if ((bitmap || header) && allocator) {
        allocator->FreeBitmap(this);
    } else if (palette565 && !allocator) {
        GetCurrentAllocator()->Free(palette565);     // made there by GetPalette565
        palette565 = nullptr;
    }
}

WORD* BitmapDescriptor::GetPalette565() {
    if (palette565) return palette565;
    const DWORD count = PaletteCount(*this);
    if (count == 0) return nullptr;
    // Memory the caller manages keeps its null allocator: the palette alone
    // comes from the current Allocator, and Free gives it back there.
    Allocator* from = allocator ? allocator : GetCurrentAllocator();
    auto* table = static_cast<WORD*>(from->Alloc(count * sizeof(WORD)));
    if (!table) return nullptr;
    for (DWORD i = 0; i < count; ++i) table[i] = Rgb565FromQuad(colorTable[i]);
    palette565 = table;
    return palette565;
}

void BitmapDescriptor::SetPaletteColor(int index, COLORREF color) {
    if (index < 0 || static_cast<DWORD>(index) >= PaletteCount(*this)) return;
    // The colour table holds RGBQUADs (blue in the low byte); the colour
    // given is a COLORREF (red in the low byte).
    colorTable[index] = RGBQUAD{GetBValue(color), GetGValue(color), GetRValue(color), 0};
    if (palette565) palette565[index] = Rgb565FromColorref(color);
}
