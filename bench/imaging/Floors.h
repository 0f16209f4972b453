#pragma once
#include <cstdint>

// Plain loops of the same per-pixel arithmetic as our kernels, built at -O3 so
// that the compiler's own vectoriser sets the floor a hand-written kernel has to beat.
void KeyedCopyFloor(uint16_t* dst, const uint16_t* src, int pixels, uint16_t key);
void AlphaBlendFloor(uint16_t* dst, const uint32_t* src, int pixels);
