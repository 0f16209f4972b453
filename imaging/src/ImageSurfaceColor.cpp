/*
 * Changes a picture's colours in place by looking up its channel values in 256-entry tables.
 * ApplyColorSettings builds a temporary ColorAdjustTable and goes through ApplyColorTable, while
 * BlendTowardsGrey computes one table for the three channels; both paths mark the surface modified
 * and end in ApplyTables. Indexed pictures get a changed colour table and keep their pixels; 16
 * and 24 bit pixels are rewritten.
 */
#include <cstdlib>
#include <cstring>

#include "base/Allocator.h"
#include "imaging/ColorAdjustTable.h"
#include "imaging/ImageSurface.h"
#include "imaging/ViewerServices.h"

namespace {

// Passes the picture's pixels (or, for indexed pictures, its colour table)
// through three 256-entry tables.
void ApplyTables(BitmapDescriptor& b, const BYTE* red, const BYTE* green, const BYTE* blue) {
    const BITMAPINFOHEADER* h = b.header;
    const int bpp = h->biBitCount;
    if (bpp <= 8) {
        if (!b.colorTable) return;
        for (DWORD i = 0; i < h->biClrUsed; ++i) {
            RGBQUAD& c = b.colorTable[i];
            c.rgbBlue = blue[c.rgbBlue];
            c.rgbGreen = green[c.rgbGreen];
            c.rgbRed = red[c.rgbRed];
        }
        if (b.palette565) {   // the RGB565 copy is rebuilt from the new table on demand
            (b.allocator ? b.allocator : GetCurrentAllocator())->Free(b.palette565);
            b.palette565 = nullptr;
        }
        return;
    }
    if (bpp != 16 && bpp != 24) return;
    const int w = h->biWidth, rows = std::abs(static_cast<int>(h->biHeight));
    for (int y = rows - 1; y >= 0; --y) {
        BYTE* row = b.pixels + b.topRowOffset + static_cast<ptrdiff_t>(y) * b.stride;
        if (bpp == 24) {
            for (int x = 0; x < w; ++x, row += 3) {
                row[0] = blue[row[0]];
                row[1] = green[row[1]];
                row[2] = red[row[2]];
            }
        } else {
            for (int x = 0; x < w; ++x, row += 2) {
                WORD p;
                std::memcpy(&p, row, 2);
                // Channels are widened to 8 bits for the lookup and cut back after it: white,
                // 0xFFFF, reads entries 248, 252 and 248, and an identity table gives the same
                // pixel back.
                const unsigned r = red[(p >> 11) << 3] & 0xF8, g = green[((p >> 5) & 0x3F) << 2] & 0xFC,
                               bl = blue[(p & 0x1F) << 3] >> 3;
                p = static_cast<WORD>((r << 8) | (g << 3) | bl);
                std::memcpy(row, &p, 2);
            }
        }
    }
}

}  // namespace

void ImageSurface::ApplyColorTable(ColorAdjustTable* table) {
    if (!m_bitmap.header || !m_bitmap.pixels || !table) return;
    const BYTE* t = table->EnsureTables();
    if (!t) return;
    SetFlags(m_bitmap.flags | kModified);
    ApplyTables(m_bitmap, t, t + ColorAdjustTable::kGreenOffset, t + ColorAdjustTable::kBlueOffset);
}

void ImageSurface::ApplyColorSettings(const ColorSettings& settings) {
    // Neutral settings leave early, so the picture is not marked as modified.
    if (IsNeutralColorSettings(settings)) return;
    ColorAdjustTable table(settings);
    ApplyColorTable(&table);
    table.FreeTables();
}

void ImageSurface::BlendTowardsGrey(int strength, COLORREF colour) {
    if (strength < 1 || strength > 255 || !m_bitmap.header || !m_bitmap.pixels) return;
    const double w = (255 - strength) / 255.0;
    const int grey = static_cast<int>(((colour & 0xFF) + ((colour >> 8) & 0xFF) + ((colour >> 16) & 0xFF)) / 3);
    BYTE table[256];
    // Strength 127 with grey 200 gives w = 128/255, so x = 100 becomes 50 + 99 = 149; at strength
    // 255 every entry is the grey itself. The two weights add up to 1, so the sum stays within a
    // byte.
    for (int x = 0; x < 256; ++x) table[x] = static_cast<BYTE>(static_cast<int>(x * w) + static_cast<int>((1.0 - w) * grey));
    SetFlags(m_bitmap.flags | kModified);
    ApplyTables(m_bitmap, table, table, table);
}
