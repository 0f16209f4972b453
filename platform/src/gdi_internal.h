#pragma once
// The objects behind GDI handles, shared by the drawing, text and window code.

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/gdi.h"

namespace platform::gdi {

struct Object {
    explicit Object(DWORD objectType) : type(objectType) {}
    virtual ~Object() = default;
    DWORD type;
    bool stock = false;
    std::atomic<int> selections{0};   // DCs that have it selected
};

struct Bitmap : Object {
    Bitmap() : Object(OBJ_BITMAP) {}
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

    BYTE* Row(int y) const { return bits + static_cast<ptrdiff_t>(topDown ? y : height - 1 - y) * stride; }
    DWORD GetRaw(int x, int y) const;
    void SetRaw(int x, int y, DWORD raw);
    COLORREF ToColor(DWORD raw) const;
    DWORD FromColor(COLORREF color) const;
    DWORD RawMask() const { return bpp >= 32 ? 0xFFFFFFFFu : ((1u << bpp) - 1); }

    mutable int m_lastIndex = -1;       // nearest-palette cache
    mutable COLORREF m_lastColor = 0;
};

struct Pen : Object {
    Pen() : Object(OBJ_PEN) {}
    int style = PS_SOLID;
    int width = 1;
    COLORREF color = 0;
    bool dcPen = false;
};

struct Brush : Object {
    Brush() : Object(OBJ_BRUSH) {}
    int style = BS_SOLID;
    COLORREF color = 0;
    std::shared_ptr<Bitmap> pattern;
    bool dcBrush = false;
};

struct FontFace;   // realised FreeType face (gdi_text.cpp)

struct Font : Object {
    Font() : Object(OBJ_FONT) {}
    LOGFONTW logfont{};
    std::shared_ptr<FontFace> face;   // made on first use
};

struct Region : Object {
    Region() : Object(OBJ_REGION) {}
    RECT rect{0, 0, 0, 0};
};

struct Palette : Object {
    Palette() : Object(OBJ_PAL) {}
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
template <class T>
std::shared_ptr<T> LookupAs(const void* handle) {
    return std::dynamic_pointer_cast<T>(Lookup(handle));
}
void Unregister(const void* handle);
std::shared_ptr<DC> LookupDC(HDC dc);

// Window DCs (made by the window system).
HDC MakeTargetDC(std::shared_ptr<Bitmap> target, HWND window, POINT origin, const RECT& bounds);
std::shared_ptr<Bitmap> BitmapOf(HBITMAP bitmap);
// A 16-bit RGB565 bitmap (the screen's format).
std::shared_ptr<Bitmap> MakeRgb565(int width, int height, bool topDown);
std::shared_ptr<Font> DefaultFont();

bool IntersectRects(RECT& out, const RECT& a, const RECT& b);

}  // namespace platform::gdi
