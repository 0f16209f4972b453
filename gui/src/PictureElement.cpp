#include "gui/PictureElement.h"

#include "gui/Framework.h"
#include "gui/LayoutNode.h"
#include "gui/Skin.h"

PictureElement::PictureElement(const RECT* rect, UINT commandId, LayoutNode* node) : Element(rect, commandId, node) {}

PictureElement::~PictureElement() = default;

void PictureElement::DrawBackground(Canvas*, const RECT*) {}

void PictureElement::DrawContent(Canvas* canvas, const RECT* clip) {
    if (canvas && m_node && m_node->content > 0)
        if (Skin* skin = Framework().GetCurrentSkin()) skin->DrawResource(canvas, m_node->content, &m_rect, -1);
    Element::DrawContent(canvas, clip);
}
