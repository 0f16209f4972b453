/*
 * Draws the pictures of a skin, each with a normal plane for the colours and an alternate plane
 * that serves as mask. Draw asks GetCellBitmap for a view of one cell in each plane, and this goes
 * through GetBitmap, which loads both planes when either is missing. Load fills the two slots and
 * takes the key colour from the normal picture's palette. A slot is null before its lookup,
 * NoImage() when the lookup gave nothing, and otherwise belongs to the current skin, to which
 * Release hands it back.
 */
#include "gui/SkinImage.h"

#include <cstdlib>

#include "gui/Canvas.h"
#include "gui/Framework.h"
#include "gui/Skin.h"
#include "imaging/ImageSurface.h"

namespace {

bool IsSlot(const SkinImageSlot* slot) { return slot && slot != SkinImage::NoImage(); }

// Null, NoImage() and Failed() all come out as a null image, so callers need one test only.
ImageSurface* LoadedImage(const SkinImageSlot* slot) {
    if (!IsSlot(slot) || !slot->image || slot->image == SkinImageSlot::Failed()) return nullptr;
    return slot->image->HasBitmap() ? slot->image : nullptr;
}

}  // namespace

SkinImage::SkinImage(const SkinImageRecord* record) : SkinResource(SKIN_IMAGE) {
    if (record) m_record = *record;
}

void SkinImage::Release() {
    Skin* skin = Framework().GetCurrentSkin();
    // With no current skin there is nobody to hand the slots back to, and they stay as they are.
    if (!skin) return;
    for (SkinImageSlot** slot : {&m_normal, &m_alternate}) {
        if (IsSlot(*slot)) {
            skin->ReleaseImage(*slot);
            *slot = nullptr;   // released: a later draw looks the picture up again
        }
    }
}

// NoImage() and Failed() count as settled, which keeps GetBitmap from repeating a hopeless lookup
// at each draw. A slot whose image has no bitmap counts as unloaded and is looked up again.
BOOL SkinImage::IsUnloaded(const SkinImageSlot* slot) {
    if (!slot) return TRUE;
    if (slot == NoImage()) return FALSE;
    if (slot->image == SkinImageSlot::Failed()) return FALSE;
    return !slot->image || !slot->image->HasBitmap();
}

// The result has bit 0 set for a usable normal plane and bit 1 for the alternate one, so 3 means
// both.
int SkinImage::Load(BOOL loadFlag, BOOL keep) {
    Skin* skin = Framework().GetCurrentSkin();
    if (skin) {
        const WORD ids[2] = {m_record.alternateName, m_record.normalName};
        SkinImageSlot** slots[2] = {&m_alternate, &m_normal};
        for (int k = 0; k < 2; ++k) {
            if (!IsUnloaded(*slots[k])) continue;
            SkinImageSlot* slot = NoImage();
            WCHAR name[MAX_PATH];
            if (ids[k] != 0 && skin->GetEntry(ids[k]).GetWideText(name, MAX_PATH)) {
                SkinImageSlot* loaded = skin->LoadImage(name, loadFlag, keep);
                if (loaded) slot = loaded;
            }
            *slots[k] = slot;
        }
        ImageSurface* normal = LoadedImage(m_normal);
        m_keyIndex = normal ? normal->GetBitmap()->transparentIndex : -1;
        // 0x1FFFFFF stands for "no colour": it lies above the largest value RGB() can make,
        // 0xFFFFFF.
        m_record.colourKey = 0x1FFFFFF;
        if (normal && m_keyIndex >= 0) {
            const BitmapDescriptor* b = normal->GetBitmap();
            // A 4-bit picture has 16 palette entries, an 8-bit one 256. Deeper pictures get 0
            // here, so their index is not looked up in a colour table.
            const int entries = b->header && b->header->biBitCount <= 8 ? (1 << b->header->biBitCount) : 0;
            if (b->colorTable && m_keyIndex < entries) {
                const RGBQUAD& q = b->colorTable[m_keyIndex];
                m_record.colourKey = RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
            }
        }
    }
    return (LoadedImage(m_normal) ? 1 : 0) | (LoadedImage(m_alternate) ? 2 : 0);
}

