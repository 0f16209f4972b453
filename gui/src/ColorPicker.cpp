/*
 * Runs a popup in which the user picks a colour from a fixed palette. LayoutBands divides the
 * dialog into numbered bands: 0 is the preview, 1 the row of standard colours, and from 2 on come
 * the theme columns. HitTest, GetColor and DrawContent share this numbering, so they must change
 * together. ShowColorPicker sets the starting colour, runs the dialog and writes the result back
 * if it was confirmed and differs.
 */
#include "gui/ColorPicker.h"

#include <algorithm>
#include <new>

#include "gui/BindingEntry.h"
#include "gui/Canvas.h"
#include "gui/Framework.h"
#include "gui/LayoutNode.h"
#include "gui/Skin.h"
#include "platform/display.h"
#include "platform/gdi.h"
#include "platform/rect.h"
#include "platform/windows.h"

namespace {

// COLORREF keeps red in the low byte, so 0x0000FF is pure red.
constexpr COLORREF kStandard[COLORPICKER_COLUMNS] = {0x0000C0, 0x0000FF, 0x00C0FF, 0x00FFFF, 0x50D092,
                                                     0x50B000, 0xF0B000, 0xC07000, 0x602000};
// Stored column by column, five shades for each of the nine columns.
constexpr COLORREF kTheme[COLORPICKER_COLUMNS * COLORPICKER_SHADES] = {
    0x000000, 0x262626, 0x3F3F3F, 0x595959, 0x7F7F7F,   // greys
    0xA5A5A5, 0xBFBFBF, 0xD8D8D8, 0xF2F2F2, 0xFFFFFF,   // light greys
    0xC3D9DD, 0x97BDC4, 0x538993, 0x294449, 0x101B1D,
    0xF0D9C6, 0xE2B38D, 0xD48D54, 0x5D3617, 0x3E240F,
    0xDBDCF2, 0xB7B9E5, 0x9496D9, 0x343795, 0x232463,
    0xDDF1EB, 0xBCE3D7, 0x9BD6C3, 0x3C9276, 0x28614F,
    0xECE0E5, 0xD9C1CC, 0xC7A2B2, 0x7A495F, 0x51313F,
    0xF3EEDB, 0xE8DDB7, 0xDCCD92, 0x9B8531, 0x675820,
    0xDAEAFD, 0xB5D5FB, 0x8FC0FA, 0x096CE3, 0x064897,
};
constexpr COLORREF kOpaque = 0xFF000000;
constexpr COLORREF kFrame = 0x909090;
constexpr int kTitleHeight = 54;   // node offset of the title's height
constexpr DWORD kPointerEvents = 0xD0000000;


// Null when there is no name, skin or root node; the constructor and LayoutBands therefore test
// m_node before using it.
LayoutNode* PopupNode(const char* name) {
    Skin* skin = Framework().GetCurrentSkin();
    if (!name || !skin || !skin->GetRootNode()) return nullptr;
    return skin->FindChildNode(name, LAYOUT_POPUP, nullptr, LAYOUT_POPUP);
}

}  // namespace

ColorPicker::ColorPicker(const char* layoutName, BOOL allowNone)
    : PopupDialog(PopupNode(layoutName)),
      m_allowNone(allowNone),
      m_gap(5 * GetScreenScale()),
      m_swatchWidth(22 * GetScreenScale()),
      m_swatchHeight(22 * GetScreenScale()) {
    if (m_node) m_style = m_node->style;
}

COLORREF ColorPicker::GetColor(int band, int index) const {
    if (index < 0 || index >= COLORPICKER_COLUMNS) return 0;
    if (band == 1) {
        // When "none" is allowed it takes the place of the first standard colour.
        if (m_allowNone && index == 0) return COLORPICKER_NONE;
        return kStandard[index] | kOpaque;
    }
    // A theme column has five shades; anything past them is no colour of the palette.
    const int column = band - 2;
    if (column < 0 || column >= COLORPICKER_COLUMNS || index >= COLORPICKER_SHADES) return 0;
    // Band 4 with index 3 is column 2, entry 13, and gives 0xFF294449.
    return kTheme[column * COLORPICKER_SHADES + index] | kOpaque;
}

