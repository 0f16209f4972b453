/*
 * Creates a font scaled by the screen's border width, keeps it selected in a DC until release, and
 * measures and draws multi-line text upright or in quarter turns. Drawing measures first, derives
 * the covered rectangle from the anchor at the given rectangle's top left corner, and writes it
 * back through the same parameter. The shadow variant runs that drawing twice and returns the
 * union. Measuring uses whatever font the passed DC holds, while the angle comes from the stored
 * LOGFONT, so the font should be selected in that DC first.
 */
#include "gui/ScaledFont.h"

#include <algorithm>
#include <vector>

#include "platform/display.h"
#include "platform/wstring.h"

namespace {

struct LineSpan {
    const WCHAR* start;
    int length;
};

// The lines of a text: each ends at a CR; an LF right after a CR belongs to the break.
std::vector<LineSpan> SplitLines(const WCHAR* text) {
    std::vector<LineSpan> lines;
    const WCHAR* start = text;
    const WCHAR* p = text;
    for (;; ++p) {
        if (*p == u'\r' || *p == 0) {
            lines.push_back(LineSpan{start, static_cast<int>(p - start)});
            if (*p == 0) break;
            // Reading p[1] stays inside the text: after a CR comes at least the terminator.
            // "a\r\nb" gives "a" and "b", "a\r" gives "a" and an empty line, and a lone LF breaks
            // nothing.
            if (p[1] == u'\n') ++p;
            start = p + 1;
        }
    }
    return lines;
}

// Escapement is in tenths of a degree. Only exact quarter turns count as rotated; 450, for
// example, is laid out as 0.
int Angle(const LOGFONTW& lf) {
    switch (lf.lfEscapement) {
    case 900:
    case 1800:
    case 2700: return lf.lfEscapement;
    default: return 0;
    }
}

}  // namespace

int ScaledFont::Create(HDC dc, const LOGFONTW& font) {
    // The earlier font must leave its DC before m_font and m_dc are overwritten, or it could no
    // longer be restored and deleted.
    Release();
    m_logfont = font;
    const int m = GetSystemMetrics(SM_CXBORDER);
    m_logfont.lfHeight *= m;
    m_logfont.lfWidth *= m;
    m_font = CreateFontIndirectW(&m_logfont);
    if (!m_font) return 0;
    m_dc = dc;
    m_previous = SelectObject(dc, m_font);
    return 1;
}

void ScaledFont::Release() {
    if (!m_font) return;
    // GDI objects must not be deleted while selected, so the previous font goes back first. The DC
    // given to Create must therefore still exist here.
    if (m_dc && m_previous) SelectObject(m_dc, m_previous);
    DeleteObject(m_font);
    m_font = nullptr;
    m_previous = nullptr;
    m_dc = nullptr;
}

SIZE ScaledFont::MeasureTextLines(SIZE* size, HDC dc, const WCHAR* text, int* lastLineHeight) const {
    SIZE total{0, 0};
    int last = 0;
    // Each line is measured by its length: the caller's text is only read.
    for (const LineSpan& line : SplitLines(text ? text : u"")) {
        SIZE s{0, 0};
        int fit = 0;
        // The extent limit of 0 affects only the fit count, which is ignored; s still covers the
        // whole line.
        GetTextExtentExPointW(dc, line.start, line.length, 0, &fit, nullptr, &s);
        total.cx = std::max(total.cx, s.cx);
        total.cy += s.cy;
        last = s.cy;
    }
    if (lastLineHeight) *lastLineHeight = last;
    if (size) *size = total;
    return total;
}

