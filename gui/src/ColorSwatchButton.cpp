/*
 * Paints the usual button content and then, on top, a framed swatch of the element's colour, inset
 * by five border widths.
 */
#include "gui/ColorSwatchButton.h"

#include "gui/Canvas.h"
#include "platform/display.h"
#include "platform/rect.h"

void ColorSwatchButton::DrawContent(Canvas* canvas, const RECT* clip) {
    ButtonElement::DrawContent(canvas, clip);
    if (!canvas) return;
    const int m = GetSystemMetrics(SM_CXBORDER);
    RECT r = GetRect();
    InflateRect(&r, -5 * m, -5 * m);
    if (r.right <= r.left || r.bottom <= r.top) return;
    canvas->DrawFrame(&r, kFrameColour, 1);
    InflateRect(&r, -1, -1);
    // kNoColour leaves just the frame; otherwise the top byte is replaced by full alpha.
    if (r.right > r.left && r.bottom > r.top && GetColour() != kNoColour)
        canvas->FillRect(&r, 0xFF000000u | (GetColour() & 0xFFFFFF));
}
