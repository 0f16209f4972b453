#pragma once
#include "platform/gdi.h"

// A GDI font made from a logical font scaled by the screen's scale factor
// and kept selected in a DC; draws multi-line text turned by quarter turns
// (the escapement) and with a drop shadow.
class ScaledFont {
public:
    ScaledFont() = default;
    ~ScaledFont() { Release(); }
    ScaledFont(const ScaledFont&) = delete;
    ScaledFont& operator=(const ScaledFont&) = delete;

    // 1/0: the LOGFONT with height and width times SM_CXBORDER, selected into dc.
    int Create(HDC dc, const LOGFONTW& font);
    void Release();

    // Width of the widest line, sum of the line heights; the last line's
    // height in *lastLineHeight. Lines end at CR (CR LF is one break).
    SIZE MeasureTextLines(SIZE* size, HDC dc, const WCHAR* text, int* lastLineHeight) const;
    // Measures and (unless measureOnly) draws the text with the rectangle's
    // left-top as anchor; the covered rectangle is written back. 1/0.
    int DrawRotatedText(HDC dc, const WCHAR* text, RECT* rect, int measureOnly) const;
    // The text over its shadow moved by offset; the rectangle becomes the
    // union of both. Always 1.
    int DrawShadowText(HDC dc, const WCHAR* text, RECT* rect, COLORREF shadowColor, int offset, int measureOnly) const;

    const LOGFONTW& GetLogFont() const { return m_logfont; }
    HFONT GetHandle() const { return m_font; }

private:
    LOGFONTW m_logfont{};
    HFONT m_font = nullptr;
    HGDIOBJ m_previous = nullptr;
    HDC m_dc = nullptr;
};
