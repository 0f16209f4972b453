#pragma once
// Reading packed index pixels: most significant bits first in each byte.
#include "platform/types.h"

namespace imaging_detail {

template <int Bits>
inline unsigned ReadIndex(const BYTE* row, int x) {
    if constexpr (Bits == 8) {
        return row[x];
    } else if constexpr (Bits == 4) {
        return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0x0F;
    } else if constexpr (Bits == 2) {
        return (row[x >> 2] >> (6 - 2 * (x & 3))) & 0x03;
    } else {
        static_assert(Bits == 1);
        return (row[x >> 3] >> (7 - (x & 7))) & 0x01;
    }
}

}  // namespace imaging_detail