int ScaledFont::DrawRotatedText(HDC dc, const WCHAR* text, RECT* rect, int measureOnly) const {
    // Returns 0 with rect untouched when there is nothing to draw.
    if (std::abs(m_logfont.lfHeight) < 1 || !text || !text[0] || !rect) return 0;
    int last = 0;
    const SIZE size = MeasureTextLines(nullptr, dc, text, &last);
    const LONG x = rect->left, y = rect->top, w = size.cx, h = size.cy;
    const int angle = Angle(m_logfont);
    RECT covered;
    switch (angle) {
    // With the anchor at (100, 100) and text 60 wide and 20 high, this gives {100, 40, 120, 100}:
    // the text climbs from the anchor and its lines follow to the right.
    case 900: covered = RECT{x, y - w, x + h, y}; break;
    case 1800: covered = RECT{x - w, y - h, x, y}; break;
    case 2700: covered = RECT{x - h, y, x, y + w}; break;
    default: covered = RECT{x, y, x + w, y + h}; break;
    }
    if (!measureOnly) {
        SetBkMode(dc, TRANSPARENT);
        const UINT base = DT_NOPREFIX | DT_NOCLIP;
        if (angle == 0) {
            RECT r = covered;
            DrawTextW(dc, text, -1, &r, base | DT_WORDBREAK);
        } else {
            RECT r = covered;
            const std::vector<LineSpan> lines = SplitLines(text);
            if (angle == 900) {
                // DT_BOTTOM starts the text one line height above the band's bottom, as if it were
                // horizontal. Lowering the bottom by that height puts the start back on the
                // anchor's y.
                r.bottom += last;
                for (const LineSpan& line : lines) {
                    RECT band{r.left, r.top, r.left + last, r.bottom};
                    DrawTextW(dc, line.start, line.length, &band, base | DT_SINGLELINE | DT_BOTTOM);
                    r.left = band.right;
                }
            } else if (angle == 1800) {
                r.bottom += last;
                r.right = 2 * r.right - r.left;
                for (const LineSpan& line : lines) {
                    // Each upside-down line starts at the anchor: its band ends
                    // one line width past it (the same as the widest line's).
                    SIZE ls{0, 0};
                    GetTextExtentPoint32W(dc, line.start, line.length, &ls);
                    RECT band{r.left, r.bottom - last, covered.right + ls.cx, r.bottom};
                    DrawTextW(dc, line.start, line.length, &band, base | DT_SINGLELINE | DT_RIGHT | DT_BOTTOM);
                    r.bottom = band.top;
                }
            } else {
                // Text running down extends to the left of its starting point, so the first band
                // begins at the anchor's x and each later one lies a line further left.
                r.right += last;
                for (const LineSpan& line : lines) {
                    RECT band{r.right - last, r.top, r.right, r.bottom};
                    DrawTextW(dc, line.start, line.length, &band, base | DT_SINGLELINE);
                    r.right = band.left;
                }
            }
        }
    }
    *rect = covered;
    return 1;
}

int ScaledFont::DrawShadowText(HDC dc, const WCHAR* text, RECT* rect, COLORREF shadowColor, int offset,
                               int measureOnly) const {
    if (!rect) return 1;
    if (offset == 0) {
        DrawRotatedText(dc, text, rect, measureOnly);
        return 1;
    }
    // The offset turns with the text, so the shadow stays on the same side of the letters: an
    // offset of 2 becomes (2, -2) at 900 and (-2, 2) at 2700.
    int dx = offset, dy = offset;
    switch (Angle(m_logfont)) {
    case 900: dy = -offset; break;
    case 1800: dx = -offset; dy = -offset; break;
    case 2700: dx = -offset; break;
    default: break;
    }
    RECT shadow{rect->left + dx, rect->top + dy, rect->right + dx, rect->bottom + dy};
    const COLORREF textColor = GetTextColor(dc);
    if (!measureOnly) SetTextColor(dc, shadowColor);
    DrawRotatedText(dc, text, &shadow, measureOnly);
    if (!measureOnly) SetTextColor(dc, textColor);
    // DrawRotatedText overwrites its rectangle, so the body works on a copy. It is drawn after the
    // shadow in order to lie on top.
    RECT body = *rect;
    DrawRotatedText(dc, text, &body, measureOnly);
    rect->left = std::min(body.left, shadow.left);
    rect->top = std::min(body.top, shadow.top);
    rect->right = std::max(body.right, shadow.right);
    rect->bottom = std::max(body.bottom, shadow.bottom);
    return 1;
}