void ColorPicker::LayoutBands() {
    const int m = GetScreenScale();
    RECT r = m_rect;
    if (m_node) r.top += m_node->GetShort(kTitleHeight);
    InflateRect(&r, -10 * m, -10 * m);
    const int width = r.right - r.left;
    const int sw = m_swatchWidth;
    m_columns = COLORPICKER_COLUMNS;
    // At scale 1 a width of 240 leaves 42 pixels beside nine swatches of 22, so the gap is 5 and
    // the margin below becomes 1.
    m_gap = (width - m_columns * sw) / (m_columns - 1);
    if (m_gap < 1) {
        // Nine swatches do not fit: fewer columns, and at least one however narrow the picker.
        m_columns = std::clamp(width / std::max(1, 27 * m), 1, COLORPICKER_COLUMNS);
        m_gap = m_columns > 1 ? std::max(0, (width - m_columns * sw) / (m_columns - 1)) : 0;
    }
    // Centres the columns, since the division for the gap leaves a remainder.
    const int margin = (width - m_columns * sw - (m_columns - 1) * m_gap) / 2;
    const LONG left = r.left + margin, right = r.right - margin;
    m_bands[0] = RECT{r.left, r.top, r.right, r.top + 30 * m};
    m_bands[1] = RECT{left, r.bottom - m_swatchHeight, right, r.bottom};
    const LONG top = m_bands[0].bottom + 5 * m;
    const LONG lower = m_bands[1].top - 5 * m;
    // Clamped at 0 so that a very low picker does not turn the columns upside down.
    const LONG shade = std::max<LONG>(0, (lower - top) / COLORPICKER_SHADES);
    // The two extra pixels belong to the last shade. DrawContent subtracts them again to recover
    // the shade height, so both places must agree.
    const LONG bottom = top + COLORPICKER_SHADES * shade + 2;
    for (int c = 0; c < COLORPICKER_COLUMNS; ++c) {
        if (c >= m_columns) {
            // Columns that do not fit are emptied, so no rectangle from an earlier layout stays
            // behind.
            m_bands[c + 2] = RECT{0, 0, 0, 0};
            continue;
        }
        const LONG x = left + c * (sw + m_gap);
        m_bands[c + 2] = RECT{x, top, x + sw, bottom};
    }
}

void ColorPicker::OnCreate(Element* parent) {
    PopupDialog::OnCreate(parent);
    LayoutBands();
}

void ColorPicker::Layout(const RECT* parentRect, DWORD flags) {
    PopupDialog::Layout(parentRect, flags);
    // The bands derive from m_rect, so they are computed after the base class has done its layout.
    LayoutBands();
}

int ColorPicker::HitTest(POINT point, COLORREF* colour) {
    // Starts at 1 because the preview cannot be picked. The result is the band number, or -1
    // between the swatches.
    for (int band = 1; band < 2 + m_columns; ++band) {
        const RECT& r = m_bands[band];
        if (!PtInRect(&r, point)) continue;
        COLORREF found;
        if (band == 1) {
            const int per = std::max<int>(1, (r.right - r.left) / m_columns);
            found = GetColor(1, std::min<int>((point.x - r.left) / per, m_columns - 1));
        } else {
            const int per = std::max<int>(1, (r.bottom - r.top) / COLORPICKER_SHADES);
            // The clamp gives the two extra pixels at the bottom to the last shade. A column 102
            // high has shades of 20, and offset 101 would otherwise yield index 5.
            found = GetColor(band, std::min<int>((point.y - r.top) / per, COLORPICKER_SHADES - 1));
        }
        if (colour) *colour = found;
        return band;
    }
    return -1;
}