ImageSurface* SkinImage::GetBitmap(int plane) {
    if (IsUnloaded(m_normal) || IsUnloaded(m_alternate)) Load(TRUE, FALSE);
    return LoadedImage(plane ? m_alternate : m_normal);
}

// Cells count row by row. In a 100 x 60 picture with 4 columns and 2 rows, cell 5 is column 1 of
// row 1, so the rectangle is 25, 30, 50, 60. A number outside the grid gives cell 0, and a zero
// row or column count is taken as 1.
void SkinImage::GetCellRect(RECT* out, ImageSurface* image, int cell) {
    const int width = image ? image->GetWidth() : 0;
    const int height = image ? std::abs(image->GetHeight()) : 0;
    const int c = m_record.columns ? m_record.columns : 1, r = m_record.rows ? m_record.rows : 1;
    if (cell < 0 || cell >= c * r) cell = 0;
    *out = RECT{0, 0, width, height};
    if (c > 1 && r > 1) {
        const int w = width / c, h = height / r;
        out->left = (cell % c) * w;
        out->top = (cell / c) * h;
        out->right = out->left + w;
        out->bottom = out->top + h;
    } else if (c > 1) {
        const int w = width / c;
        out->left = cell * w;
        out->right = out->left + w;
    } else if (r > 1) {
        const int h = height / r;
        out->top = cell * h;
        out->bottom = out->top + h;
    }
}

// Acts on the loaded bitmap itself, not on a copy made for one draw. The key colour in m_record
// stays as Load set it.
void SkinImage::SetPaletteColor(COLORREF colour) {
    if (colour == 0x1FFFFFF || m_keyIndex < 0) return;
    ImageSurface* normal = LoadedImage(m_normal);
    if (normal) normal->GetBitmap()->SetPaletteColor(m_keyIndex, colour);
}

BOOL SkinImage::GetCellBitmap(BitmapView* out, int cell, int plane, COLORREF colour, const RECT* sub) {
    ImageSurface* image = GetBitmap(plane);
    if (!image) return FALSE;
    if (m_record.colourKey != 0x1FFFFFF && colour != 0x1FFFFFF) SetPaletteColor(colour);
    const int c = m_record.columns ? m_record.columns : 1, r = m_record.rows ? m_record.rows : 1;
    if (c * r == 1) {
        InitBitmapView(out, image->GetBitmap(), sub);
        return TRUE;
    }
    RECT rc;
    // A number past the end means the last cell here, whereas GetCellRect alone would fall back to
    // cell 0.
    GetCellRect(&rc, image, cell < c * r ? cell : c * r - 1);
    if (sub) {
        // The sub-rectangle is relative to the cell and is cut at the cell's right and bottom
        // edges, so that a neighbouring cell does not show. In a cell from 25 to 50, a part from
        // 10 to 40 becomes 35 to 50.
        if (sub->left >= rc.right - rc.left || sub->top >= rc.bottom - rc.top) return FALSE;
        RECT part{rc.left + sub->left, rc.top + sub->top, rc.left + sub->right, rc.top + sub->bottom};
        if (part.right > rc.right) part.right = rc.right;
        if (part.bottom > rc.bottom) part.bottom = rc.bottom;
        rc = part;
    }
    InitBitmapView(out, image->GetBitmap(), &rc);
    return TRUE;
}

int SkinImage::GetHeight() const {
    const ImageSurface* normal = LoadedImage(m_normal);
    return normal ? std::abs(normal->GetHeight()) : 0;
}

