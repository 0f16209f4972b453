/*
 * Creates GDI pens, brushes and fonts on first use and draws lines, frames and text with them. A
 * GetHandle override makes its object once and returns the same handle until Release deletes it.
 * SelectInto puts that handle into a DC and records it by kind in g_selected; Release goes through
 * ForgetSelected so that the record does not keep a deleted handle. The drawing methods select,
 * draw, then put the DC's previous object back.
 */
#include "gui/SkinResource.h"

#include "gui/SkinBrush.h"
#include "gui/SkinFont.h"
#include "gui/SkinPen.h"
#include "platform/display.h"
#include "platform/wstring.h"

namespace {

// The objects last selected by SelectInto, one per kind (pen, brush, font).
HGDIOBJ g_selected[3] = {nullptr, nullptr, nullptr};
// A stock object shared by the brushes that fill nothing. It is kept apart from m_brush so that
// SkinBrush::Release does not pass it to DeleteObject.
HGDIOBJ g_hollowBrush = nullptr;

}  // namespace

HGDIOBJ SkinResource::GetHandle(HDC) { return nullptr; }

// Returns the object that was in the DC before, which the caller must select back. Null means the
// DC was left as it was.
HGDIOBJ SkinResource::SelectInto(HDC dc) {
    HGDIOBJ handle = GetHandle(dc);
    if (!handle) return nullptr;
    if (m_kind < 3) g_selected[m_kind] = handle;
    return SelectObject(dc, handle);
}

HGDIOBJ SkinResource::GetSelected(DWORD kind) { return kind < 3 ? g_selected[kind] : nullptr; }

void SkinResource::ForgetSelected(HGDIOBJ object) {
    for (HGDIOBJ& selected : g_selected)
        if (selected == object) selected = nullptr;
}

// The slot holds a pointer to the resource, not the resource itself. The slot keeps its pointer
// after the call.
void ReleaseSkinResourceSlot(void* slot, int) {
    SkinResource* object = *static_cast<SkinResource**>(slot);
    if (object) object->Release();
}

HGDIOBJ SkinPen::GetHandle(HDC) {
    if (!m_pen) m_pen = CreatePen(PS_SOLID, m_width, m_colour & 0xFFFFFF);
    return m_pen;
}

void SkinPen::Release() {
    if (!m_pen) return;
    ForgetSelected(m_pen);
    DeleteObject(m_pen);
    m_pen = nullptr;
}

void SkinPen::DrawLine(HDC dc, const POINT* a, const POINT* b) {
    HGDIOBJ previous = SelectInto(dc);
    const POINT points[2] = {*a, *b};
    Polyline(dc, points, 2);
    if (previous) SelectObject(dc, previous);
}

void SkinPen::DrawFrame(HDC dc, const RECT* r) {
    HGDIOBJ previous = SelectInto(dc);
    // The first corner is repeated to close the outline, since Polyline does not join its last
    // point to its first.
    const POINT points[5] = {{r->left, r->top}, {r->left, r->bottom}, {r->right, r->bottom}, {r->right, r->top},
                             {r->left, r->top}};
    Polyline(dc, points, 5);
    if (previous) SelectObject(dc, previous);
}

HGDIOBJ SkinBrush::GetHandle(HDC) {
    // The one colour value with a bit above the low 24 that is tested here gives a hollow brush.
    // Masked like the others it would become 0xFFFFFF, plain white.
    if (m_colour == 0x1FFFFFF) {
        if (!g_hollowBrush) g_hollowBrush = GetStockObject(NULL_BRUSH);
        return g_hollowBrush;
    }
    if (!m_brush) m_brush = CreateSolidBrush(m_colour & 0xFFFFFF);
    return m_brush;
}

void SkinBrush::Release() {
    if (!m_brush) return;
    ForgetSelected(m_brush);
    DeleteObject(m_brush);
    m_brush = nullptr;
}

HGDIOBJ SkinFont::GetHandle(HDC) {
    if (m_font) return m_font;
    LOGFONTW font{};
    // Starting from the system font gives sensible values to the fields not set below, and a face
    // name when m_face is null.
    GetObjectW(GetStockObject(SYSTEM_FONT), sizeof(font), &font);
    if (m_face) {
        wcsncpy(font.lfFaceName, m_face, LF_FACESIZE - 1);
        // wcsncpy writes no terminator when the name fills all 31 characters it may copy.
        font.lfFaceName[LF_FACESIZE - 1] = 0;
    }
    // A negative height asks GDI for character height; a positive one would mean cell height,
    // which includes internal leading.
    font.lfHeight = -m_height;
    font.lfWidth = 0;
    font.lfWeight = (m_flags & SKIN_FONT_BOLD) ? 700 : 400;
    font.lfItalic = (m_flags & SKIN_FONT_ITALIC) ? 1 : 0;
    font.lfUnderline = (m_flags & SKIN_FONT_UNDERLINE) ? 1 : 0;
    font.lfQuality = (m_flags & SKIN_FONT_CLEARTYPE) ? 6 : 7;
    m_font = CreateFontIndirectW(&font);
    return m_font;
}

