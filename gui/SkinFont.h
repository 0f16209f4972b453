#pragma once
#include "gui/SkinResource.h"

// Flags of a skin font.
constexpr BYTE SKIN_FONT_CLEARTYPE = 0x01;
constexpr BYTE SKIN_FONT_BOLD = 0x02;
constexpr BYTE SKIN_FONT_ITALIC = 0x04;
constexpr BYTE SKIN_FONT_UNDERLINE = 0x08;
constexpr BYTE SKIN_FONT_SHRINK = 0x40;

// A font of the skin: the system font's face (or a named one) at a pixel
// height, made on first use; draws text shrunk to fit and cut with an
// ellipsis, over an optional shadow.
class SkinFont : public SkinResource {
public:
    // face: a text that outlives the font (the skin's pool), or null.
    SkinFont(const WCHAR* face, int height, BYTE flags)
        : SkinResource(SKIN_FONT), m_face(face), m_height(height), m_flags(flags) {}

    HGDIOBJ GetHandle(HDC dc) override;
    void Release() override;

    // The DrawTextW result (the text height), 0 for an empty text. With
    // DT_CALCRECT only measures. Colours of 0x1FFFFFF are not set.
    int DrawText(HDC dc, const WCHAR* text, int length, RECT* rect, UINT flags, COLORREF textColour,
                 COLORREF shadowColour);

    int GetHeight() const { return m_height; }
    BYTE GetFlags() const { return m_flags; }
    const WCHAR* GetFace() const { return m_face; }

private:
    const WCHAR* m_face;
    int m_height;
    BYTE m_flags;
    HFONT m_font = nullptr;
};
