#pragma once
// Little- and big-endian field readers and writers for the small formats.
#include <cstdint>
#include <vector>

namespace imgfmts {

inline uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
inline uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
inline uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint32_t Be32(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }

inline void PutLe16(std::vector<uint8_t>& out, uint32_t v)
{
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(v >> 8));
}
inline void PutLe32(std::vector<uint8_t>& out, uint32_t v)
{
    PutLe16(out, v & 0xFFFF);
    PutLe16(out, v >> 16);
}

// Number of the lowest set bit and the width of a colour mask.
inline int MaskShift(uint32_t mask)
{
    if (!mask) return 0;
    int s = 0;
    while (!(mask & 1)) { mask >>= 1; ++s; }
    return s;
}
inline int MaskBits(uint32_t mask)
{
    mask >>= MaskShift(mask);
    int n = 0;
    while (mask & 1) { mask >>= 1; ++n; }
    return n;
}
// Expands the masked field of v to 8 bits.
inline uint8_t MaskValue(uint32_t v, uint32_t mask)
{
    if (!mask) return 0;
    int bits = MaskBits(mask);
    uint32_t x = (v & mask) >> MaskShift(mask);
    if (bits >= 8) return static_cast<uint8_t>(x >> (bits - 8));
    if (bits >= 4) return static_cast<uint8_t>(x << (8 - bits) | x >> (2 * bits - 8));
    uint32_t max = (1u << bits) - 1;
    return static_cast<uint8_t>((x * 255 + max / 2) / max);
}

}  // namespace imgfmts
