// GDI objects, bitmaps, device contexts, blits and fills.

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "platform/src/gdi_internal.h"
#include "platform/windows.h"

namespace platform::gdi {

namespace {

// Handle table for GDI objects. The mutex guards both the map and the counter, and the map holds
// one shared reference per object until Unregister.
struct Table {
    std::mutex lock;
    std::unordered_map<uintptr_t, std::shared_ptr<Object>> objects;
    uintptr_t next = 0x40000000;   // apart from kernel and window handles
};

Table& Objects() {
    static Table* table = new Table;   // lives for the whole process
    return *table;
}

// Position of the lowest set bit: 0x07E0 gives 5. The zero test is needed because the loop would
// never end on a mask without bits.
int MaskShift(DWORD mask) {
    if (!mask) return 0;
    int s = 0;
    while (!(mask & 1)) { mask >>= 1; ++s; }
    return s;
}
// Length of the run of ones that starts at the lowest set bit: 0x07E0 gives 6, and an empty mask
// gives 0.
int MaskBits(DWORD mask) {
    int n = 0;
    mask >>= MaskShift(mask);
    while (mask & 1) { mask >>= 1; ++n; }
    return n;
}
// Widens a channel value to 8 bits so that the largest input becomes 255. With 5 bits, 10101 is
// moved up to 10101000 and its top bits are copied below, giving 10101101 (173); 11111 gives 255
// rather than 248.
BYTE Expand(DWORD value, int bits) {
    if (bits <= 0) return 0;
    if (bits >= 8) return static_cast<BYTE>(value >> (bits - 8));
    DWORD v = value << (8 - bits);
    for (int have = bits; have < 8; have += bits) v |= v >> bits;   // replicate the top bits
    return static_cast<BYTE>(v);
}
// The reverse of Expand: keeps the top bits of the channel and moves them under the mask. For 173
// and mask 0xF800, 173 >> 3 is 21, and shifted by 11 that is 0xA800.
DWORD Compress(BYTE value, DWORD mask) {
    const int bits = MaskBits(mask), shift = MaskShift(mask);
    DWORD v = bits >= 8 ? static_cast<DWORD>(value) << (bits - 8) : static_cast<DWORD>(value) >> (8 - bits);
    return (v << shift) & mask;
}

}  // namespace

// The table takes over the given reference. The counter only moves forward, so the value of a
// deleted object is not handed out again for a new one.
HGDIOBJ Register(std::shared_ptr<Object> object) {
    Table& t = Objects();
    std::lock_guard<std::mutex> guard(t.lock);
    uintptr_t value = t.next;
    t.next += 4;
    t.objects.emplace(value, std::move(object));
    return reinterpret_cast<HGDIOBJ>(value);
}

// The caller gets a shared reference, so the object stays alive while it is in use even if another
// thread unregisters the handle meanwhile.
std::shared_ptr<Object> Lookup(const void* handle) {
    Table& t = Objects();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
    return it == t.objects.end() ? nullptr : it->second;
}

void Unregister(const void* handle) {
    // Declared before the guard so that it is destroyed after it: locals are destroyed in reverse
    // order, and the mutex is already free when the object's destructor runs.
    std::shared_ptr<Object> doomed;   // freed outside the lock
    Table& t = Objects();
    std::lock_guard<std::mutex> guard(t.lock);
    auto it = t.objects.find(reinterpret_cast<uintptr_t>(handle));
    if (it != t.objects.end()) {
        doomed = std::move(it->second);
        t.objects.erase(it);
    }
}

std::shared_ptr<DC> LookupDC(HDC dc) { return LookupAs<DC>(dc); }
std::shared_ptr<Bitmap> BitmapOf(HBITMAP bitmap) { return LookupAs<Bitmap>(bitmap); }

// Rectangles are half-open: right and bottom lie outside. The output may be the same object as an
// input, because each field is computed from the same field of both. Without overlap the result is
// all zeros, so callers never see inverted edges.
bool IntersectRects(RECT& out, const RECT& a, const RECT& b) {
    out.left = std::max(a.left, b.left);
    out.top = std::max(a.top, b.top);
    out.right = std::min(a.right, b.right);
    out.bottom = std::min(a.bottom, b.bottom);
    if (out.left >= out.right || out.top >= out.bottom) {
        out = RECT{0, 0, 0, 0};
        return false;
    }
    return true;
}

// Returns the pixel in the bitmap's own format: a palette index up to 8 bits, packed channels
// above. Nothing is checked here, so callers must clip x and y first.
DWORD Bitmap::GetRaw(int x, int y) const {
    const BYTE* row = Row(y);
    switch (bpp) {
    // The leftmost pixel sits in the highest bit: x = 10 is byte 1, bit 5.
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    // Even x uses the high half of the byte, odd x the low half.
    case 4: return (row[x >> 1] >> ((x & 1) ? 0 : 4)) & 0xF;
    case 8: return row[x];
    case 16: return static_cast<DWORD>(row[x * 2]) | (static_cast<DWORD>(row[x * 2 + 1]) << 8);
    case 24: return row[x * 3] | (row[x * 3 + 1] << 8) | (static_cast<DWORD>(row[x * 3 + 2]) << 16);
    default: {
        DWORD v;
        // memcpy reads the pixel without requiring the row to be aligned for a DWORD.
        std::memcpy(&v, row + x * 4, 4);
        return v;
    }
    }
}

// Counterpart of GetRaw with the same layouts and the same need for clipped coordinates. Bits
// above the pixel depth are dropped.
void Bitmap::SetRaw(int x, int y, DWORD raw) {
    BYTE* row = Row(y);
    switch (bpp) {
    case 1: {
        const BYTE bit = static_cast<BYTE>(0x80 >> (x & 7));
        // Eight pixels share the byte, so just the one bit is set or cleared.
        if (raw & 1) row[x >> 3] |= bit; else row[x >> 3] &= static_cast<BYTE>(~bit);
        break;
    }
    case 4: {
        BYTE& b = row[x >> 1];
        // The neighbouring pixel in the other half of the byte is kept.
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

// Translates a raw pixel to a COLORREF, which has red in the lowest byte, whereas a 24-bit pixel
// has blue there. An index beyond the palette reads as black.
COLORREF Bitmap::ToColor(DWORD raw) const {
    if (bpp <= 8) {
        if (raw < palette.size()) {
            const RGBQUAD& q = palette[raw];
            return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
        }
        return 0;
    }
    if (bpp == 24) return RGB((raw >> 16) & 0xFF, (raw >> 8) & 0xFF, raw & 0xFF);
    const BYTE r = Expand((raw & masks[0]) >> MaskShift(masks[0]), MaskBits(masks[0]));
    const BYTE g = Expand((raw & masks[1]) >> MaskShift(masks[1]), MaskBits(masks[1]));
    const BYTE b = Expand((raw & masks[2]) >> MaskShift(masks[2]), MaskBits(masks[2]));
    return RGB(r, g, b);
}

// Finds the raw value for a colour. Up to 8 bits it is the palette entry with the smallest squared
// distance, the first one winning a tie; deeper formats are packed directly.
DWORD Bitmap::FromColor(COLORREF color) const {
    color &= 0xFFFFFF;
    const BYTE r = GetRValue(color), g = GetGValue(color), b = GetBValue(color);
    if (bpp <= 8) {
        // Fills and blits ask for the same colour many times in a row, so the last answer is
        // remembered. Whoever changes the palette must reset m_lastIndex, as SetDIBColorTable
        // does.
        if (m_lastIndex >= 0 && m_lastColor == color) return static_cast<DWORD>(m_lastIndex);
        int best = 0;
        // Minus one means that no entry has been looked at yet, so the first entry is taken
        // whatever its distance.
        long bestDistance = -1;
        for (size_t i = 0; i < palette.size(); ++i) {
            const long dr = palette[i].rgbRed - r, dg = palette[i].rgbGreen - g, db = palette[i].rgbBlue - b;
            const long d = dr * dr + dg * dg + db * db;
            if (bestDistance < 0 || d < bestDistance) {
                bestDistance = d;
                best = static_cast<int>(i);
                // Nothing can beat an exact match, so the search ends.
                if (d == 0) break;
            }
        }
        m_lastIndex = best;
        m_lastColor = color;
        return static_cast<DWORD>(best);
    }
    if (bpp == 24) return (static_cast<DWORD>(r) << 16) | (static_cast<DWORD>(g) << 8) | b;
    return Compress(r, masks[0]) | Compress(g, masks[1]) | Compress(b, masks[2]);
}

// The device rectangle that drawing may touch: the bitmap cut by the DC's bounds and by the clip.
// Without a bitmap it is empty. Since the result lies inside the bitmap, code that clips to it may
// use GetRaw and SetRaw.
RECT DC::DrawArea() const {
    RECT area{0, 0, 0, 0};
    if (!s.bitmap) return area;
    area = RECT{0, 0, s.bitmap->width, s.bitmap->height};
    if (hasBounds) IntersectRects(area, area, bounds);
    if (s.hasClip) IntersectRects(area, area, s.clip);
    return area;
}

namespace {

// The 1x1 monochrome bitmap that a new memory DC starts with. It is built on first use and shared
// by all memory DCs.
std::shared_ptr<Bitmap> StockBitmap() {
    static std::shared_ptr<Bitmap>* stock = [] {
        auto b = std::make_shared<Bitmap>();
        b->width = b->height = 1;
        b->bpp = 1;
        b->stride = 4;
        b->storage.assign(4, 0);
        // bits points into the object's own storage, which must therefore not be resized from here
        // on.
        b->bits = b->storage.data();
        b->monoDdb = true;
        b->palette = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
        b->stock = true;
        return new std::shared_ptr<Bitmap>(b);
    }();
    return *stock;
}

// Handles indexed by the stock object constants. Slots that Stocks does not fill stay null, and
// the size must agree with the check in GetStockObject.
struct Stock {
    HGDIOBJ handles[20] = {};
};

Stock& Stocks() {
    // The lambda runs once, on the first call, and the handles stay valid for the life of the
    // process.
    static Stock* stock = [] {
        auto* s = new Stock;
        auto brush = [](COLORREF c, int style) {
            auto b = std::make_shared<Brush>();
            b->color = c;
            b->style = style;
            // The flag makes DeleteObject report success without removing the object.
            b->stock = true;
            return Register(b);
        };
        auto pen = [](COLORREF c, int style) {
            auto p = std::make_shared<Pen>();
            p->color = c;
            p->style = style;
            p->stock = true;
            return Register(p);
        };
        s->handles[WHITE_BRUSH] = brush(RGB(255, 255, 255), BS_SOLID);
        s->handles[LTGRAY_BRUSH] = brush(RGB(192, 192, 192), BS_SOLID);
        s->handles[GRAY_BRUSH] = brush(RGB(128, 128, 128), BS_SOLID);
        s->handles[DKGRAY_BRUSH] = brush(RGB(64, 64, 64), BS_SOLID);
        s->handles[BLACK_BRUSH] = brush(RGB(0, 0, 0), BS_SOLID);
        s->handles[NULL_BRUSH] = brush(0, BS_NULL);
        s->handles[WHITE_PEN] = pen(RGB(255, 255, 255), PS_SOLID);
        s->handles[BLACK_PEN] = pen(RGB(0, 0, 0), PS_SOLID);
        s->handles[NULL_PEN] = pen(0, PS_NULL);
        auto font = DefaultFont();
        s->handles[SYSTEM_FONT] = Register(font);
        // Both constants answer the same handle and so the same font object.
        s->handles[DEFAULT_GUI_FONT] = s->handles[SYSTEM_FONT];
        auto pal = std::make_shared<Palette>();
        pal->stock = true;
        s->handles[DEFAULT_PALETTE] = Register(pal);
        auto dcBrush = std::make_shared<Brush>();
        // Marks a brush without a colour of its own: BrushOf takes dcBrushColor from the DC that
        // draws with it.
        dcBrush->dcBrush = true;
        dcBrush->stock = true;
        s->handles[DC_BRUSH] = Register(dcBrush);
        auto dcPen = std::make_shared<Pen>();
        // Likewise for the pen: PenBrush reads dcPenColor from the DC.
        dcPen->dcPen = true;
        dcPen->stock = true;
        s->handles[DC_PEN] = Register(dcPen);
        return s;
    }();
    return *stock;
}

// Sets the default pen, brush and font. The bitmap is left to the caller, and nothing is counted
// until SelectAll runs.
void InitState(DcState& s) {
    Stock& st = Stocks();
    s.pen = LookupAs<Pen>(st.handles[BLACK_PEN]);
    s.brush = LookupAs<Brush>(st.handles[WHITE_BRUSH]);
    s.font = LookupAs<Font>(st.handles[SYSTEM_FONT]);
}

// The count says how many DC states, current or saved, hold the object. DeleteObject refuses while
// it is above zero, so each Select needs exactly one matching Deselect.
void Select(std::shared_ptr<Object> object) { if (object) ++object->selections; }
void Deselect(std::shared_ptr<Object> object) { if (object) --object->selections; }

// Takes one count for each object of a state. It has to run after the slots are filled, because
// null slots are passed over.
void SelectAll(DcState& s) {
    Select(s.bitmap);
    Select(s.pen);
    Select(s.brush);
    Select(s.font);
}
void DeselectAll(DcState& s) {
    Deselect(s.bitmap);
    Deselect(s.pen);
    Deselect(s.brush);
    Deselect(s.font);
}

}  // namespace

// Makes a DC that draws into an existing bitmap. The origin is added to the caller's coordinates,
// while bounds is already in the bitmap's coordinates, since DrawArea intersects the two directly.
HDC MakeTargetDC(std::shared_ptr<Bitmap> target, HWND window, POINT origin, const RECT& bounds) {
    auto dc = std::make_shared<DC>();
    dc->type = OBJ_DC;
    InitState(dc->s);
    dc->s.bitmap = std::move(target);
    // Must follow the assignment of the bitmap, or the bitmap would miss its count and DeleteDC
    // would later take it below zero.
    SelectAll(dc->s);
    dc->window = window;
    dc->deviceOrigin = origin;
    dc->hasBounds = true;
    dc->bounds = bounds;
    return reinterpret_cast<HDC>(Register(dc));
}

// ---- Pixel operations ---------------------------------------------------------

namespace {

// Combines pattern, source and destination bit by bit. The code is a truth table: bit i gives the
// result for p, s and d equal to bits 2, 1 and 0 of i. The switch merely shortens common codes.
inline DWORD Rop3(BYTE code, DWORD p, DWORD s, DWORD d) {
    switch (code) {
    case 0xCC: return s;
    case 0xF0: return p;
    case 0x00: return 0;
    case 0xFF: return 0xFFFFFFFFu;
    case 0x55: return ~d;
    case 0x5A: return p ^ d;
    case 0x66: return s ^ d;
    case 0x88: return s & d;
    case 0xEE: return s | d;
    case 0x33: return ~s;
    default: break;
    }
    DWORD r = 0;
    for (int i = 0; i < 8; ++i) {
        if (!((code >> i) & 1)) continue;
        // Adds the term for one table row. For 0xBB, the rows 0, 1, 3, 4, 5 and 7 are set, which
        // together amount to ~s | d. Complements also set bits above the pixel depth, so callers
        // mask the result.
        r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    }
    return r;
}

// The same idea with two inputs. Mode minus one is the truth table over p and d: R2_MASKPEN is 9,
// the table is 8, only row 3 is set, and the result is p & d.
inline DWORD Rop2(int mode, DWORD p, DWORD d) {
    const int table = (mode - 1) & 0xF;
    switch (mode) {
    case R2_COPYPEN: return p;
    case R2_XORPEN: return p ^ d;
    case R2_NOT: return ~d;
    case R2_NOP: return d;
    default: break;
    }
    DWORD r = 0;
    for (int i = 0; i < 4; ++i) {
        if (!((table >> i) & 1)) continue;
        r |= ((i & 2) ? p : ~p) & ((i & 1) ? d : ~d);
    }
    return r;
}

bool RopUsesSource(DWORD rop) {
    const BYTE c = static_cast<BYTE>(rop >> 16);
    // Compares the table rows where the source bit is 1 with the rows where it is 0; if they
    // agree, the source does not matter. SRCCOPY (0xCC) gives 0x33 against 0, so it is used;
    // PATCOPY (0xF0) gives 0x30 twice, so it is not.
    return ((c >> 2) & 0x33) != (c & 0x33);
}
bool RopUsesPattern(DWORD rop) {
    const BYTE c = static_cast<BYTE>(rop >> 16);
    // Here the upper half of the table has the pattern bit set. 0xF0 gives 15 against 0 and needs
    // the pattern; 0xCC gives 12 twice and does not.
    return ((c >> 4) & 0x0F) != (c & 0x0F);
}

// The brush as raw pixels of the target.
struct BrushSource {
    // Stays true for a null brush or pen; FillSpan then paints nothing.
    bool none = true;
    DWORD solid = 0;
    std::shared_ptr<Bitmap> pattern;
    // Borrowed, not owned: the target bitmap must outlive this object.
    const Bitmap* target = nullptr;
    POINT org{0, 0};
    DWORD At(int x, int y) const {
        if (!pattern) return solid;
        int px = (x - org.x) % pattern->width, py = (y - org.y) % pattern->height;
        // In C++ the remainder takes the sign of the dividend. With a pattern 8 wide, x = -3 gives
        // -3, which is moved to column 5 so the tiling continues left of the origin.
        if (px < 0) px += pattern->width;
        if (py < 0) py += pattern->height;
        // Goes through a colour because pattern and target may differ in depth or palette.
        return target->FromColor(pattern->ToColor(pattern->GetRaw(px, py)));
    }
};

// Resolves a brush for one DC. A missing brush, a missing bitmap or BS_NULL gives a source that
// paints nothing.
BrushSource BrushOf(const DC& dc, const std::shared_ptr<Brush>& brush) {
    BrushSource b;
    if (!brush || !dc.s.bitmap || brush->style == BS_NULL) return b;
    b.none = false;
    b.target = dc.s.bitmap.get();
    // The DC's brush origin is relative to its device origin, while At receives bitmap
    // coordinates, so both are added.
    b.org = POINT{dc.s.brushOrg.x + dc.deviceOrigin.x, dc.s.brushOrg.y + dc.deviceOrigin.y};
    if (brush->pattern) {
        b.pattern = brush->pattern;
    } else {
        b.solid = dc.s.bitmap->FromColor(brush->dcBrush ? dc.s.dcBrushColor : brush->color);
    }
    return b;
}

// Colour conversion of one source pixel into the target's raw format, with the
// monochrome rules: a 1-bit device bitmap source maps 0 to the text colour and
// 1 to the background colour; a 1-bit device bitmap target gets 1 where the
// source is the background colour.
struct Converter {
    const Bitmap* src;
    const Bitmap* dst;
    COLORREF text, bk;
    // True when raw pixels mean the same in both bitmaps and can be copied without conversion.
    bool same;
    DWORD bkRaw = 0;
    Converter(const Bitmap* s, const Bitmap* d, COLORREF textColor, COLORREF bkColor)
        : src(s), dst(d), text(textColor), bk(bkColor) {
        // Depth and monochrome kind must agree, and then the palettes or channel masks. At 24 bits
        // there is a single channel layout, so no masks are compared.
        same = s->bpp == d->bpp && s->monoDdb == d->monoDdb &&
               (s->bpp > 8 ? (s->bpp == 24 || std::memcmp(s->masks, d->masks, sizeof s->masks) == 0)
                           : s->palette.size() == d->palette.size() &&
                                 std::memcmp(s->palette.data(), d->palette.data(),
                                             s->palette.size() * sizeof(RGBQUAD)) == 0);
    }
    DWORD operator()(DWORD raw) const {
        if (same) return raw;
        // Zero and one of a monochrome source become the DC colours, not its palette colours.
        COLORREF c = src->monoDdb ? (raw ? bk : text) : src->ToColor(raw);
        if (dst->monoDdb) return (c & 0xFFFFFF) == (bk & 0xFFFFFF) ? 1 : 0;
        return dst->FromColor(c);
    }
};

}  // namespace

// Writes one span [x0, x1) of row y in device coordinates, clipped to area.
static void FillSpan(Bitmap& bm, const RECT& area, int y, int x0, int x1, const BrushSource& brush,
                     int rop2) {
    // Rows outside the area are dropped here, so callers may pass rows and columns that are not
    // clipped.
    if (brush.none || y < area.top || y >= area.bottom) return;
    x0 = std::max<int>(x0, area.left);
    x1 = std::min<int>(x1, area.right);
    if (x0 >= x1) return;
    const DWORD mask = bm.RawMask();
    // A plain solid fill at 16 or 32 bits needs no per-pixel lookup and no read of the
    // destination. Other depths, patterns and raster operations take the loop below.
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
        // Operations such as R2_NOT set bits beyond the pixel depth, and the mask removes them.
        bm.SetRaw(x, y, rop2 == R2_COPYPEN ? p : (Rop2(rop2, p, bm.GetRaw(x, y)) & mask));
    }
}

}  // namespace platform::gdi

using namespace platform::gdi;

// ---- Object creation --------------------------------------------------------

namespace {

// Builds a bitmap from a DIB header, or returns null if the format is not supported. With
// externalBits the pixels stay the caller's and must outlive the bitmap; otherwise the bitmap owns
// zeroed storage.
std::shared_ptr<Bitmap> MakeBitmap(const BITMAPINFO* info, UINT usage, void* externalBits) {
    if (!info) return nullptr;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    const int bpp = h.biBitCount;
    // A negative height is allowed and means that rows are stored top first; zero is refused.
    if (h.biWidth <= 0 || h.biHeight == 0 ||
        !(bpp == 1 || bpp == 4 || bpp == 8 || bpp == 16 || bpp == 24 || bpp == 32))
        return nullptr;
    if (!(h.biCompression == BI_RGB || (h.biCompression == BI_BITFIELDS && (bpp == 16 || bpp == 32))))
        return nullptr;
    // Widened before the sign change, because the most negative 32-bit height has no positive
    // counterpart in 32 bits.
    const int64_t height = h.biHeight < 0 ? -static_cast<int64_t>(h.biHeight) : h.biHeight;
    const int64_t stride = platform::DibStride(h.biWidth, bpp);
    // The limits keep the stride and the width within int and the pixel data at 2 GiB or less. For
    // example, 65536 x 65536 at 32 bits passes the side limits but would need 16 GiB and is
    // refused.
    if (h.biWidth > 65536 || height > 65536 || stride * height > (int64_t(1) << 31)) return nullptr;
    auto b = std::make_shared<Bitmap>();
    b->width = h.biWidth;
    b->height = static_cast<int>(height);
    b->topDown = h.biHeight < 0;
    b->bpp = bpp;
    b->stride = static_cast<int>(stride);
    b->isDib = true;
    b->compression = h.biCompression;
    // The colour table or the masks start right behind the header, whose length is given by
    // biSize; zero is read as the plain header.
    const BYTE* after = reinterpret_cast<const BYTE*>(&info->bmiHeader) + (h.biSize ? h.biSize : sizeof h);
    if (bpp <= 8) {
        const size_t entries = 1u << bpp;
        // A biClrUsed of zero stands for a full table, and a larger number than the depth allows
        // is cut down. Entries that are not given stay black.
        size_t given = h.biClrUsed ? std::min<size_t>(h.biClrUsed, entries) : entries;
        b->palette.assign(entries, RGBQUAD{0, 0, 0, 0});
        if (usage == DIB_RGB_COLORS) {
            std::memcpy(b->palette.data(), after, given * sizeof(RGBQUAD));
        } else {
            // Palette indices into the (grey) default palette.
            const WORD* idx = reinterpret_cast<const WORD*>(after);
            for (size_t i = 0; i < given; ++i) {
                const BYTE v = static_cast<BYTE>(idx[i]);
                b->palette[i] = RGBQUAD{v, v, v, 0};
            }
        }
    } else if (h.biCompression == BI_BITFIELDS) {
        std::memcpy(b->masks, after, sizeof b->masks);
        // Each channel needs at least one bit, otherwise its colour could not be represented.
        if (!b->masks[0] || !b->masks[1] || !b->masks[2]) return nullptr;
    } else if (bpp == 16) {
        // Uncompressed 16-bit DIBs have five bits per channel; the 5-6-5 layout has to be asked
        // for with BI_BITFIELDS.
        b->masks[0] = 0x7C00; b->masks[1] = 0x03E0; b->masks[2] = 0x001F;
    } else if (bpp == 32) {
        b->masks[0] = 0xFF0000; b->masks[1] = 0xFF00; b->masks[2] = 0xFF;
    }
    if (externalBits) {
        b->bits = static_cast<BYTE*>(externalBits);
    } else {
        b->storage.assign(static_cast<size_t>(stride * height), 0);
        // The pointer refers to storage, so the vector must keep its size while the bitmap exists.
        b->bits = b->storage.data();
    }
    return b;
}

// A header followed directly by three masks, the place where MakeBitmap reads them for
// BI_BITFIELDS.
struct BitmapInfo565 {
    BITMAPINFOHEADER header;
    DWORD masks[3];
};

// Makes a 16-bit device bitmap with 5-6-5 channels, zero-filled. A null result comes from the size
// checks in MakeBitmap.
std::shared_ptr<Bitmap> Make565(int width, int height, bool topDown = false) {
    BitmapInfo565 info{};
    info.header.biSize = sizeof(BITMAPINFOHEADER);
    info.header.biWidth = width;
    info.header.biHeight = topDown ? -height : height;
    info.header.biPlanes = 1;
    info.header.biBitCount = 16;
    info.header.biCompression = BI_BITFIELDS;
    info.masks[0] = 0xF800; info.masks[1] = 0x07E0; info.masks[2] = 0x001F;
    auto b = MakeBitmap(reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, nullptr);
    // Without the DIB mark, GetObjectW reports it as a device bitmap and gives out no pixel
    // pointer.
    if (b) b->isDib = false;
    return b;
}

}  // namespace

namespace platform::gdi {
std::shared_ptr<Bitmap> MakeRgb565(int width, int height, bool topDown) { return Make565(width, height, topDown); }
}  // namespace platform::gdi

HBITMAP CreateDIBSection(HDC, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD) {
    // Cleared first, so the caller finds null on each failure path.
    if (bits) *bits = nullptr;
    if (section) {   // sections over file mappings are not offered
        SetLastError(ERROR_NOT_SUPPORTED);
        return nullptr;
    }
    auto b = MakeBitmap(info, usage, nullptr);
    if (!b) {
        SetLastError(info ? ERROR_INVALID_PARAMETER : ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The caller writes straight into the bitmap's storage, so the pointer is good only while the
    // bitmap object lives.
    if (bits) *bits = b->bits;
    return reinterpret_cast<HBITMAP>(Register(b));
}

namespace platform {
// Wraps pixels the caller already has, without copying. Drawing into the bitmap changes them
// directly, and deleting the bitmap does not free them.
HBITMAP CreateBitmapOnPixels(const BITMAPINFO* info, void* bits) {
    if (!bits) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto b = MakeBitmap(info, DIB_RGB_COLORS, bits);
    if (!b) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    return reinterpret_cast<HBITMAP>(Register(b));
}
}  // namespace platform

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitsPerPixel, const void* bits) {
    if (width <= 0 || height <= 0 || planes != 1) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    std::shared_ptr<Bitmap> b;
    // Taken separately because MakeBitmap would read a plain 16-bit header as 5-5-5, while device
    // bitmaps here are 5-6-5.
    if (bitsPerPixel == 16) {
        b = Make565(width, height);
    } else {
        struct { BITMAPINFOHEADER h; RGBQUAD colors[2]; } info{};
        info.h.biSize = sizeof(BITMAPINFOHEADER);
        info.h.biWidth = width;
        info.h.biHeight = -height;   // device bitmaps take rows top first
        info.h.biPlanes = 1;
        info.h.biBitCount = static_cast<WORD>(bitsPerPixel);
        info.colors[1] = RGBQUAD{255, 255, 255, 0};
        b = MakeBitmap(reinterpret_cast<BITMAPINFO*>(&info), DIB_RGB_COLORS, nullptr);
        if (b) {
            b->isDib = false;
            // Switches on the monochrome rules, by which blits translate 0 and 1 through the DC's
            // text and background colours.
            b->monoDdb = bitsPerPixel == 1;
        }
    }
    if (!b) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    if (bits) {
        // Device-bitmap rows are padded to 2 bytes.
        const int srcStride = ((width * static_cast<int>(bitsPerPixel) + 15) / 16) * 2;
        // The row lengths can differ: three 16-bit pixels take 6 bytes in the caller's data but 8
        // in a DIB row. Copying the shorter length stays inside both rows.
        for (int y = 0; y < height; ++y)
            std::memcpy(b->Row(y), static_cast<const BYTE*>(bits) + static_cast<size_t>(y) * srcStride,
                        std::min(srcStride, b->stride));
    }
    return reinterpret_cast<HBITMAP>(Register(b));
}

HBITMAP CreateCompatibleBitmap(HDC dc, int width, int height) {
    auto d = LookupDC(dc);
    if (width <= 0 || height <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // A new memory DC holds the monochrome stock bitmap, so asking with such a DC gives a 1-bit
    // bitmap. For a colour bitmap the caller must pass a DC that already has colour.
    if (d && d->type == OBJ_MEMDC && d->s.bitmap && d->s.bitmap->monoDdb)
        return CreateBitmap(width, height, 1, 1, nullptr);
    auto b = Make565(width, height);
    if (!b) return nullptr;
    return reinterpret_cast<HBITMAP>(Register(b));
}

UINT GetDIBColorTable(HDC dc, UINT start, UINT count, RGBQUAD* colors) {
    auto d = LookupDC(dc);
    if (!d || !d->s.bitmap || d->s.bitmap->bpp > 8 || !colors) return 0;
    auto& pal = d->s.bitmap->palette;
    if (start >= pal.size()) return 0;
    // The count is cut to what is left after start: 256 entries, start 250 and count 10 copy 6.
    // Subtracting avoids the overflow that start + count could have.
    const UINT n = std::min<UINT>(count, static_cast<UINT>(pal.size()) - start);
    std::memcpy(colors, pal.data() + start, n * sizeof(RGBQUAD));
    return n;
}

// Changes palette entries of the selected bitmap. Its pixels keep their indices and thus take on
// the new colours at once.
UINT SetDIBColorTable(HDC dc, UINT start, UINT count, const RGBQUAD* colors) {
    auto d = LookupDC(dc);
    if (!d || !d->s.bitmap || d->s.bitmap->bpp > 8 || !colors) return 0;
    auto& pal = d->s.bitmap->palette;
    if (start >= pal.size()) return 0;
    const UINT n = std::min<UINT>(count, static_cast<UINT>(pal.size()) - start);
    std::memcpy(pal.data() + start, colors, n * sizeof(RGBQUAD));
    // The remembered index belongs to the old palette and could now name a different colour.
    d->s.bitmap->m_lastIndex = -1;
    return n;
}

// A width of zero or less becomes one pixel, and only the low four bits of the style are kept.
HPEN CreatePen(int style, int width, COLORREF color) {
    auto p = std::make_shared<Pen>();
    p->style = style & 0xF;
    p->width = std::max(1, width);
    p->color = color & 0xFFFFFF;
    return reinterpret_cast<HPEN>(Register(p));
}

HPEN CreatePenIndirect(const LOGPEN* pen) {
    if (!pen) return nullptr;
    // A LOGPEN holds its width in the x member of a point; y is not used.
    return CreatePen(static_cast<int>(pen->lopnStyle), pen->lopnWidth.x, pen->lopnColor);
}

HBRUSH CreateSolidBrush(COLORREF color) {
    auto b = std::make_shared<Brush>();
    b->color = color & 0xFFFFFF;
    return reinterpret_cast<HBRUSH>(Register(b));
}

// Makes a brush that tiles a bitmap. BrushOf passes the copied bitmap on, and its pixels are
// converted to the target's format while drawing.
HBRUSH CreatePatternBrush(HBITMAP bitmap) {
    auto bm = BitmapOf(bitmap);
    if (!bm) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto b = std::make_shared<Brush>();
    b->style = BS_PATTERN;
    // The brush keeps its own copy, as the bitmap may be deleted afterwards.
    auto copy = std::make_shared<Bitmap>();
    copy->width = bm->width;
    copy->height = bm->height;
    // The pixel memory is copied as it lies, so the row order must be taken over with it or the
    // pattern would be upside down.
    copy->topDown = bm->topDown;
    copy->bpp = bm->bpp;
    copy->stride = bm->stride;
    copy->monoDdb = bm->monoDdb;
    std::memcpy(copy->masks, bm->masks, sizeof copy->masks);
    copy->palette = bm->palette;
    copy->storage.assign(bm->bits, bm->bits + static_cast<size_t>(bm->stride) * bm->height);
    copy->bits = copy->storage.data();
    b->pattern = copy;
    return reinterpret_cast<HBRUSH>(Register(b));
}

// Null and pattern styles are handled on their own; the other styles end up as a solid brush in
// lbColor.
HBRUSH CreateBrushIndirect(const LOGBRUSH* brush) {
    if (!brush) return nullptr;
    if (brush->lbStyle == BS_NULL) {
        auto b = std::make_shared<Brush>();
        b->style = BS_NULL;
        return reinterpret_cast<HBRUSH>(Register(b));
    }
    // For a pattern brush lbHatch carries the bitmap handle.
    if (brush->lbStyle == BS_PATTERN) return CreatePatternBrush(reinterpret_cast<HBITMAP>(brush->lbHatch));
    return CreateSolidBrush(brush->lbColor);
}

// Slots that were not filled answer null, just like an index out of range.
HGDIOBJ GetStockObject(int which) {
    if (which < 0 || which >= 20) return nullptr;
    return Stocks().handles[which];
}

// DCs are refused because DeleteDC must first give back the counts of the objects selected into
// them.
BOOL DeleteObject(HGDIOBJ object) {
    auto o = Lookup(object);
    if (!o || o->type == OBJ_DC || o->type == OBJ_MEMDC) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (o->stock) return TRUE;
    // The handle stays in the table, and the caller can delete the object after selecting another
    // one in its place.
    if (o->selections > 0) return FALSE;   // still selected into a DC
    Unregister(object);
    return TRUE;
}

DWORD GetObjectType(HGDIOBJ object) {
    auto o = Lookup(object);
    return o ? o->type : 0;
}

// Describes an object in the structure that fits its type. A null buffer asks for the size needed,
// and a short buffer gets as many bytes as fit.
int GetObjectW(HGDIOBJ object, int size, void* buffer) {
    auto o = Lookup(object);
    if (!o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
    auto answer = [&](const void* data, int full) {
        if (!buffer) return full;
        const int n = std::min(size, full);
        if (n <= 0) return 0;
        std::memcpy(buffer, data, static_cast<size_t>(n));
        return n;
    };
    switch (o->type) {
    case OBJ_BITMAP: {
        auto b = std::static_pointer_cast<Bitmap>(o);
        DIBSECTION ds{};
        ds.dsBm.bmType = 0;
        ds.dsBm.bmWidth = b->width;
        ds.dsBm.bmHeight = b->height;
        // Device bitmaps report rows padded to 2 bytes: width 3 at 16 bits gives 6, whatever the
        // internal stride is.
        ds.dsBm.bmWidthBytes = b->isDib ? b->stride : ((b->width * b->bpp + 15) / 16) * 2;
        ds.dsBm.bmPlanes = 1;
        ds.dsBm.bmBitsPixel = static_cast<WORD>(b->bpp);
        ds.dsBm.bmBits = b->isDib ? b->bits : nullptr;
        // The long form needs a buffer with room for all of it. With a smaller size, or for a
        // device bitmap, just the BITMAP part is given.
        if (b->isDib && size >= static_cast<int>(sizeof(DIBSECTION))) {
            ds.dsBmih.biSize = sizeof(BITMAPINFOHEADER);
            ds.dsBmih.biWidth = b->width;
            // The sign tells the row order, in the same way as MakeBitmap reads it.
            ds.dsBmih.biHeight = b->topDown ? -b->height : b->height;
            ds.dsBmih.biPlanes = 1;
            ds.dsBmih.biBitCount = static_cast<WORD>(b->bpp);
            ds.dsBmih.biCompression = b->compression;
            ds.dsBmih.biSizeImage = static_cast<DWORD>(b->stride) * b->height;
            ds.dsBmih.biClrUsed = b->bpp <= 8 ? static_cast<DWORD>(b->palette.size()) : 0;
            if (b->compression == BI_BITFIELDS) std::memcpy(ds.dsBitfields, b->masks, sizeof b->masks);
            return answer(&ds, sizeof ds);
        }
        return answer(&ds.dsBm, sizeof(BITMAP));
    }
    case OBJ_PEN: {
        auto p = std::static_pointer_cast<Pen>(o);
        LOGPEN lp{static_cast<UINT>(p->style), POINT{p->width, 0}, p->color};
        return answer(&lp, sizeof lp);
    }
    case OBJ_BRUSH: {
        auto b = std::static_pointer_cast<Brush>(o);
        LOGBRUSH lb{static_cast<UINT>(b->style), b->color, 0};
        return answer(&lb, sizeof lb);
    }
    case OBJ_FONT: {
        auto f = std::static_pointer_cast<Font>(o);
        return answer(&f->logfont, sizeof(LOGFONTW));
    }
    default:
        SetLastError(ERROR_INVALID_HANDLE);
        return 0;
    }
}

// Corners may come in any order and are sorted, so a stored region never has inverted edges.
HRGN CreateRectRgn(int left, int top, int right, int bottom) {
    auto r = std::make_shared<Region>();
    r->rect = RECT{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
    return reinterpret_cast<HRGN>(Register(r));
}

HRGN CreateRectRgnIndirect(const RECT* rect) {
    if (!rect) return nullptr;
    return CreateRectRgn(rect->left, rect->top, rect->right, rect->bottom);
}

// Tells an empty rectangle from a filled one; a region here is a single rectangle, so there is no
// complex kind.
static int RegionKind(const RECT& r) {
    return (r.left >= r.right || r.top >= r.bottom) ? NULLREGION : SIMPLEREGION;
}

BOOL SetRectRgn(HRGN region, int left, int top, int right, int bottom) {
    auto r = LookupAs<Region>(region);
    if (!r) return FALSE;
    r->rect = RECT{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
    return TRUE;
}

int GetRgnBox(HRGN region, RECT* rect) {
    auto r = LookupAs<Region>(region);
    if (!r || !rect) return ERROR;
    *rect = r->rect;
    return RegionKind(r->rect);
}

// Combines rectangles. The result is worked out completely before it is stored, so dest may be the
// same region as a or b, and dest is left alone on an error.
int CombineRgn(HRGN dest, HRGN a, HRGN b, int mode) {
    auto d = LookupAs<Region>(dest);
    auto ra = LookupAs<Region>(a);
    if (!d || !ra) return ERROR;
    RECT result = ra->rect;
    if (mode != RGN_COPY) {
        auto rb = LookupAs<Region>(b);
        if (!rb) return ERROR;
        if (mode == RGN_AND) {
            IntersectRects(result, ra->rect, rb->rect);
        } else if (mode == RGN_OR) {
            // An empty operand is passed over, because its corner would stretch the result.
            // Otherwise the union is the enclosing box: columns 0 to 10 and 20 to 30 on the same
            // rows give 0 to 30.
            if (RegionKind(ra->rect) == NULLREGION) result = rb->rect;
            else if (RegionKind(rb->rect) != NULLREGION)
                result = RECT{std::min(ra->rect.left, rb->rect.left), std::min(ra->rect.top, rb->rect.top),
                              std::max(ra->rect.right, rb->rect.right), std::max(ra->rect.bottom, rb->rect.bottom)};
        } else {
            return ERROR;   // only rectangular results are kept
        }
    }
    d->rect = result;
    return RegionKind(result);
}

// ---- Device contexts ----------------------------------------------------------

HDC CreateCompatibleDC(HDC) {
    auto dc = std::make_shared<DC>();
    InitState(dc->s);
    dc->s.bitmap = StockBitmap();
    // Counts the default objects and the stock bitmap, so it has to come after both assignments.
    SelectAll(dc->s);
    return reinterpret_cast<HDC>(Register(dc));
}

BOOL DeleteDC(HDC dc) {
    auto d = LookupDC(dc);
    if (!d) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Gives back the counts of the current state and of each saved one. Without this the pens,
    // brushes, fonts and bitmaps used here could not be deleted any more.
    DeselectAll(d->s);
    for (auto& s : d->saved) DeselectAll(s);
    d->saved.clear();
    Unregister(dc);
    return TRUE;
}

// Puts an object into the slot for its type and answers the handle of the one it replaces. A
// region goes another way: it becomes the clip.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
    auto d = LookupDC(dc);
    auto o = Lookup(object);
    if (!d || !o) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto swap = [&](auto& slot, auto next) -> HGDIOBJ {
        auto previous = slot;
        // The new object is counted before the old one is released, so selecting the object that
        // is already there leaves its count unchanged.
        Select(next);
        slot = next;
        Deselect(previous);
        // Answer the handle of the previous object.
        Table& t = Objects();
        // Objects do not know their handle, so the table is searched for the pointer. Lookup must
        // not be called while this lock is held, since the mutex is not recursive.
        std::lock_guard<std::mutex> guard(t.lock);
        for (auto& [h, obj] : t.objects)
            if (obj == previous) return reinterpret_cast<HGDIOBJ>(h);
        return nullptr;
    };
    switch (o->type) {
    case OBJ_BITMAP: {
        // Bitmaps can be exchanged only in memory DCs; the target of a window DC is fixed.
        if (d->type != OBJ_MEMDC) return nullptr;
        auto b = std::static_pointer_cast<Bitmap>(o);
        // A bitmap can be selected into one memory DC at a time.
        if (b->selections > 0 && b != d->s.bitmap && !b->stock) return nullptr;
        return swap(d->s.bitmap, b);
    }
    case OBJ_PEN: return swap(d->s.pen, std::static_pointer_cast<Pen>(o));
    case OBJ_BRUSH: return swap(d->s.brush, std::static_pointer_cast<Brush>(o));
    case OBJ_FONT: return swap(d->s.font, std::static_pointer_cast<Font>(o));
    // The answer is the kind of region as a number, not a handle. The rectangle is copied, so the
    // region object itself is not held or counted.
    case OBJ_REGION: return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(
        SelectClipRgn(dc, reinterpret_cast<HRGN>(object))));
    default: return nullptr;
    }
}

// Searches the table by pointer, as SelectObject does, because the DC stores objects and not their
// handles.
HGDIOBJ GetCurrentObject(HDC dc, UINT type) {
    auto d = LookupDC(dc);
    if (!d) return nullptr;
    std::shared_ptr<Object> current;
    switch (type) {
    case OBJ_BITMAP: current = d->s.bitmap; break;
    case OBJ_PEN: current = d->s.pen; break;
    case OBJ_BRUSH: current = d->s.brush; break;
    case OBJ_FONT: current = d->s.font; break;
    default: return nullptr;
    }
    Table& t = Objects();
    std::lock_guard<std::mutex> guard(t.lock);
    for (auto& [h, obj] : t.objects)
        if (obj == current) return reinterpret_cast<HGDIOBJ>(h);
    return nullptr;
}

// Pushes a copy of the state, which holds a count of its own for each object. The answer is the
// new depth, which RestoreDC accepts as a level.
int SaveDC(HDC dc) {
    auto d = LookupDC(dc);
    if (!d) return 0;
    d->saved.push_back(d->s);
    SelectAll(d->saved.back());
    return static_cast<int>(d->saved.size());
}

BOOL RestoreDC(HDC dc, int saved) {
    auto d = LookupDC(dc);
    if (!d || d->saved.empty()) return FALSE;
    const int n = static_cast<int>(d->saved.size());
    // Positive levels count from 1, negative ones back from the newest. With three states saved,
    // -1 gives index 2 and 1 gives index 0; zero gives -1 and is refused.
    const int index = saved < 0 ? n + saved : saved - 1;
    if (index < 0 || index >= n) return FALSE;
    DeselectAll(d->s);
    d->s = d->saved[index];
    // The restored state and those saved after it leave the stack, so their counts go as well.
    // SelectAll then counts the objects again for the current state.
    for (int i = index; i < n; ++i) DeselectAll(d->saved[i]);
    SelectAll(d->s);
    d->saved.resize(index);
    return TRUE;
}

// Generates a setter that answers the previous value and a getter. Both answer the given fail
// value when the handle is not a DC.
#define DC_GETSET(Name, field, Type, fail)          \
    Type Set##Name(HDC dc, Type value) {             \
        auto d = LookupDC(dc);                       \
        if (!d) return fail;                         \
        Type previous = d->s.field;                  \
        d->s.field = value;                          \
        return previous;                             \
    }                                                \
    Type Get##Name(HDC dc) {                         \
        auto d = LookupDC(dc);                       \
        return d ? d->s.field : fail;                \
    }

DC_GETSET(TextColor, textColor, COLORREF, CLR_INVALID)
DC_GETSET(BkColor, bkColor, COLORREF, CLR_INVALID)
DC_GETSET(BkMode, bkMode, int, 0)
DC_GETSET(ROP2, rop2, int, 0)
DC_GETSET(StretchBltMode, stretchMode, int, 0)
DC_GETSET(TextAlign, textAlign, UINT, GDI_ERROR)

COLORREF SetDCBrushColor(HDC dc, COLORREF color) {
    auto d = LookupDC(dc);
    if (!d) return CLR_INVALID;
    COLORREF previous = d->s.dcBrushColor;
    // The top byte is cleared so that the value is a plain RGB colour. It takes effect when the
    // stock DC brush is used.
    d->s.dcBrushColor = color & 0xFFFFFF;
    return previous;
}

COLORREF SetDCPenColor(HDC dc, COLORREF color) {
    auto d = LookupDC(dc);
    if (!d) return CLR_INVALID;
    COLORREF previous = d->s.dcPenColor;
    // Read by PenBrush when the stock DC pen is selected.
    d->s.dcPenColor = color & 0xFFFFFF;
    return previous;
}

// Moves the point from which pattern brushes are tiled; pixels already drawn are not affected.
BOOL SetBrushOrgEx(HDC dc, int x, int y, POINT* previous) {
    auto d = LookupDC(dc);
    if (!d) return FALSE;
    if (previous) *previous = d->s.brushOrg;
    d->s.brushOrg = POINT{x, y};
    return TRUE;
}

BOOL SetViewportOrgEx(HDC dc, int x, int y, POINT* previous) {
    auto d = LookupDC(dc);
    if (!d) return FALSE;
    if (previous) *previous = d->s.viewportOrg;
    // An existing clip does not move with it, because the clip is stored in device coordinates.
    d->s.viewportOrg = POINT{x, y};
    return TRUE;
}

BOOL GetViewportOrgEx(HDC dc, POINT* origin) {
    auto d = LookupDC(dc);
    if (!d || !origin) return FALSE;
    *origin = d->s.viewportOrg;
    return TRUE;
}

// Moves the origin relative to its present place and reports the value from before the move.
BOOL OffsetViewportOrgEx(HDC dc, int dx, int dy, POINT* previous) {
    auto d = LookupDC(dc);
    if (!d) return FALSE;
    if (previous) *previous = d->s.viewportOrg;
    d->s.viewportOrg.x += dx;
    d->s.viewportOrg.y += dy;
    return TRUE;
}

// The kind is taken from the area that is really left for drawing, so a clip wholly outside the
// bitmap counts as empty.
static int ClipKind(const DC& d) {
    const RECT area = d.DrawArea();
    return RegionKind(area);
}

int SelectClipRgn(HDC dc, HRGN region) {
    auto d = LookupDC(dc);
    if (!d) return ERROR;
    if (!region) {
        // A null region removes the clip; the bitmap's edges and the DC's bounds still apply.
        d->s.hasClip = false;
        return ClipKind(*d);
    }
    auto r = LookupAs<Region>(region);
    if (!r) return ERROR;
    // Region coordinates are device coordinates of the DC (not moved by the viewport).
    d->s.clip = RECT{r->rect.left + d->deviceOrigin.x, r->rect.top + d->deviceOrigin.y,
                     r->rect.right + d->deviceOrigin.x, r->rect.bottom + d->deviceOrigin.y};
    d->s.hasClip = true;
    return ClipKind(*d);
}

int IntersectClipRect(HDC dc, int left, int top, int right, int bottom) {
    auto d = LookupDC(dc);
    if (!d) return ERROR;
    // The corners are logical, so they pass through the viewport, unlike the region given to
    // SelectClipRgn.
    const POINT a = d->ToDevice(left, top), b = d->ToDevice(right, bottom);
    RECT r{a.x, a.y, b.x, b.y};
    if (d->s.hasClip) {
        // If the two do not meet, the clip becomes the zero rectangle while hasClip stays set, so
        // nothing is drawn until the clip is replaced.
        IntersectRects(d->s.clip, d->s.clip, r);
    } else {
        d->s.clip = r;
        d->s.hasClip = true;
    }
    return ClipKind(*d);
}

int GetClipBox(HDC dc, RECT* rect) {
    auto d = LookupDC(dc);
    if (!d || !rect) return ERROR;
    const RECT area = d->DrawArea();
    // ToDevice of (0, 0) is the total offset; subtracting it turns device coordinates back into
    // the caller's logical ones.
    const POINT o = d->ToDevice(0, 0);
    *rect = RECT{area.left - o.x, area.top - o.y, area.right - o.x, area.bottom - o.y};
    return RegionKind(area);
}

// Answers 1 with a clip, 0 without one (the region is then left as it was) and -1 for a bad
// handle.
int GetClipRgn(HDC dc, HRGN region) {
    auto d = LookupDC(dc);
    auto r = LookupAs<Region>(region);
    if (!d || !r) return -1;
    if (!d->s.hasClip) return 0;
    // Undoes the shift that SelectClipRgn applied, so a clip selected from a region reads back the
    // same.
    r->rect = RECT{d->s.clip.left - d->deviceOrigin.x, d->s.clip.top - d->deviceOrigin.y,
                   d->s.clip.right - d->deviceOrigin.x, d->s.clip.bottom - d->deviceOrigin.y};
    return 1;
}

int GetDeviceCaps(HDC dc, int index) {
    auto d = LookupDC(dc);
    const Bitmap* b = d && d->s.bitmap ? d->s.bitmap.get() : nullptr;
    // A DC that is not a memory DC keeps this 16-bit depth whatever its bitmap has; a memory DC
    // reports its bitmap's depth.
    int width = 0, height = 0, bpp = 16;
    if (d && d->type == OBJ_DC && b) {
        width = b->width;
        height = b->height;
    } else if (b) {
        width = b->width;
        height = b->height;
        bpp = b->bpp;
    }
    switch (index) {
    case HORZRES: return width;
    case VERTRES: return height;
    case BITSPIXEL: return bpp;
    case PLANES: return 1;
    // Above 8 bits the count is given as -1, since there is no palette.
    case NUMCOLORS: return bpp <= 8 ? (1 << bpp) : -1;
    case LOGPIXELSX:
    // The density follows from the size: 240 x 320 reports 96, and 480 x 640 reports 192.
    case LOGPIXELSY: return width >= 480 || height >= 480 ? 192 : 96;
    // Pixels to millimetres at 96 per inch: 240 gives 63.
    case HORZSIZE: return width * 254 / 960;
    case VERTSIZE: return height * 254 / 960;
    case RASTERCAPS: return 0x0001 | 0x0008 | 0x0800;   // BITBLT, BITMAP64, STRETCHBLT
    default: return 0;
    }
}

// ---- Blits --------------------------------------------------------------------

namespace {

// Copies with a raster operation; source rectangle may be mirrored/stretched.
// dx, dy, w, h in destination device coordinates; the source mapping sends
// destination pixel (x, y) to source (sx0 + (x - dx) * sw / w, ...).
bool StretchCore(DC& dst, int dx, int dy, int w, int h, const Bitmap* src, const DC* srcDc, int sx,
                 int sy, int sw, int sh, DWORD rop, const BrushSource& brush, UINT transparent,
                 bool useTransparent) {
    if (!dst.s.bitmap) return false;
    Bitmap& d = *dst.s.bitmap;
    // Normalise negative extents into mirroring.
    bool mirrorX = false, mirrorY = false;
    // A negative width means the rectangle extends to the left: dx = 20 and w = -10 become dx = 10
    // and w = 10, mirrored. A negative source width flips the flag again, so two negatives cancel
    // out.
    if (w < 0) { dx += w; w = -w; mirrorX = !mirrorX; }
    if (h < 0) { dy += h; h = -h; mirrorY = !mirrorY; }
    if (sw < 0) { sx += sw; sw = -sw; mirrorX = !mirrorX; }
    if (sh < 0) { sy += sh; sh = -sh; mirrorY = !mirrorY; }
    if (w == 0 || h == 0) return true;
    RECT area = dst.DrawArea();
    RECT target{dx, dy, dx + w, dy + h};
    RECT paint;
    // Nothing visible counts as success.
    if (!IntersectRects(paint, area, target)) return true;
    const BYTE code = static_cast<BYTE>(rop >> 16);
    const DWORD mask = d.RawMask();
    const bool stretch = src && (sw != w || sh != h);
    // Same-bitmap overlapping copies read from a snapshot.
    std::vector<BYTE> snapshot;
    Bitmap copy;
    // Source and destination are the same pixels, so reading them directly could pick up pixels
    // this call has already written. The whole bitmap is copied first.
    if (src == &d) {
        copy.width = d.width; copy.height = d.height; copy.topDown = d.topDown; copy.bpp = d.bpp;
        copy.stride = d.stride; copy.isDib = d.isDib; copy.monoDdb = d.monoDdb;
        std::memcpy(copy.masks, d.masks, sizeof copy.masks);
        copy.palette = d.palette;
        snapshot.assign(d.bits, d.bits + static_cast<size_t>(d.stride) * d.height);
        copy.bits = snapshot.data();
        src = &copy;
    }
    std::unique_ptr<Converter> convert;
    // For a monochrome source the text colour comes from the destination DC, but the background
    // colour comes from the source DC. A DIB source has no DC, so the destination's is used.
    if (src) convert = std::make_unique<Converter>(src, &d, dst.s.textColor, srcDc ? srcDc->s.bkColor : dst.s.bkColor);
    // A plain copy between equal formats can move whole rows with memcpy. It needs at least 8
    // bits, because smaller pixels share bytes.
    if (src && convert->same && code == 0xCC && !stretch && !mirrorX && !mirrorY && !useTransparent &&
        d.bpp >= 8) {
        const int bytes = d.bpp / 8;
        for (int y = paint.top; y < paint.bottom; ++y) {
            const int syy = sy + (y - dy);
            if (syy < 0 || syy >= src->height) continue;
            int x0 = paint.left, x1 = paint.right;
            int sxx = sx + (x0 - dx);
            // Columns left of the source are skipped: sxx = -2 moves the start two pixels to the
            // right and reads from column 0.
            if (sxx < 0) { x0 -= sxx; sxx = 0; }
            // The same on the right edge, so the copy ends with the last source column.
            if (sxx + (x1 - x0) > src->width) x1 = x0 + (src->width - sxx);
            if (x0 >= x1) continue;
            std::memcpy(d.Row(y) + x0 * bytes, src->Row(syy) + sxx * bytes, static_cast<size_t>(x1 - x0) * bytes);
        }
        return true;
    }
    for (int y = paint.top; y < paint.bottom; ++y) {
        int syy = 0;
        if (src) {
            const int64_t rel = mirrorY ? (h - 1 - (y - dy)) : (y - dy);
            // Picks the nearest earlier source row. Stretching 2 rows to 4 reads 0, 0, 1, 1, and
            // mirrored 1, 1, 0, 0. The product is 64-bit because large extents could overflow an
            // int.
            syy = sy + static_cast<int>(rel * sh / h);
            // Where the source has no pixel the destination is left as it is.
            if (syy < 0 || syy >= src->height) continue;
        }
        for (int x = paint.left; x < paint.right; ++x) {
            DWORD s = 0;
            if (src) {
                const int64_t rel = mirrorX ? (w - 1 - (x - dx)) : (x - dx);
                const int sxx = sx + static_cast<int>(rel * sw / w);
                if (sxx < 0 || sxx >= src->width) continue;
                const DWORD raw = src->GetRaw(sxx, syy);
                // The test uses the source's own colours, before any conversion could merge the
                // transparent colour with a similar one.
                if (useTransparent && (src->ToColor(raw) & 0xFFFFFF) == (transparent & 0xFFFFFF)) continue;
                s = (*convert)(raw);
            }
            const DWORD p = brush.none ? 0 : brush.At(x, y);
            // These codes do not depend on the destination, so reading it is saved.
            const DWORD dv = (code == 0xCC || code == 0xF0 || code == 0x00 || code == 0xFF || code == 0x33)
                                 ? 0 : d.GetRaw(x, y);
            // The mask removes the bits above the pixel depth that inverting codes produce.
            d.SetRaw(x, y, Rop3(code, p, s, dv) & mask);
        }
    }
    return true;
}

}  // namespace

static BOOL Blit(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, int sw, int sh,
                 DWORD rop, bool stretch) {
    auto d = LookupDC(dest);
    if (!d) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    std::shared_ptr<DC> s;
    // The source handle is looked at only if the operation reads it, so a pattern or invert blit
    // may pass null.
    if (RopUsesSource(rop)) {
        s = LookupDC(source);
        if (!s || !s->s.bitmap) {
            SetLastError(ERROR_INVALID_HANDLE);
            return FALSE;
        }
    }
    BrushSource brush;
    // If the pattern is not used, the brush stays empty and StretchCore passes zero for it.
    if (RopUsesPattern(rop)) brush = BrushOf(*d, d->s.brush);
    const POINT dp = d->ToDevice(x, y);
    POINT sp{0, 0};
    if (s) sp = s->ToDevice(sx, sy);
    // Without stretching, the source extent is that of the destination. A negative size then
    // mirrors both sides, which cancels out.
    if (!stretch) { sw = width; sh = height; }
    return StretchCore(*d, dp.x, dp.y, width, height, s ? s->s.bitmap.get() : nullptr, s.get(), sp.x, sp.y,
                       sw, sh, rop, brush, 0, false) ? TRUE : FALSE;
}

BOOL BitBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, DWORD rop) {
    return Blit(dest, x, y, width, height, source, sx, sy, width, height, rop, false);
}

BOOL StretchBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, int swidth,
                int sheight, DWORD rop) {
    return Blit(dest, x, y, width, height, source, sx, sy, swidth, sheight, rop, true);
}

BOOL PatBlt(HDC dc, int x, int y, int width, int height, DWORD rop) {
    // There is no source DC to read from, so an operation that needs one is refused.
    if (RopUsesSource(rop)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    return Blit(dc, x, y, width, height, nullptr, 0, 0, width, height, rop, false);
}

BOOL TransparentBlt(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, int swidth,
                    int sheight, UINT transparentColor) {
    auto d = LookupDC(dest);
    auto s = LookupDC(source);
    if (!d || !s || !s->s.bitmap) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // Unlike StretchBlt, negative extents are refused and do not mirror.
    if (width < 0 || height < 0 || swidth < 0 || sheight < 0) return FALSE;
    const POINT dp = d->ToDevice(x, y), sp = s->ToDevice(sx, sy);
    // The empty brush is enough, because SRCCOPY does not read a pattern.
    return StretchCore(*d, dp.x, dp.y, width, height, s->s.bitmap.get(), s.get(), sp.x, sp.y, swidth, sheight,
                       SRCCOPY, BrushSource{}, transparentColor, true) ? TRUE : FALSE;
}

BOOL AlphaBlend(HDC dest, int x, int y, int width, int height, HDC source, int sx, int sy, int swidth,
                int sheight, BLENDFUNCTION blend) {
    auto d = LookupDC(dest);
    auto s = LookupDC(source);
    if (!d || !s || !s->s.bitmap || !d->s.bitmap) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    if (width < 0 || height < 0 || swidth <= 0 || sheight <= 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Bitmap& db = *d->s.bitmap;
    const Bitmap& sb = *s->s.bitmap;
    // Per-pixel alpha needs the fourth byte of a 32-bit source; at other depths only the constant
    // alpha applies.
    const bool perPixel = (blend.AlphaFormat & AC_SRC_ALPHA) && sb.bpp == 32;
    const POINT dp = d->ToDevice(x, y), sp = s->ToDevice(sx, sy);
    RECT paint;
    // Blending nothing visible is a success.
    if (!IntersectRects(paint, d->DrawArea(), RECT{dp.x, dp.y, dp.x + width, dp.y + height})) return TRUE;
    const int ca = blend.SourceConstantAlpha;
    for (int yy = paint.top; yy < paint.bottom; ++yy) {
        // The offset in the target is scaled to the source, so enlarging repeats pixels without
        // smoothing.
        const int syy = sp.y + static_cast<int>(static_cast<int64_t>(yy - dp.y) * sheight / height);
        if (syy < 0 || syy >= sb.height) continue;
        for (int xx = paint.left; xx < paint.right; ++xx) {
            const int sxx = sp.x + static_cast<int>(static_cast<int64_t>(xx - dp.x) * swidth / width);
            if (sxx < 0 || sxx >= sb.width) continue;
            const DWORD raw = sb.GetRaw(sxx, syy);
            const COLORREF sc = sb.ToColor(raw);
            const COLORREF dc = db.ToColor(db.GetRaw(xx, yy));
            int r, g, b;
            if (perPixel) {
                // Premultiplied source: d = s * ca + d * (1 - sa * ca).
                const int sa = static_cast<int>(raw >> 24) * ca / 255;
                // With source 128, its alpha 128, constant 255 and destination 200: sa is 128 and
                // the result is (128 * 255 + 200 * 127) / 255 = 227.
                r = (GetRValue(sc) * ca + GetRValue(dc) * (255 - sa)) / 255;
                g = (GetGValue(sc) * ca + GetGValue(dc) * (255 - sa)) / 255;
                b = (GetBValue(sc) * ca + GetBValue(dc) * (255 - sa)) / 255;
            } else {
                // The constant alone weighs both sides: 255 over 0 with a constant of 128 gives
                // 128.
                r = (GetRValue(sc) * ca + GetRValue(dc) * (255 - ca)) / 255;
                g = (GetGValue(sc) * ca + GetGValue(dc) * (255 - ca)) / 255;
                b = (GetBValue(sc) * ca + GetBValue(dc) * (255 - ca)) / 255;
            }
            // A premultiplied colour larger than its alpha can push the sum over 255; without the
            // limit the byte would wrap to a dark value.
            db.SetRaw(xx, yy, db.FromColor(RGB(std::min(r, 255), std::min(g, 255), std::min(b, 255))));
        }
    }
    return TRUE;
}

int StretchDIBits(HDC dc, int x, int y, int width, int height, int sx, int sy, int swidth, int sheight,
                  const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop) {
    auto d = LookupDC(dc);
    if (!d || !bits || !info) return 0;
    // Wraps the caller's pixels without copying. The cast is needed because a Bitmap holds a
    // writable pointer, but here it is only read from. The wrapper ends with the call, the pixels
    // do not.
    auto src = MakeBitmap(info, usage, const_cast<void*>(bits));
    if (!src) return 0;
    // Source coordinates of DIBs count rows from the bottom for bottom-up DIBs.
    int top = sy;
    // Turns the bottom-based row into one counted from the top: with 100 rows, sy = 0 and 30 rows
    // to copy, the block starts at row 70.
    if (!src->topDown) top = src->height - sy - sheight;
    const POINT dp = d->ToDevice(x, y);
    BrushSource brush;
    if (RopUsesPattern(rop)) brush = BrushOf(*d, d->s.brush);
    StretchCore(*d, dp.x, dp.y, width, height, src.get(), nullptr, sx, top, swidth, sheight, rop, brush, 0,
                false);
    // The answer is the requested number of source rows, even if clipping hid part of them.
    return sheight;
}

int SetDIBitsToDevice(HDC dc, int x, int y, DWORD width, DWORD height, int sx, int sy, UINT startScan,
                      UINT scanLines, const void* bits, const BITMAPINFO* info, UINT usage) {
    (void)startScan;
    (void)scanLines;
    // A copy with equal extents on both sides, so no scaling takes place.
    return StretchDIBits(dc, x, y, static_cast<int>(width), static_cast<int>(height), sx, sy,
                         static_cast<int>(width), static_cast<int>(height), bits, info, usage, SRCCOPY)
               ? static_cast<int>(height) : 0;
}

// Moves the pixels inside a rectangle and reports the strip that has to be redrawn. The work is
// done in device coordinates, and the result is turned back into logical ones at the end.
BOOL ScrollDC(HDC dc, int dx, int dy, const RECT* scrollRect, const RECT* clipRect, HRGN updateRegion,
              RECT* update) {
    auto d = LookupDC(dc);
    if (!d || !d->s.bitmap) return FALSE;
    const POINT o = d->ToDevice(0, 0);
    RECT area = d->DrawArea();
    RECT scroll = area;
    if (scrollRect) {
        RECT r{scrollRect->left + o.x, scrollRect->top + o.y, scrollRect->right + o.x, scrollRect->bottom + o.y};
        IntersectRects(scroll, scroll, r);
    }
    RECT clip = area;
    if (clipRect) {
        RECT r{clipRect->left + o.x, clipRect->top + o.y, clipRect->right + o.x, clipRect->bottom + o.y};
        IntersectRects(clip, clip, r);
    }
    RECT dest{scroll.left + dx, scroll.top + dy, scroll.right + dx, scroll.bottom + dy};
    RECT moved;
    // moved is the part of the shifted rectangle that may really be written.
    const bool any = IntersectRects(moved, dest, clip);
    if (any) {
        // The clip is narrowed to moved for this one copy and then put back, so the caller's own
        // clip survives.
        const DcState keep = d->s;
        d->s.hasClip = true;
        d->s.clip = moved;
        // Source and target are the same bitmap, so StretchCore reads from its snapshot and the
        // direction of the overlap does not matter.
        StretchCore(*d, dest.left, dest.top, dest.right - dest.left, dest.bottom - dest.top, d->s.bitmap.get(),
                    d.get(), scroll.left, scroll.top, dest.right - dest.left, dest.bottom - dest.top, SRCCOPY,
                    BrushSource{}, 0, false);
        d->s.hasClip = keep.hasClip;
        d->s.clip = keep.clip;
    }
    // The exposed part: what the clipped scroll area no longer gets from the move.
    RECT exposed{0, 0, 0, 0};
    RECT visible;
    if (IntersectRects(visible, scroll, clip)) {
        // Starts with the whole visible part. It is reduced only when the moved pixels span its
        // full width or height, so a diagonal move reports all of it.
        exposed = visible;
        if (any) {
            // Example: 100 rows scrolled by dy = -10. moved covers rows 0 to 90, so the exposed
            // strip is rows 90 to 100.
            if (moved.left <= visible.left && moved.right >= visible.right) {
                if (moved.top > visible.top) exposed.bottom = moved.top;
                else if (moved.bottom < visible.bottom) exposed.top = moved.bottom;
                else exposed = RECT{0, 0, 0, 0};
            } else if (moved.top <= visible.top && moved.bottom >= visible.bottom) {
                // The same for sideways moves, where the strip is at the left or right edge.
                if (moved.left > visible.left) exposed.right = moved.left;
                else if (moved.right < visible.right) exposed.left = moved.right;
                else exposed = RECT{0, 0, 0, 0};
            }
        }
    }
    if (exposed.right > exposed.left && exposed.bottom > exposed.top)
        exposed = RECT{exposed.left - o.x, exposed.top - o.y, exposed.right - o.x, exposed.bottom - o.y};
    else
        exposed = RECT{0, 0, 0, 0};
    if (update) *update = exposed;
    if (updateRegion) SetRectRgn(updateRegion, exposed.left, exposed.top, exposed.right, exposed.bottom);
    return TRUE;
}

// ---- Pixels, lines and shapes ---------------------------------------------------

COLORREF SetPixel(HDC dc, int x, int y, COLORREF color) {
    auto d = LookupDC(dc);
    if (!d || !d->s.bitmap) return CLR_INVALID;
    const POINT p = d->ToDevice(x, y);
    const RECT area = d->DrawArea();
    // Clipped pixels answer CLR_INVALID just like a bad handle, and nothing is written.
    if (p.x < area.left || p.x >= area.right || p.y < area.top || p.y >= area.bottom) return CLR_INVALID;
    const DWORD raw = d->s.bitmap->FromColor(color);
    d->s.bitmap->SetRaw(p.x, p.y, raw);
    // Answers the colour that was really stored: with five bits for red, 100 is kept as 12 and
    // reads back as 99.
    return d->s.bitmap->ToColor(raw);
}

COLORREF GetPixel(HDC dc, int x, int y) {
    auto d = LookupDC(dc);
    if (!d || !d->s.bitmap) return CLR_INVALID;
    const POINT p = d->ToDevice(x, y);
    const RECT area = d->DrawArea();
    // Pixels outside the clip cannot be read either, even if the bitmap contains them.
    if (p.x < area.left || p.x >= area.right || p.y < area.top || p.y >= area.bottom) return CLR_INVALID;
    return d->s.bitmap->ToColor(d->s.bitmap->GetRaw(p.x, p.y));
}

namespace {

// The pen in the same form as a brush, so FillSpan serves both. A null pen leaves it empty, and it
// never carries a pattern.
BrushSource PenBrush(const DC& d) {
    BrushSource b;
    if (!d.s.pen || !d.s.bitmap || d.s.pen->style == PS_NULL) return b;
    b.none = false;
    b.target = d.s.bitmap.get();
    b.solid = d.s.bitmap->FromColor(d.s.pen->dcPen ? d.s.dcPenColor : d.s.pen->color);
    return b;
}

// Zero stands for no outline, which the shape tests take to mean that the brush reaches the edge.
int PenWidth(const DC& d) { return d.s.pen && d.s.pen->style != PS_NULL ? std::max(1, d.s.pen->width) : 0; }

// One pen dot at device (x, y): a square of the pen's width centred there.
void PenDot(DC& d, const RECT& area, const BrushSource& pen, int width, int x, int y) {
    // Width 3 at x = 10 covers 9 to 11. An even width has no middle pixel and reaches further
    // right and down: width 2 covers 10 and 11.
    const int x0 = x - (width - 1) / 2, y0 = y - (width - 1) / 2;
    for (int yy = y0; yy < y0 + width; ++yy) FillSpan(*d.s.bitmap, area, yy, x0, x0 + width, pen, d.s.rop2);
}

// Device-coordinate line from a to b, the end point left out.
void DeviceLine(DC& d, POINT a, POINT b) {
    BrushSource pen = PenBrush(d);
    if (pen.none) return;
    const RECT area = d.DrawArea();
    const int width = PenWidth(d);
    const bool dashed = d.s.pen->style == PS_DASH;
    int x = a.x, y = a.y;
    // Bresenham's method: ddy is kept negative so that a single error value serves both axes and
    // all directions.
    const int ddx = std::abs(b.x - a.x), ddy = -std::abs(b.y - a.y);
    const int stepX = a.x < b.x ? 1 : -1, stepY = a.y < b.y ? 1 : -1;
    int err = ddx + ddy;
    int n = 0;
    // The end point is tested before drawing, so it stays unpainted and a line from a point to
    // itself draws nothing.
    while (!(x == b.x && y == b.y)) {
        // Dashes are six steps on and three off, counted in steps and not in length, so diagonal
        // dashes look longer.
        if (!dashed || (n % 9) < 6) PenDot(d, area, pen, width, x, y);
        ++n;
        const int e2 = 2 * err;
        // Both tests use the same e2, which allows a diagonal step. From (0,0) to (4,2) the dots
        // are (0,0), (1,1), (2,1) and (3,2).
        if (e2 >= ddy) { err += ddy; x += stepX; }
        if (e2 <= ddx) { err += ddx; y += stepY; }
    }
}

// Fills a shape given by an inside test on pixel centres over a device rectangle:
// pixels inside `outer` but not inside `inner` take the pen; inside `inner` the brush.
template <class Inside>
void PaintShape(DC& d, const RECT& box, int penWidth, Inside inside) {
    const RECT area = d.DrawArea();
    RECT paint;
    // Only the visible part of the box is tested.
    if (!IntersectRects(paint, area, box)) return;
    BrushSource pen = PenBrush(d);
    BrushSource brush = BrushOf(d, d.s.brush);
    for (int y = paint.top; y < paint.bottom; ++y) {
        int x = paint.left;
        while (x < paint.right) {
            const int kind = inside(x, y, penWidth);   // 0 outside, 1 pen, 2 brush
            // Neighbouring pixels of the same kind are joined into one span. Each pixel falls into
            // exactly one span and is painted once, which matters for operations such as
            // R2_XORPEN, where a second pass would undo the first.
            int end = x + 1;
            while (end < paint.right && inside(end, y, penWidth) == kind) ++end;
            if (kind == 1) FillSpan(*d.s.bitmap, area, y, x, end, pen, d.s.rop2);
            else if (kind == 2) FillSpan(*d.s.bitmap, area, y, x, end, brush, d.s.rop2);
            x = end;
        }
    }
}

}  // namespace

BOOL MoveToEx(HDC dc, int x, int y, POINT* previous) {
    auto d = LookupDC(dc);
    if (!d) return FALSE;
    if (previous) *previous = d->s.current;
    // The position is kept in logical coordinates, so a later change of the viewport also shifts
    // the start of the next line.
    d->s.current = POINT{x, y};
    return TRUE;
}

BOOL LineTo(HDC dc, int x, int y) {
    auto d = LookupDC(dc);
    if (!d || !d->s.bitmap) return FALSE;
    // The end point is not painted, but it becomes the current position, and the next line starts
    // by painting it.
    DeviceLine(*d, d->ToDevice(d->s.current.x, d->s.current.y), d->ToDevice(x, y));
    d->s.current = POINT{x, y};
    return TRUE;
}

BOOL Polyline(HDC dc, const POINT* points, int count) {
    auto d = LookupDC(dc);
    if (!d || !d->s.bitmap || !points || count < 2) return FALSE;
    // Each segment omits its end, which the next segment paints as its start, so joints are drawn
    // once. The last point of the whole line stays unpainted.
    for (int i = 1; i < count; ++i)
        DeviceLine(*d, d->ToDevice(points[i - 1].x, points[i - 1].y), d->ToDevice(points[i].x, points[i].y));
    return TRUE;
}

BOOL Polygon(HDC dc, const POINT* points, int count) {
    auto d = LookupDC(dc);
    if (!d || !d->s.bitmap || !points || count < 2) return FALSE;
    std::vector<POINT> p(static_cast<size_t>(count));
    // Starts inside out, so the first point sets all four edges.
    RECT box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
    for (int i = 0; i < count; ++i) {
        p[i] = d->ToDevice(points[i].x, points[i].y);
        box.left = std::min(box.left, p[i].x);
        box.top = std::min(box.top, p[i].y);
        // One is added because right and bottom lie outside the box.
        box.right = std::max(box.right, p[i].x + 1);
        box.bottom = std::max(box.bottom, p[i].y + 1);
    }
    // Interior by the alternate (even-odd) rule at pixel centres.
    BrushSource brush = BrushOf(*d, d->s.brush);
    const RECT area = d->DrawArea();
    if (!brush.none) {
        std::vector<double> xs;
        for (int y = std::max(box.top, area.top); y < std::min(box.bottom, area.bottom); ++y) {
            const double cy = y + 0.5;
            xs.clear();
            for (int i = 0; i < count; ++i) {
                const POINT& a = p[i];
                const POINT& b = p[(i + 1) % count];
                // Only edges with ends on different sides of the centre line are crossed.
                // Horizontal edges are skipped by this, so the division below never has a zero
                // divisor.
                if ((a.y <= cy) == (b.y <= cy)) continue;
                xs.push_back(a.x + (cy - a.y) * (b.x - a.x) / static_cast<double>(b.y - a.y));
            }
            // Sorted crossings are taken in pairs: the shape is entered at the first and left at
            // the second.
            std::sort(xs.begin(), xs.end());
            for (size_t i = 0; i + 1 < xs.size(); i += 2) {
                // Picks the first pixel whose centre is at or right of the crossing. Crossings at
                // 2.5 and 5.5 give columns 2 to 4, so shapes that share an edge do not both paint
                // it.
                const int x0 = static_cast<int>(std::ceil(xs[i] - 0.5));
                const int x1 = static_cast<int>(std::ceil(xs[i + 1] - 0.5));
                FillSpan(*d->s.bitmap, area, y, x0, x1, brush, d->s.rop2);
            }
        }
    }
    // The remainder closes the outline back to the first point. It is drawn after the filling so
    // that it lies on top.
    for (int i = 0; i < count; ++i) DeviceLine(*d, p[i], p[(i + 1) % count]);
    return TRUE;
}

BOOL Rectangle(HDC dc, int left, int top, int right, int bottom) {
    auto d = LookupDC(dc);
    if (!d || !d->s.bitmap) return FALSE;
    // Corners are sorted first, so they may be given in any order.
    POINT a = d->ToDevice(std::min(left, right), std::min(top, bottom));
    POINT b = d->ToDevice(std::max(left, right), std::max(top, bottom));
    const int w = PenWidth(*d);
    if (w == 0) { b.x -= 1; b.y -= 1; }   // without a pen the fill stops one short
    const RECT box{a.x, a.y, b.x, b.y};
    PaintShape(*d, box, w, [&](int x, int y, int pw) {
        if (x < box.left || x >= box.right || y < box.top || y >= box.bottom) return 0;
        // With a one-pixel pen and columns 0 to 10, the pen takes columns 0 and 9 and the brush 1
        // to 8. A box narrower than two pens is painted wholly with the pen.
        if (x < box.left + pw || x >= box.right - pw || y < box.top + pw || y >= box.bottom - pw) return 1;
        return 2;
    });
    return TRUE;
}

namespace {

// A radius of zero or less contains nothing. Ellipse relies on this: when the pen is at least as
// thick as a radius, the inner test fails and the whole shape takes the pen.
bool InEllipse(double x, double y, double cx, double cy, double rx, double ry) {
    if (rx <= 0 || ry <= 0) return false;
    const double u = (x - cx) / rx, v = (y - cy) / ry;
    return u * u + v * v <= 1.0;
}

}  // namespace

BOOL Ellipse(HDC dc, int left, int top, int right, int bottom) {
    auto d = LookupDC(dc);
    if (!d || !d->s.bitmap) return FALSE;
    const POINT a = d->ToDevice(std::min(left, right), std::min(top, bottom));
    const POINT b = d->ToDevice(std::max(left, right), std::max(top, bottom));
    const RECT box{a.x, a.y, b.x, b.y};
    const double cx = (box.left + box.right) / 2.0, cy = (box.top + box.bottom) / 2.0;
    const double rx = (box.right - box.left) / 2.0, ry = (box.bottom - box.top) / 2.0;
    // The ring between the full ellipse and the one shrunk by the pen width is the outline. With
    // no pen both are equal, so the brush fills everything.
    PaintShape(*d, box, PenWidth(*d), [&](int x, int y, int pw) {
        const double px = x + 0.5, py = y + 0.5;
        if (!InEllipse(px, py, cx, cy, rx, ry)) return 0;
        if (!InEllipse(px, py, cx, cy, rx - pw, ry - pw)) return 1;
        return 2;
    });
    return TRUE;
}

BOOL RoundRect(HDC dc, int left, int top, int right, int bottom, int width, int height) {
    auto d = LookupDC(dc);
    if (!d || !d->s.bitmap) return FALSE;
    const POINT a = d->ToDevice(std::min(left, right), std::min(top, bottom));
    const POINT b = d->ToDevice(std::max(left, right), std::max(top, bottom));
    const RECT box{a.x, a.y, b.x, b.y};
    // The arguments are the full size of the corner ellipse. They are limited to the box, so at
    // most the corners meet and form an ellipse.
    const double rx = std::min(width, static_cast<int>(box.right - box.left)) / 2.0;
    const double ry = std::min(height, static_cast<int>(box.bottom - box.top)) / 2.0;
    auto inside = [&](double px, double py, int shrink) {
        const double l = box.left + shrink, t = box.top + shrink, r = box.right - shrink, btm = box.bottom - shrink;
        if (px < l || px > r || py < t || py > btm) return false;
        const double erx = rx - shrink, ery = ry - shrink;
        // Once shrinking has used up the corner radius, the inner edge has square corners.
        if (erx <= 0 || ery <= 0) return true;
        // In a corner column the reference point is the centre of that corner's ellipse; between
        // the corners it is px itself. The same is done for rows.
        const double cx = px < l + erx ? l + erx : (px > r - erx ? r - erx : px);
        const double cy = py < t + ery ? t + ery : (py > btm - ery ? btm - ery : py);
        // Equal on one axis means the point lies outside the four corner fields, where the box
        // test is sufficient.
        if (cx == px || cy == py) return true;
        return InEllipse(px, py, cx, cy, erx, ery);
    };
    PaintShape(*d, box, PenWidth(*d), [&](int x, int y, int pw) {
        const double px = x + 0.5, py = y + 0.5;
        if (!inside(px, py, 0)) return 0;
        if (!inside(px, py, pw)) return 1;
        return 2;
    });
    return TRUE;
}

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
    auto d = LookupDC(dc);
    if (!d || !rect || !d->s.bitmap) return 0;
    // Brush handles may also be system colour indices + 1.
    const uintptr_t value = reinterpret_cast<uintptr_t>(brush);
    // Small values are colour indices plus one, so 6 means index 5. They cannot be mistaken for
    // handles from Register, which start at 0x40000000.
    if (value > 0 && value <= 64) brush = GetSysColorBrush(static_cast<int>(value) - 1);
    std::shared_ptr<Brush> b = LookupAs<Brush>(brush);
    if (!b) return 0;
    const POINT a = d->ToDevice(rect->left, rect->top), e = d->ToDevice(rect->right, rect->bottom);
    BrushSource src = BrushOf(*d, b);
    const RECT area = d->DrawArea();
    // The brush is always copied plainly here; the DC's ROP2 mode does not apply. A null brush
    // paints nothing but still counts as success.
    for (int y = a.y; y < e.y; ++y) FillSpan(*d->s.bitmap, area, y, a.x, e.x, src, R2_COPYPEN);
    return 1;
}

int FrameRect(HDC dc, const RECT* rect, HBRUSH brush) {
    if (!rect) return 0;
    // Four strips, one pixel thick. The corners belong to two strips, which does no harm because
    // FillRect copies and does not combine.
    RECT edges[4] = {{rect->left, rect->top, rect->right, rect->top + 1},
                     {rect->left, rect->bottom - 1, rect->right, rect->bottom},
                     {rect->left, rect->top, rect->left + 1, rect->bottom},
                     {rect->right - 1, rect->top, rect->right, rect->bottom}};
    if (rect->right <= rect->left || rect->bottom <= rect->top) return 0;
    for (auto& e : edges)
        if (!FillRect(dc, &e, brush)) return 0;
    return 1;
}

BOOL InvertRect(HDC dc, const RECT* rect) {
    if (!rect) return FALSE;
    // DSTINVERT reads neither source nor brush, so the selected brush has no influence. A second
    // call restores the pixels.
    return PatBlt(dc, rect->left, rect->top, rect->right - rect->left, rect->bottom - rect->top, DSTINVERT);
}

BOOL DrawFocusRect(HDC dc, const RECT* rect) {
    auto d = LookupDC(dc);
    if (!d || !rect || !d->s.bitmap) return FALSE;
    // Every other pixel of the outline, inverted.
    const POINT a = d->ToDevice(rect->left, rect->top), e = d->ToDevice(rect->right, rect->bottom);
    const RECT area = d->DrawArea();
    Bitmap& bm = *d->s.bitmap;
    auto flip = [&](int x, int y) {
        if (x < area.left || x >= area.right || y < area.top || y >= area.bottom) return;
        // Inverting makes the drawing its own undo: the same call again removes the rectangle.
        bm.SetRaw(x, y, ~bm.GetRaw(x, y) & bm.RawMask());
    };
    // If the rectangle is one row high, top and bottom are the same row; the test avoids flipping
    // it twice, which would leave no trace.
    for (int x = a.x; x < e.x; x += 2) { flip(x, a.y); if (e.y - 1 > a.y) flip(x, e.y - 1); }
    // Starts two rows down because the corner pixel is done already, and stops before the bottom
    // row for the same reason.
    for (int y = a.y + 2; y < e.y - 1; y += 2) { flip(a.x, y); if (e.x - 1 > a.x) flip(e.x - 1, y); }
    return TRUE;
}

BOOL GradientFill(HDC dc, TRIVERTEX* vertices, ULONG vertexCount, void* mesh, ULONG meshCount, ULONG mode) {
    auto d = LookupDC(dc);
    if (!d || !d->s.bitmap || !vertices || !mesh) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    if (mode != GRADIENT_FILL_RECT_H && mode != GRADIENT_FILL_RECT_V) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const RECT area = d->DrawArea();
    Bitmap& bm = *d->s.bitmap;
    const GRADIENT_RECT* rects = static_cast<const GRADIENT_RECT*>(mesh);
    for (ULONG i = 0; i < meshCount; ++i) {
        // The indices are checked rectangle by rectangle, so the ones before a bad entry are
        // already painted when the call fails.
        if (rects[i].UpperLeft >= vertexCount || rects[i].LowerRight >= vertexCount) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return FALSE;
        }
        const TRIVERTEX& v0 = vertices[rects[i].UpperLeft];
        const TRIVERTEX& v1 = vertices[rects[i].LowerRight];
        const POINT a = d->ToDevice(std::min(v0.x, v1.x), std::min(v0.y, v1.y));
        const POINT b = d->ToDevice(std::max(v0.x, v1.x), std::max(v0.y, v1.y));
        const bool horizontal = mode == GRADIENT_FILL_RECT_H;
        const int span = horizontal ? b.x - a.x : b.y - a.y;
        if (span <= 0) continue;
        // The colour of the vertex nearer the start edge (left or top) starts the ramp.
        const bool v0First = horizontal ? v0.x <= v1.x : v0.y <= v1.y;
        const TRIVERTEX& first = v0First ? v0 : v1;
        const TRIVERTEX& last = v0First ? v1 : v0;
        for (int k = 0; k < span; ++k) {
            auto mix = [&](COLOR16 c0, COLOR16 c1) {
                // Channels have 16 bits and the top byte is used. From 0 to 0xFF00 over 4 steps
                // the bytes are 0, 0x3F, 0x7F and 0xBF; the end colour itself is not reached,
                // because k stays below span.
                const int64_t v = c0 + (static_cast<int64_t>(c1) - c0) * k / span;
                return static_cast<BYTE>(v >> 8);
            };
            BrushSource src;
            src.none = false;
            src.target = &bm;
            src.solid = bm.FromColor(RGB(mix(first.Red, last.Red), mix(first.Green, last.Green),
                                         mix(first.Blue, last.Blue)));
            if (horizontal) {
                // Spans run along rows, so a horizontal ramp is painted as columns one pixel wide,
                // while a vertical one needs a single span per step.
                for (int y = a.y; y < b.y; ++y) FillSpan(bm, area, y, a.x + k, a.x + k + 1, src, R2_COPYPEN);
            } else {
                FillSpan(bm, area, a.y + k, a.x, b.x, src, R2_COPYPEN);
            }
        }
    }
    return TRUE;
}
