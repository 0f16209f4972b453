#pragma once
#include "gui/BitmapView.h"
#include "gui/SkinResource.h"

class Canvas;
class ImageSurface;

// Image draw flags of image entries and of SkinImage::Draw.
constexpr DWORD SKIN_DRAW_CENTRE_Y = 0x1;
constexpr DWORD SKIN_DRAW_CENTRE_X = 0x2;
constexpr DWORD SKIN_DRAW_WHOLE = 0x4;        // a larger image is drawn whole, not cropped
constexpr DWORD SKIN_DRAW_ALPHA = 0x20000000;
constexpr DWORD SKIN_DRAW_FILL_COLOUR = 0x40000000;
constexpr DWORD SKIN_DRAW_KEY_COLOUR = 0x80000000;

// One slot of the skin's image cache (one per package entry): the decoded
// picture and how many image objects hold it.
struct SkinImageSlot {
    ImageSurface* image;        // 0 = not loaded; SkinImageSlot::Failed() = decoding failed
    int references;

    static ImageSurface* Failed() { return reinterpret_cast<ImageSurface*>(~static_cast<UINT_PTR>(0)); }
};

// The 24-byte image record of the compiled layout.
struct SkinImageRecord {
    COLORREF colourKey = 0x1FFFFFF;
    COLORREF fillColour = 0x1FFFFFF;
    WORD normalName = 0;        // entry id of the UTF-16 package entry name, 0 = none
    WORD alternateName = 0;     // alpha mask or second state
    WORD bandWidth = 1;
    WORD bandHeight = 1;
    SHORT stretchX = -1;        // negative = not stretched on that axis
    SHORT stretchY = -1;
    BYTE columns = 1;
    BYTE rows = 1;
};

// An image object of the skin: a picture (and an optional alternate plane)
// from the package, cut into a grid of cells, drawn cropped, centred or as a
// nine-grid stretch. The pictures come from the current skin's image cache.
class SkinImage : public SkinResource {
public:
    explicit SkinImage(const SkinImageRecord* record);

    void Release() override;

    // Bit 0: the normal picture is there, bit 1: the alternate one.
    int Load(BOOL loadFlag, BOOL keep);
    static BOOL IsUnloaded(const SkinImageSlot* slot);
    // The decoded picture of plane 0 (normal) or 1 (alternate), loading first; 0 when missing.
    ImageSurface* GetBitmap(int plane);
    void GetCellRect(RECT* out, ImageSurface* image, int cell);
    // A view of the cell (narrowed to sub when given) of a plane; colour
    // (unless 0x1FFFFFF) recolours the key entry first.
    BOOL GetCellBitmap(BitmapView* out, int cell, int plane, COLORREF colour, const RECT* sub);
    void SetPaletteColor(COLORREF colour);
    int GetHeight() const;
    BOOL Draw(Canvas* canvas, const RECT* rect, int cell, DWORD flags, COLORREF colour, DWORD alpha);

    const SkinImageRecord& GetRecord() const { return m_record; }
    SkinImageSlot* GetSlot(int plane) const { return plane ? m_alternate : m_normal; }
    static SkinImageSlot* NoImage() { return reinterpret_cast<SkinImageSlot*>(~static_cast<UINT_PTR>(0)); }

private:
    SkinImageRecord m_record;
    SHORT m_keyIndex = -1;           // the palette index of the normal picture's key
    SkinImageSlot* m_normal = nullptr;      // 0 = not looked up yet, NoImage() = none
    SkinImageSlot* m_alternate = nullptr;
};
