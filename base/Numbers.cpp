/*
 * Provides rounding, a CRC-32 that takes eight bytes per round from tables built at compile time,
 * and a small point helper.
 */
#include "base/Numbers.h"

#include <array>

namespace {

// Slicing tables: kTables[0] is the usual byte table, kTables[k] advances a
// byte k further, so that eight bytes are folded in per round.
using CrcTables = std::array<std::array<UINT32, 256>, 8>;

constexpr CrcTables MakeTables() {
    CrcTables t{};
    for (UINT32 i = 0; i < 256; ++i) {
        UINT32 c = i;
        for (int k = 0; k < 8; ++k) c = (c & 1) ? (c >> 1) ^ 0xEDB88320u : c >> 1;
        t[0][i] = c;
    }
    // Each table extends the one before by one zero byte, so table k stands for a byte with k more
    // after it.
    for (int k = 1; k < 8; ++k)
        for (UINT32 i = 0; i < 256; ++i) t[k][i] = (t[k - 1][i] >> 8) ^ t[0][t[k - 1][i] & 0xFF];
    return t;
}

constexpr CrcTables kTables = MakeTables();

}  // namespace

int RoundToInt(double value) {
    return value >= 0 ? static_cast<int>(value + 0.5) : static_cast<int>(value - 0.5);
}

UINT32 Crc32(const void* data, size_t length, UINT32 previous) {
    if (!data) return 0;
    const BYTE* p = static_cast<const BYTE*>(data);
    // Undoes the inversion at the end of the previous call, so data can be fed in pieces, passing
    // each result on.
    UINT32 c = ~previous;
    for (; length >= 8; length -= 8, p += 8) {
        const UINT32 lo = c ^ (p[0] | p[1] << 8 | p[2] << 16 | static_cast<UINT32>(p[3]) << 24);
        // The round's first byte has seven after it and uses table 7; the last uses table 0.
        c = kTables[7][lo & 0xFF] ^ kTables[6][(lo >> 8) & 0xFF] ^ kTables[5][(lo >> 16) & 0xFF] ^
            kTables[4][lo >> 24] ^ kTables[3][p[4]] ^ kTables[2][p[5]] ^ kTables[1][p[6]] ^
            kTables[0][p[7]];
    }
    while (length--) c = (c >> 8) ^ kTables[0][(c ^ *p++) & 0xFF];
    return ~c;
}

void SetPoint(POINT* point, LONG x, LONG y) {
    point->x = x;
    point->y = y;
}
