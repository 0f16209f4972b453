#pragma once
#include <cstdint>

#include "platform/types.h"

// Small inline helpers shared by the RGB565 pixel loops.

// COLORREF (red in the low byte) to RGB565, by truncation.
inline WORD ColorrefTo565(DWORD c) {
    return static_cast<WORD>(((c & 0xF8) << 8) | (((c >> 8) & 0xFC) << 3) | (((c >> 16) & 0xFF) >> 3));
}

// Blue, green and red bytes to RGB565, by truncation.
inline WORD BgrTo565(uint32_t b, uint32_t g, uint32_t r) {
    return static_cast<WORD>(((r & 0xF8) << 8) | ((g & 0xFC) << 3) | (b >> 3));
}

// The 32-level blend on the packed word: green alone, red and blue as one
// field (a borrow from blue may reach red; that is the intended result).
// a is 0..31; the arithmetic is on unsigned 32-bit words.
inline WORD Blend565(uint32_t d, uint32_t s, uint32_t a) {
    uint32_t dg = d & 0x07E0, drb = d & 0xF81F;
    uint32_t g = (dg + ((((s & 0x07E0) - dg) * a) >> 5)) & 0x07E0;
    uint32_t rb = (drb + ((((s & 0xF81F) - drb) * a) >> 5)) & 0xF81F;
    return static_cast<WORD>(g | rb);
}
