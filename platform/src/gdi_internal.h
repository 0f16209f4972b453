#pragma once
// The objects behind GDI handles, shared by the drawing, text and window code.

#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/gdi.h"
#include "platform/rect.h"

namespace platform {
class SharedSurface;
}

namespace platform::gdi {

struct Object {
    explicit Object(DWORD objectType) : type(objectType) {}
    virtual ~Object() = default;
    DWORD type;
    bool stock = false;
    std::atomic<int> selections{0};   // DCs that have it selected
    uintptr_t handle = 0;             // its handle while registered (under the table's lock)
};

// What has been drawn on a surface that someone shows (the screen): the
// bound of the areas of the window DCs released since it was last taken, and
// how many such DCs are open now (they may be drawing still).
struct SurfaceDamage {
    std::mutex lock;
    RECT bound{0, 0, 0, 0};
    int open = 0;
    SharedSurface* shared = nullptr;   // a screen the device display shows: noted there too
    void Add(const RECT& area);
    // The damaged area (the whole surface of width x height while a DC is
    // open), emptied; false when nothing was drawn.
    bool Take(int width, int height, RECT* area);
};

// Called after a surface with damage noted something drawn (the presenter
// wakes); null for none.
void SetDrawnListener(void (*listener)());

struct Bitmap : Object {
    Bitmap() : Object(OBJ_BITMAP) {}
    static bool Holds(DWORD objectType) { return objectType == OBJ_BITMAP; }
    int width = 0;
    int height = 0;           // rows (positive)
    bool topDown = false;
    int bpp = 1;
    int stride = 0;
    BYTE* bits = nullptr;
    std::vector<BYTE> storage;    // empty when the pixels belong to the caller
    bool isDib = false;           // answers DIBSECTION to GetObject
    bool monoDdb = false;         // 1-bit device bitmap: text/background colours apply
    DWORD masks[3] = {0, 0, 0};   // 16 and 32 bits
    DWORD compression = BI_RGB;
    std::vector<RGBQUAD> palette; // up to 1 << bpp entries
    std::shared_ptr<SurfaceDamage> damage;   // the screen's only: window DCs note what they drew
    std::shared_ptr<void> pixelOwner;        // what holds external pixels (a mapped shared surface)

    BYTE* Row(int y) const { return bits + static_cast<ptrdiff_t>(topDown ? y : height - 1 - y) * stride; }
    DWORD GetRaw(int x, int y) const;
    void SetRaw(int x, int y, DWORD raw);
    COLORREF ToColor(DWORD raw) const;
    DWORD FromColor(COLORREF color) const;
    DWORD RawMask() const { return bpp >= 32 ? 0xFFFFFFFFu : ((1u << bpp) - 1); }

    mutable int m_lastIndex = -1;       // nearest-palette cache
    mutable COLORREF m_lastColor = 0;

    // Shift and width of each colour mask, worked out once per set of masks
    // (per-pixel conversions would otherwise count the bits every time).
    struct MaskLayout {
        DWORD masks[3] = {0, 0, 0};
        int shift[3] = {0, 0, 0};
        int bits[3] = {0, 0, 0};
        bool valid = false;
    };
    const MaskLayout& Layout() const;
    mutable MaskLayout m_layout;
};

struct Pen : Object {
    Pen() : Object(OBJ_PEN) {}
    static bool Holds(DWORD objectType) { return objectType == OBJ_PEN; }
    int style = PS_SOLID;
    int width = 1;
    COLORREF color = 0;
    bool dcPen = false;
};

struct Brush : Object {
    Brush() : Object(OBJ_BRUSH) {}
    static bool Holds(DWORD objectType) { return objectType == OBJ_BRUSH; }
    int style = BS_SOLID;
    COLORREF color = 0;
    std::shared_ptr<Bitmap> pattern;
    bool dcBrush = false;
};

struct FontFace;   // realised FreeType face (gdi_text.cpp)

struct Font : Object {
    Font() : Object(OBJ_FONT) {}
    static bool Holds(DWORD objectType) { return objectType == OBJ_FONT; }
    LOGFONTW logfont{};
    std::shared_ptr<FontFace> face;   // made on first use
};

struct Region : Object {
    Region() : Object(OBJ_REGION) {}
    static bool Holds(DWORD objectType) { return objectType == OBJ_REGION; }
    RECT rect{0, 0, 0, 0};
};

struct Palette : Object {
    Palette() : Object(OBJ_PAL) {}
    static bool Holds(DWORD objectType) { return objectType == OBJ_PAL; }
};

struct DcState {
    std::shared_ptr<Bitmap> bitmap;
    std::shared_ptr<Pen> pen;
    std::shared_ptr<Brush> brush;
    std::shared_ptr<Font> font;
    COLORREF textColor = RGB(0, 0, 0);
    COLORREF bkColor = RGB(255, 255, 255);
    COLORREF dcBrushColor = RGB(255, 255, 255);
    COLORREF dcPenColor = RGB(0, 0, 0);
    int bkMode = OPAQUE;
    int rop2 = R2_COPYPEN;
    int stretchMode = BLACKONWHITE;
    UINT textAlign = TA_LEFT | TA_TOP;
    POINT viewportOrg{0, 0};
    POINT brushOrg{0, 0};
    POINT current{0, 0};
    bool hasClip = false;
    RECT clip{0, 0, 0, 0};        // device coordinates
};

struct DC : Object {
    DC() : Object(OBJ_MEMDC) {}
    static bool Holds(DWORD objectType) { return objectType == OBJ_MEMDC || objectType == OBJ_DC; }
    DcState s;
    std::vector<DcState> saved;
    // Window DCs draw on the screen bitmap, offset and bounded by the window.
    HWND window = nullptr;
    POINT deviceOrigin{0, 0};
    bool hasBounds = false;
    RECT bounds{0, 0, 0, 0};      // device coordinates

