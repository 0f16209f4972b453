/*
 * Cuts each colour channel to fewer levels by serpentine error diffusion with the Floyd-Steinberg
 * weights 7, 3, 5 and 1, while the pixel format stays the same. Prepare checks that both pictures
 * agree in size and depth, records their geometry and sizes the error buffer. Convert works from
 * those fields alone, so it must follow a Prepare that returned TRUE.
 */
#include "imaging/DitherConverter.h"

#include <cstring>
#include <new>

#include "base/Allocator.h"
#include "imaging/ImagingContext.h"
#include "imaging/src/ColorReductionPixels.h"

using namespace color_reduction;

DitherConverter::DitherConverter(ImageAbortCallback abort) : ColorConverter(abort)
{
    // Three zones around base 384: offsets below 0 give 0, 0 to 255 give themselves and higher
    // ones give 255. Convert can then look up a value that carried error has pushed out of range.
    std::memset(m_clamp, 0, 384);
    for (int i = 0; i < 256; ++i) m_clamp[384 + i] = static_cast<BYTE>(i);
    std::memset(m_clamp + 640, 255, sizeof m_clamp - 640);
}

void DitherConverter::Destroy() { delete this; }

BOOL DitherConverter::Prepare(BitmapDescriptor* source, BitmapDescriptor* target, int colorCount)
{
    if (!source || !target || !source->header || !target->header || !source->pixels || !target->pixels) return FALSE;
    if (Width(source) != Width(target) || Height(source) != Height(target) || Bits(source) != Bits(target)) return FALSE;
    m_width = Width(source);
    m_height = Height(source);
    m_bitsPerPixel = Bits(source);
    m_stride = source->stride < 0 ? -source->stride : source->stride;
    m_source = source->pixels;
    m_target = target->pixels;
    m_colorCount = colorCount;
    m_paletteSize = PaletteSize(source);
    m_greyPalette = FALSE;
    if (m_bitsPerPixel == 8 && source->colorTable) {
        m_greyPalette = m_paletteSize > 0;
        // One entry that is not the grey of its own index ends the loop with FALSE. Convert then
        // refuses the 8-bit picture, because it dithers indices as if they were brightness.
        for (int i = 0; i < m_paletteSize && m_greyPalette; ++i) {
            const RGBQUAD& q = source->colorTable[i];
            m_greyPalette = q.rgbRed == i && q.rgbGreen == i && q.rgbBlue == i;
        }
    }
    // Two rows of three ints per pixel, with a spare pixel at each end so that error pushed past
    // the border needs no test.
    size_t need = static_cast<size_t>(m_width + 2) * 3 * 2;
    if (m_errors.size() >= need) return TRUE;
    try {
        m_errors.resize(need);
    } catch (const std::bad_alloc&) {
        return FALSE;
    }
    return TRUE;
}

BOOL DitherConverter::Convert()
{
    m_aborted = FALSE;
    if (m_errors.empty() || !m_source) return FALSE;
    // The row kernel: channels per pixel, bytes per pixel and the mask kept.
    int channels, bytes;
    BYTE mask;
    bool rgb565 = false;
    if (m_bitsPerPixel == 24) {
        channels = 3; bytes = 3;
        mask = m_colorCount == 65536 ? 0xF8 : 0xF0;
    } else if (m_bitsPerPixel == 16) {
        channels = 3; bytes = 2; mask = 0xF0; rgb565 = true;
    } else if (m_bitsPerPixel == 8 && m_greyPalette) {
        channels = 1; bytes = 1; mask = 0xF0;
    } else {
        return FALSE;
    }
    const BYTE* clamp = m_clamp + 384;
    int rowWords = (m_width + 2) * 3;
    std::memset(m_errors.data(), 0, sizeof(int) * rowWords * 2);
    int* current = m_errors.data();
    int* next = current + rowWords;
    for (int y = 0; y < m_height; ++y) {
        if (AbortRequested()) {
            // Both an abort and a failure return FALSE; m_aborted tells them apart. Rows already
            // written stay in the target.
            m_aborted = TRUE;
            return FALSE;
        }
        BYTE* in = m_source + static_cast<ptrdiff_t>(y) * m_stride;
        BYTE* out = m_target + static_cast<ptrdiff_t>(y) * m_stride;
        int step = (y & 1) ? -1 : 1;
        int x = (y & 1) ? m_width - 1 : 0;
        for (int n = 0; n < m_width; ++n, x += step) {
            int value[3];
            if (rgb565) {
                WORD v = static_cast<WORD>(in[2 * x] | in[2 * x + 1] << 8);
                value[0] = (v >> 11 & 31) << 3;   // red
                value[1] = (v >> 5 & 63) << 2;    // green
                value[2] = (v & 31) << 3;         // blue
            } else {
                for (int c = 0; c < channels; ++c) value[c] = in[x * bytes + c];
            }
            int kept[3];
            for (int c = 0; c < channels; ++c) {
                int index = (x + 1) * 3 + c;
                // Errors are carried in sixteenths. With mask 0xF0, a value of 200 keeps 192 and
                // leaves e = 8, so the next pixel receives 56; if that is also 200, it becomes
                // (3200 + 56) >> 4 = 203.
                int v = (value[c] * 16 + current[index]) >> 4;
                v = clamp[v < -384 ? -384 : v > 639 ? 639 : v];
                kept[c] = v & mask;
                int e = v - kept[c];
                // The weights add up to 16, so the whole error is passed on. Using step for the
                // neighbours mirrors the pattern on odd rows, which run right to left.
                current[(x + 1 + step) * 3 + c] += 7 * e;
                next[(x + 1 - step) * 3 + c] += 3 * e;
                next[index] += 5 * e;
                next[(x + 1 + step) * 3 + c] += e;
            }
            if (rgb565) {
                WORD v = static_cast<WORD>((kept[0] >> 3) << 11 | (kept[1] >> 2) << 5 | kept[2] >> 3);
                out[2 * x] = static_cast<BYTE>(v);
                out[2 * x + 1] = static_cast<BYTE>(v >> 8);
            } else {
                for (int c = 0; c < channels; ++c) out[x * bytes + c] = static_cast<BYTE>(kept[c]);
            }
        }
        int* done = current;
        current = next;
        next = done;
        // The finished row becomes the next one and must start at zero, or old errors would be
        // added again two rows down.
        std::memset(next, 0, sizeof(int) * rowWords);
    }
    return TRUE;
}