namespace {

// One axis of a draw: where the picture goes and which part of it.
struct Axis {
    LONG destination;   // start of the destination
    LONG length;        // destination length
    LONG sourceStart;   // first source pixel drawn
    LONG drawn;         // source pixels drawn
};

// A zero length means the bitmap's own size. Take start 10 and a bitmap of 30. Length 50, centred,
// puts the picture at 20. Length 20 draws the middle 20 pixels, from source pixel 5, at 10; with
// whole and centred set, all 30 pixels go to 5 and stick out on both sides.
Axis PlaceAxis(LONG start, LONG length, LONG bitmap, bool centred, bool whole) {
    Axis a{start, length ? length : bitmap, 0, bitmap};
    if (a.length < bitmap) {
        if (whole) {
            if (centred) a.destination -= (bitmap - a.length) / 2;
            a.length = bitmap;
        } else {
            a.sourceStart = (bitmap - a.length) / 2;
            a.drawn = a.length;
        }
    }
    if (centred) a.destination += (a.length - a.drawn) / 2;
    return a;
}

}  // namespace

BOOL SkinImage::Draw(Canvas* canvas, const RECT* rect, int cell, DWORD flags, COLORREF colour, DWORD alpha) {
    BlitParams p;
    p.fillColour = 0x1FFFFFF;
    p.colourKey = 0x1FFFFFF;
    p.constantAlpha = 255;
    BitmapView source{}, mask{};
    // No colour is passed to GetCellBitmap, so drawing does not change the palette.
    const bool haveSource = GetCellBitmap(&source, cell, 0, 0x1FFFFFF, nullptr) && source.bitmap.pixels;
    if (haveSource) p.source = &source.bitmap;
    // A 32-bit source is drawn without mask, key colour, fill colour or alpha, and the matching
    // flags have no effect on it. Without any source, the mask alone can still be drawn.
    if (!haveSource || source.bitmap.header->biBitCount != 32) {
        if (GetCellBitmap(&mask, cell, 1, 0x1FFFFFF, nullptr) && mask.bitmap.pixels) p.mask = &mask.bitmap;
        p.colourKey = ((flags & SKIN_DRAW_KEY_COLOUR) && colour != 0x1FFFFFF) ? colour : m_record.colourKey;
        p.fillColour = (flags & SKIN_DRAW_FILL_COLOUR) ? colour : m_record.fillColour;
        if (flags & SKIN_DRAW_ALPHA) p.constantAlpha = alpha;
    }
    if (!p.source && !p.mask) return FALSE;
    const BitmapDescriptor* sized = p.source ? p.source : p.mask;
    const LONG w = sized->header->biWidth, h = std::abs(sized->header->biHeight);
    const bool whole = (flags & SKIN_DRAW_WHOLE) != 0;
    const Axis x = PlaceAxis(rect->left, rect->right - rect->left, w, (flags & SKIN_DRAW_CENTRE_X) != 0, whole);
    const Axis y = PlaceAxis(rect->top, rect->bottom - rect->top, h, (flags & SKIN_DRAW_CENTRE_Y) != 0, whole);

    // One stretch value of zero or more is enough for this branch. It fills the full lengths,
    // where the plain blit below covers only the drawn pixels.
    if (m_record.stretchX >= 0 || m_record.stretchY >= 0) {
        // Nine-grid: the destination is filled by stretching the bands.
        const RECT destination{x.destination, y.destination, x.destination + x.length, y.destination + y.length};
        const POINT stretch{m_record.stretchX, m_record.stretchY};
        const SIZE band{m_record.bandWidth, m_record.bandHeight};
        return canvas->StretchBlit(destination, &p, &stretch, &band);
    }
    const RECT destination{x.destination, y.destination, x.destination + x.drawn, y.destination + y.drawn};
    // Both planes are cut to the same part, so the mask stays in line with the picture. The
    // parameters already point at these two views, and refilling them in place is enough.
    if (x.drawn < w || y.drawn < h) {
        const RECT part{x.sourceStart, y.sourceStart, x.sourceStart + x.drawn, y.sourceStart + y.drawn};
        if (p.source && !GetCellBitmap(&source, cell, 0, 0x1FFFFFF, &part)) return FALSE;
        if (p.mask && !GetCellBitmap(&mask, cell, 1, 0x1FFFFFF, &part)) return FALSE;
    }
    return canvas->Blit(destination, &p);
}
