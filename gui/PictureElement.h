#pragma once
#include "gui/Element.h"

// A picture of the skin: draws its layout node's image (or fill) entry in
// its rectangle, once, under its children.
class PictureElement : public Element {
public:
    static constexpr UINT kType = 2076;

    PictureElement(const RECT* rect, UINT commandId, LayoutNode* node);
    ~PictureElement() override;

    // The picture is the content: no separate background pass.
    void DrawBackground(Canvas* canvas, const RECT* clip) override;
    void DrawContent(Canvas* canvas, const RECT* clip) override;
};
