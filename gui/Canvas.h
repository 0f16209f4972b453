#pragma once
#include "base/BitmapDescriptor.h"
#include "gui/BlitParams.h"
#include "gui/Surface.h"
#include "platform/gdi.h"
#include "platform/types.h"

// The colour that is not a colour: FillRect darkens with it instead.
constexpr DWORD CANVAS_SHADE = 0x01FFFFFF;

// The framework's pixel primitives, written straight into the RGB565 back
// buffer and clipped to the surface's clip rectangle.
class Canvas : public Surface {
public:
    // Adopts a 16-bit bitmap with pixels as external buffer; others are ignored.
    explicit Canvas(BitmapDescriptor* bitmap = nullptr, Allocator* allocator = nullptr);
    // Adopts the bitmap whatever its depth (rendering into a fresh bitmap).
    static Canvas* CanvasOnBitmap(BitmapDescriptor* bitmap, Allocator* allocator);
    ~Canvas() override;

    BOOL Blit(RECT destination, const BlitParams* params);
    BOOL DrawBitmap(const POINT* at, BitmapDescriptor* bitmap, const RECT* source, DWORD flags, DWORD colour,
                    DWORD alpha);
    BOOL DrawBitmapMasked(const POINT* at, BitmapDescriptor* bitmap, BitmapDescriptor* mask, const RECT* source,
                          DWORD flags, DWORD colour, DWORD alpha);
    // Nine-grid stretch: a stretch point (negative = axis not stretched) and a band size.
    BOOL StretchBlit(RECT destination, const BlitParams* params, const POINT* stretch, const SIZE* band);
    void FillRect(const RECT* rect, DWORD argb);
    void ShadeRect(const RECT* rect, int alpha);
    void FillOutside(const RECT* outer, const RECT* inner, DWORD argb);
    void DrawFrame(const RECT* rect, COLORREF colour, int thickness);
    // Text through the memory DC (0 without one); answers the text height.
    int DrawText(const WCHAR* text, int length, RECT* rect, UINT format);

private:
    struct Adopt {};
    Canvas(BitmapDescriptor* bitmap, Allocator* allocator, Adopt);

    // Clip in caller coordinates, or false without pixels.
    bool Area(const RECT* rect, RECT* out) const;
    WORD* PixelAt(int x, int y) const;   // buffer coordinates relative to the bounds
    const WORD* PaletteFor(const BlitParams& p, const BitmapDescriptor* src, bool masked);

    WORD* m_palette = nullptr;            // 256 RGB565 entries, made on the first tinted draw
    BYTE m_blend6[64] = {};
    BYTE m_blend5[32] = {};
    DWORD m_blendColour = 255;            // the ARGB the tables were built for
};