DWORD ColorPicker::OnInput(InputEvent* event) {
    if (!event || !(event->code & kPointerEvents)) return GESTURE_RAW;
    const POINT at{event->currentX, event->currentY};
    COLORREF colour = 0;
    // A new colour repaints the preview and returns before the release test, so a release that
    // itself brings a new colour leaves the dialog open.
    if (HitTest(at, &colour) >= 0 && colour != m_color) {
        m_color = colour;
        Invalidate(&m_bands[0]);
        UpdateHost();
        return GESTURE_RAW;
    }
    // A release on the current colour, or anywhere else inside the picker, confirms; one outside
    // cancels.
    if (event->code & INPUT_RELEASE) EndDialog(PtInRect(&m_rect, at) ? IDOK : IDCANCEL);
    return GESTURE_RAW;
}

void ColorPicker::DrawSwatch(Canvas* canvas, const RECT& rect, COLORREF colour, BOOL frame) {
    // "None" has no colour to fill with and is drawn as a diagonal cross through GDI.
    if (colour == COLORPICKER_NONE) {
        HDC dc = canvas->GetMemoryDC();
        if (dc && rect.right > rect.left && rect.bottom > rect.top) {
            // The previous pen is put back afterwards, because the DC belongs to the canvas.
            HGDIOBJ old = SelectObject(dc, GetStockObject(BLACK_PEN));
            MoveToEx(dc, rect.left, rect.top, nullptr);
            LineTo(dc, rect.right - 1, rect.bottom - 1);
            MoveToEx(dc, rect.right - 1, rect.top, nullptr);
            LineTo(dc, rect.left, rect.bottom - 1);
            SelectObject(dc, old);
        }
    } else {
        // The forced alpha of 255 makes FillRect take its opaque path.
        canvas->FillRect(&rect, kOpaque | (colour & 0xFFFFFF));
    }
    if (frame) canvas->DrawFrame(&rect, kFrame, 1);
}

void ColorPicker::DrawContent(Canvas* canvas, const RECT* clip) {
    PopupDialog::DrawContent(canvas, clip);
    if (!canvas) return;
    RECT part;
    for (int band = 0; band < 2 + m_columns; ++band) {
        const RECT& r = m_bands[band];
        // Skips bands outside the clip, so a colour change that invalidates just the preview need
        // not redraw the palette.
        if (clip && !IntersectRect(&part, &r, clip)) continue;
        if (band == 0) {
            DrawSwatch(canvas, r, m_color, 0);
        } else if (band == 1) {
            for (int c = 0; c < m_columns; ++c) {
                const LONG x = r.left + c * (m_swatchWidth + m_gap);
                DrawSwatch(canvas, RECT{x, r.top, x + m_swatchWidth, r.bottom}, GetColor(1, c), 1);
            }
        } else {
            const LONG shade = (r.bottom - r.top - 2) / COLORPICKER_SHADES;
            for (int k = 0; k < COLORPICKER_SHADES; ++k) {
                // The last cell runs to the band's bottom and so covers the two extra pixels.
                const RECT cell{r.left, r.top + k * shade, r.right,
                                k == COLORPICKER_SHADES - 1 ? r.bottom : r.top + (k + 1) * shade};
                DrawSwatch(canvas, cell, GetColor(band, k), 0);
            }
            canvas->DrawFrame(&r, kFrame, 1);
        }
    }
}

BOOL ShowColorPicker(Element* owner, COLORREF* colour, UINT titleId, BOOL allowNone) {
    if (!colour) return 0;
    // The row of type 0 ends the table; FindBindingEntry stops there.
    BindingEntry table[] = {
        {2073, "Title", 0, titleId, 0, nullptr},
        {0, nullptr, 0, 0, 0, nullptr},
    };
    ColorPicker* picker = new (std::nothrow) ColorPicker("ColorPicker", allowNone);
    if (!picker) return 0;
    // Set before Run, so the preview starts with the caller's colour.
    picker->SetCurrentColor(*colour);
    const UINT code = picker->Run(owner, table);
    // Confirming without a different choice counts as no change, and *colour then stays as it was.
    const BOOL changed = code == IDOK && picker->GetCurrentColor() != *colour;
    if (changed) *colour = picker->GetCurrentColor();
    if (owner) {
        owner->Invalidate(nullptr);
        owner->UpdateHost();
    }
    delete picker;
    return changed;
}
