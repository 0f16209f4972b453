#pragma once
#include "gui/SkinResource.h"

// A solid brush of the skin; the no-colour value is the shared hollow brush.
class SkinBrush : public SkinResource {
public:
    explicit SkinBrush(COLORREF colour) : SkinResource(SKIN_BRUSH) { m_colour = colour; }

    HGDIOBJ GetHandle(HDC dc) override;
    void Release() override;

private:
    HBRUSH m_brush = nullptr;
};
