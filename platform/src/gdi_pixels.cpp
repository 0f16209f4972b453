// Pixels of bitmaps in every depth and format, and the brush spans that
// the blits and shapes write.

#include <algorithm>
#include <cstring>

#include "platform/src/gdi_internal.h"

namespace platform::gdi {

namespace {

// Translates between packed pixel values and COLORREF, and writes horizontal spans of brush
// colour. Raw values depend on the depth: a palette index up to 8 bits, three fixed bytes at 24,
// mask fields otherwise. GetRaw and SetRaw move them, ToColor and FromColor convert them, with the
// mask layout and the last palette match cached in the bitmap. BrushOf resolves a brush to a raw
// value of the DC's bitmap, so its result fits that bitmap alone, and FillSpan clips and writes
// it.
int MaskShift(DWORD mask) {
    if (!mask) return 0;
    int s = 0;
    while (!(mask & 1)) { mask >>= 1; ++s; }
    return s;
}
// Counts the run of ones from the lowest set bit; a gap ends the count. 0xF800 shifts down to 0x1F
// and gives 5, and a zero mask gives 0.
int MaskBits(DWORD mask) {
    int n = 0;
    mask >>= MaskShift(mask);
    while (mask & 1) { mask >>= 1; ++n; }
    return n;
}
// Widens a field so that its full scale becomes 255: five bits of 0x1F become 0xF8, then OR in
// 0x07. Wider fields keep their top 8 bits, and a missing channel gives 0.
BYTE Expand(DWORD value, int bits) {
    if (bits <= 0) return 0;
    if (bits >= 8) return static_cast<BYTE>(value >> (bits - 8));
    DWORD v = value << (8 - bits);
    for (int have = bits; have < 8; have += bits) v |= v >> bits;   // replicate the top bits
    return static_cast<BYTE>(v);
}
// Drops the low bits without rounding, so a field that went through Expand comes back unchanged.
DWORD Compress(BYTE value, DWORD mask, int shift, int bits) {
    DWORD v = bits >= 8 ? static_cast<DWORD>(value) << (bits - 8) : static_cast<DWORD>(value) >> (8 - bits);
    return (v << shift) & mask;
}

}  // namespace

// x is not checked here, so callers clip first.
DWORD Bitmap::GetRaw(int x, int y) const {
    const BYTE* row = Row(y);
    switch (bpp) {
    // The leftmost pixel sits in the highest bit: x = 10 is bit 5 of byte 1.
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF;
    case 8: return row[x];
    case 16: return static_cast<DWORD>(row[x * 2]) | (static_cast<DWORD>(row[x * 2 + 1]) << 8);
    case 24: return row[x * 3] | (row[x * 3 + 1] << 8) | (static_cast<DWORD>(row[x * 3 + 2]) << 16);
    default: {
        DWORD v;
        // Copying the bytes avoids an unaligned or wrongly typed read.
        std::memcpy(&v, row + x * 4, 4);
        return v;
    }
    }
}

// Pixels below 8 bits share a byte, so these cases read it and put the neighbours back unchanged.
void Bitmap::SetRaw(int x, int y, DWORD raw) {
    BYTE* row = Row(y);
    switch (bpp) {
    case 1: {
        const BYTE bit = static_cast<BYTE>(0x80 >> (x & 7));
        if (raw & 1) row[x >> 3] |= bit; else row[x >> 3] &= static_cast<BYTE>(~bit);
        break;
    }
    case 4: {
        BYTE& b = row[x >> 1];
        if (x & 1) b = static_cast<BYTE>((b & 0xF0) | (raw & 0xF));
        else b = static_cast<BYTE>((b & 0x0F) | ((raw & 0xF) << 4));
        break;
    }
    case 8: row[x] = static_cast<BYTE>(raw); break;
    case 16:
        row[x * 2] = static_cast<BYTE>(raw);
        row[x * 2 + 1] = static_cast<BYTE>(raw >> 8);
        break;
    case 24:
        row[x * 3] = static_cast<BYTE>(raw);
        row[x * 3 + 1] = static_cast<BYTE>(raw >> 8);
        row[x * 3 + 2] = static_cast<BYTE>(raw >> 16);
        break;
    default: std::memcpy(row + x * 4, &raw, 4); break;
    }
}

COLORREF Bitmap::ToColor(DWORD raw) const {
    if (bpp <= 8) {
        if (raw < palette.size()) {
            const RGBQUAD& q = palette[raw];
            return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
        }
        // An index past the end of the palette reads as black.
        return 0;
    }
    if (bpp == 24) return RGB((raw >> 16) & 0xFF, (raw >> 8) & 0xFF, raw & 0xFF);
    const MaskLayout& l = Layout();
    const BYTE r = Expand((raw & masks[0]) >> l.shift[0], l.bits[0]);
    const BYTE g = Expand((raw & masks[1]) >> l.shift[1], l.bits[1]);
    const BYTE b = Expand((raw & masks[2]) >> l.shift[2], l.bits[2]);
    return RGB(r, g, b);
}

DWORD Bitmap::FromColor(COLORREF color) const {
    color &= 0xFFFFFF;
    const BYTE r = GetRValue(color), g = GetGValue(color), b = GetBValue(color);
    if (bpp <= 8) {
        // The remembered match holds only while the palette stays the same; a negative m_lastIndex
        // forces a new search.
        if (m_lastIndex >= 0 && m_lastColor == color) return static_cast<DWORD>(m_lastIndex);
        int best = 0;
        long bestDistance = -1;
        for (size_t i = 0; i < palette.size(); ++i) {
            const long dr = palette[i].rgbRed - r, dg = palette[i].rgbGreen - g, db = palette[i].rgbBlue - b;
            const long d = dr * dr + dg * dg + db * db;
            // The strict comparison keeps the first of equally near entries. An empty palette
            // leaves index 0.
            if (bestDistance < 0 || d < bestDistance) {
                bestDistance = d;
                best = static_cast<int>(i);
                if (d == 0) break;
            }
        }
        m_lastIndex = best;
        m_lastColor = color;
        return static_cast<DWORD>(best);
    }
    if (bpp == 24) return (static_cast<DWORD>(r) << 16) | (static_cast<DWORD>(g) << 8) | b;
    const MaskLayout& l = Layout();
    return Compress(r, masks[0], l.shift[0], l.bits[0]) | Compress(g, masks[1], l.shift[1], l.bits[1]) |
           Compress(b, masks[2], l.shift[2], l.bits[2]);
}

// Comparing the stored masks with the current ones lets callers change masks without resetting the
// cache.
const Bitmap::MaskLayout& Bitmap::Layout() const {
    if (!m_layout.valid || m_layout.masks[0] != masks[0] || m_layout.masks[1] != masks[1] ||
        m_layout.masks[2] != masks[2]) {
        for (int i = 0; i < 3; ++i) {
            m_layout.masks[i] = masks[i];
            m_layout.shift[i] = MaskShift(masks[i]);
            m_layout.bits[i] = MaskBits(masks[i]);
        }
        m_layout.valid = true;
    }
    return m_layout;
}

// The ROP byte is a truth table, and the operation needs the source if results differ between
// source 0 and 1. SRCCOPY, 0xCC, compares 0x33 with 0; PATCOPY, 0xF0, compares 0x30 with 0x30.
bool RopUsesSource(DWORD rop) {
    const BYTE c = static_cast<BYTE>(rop >> 16);
    return ((c >> 2) & 0x33) != (c & 0x33);
}
bool RopUsesPattern(DWORD rop) {
    const BYTE c = static_cast<BYTE>(rop >> 16);
    return ((c >> 4) & 0x0F) != (c & 0x0F);
}

BrushSource BrushOf(const DC& dc, const std::shared_ptr<Brush>& brush) {
    BrushSource b;
    if (!brush || !dc.s.bitmap || brush->style == BS_NULL) return b;
    b.none = false;
    b.target = dc.s.bitmap.get();
    // The origin is moved to device coordinates because FillSpan asks At for device pixels.
    b.org = POINT{dc.s.brushOrg.x + dc.deviceOrigin.x, dc.s.brushOrg.y + dc.deviceOrigin.y};
    if (brush->pattern) {
        b.pattern = brush->pattern;
    } else {
        b.solid = dc.s.bitmap->FromColor(brush->dcBrush ? dc.s.dcBrushColor : brush->color);
    }
    return b;
}

// Writes one span [x0, x1) of row y in device coordinates, clipped to area.
void FillSpan(Bitmap& bm, const RECT& area, int y, int x0, int x1, const BrushSource& brush,
                     int rop2) {
    if (brush.none || y < area.top || y >= area.bottom) return;
    x0 = std::max<int>(x0, area.left);
    x1 = std::min<int>(x1, area.right);
    if (x0 >= x1) return;
    const DWORD mask = bm.RawMask();
    if (!brush.pattern && rop2 == R2_COPYPEN) {
        if (bm.bpp == 16) {
            BYTE* row = bm.Row(y);
            const WORD v = static_cast<WORD>(brush.solid);
            for (int x = x0; x < x1; ++x) std::memcpy(row + x * 2, &v, 2);
            return;
        }
        if (bm.bpp == 32) {
            BYTE* row = bm.Row(y);
            for (int x = x0; x < x1; ++x) std::memcpy(row + x * 4, &brush.solid, 4);
            return;
        }
    }
    for (int x = x0; x < x1; ++x) {
        const DWORD p = brush.At(x, y);
        // The mask drops bits that a combining ROP, such as an inversion, sets above the pixel's
        // depth.
        bm.SetRaw(x, y, rop2 == R2_COPYPEN ? p : (Rop2(rop2, p, bm.GetRaw(x, y)) & mask));
    }
}

}  // namespace platform::gdi
