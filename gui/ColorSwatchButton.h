#pragma once
#include "gui/ButtonElement.h"

// A settings button that shows a colour: the button, then inside it a
// framed swatch filled with the button's colour.
class ColorSwatchButton : public ButtonElement {
public:
    static constexpr COLORREF kFrameColour = 0x909090;

    void DrawContent(Canvas* canvas, const RECT* clip) override;
};
