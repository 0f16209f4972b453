#pragma once
#include "gui/SkinResource.h"

// A solid pen of the skin: outlines and lines.
class SkinPen : public SkinResource {
public:
    SkinPen(COLORREF colour, int width) : SkinResource(SKIN_PEN), m_width(width) { m_colour = colour; }

    HGDIOBJ GetHandle(HDC dc) override;
    void Release() override;

    void DrawLine(HDC dc, const POINT* a, const POINT* b);
    // The closed outline through the rectangle's corners as given.
    void DrawFrame(HDC dc, const RECT* rect);
    int GetWidth() const { return m_width; }

private:
    int m_width;
    HPEN m_pen = nullptr;
};