void SkinFont::Release() {
    if (!m_font) return;
    ForgetSelected(m_font);
    DeleteObject(m_font);
    m_font = nullptr;
}

// Draws text, with an optional shadow, and can shrink the font or shorten the text to fit the
// rectangle's width. With DT_CALCRECT it measures at full size, without shrinking. The DC's object
// and text colour, and m_height, are as before on return.
int SkinFont::DrawText(HDC dc, const WCHAR* text, int length, RECT* rect, UINT flags, COLORREF textColour,
                       COLORREF shadowColour) {
    if (!text || !text[0] || length == 0) return 0;
    HGDIOBJ previous = SelectInto(dc);
    const int heightAtEntry = m_height;
    int result = 0;
    if (flags & DT_CALCRECT) {
        result = ::DrawTextW(dc, text, length, rect, flags);
    } else {
        const COLORREF previousColour = GetTextColor(dc);
        const int border = GetSystemMetrics(SM_CXBORDER);
        const WCHAR* shown = text;
        // A negative length means terminated text; the shortening below needs a real count.
        int shownLength = length < 0 ? static_cast<int>(wcslen(text)) : length;
        int ellipsisWidth = 0;
        UINT drawFlags = flags;
        bool fits = true;
        if ((m_flags & SKIN_FONT_SHRINK) && rect) {
            const LONG width = rect->right - rect->left;
            auto measure = [&](const WCHAR* t, int n) {
                RECT r = *rect;
                ::DrawTextW(dc, t, n, &r, (flags | DT_CALCRECT) & ~DT_WORDBREAK);
                return r.right - r.left;
            };
            // The old object goes back into the DC before Release, because GDI does not properly
            // delete a font still selected. Each round takes off one border width: with a border
            // of 1, height 12 goes to 11, 10 and at the lowest 9.
            while (measure(shown, shownLength) > width && m_height > 9 * border) {
                SelectObject(dc, previous);
                Release();
                m_height -= border;
                SelectInto(dc);
            }
            if (measure(shown, shownLength) > width) {
                // Text still too wide loses characters from its front, so its end stays visible
                // behind a leading ellipsis. Centre and right alignment are dropped because
                // ellipsis and text are placed side by side from the left. A text of 12 characters
                // can lose 5, 5, then 2.
                ellipsisWidth = measure(u"...", 3);
                drawFlags &= ~static_cast<UINT>(DT_CENTER | DT_RIGHT);
                while (shownLength > 0 && measure(shown, shownLength) > width - ellipsisWidth) {
                    const int drop = shownLength < 5 ? shownLength : 5;
                    shown += drop;
                    shownLength -= drop;
                }
                // With no characters left nothing is drawn, not even the ellipsis, and the result
                // is 0.
                fits = shownLength > 0;
            }
        }
        if (fits) {
            auto draw = [&](int dx, COLORREF colour) {
                if (colour != 0x1FFFFFF) SetTextColor(dc, colour & 0xFFFFFF);
                RECT r = rect ? *rect : RECT{0, 0, 0, 0};
                r.left += dx; r.top += dx; r.right += dx; r.bottom += dx;
                if (ellipsisWidth) {
                    RECT e = r;
                    ::DrawTextW(dc, u"...", 3, &e, drawFlags);
                    r.left += ellipsisWidth;
                }
                return ::DrawTextW(dc, shown, shownLength, &r, drawFlags);
            };
            // The shadow goes first, one pixel right and down, so that the text covers it.
            if (shadowColour != 0x1FFFFFF) draw(1, shadowColour);
            result = draw(0, textColour);
        }
        SetTextColor(dc, previousColour);
    }
    if (previous) SelectObject(dc, previous);
    // The cached font has the reduced height. Dropping it makes the next GetHandle build one at
    // full height; this comes after the DC has its old object back.
    if (m_height != heightAtEntry) {
        m_height = heightAtEntry;
        Release();
    }
    return result;
}