    // Device rectangle drawing may touch: bitmap ∩ bounds ∩ clip.
    RECT DrawArea() const;
    POINT ToDevice(int x, int y) const {
        return POINT{x + s.viewportOrg.x + deviceOrigin.x, y + s.viewportOrg.y + deviceOrigin.y};
    }
};

// Handle table of GDI objects (a handle space of its own).
HGDIOBJ Register(std::shared_ptr<Object> object);
std::shared_ptr<Object> Lookup(const void* handle);
// Each kind of object has its own type code (a DC one of two), so the code
// tells what the object is.
template <class T>
std::shared_ptr<T> LookupAs(const void* handle) {
    std::shared_ptr<Object> object = Lookup(handle);
    if (!object || !T::Holds(object->type)) return nullptr;
    return std::static_pointer_cast<T>(std::move(object));
}
void Unregister(const void* handle);
std::shared_ptr<DC> LookupDC(HDC dc);

// Window DCs (made by the window system).
HDC MakeTargetDC(std::shared_ptr<Bitmap> target, HWND window, POINT origin, const RECT& bounds);
std::shared_ptr<Bitmap> BitmapOf(HBITMAP bitmap);
// A 16-bit RGB565 bitmap (the screen's format).
std::shared_ptr<Bitmap> MakeRgb565(int width, int height, bool topDown);
std::shared_ptr<Font> DefaultFont();

// ---- Regions (gdi_regions.cpp)
// IntersectRect over references, for temporaries.
inline bool IntersectRects(RECT& out, const RECT& a, const RECT& b) { return IntersectRect(&out, &a, &b) != FALSE; }
// SIMPLEREGION or NULLREGION for a rectangle.
int RegionKind(const RECT& r);

// ---- The handle table and stock objects (gdi_objects.cpp)
// The handle of an object in the table (null when it has none).
HGDIOBJ HandleOf(const std::shared_ptr<Object>& object);
// A stock object's handle (null for an unknown index).
HGDIOBJ StockHandle(int which);
// The 1x1 monochrome bitmap a new memory DC holds.
std::shared_ptr<Bitmap> StockBitmap();
// A bitmap as a DIB header describes it (null when the header is not one we
// draw); the pixels are the caller's when externalBits is given.
std::shared_ptr<Bitmap> MakeBitmap(const BITMAPINFO* info, UINT usage, void* externalBits);

// ---- Pixel operations (gdi_pixels.cpp; the per-pixel ones inline here)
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
        r |= ((i & 4) ? p : ~p) & ((i & 2) ? s : ~s) & ((i & 1) ? d : ~d);
    }
    return r;
}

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

bool RopUsesSource(DWORD rop);
bool RopUsesPattern(DWORD rop);

// The brush as raw pixels of the target.
struct BrushSource {
    bool none = true;
    DWORD solid = 0;
    std::shared_ptr<Bitmap> pattern;
    const Bitmap* target = nullptr;
    POINT org{0, 0};
    DWORD At(int x, int y) const {
        if (!pattern) return solid;
        int px = (x - org.x) % pattern->width, py = (y - org.y) % pattern->height;
        if (px < 0) px += pattern->width;
        if (py < 0) py += pattern->height;
        return target->FromColor(pattern->ToColor(pattern->GetRaw(px, py)));
    }
};

BrushSource BrushOf(const DC& dc, const std::shared_ptr<Brush>& brush);

// Colour conversion of one source pixel into the target's raw format, with the
// monochrome rules: a 1-bit device bitmap source maps 0 to the text colour and
// 1 to the background colour; a 1-bit device bitmap target gets 1 where the
// source is the background colour.
struct Converter {
    const Bitmap* src;
    const Bitmap* dst;
    COLORREF text, bk;
    bool same;
    DWORD bkRaw = 0;
    Converter(const Bitmap* s, const Bitmap* d, COLORREF textColor, COLORREF bkColor)
        : src(s), dst(d), text(textColor), bk(bkColor) {
        same = s->bpp == d->bpp && s->monoDdb == d->monoDdb &&
               (s->bpp > 8 ? (s->bpp == 24 || std::memcmp(s->masks, d->masks, sizeof s->masks) == 0)
                           : s->palette.size() == d->palette.size() &&
                                 std::memcmp(s->palette.data(), d->palette.data(),
                                             s->palette.size() * sizeof(RGBQUAD)) == 0);
    }
    DWORD operator()(DWORD raw) const {
        if (same) return raw;
        COLORREF c = src->monoDdb ? (raw ? bk : text) : src->ToColor(raw);
        if (dst->monoDdb) return (c & 0xFFFFFF) == (bk & 0xFFFFFF) ? 1 : 0;
        return dst->FromColor(c);
    }
};

// Writes one span [x0, x1) of row y in device coordinates, clipped to area.
void FillSpan(Bitmap& bm, const RECT& area, int y, int x0, int x1, const BrushSource& brush, int rop2);

}  // namespace platform::gdi

namespace platform {
// Starts fontconfig once (its caches are given back at exit); false when it cannot start.
bool FontconfigReady();
}  // namespace platform
