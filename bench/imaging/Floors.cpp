/*
 * Two plain per-pixel loops that update an RGB565 target in place, a colour-keyed copy and a
 * blend.
 */
#include "bench/imaging/Floors.h"

#include "imaging/Rgb565.h"

void KeyedCopyFloor(uint16_t* dst, const uint16_t* src, int pixels, uint16_t key) {
    for (int i = 0; i < pixels; ++i) dst[i] = src[i] == key ? dst[i] : src[i];
}

void AlphaBlendFloor(uint16_t* dst, const uint32_t* src, int pixels) {
    for (int i = 0; i < pixels; ++i) {
        const uint32_t p = src[i];
        // The top five alpha bits give a weight of 0 to 31: 255 becomes 31.
        dst[i] = Blend565(dst[i], BgrTo565(p & 0xFF, (p >> 8) & 0xFF, (p >> 16) & 0xFF), p >> 27);
    }
}
