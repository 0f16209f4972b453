/*
 * Maps 16 or 24 bit pixels to the nearest entry of a given palette and packs the indexes at 1, 4
 * or 8 bits. Prepare checks the two bitmaps and stores pointers to them, so they and the colour
 * table must live until Convert has run. Convert keeps its search results in a cache keyed by
 * 15-bit colour.
 */
#include "imaging/NearestColorConverter.h"

#include <cstring>
#include <new>

#include "base/Allocator.h"
#include "imaging/ImagingContext.h"
#include "imaging/src/ColorReductionPixels.h"

using namespace color_reduction;

BOOL NearestColorConverter::Prepare(BitmapDescriptor* source, BitmapDescriptor* target, int colorCount)
{
    if (!source || !target || !source->header || !target->header || !source->pixels || !target->pixels) return FALSE;
    if (Width(source) != Width(target) || Height(source) != Height(target)) return FALSE;
    // Asking for more source than target bits also rules out converting a bitmap in place.
    if (Bits(source) <= Bits(target) || !target->colorTable) return FALSE;
    m_sourceBitmap = source;
    m_targetBitmap = target;
    m_width = Width(source);
    m_height = Height(source);
    m_sourceBits = Bits(source);
    m_targetBits = Bits(target);
    m_palette = target->colorTable;
    m_colors = colorCount < PaletteSize(target) ? colorCount : PaletteSize(target);
    return m_colors > 0;
}

BOOL NearestColorConverter::Convert()
{
    m_aborted = FALSE;
    if (!m_sourceBitmap || (m_sourceBits != 16 && m_sourceBits != 24)) return FALSE;
    if (m_targetBits != 1 && m_targetBits != 4 && m_targetBits != 8) return FALSE;
    Allocator* allocator = GetCurrentAllocator();
    auto* cache = static_cast<int*>(allocator->Alloc(32768 * sizeof(int)));
    if (!cache) return FALSE;
    // Bytes of 0xFF make each int -1, the mark for a cell not searched yet.
    std::memset(cache, 0xFF, 32768 * sizeof(int));
    int perByte = 8 / m_targetBits;
    BOOL result = TRUE;
    for (int y = 0; y < m_height; ++y) {
        if (AbortRequested()) {
            // Rows already written stay in the target. Leaving by break instead of return lets the
            // cache be freed below.
            m_aborted = TRUE;
            result = FALSE;
            break;
        }
        const BYTE* in = MemoryRow(m_sourceBitmap, y);
        BYTE* out = MemoryRow(m_targetBitmap, y);
        // Indexes below 8 bits are OR-ed in, so the row must start at zero.
        if (m_targetBits < 8) std::memset(out, 0, static_cast<size_t>((m_width * m_targetBits + 7) / 8));
        for (int x = 0; x < m_width; ++x) {
            int r, g, b;
            if (m_sourceBits == 16) {
                WORD v = static_cast<WORD>(in[2 * x] | in[2 * x + 1] << 8);
                r = v >> 8 & 0xF8; g = v >> 3 & 0xFC; b = v << 3 & 0xFF;
            } else {
                b = in[3 * x]; g = in[3 * x + 1]; r = in[3 * x + 2];
            }
            // Five bits per channel: 200, 100, 50 gives 25 << 10 | 12 << 5 | 6 = 25990. Colours in
            // one cell share the index found for the first of them, so the result can depend on
            // scan order.
            int key = (r >> 3) << 10 | (g >> 3) << 5 | b >> 3;
            int index = cache[key];
            if (index < 0) {
                int best = 0x7FFFFFFF;
                index = 0;
                for (int i = 0; i < m_colors; ++i) {
                    int dr = r - m_palette[i].rgbRed, dg = g - m_palette[i].rgbGreen, db = b - m_palette[i].rgbBlue;
                    int d = dr * dr + dg * dg + db * db;
                    if (d < best) { best = d; index = i; }
                }
                cache[key] = index;
            }
            // At 1 bit, x = 10 goes to byte 1 with shift 5, as the leftmost pixel takes the
            // highest bit.
            if (m_targetBits == 8) out[x] = static_cast<BYTE>(index);
            else out[x / perByte] |= static_cast<BYTE>(index << ((perByte - 1 - x % perByte) * m_targetBits));
        }
    }
    allocator->Free(cache);
    return result;
}
