/*
 * Draws a picture: the element's own bitmap if it has one, otherwise the skin image named by its
 * layout node. The own bitmap is centred or cut according to the flags of that same skin entry,
 * and the children are drawn on top in either case.
 */
#include "gui/PictureElement.h"

#include <cstdlib>

#include "gui/BitmapView.h"
#include "gui/Canvas.h"
#include "gui/Framework.h"
#include "gui/LayoutNode.h"
#include "gui/Skin.h"
#include "gui/SkinImage.h"

namespace {

constexpr int kImageEntry = 44;
constexpr int kPenEntry = 46;

// Along one axis: the destination moves by half of what the element has to
// spare, or the source is cut to the element, centred.
void Place(LONG elementSize, LONG pictureSize, LONG* destination, LONG* sourceStart, LONG* sourceEnd) {
    const LONG d = elementSize - pictureSize;
    // A picture of 60 in an element of 100 moves by 20. A picture of 100 in an element of 60 stays
    // put and shows its part from 20 to 80. Equal sizes change nothing.
    if (d > 0) {
        *destination += d / 2;
    } else if (d < 0) {
        *sourceStart = -d / 2;
        *sourceEnd = *sourceStart + elementSize;
    }
}

}  // namespace

PictureElement::PictureElement(const RECT* rect, UINT commandId, LayoutNode* node) : Element(rect, commandId, node) {}

PictureElement::~PictureElement() { m_surface.Release(TRUE); }

void PictureElement::OnCreate(Element* parent) {
    Element::OnCreate(parent);
    m_imageEntry = m_node ? m_node->GetShort(kImageEntry) : 0;
}

void PictureElement::DrawContent(Canvas* canvas, const RECT* clip) {
    Skin* skin = Framework().GetCurrentSkin();
    if (canvas && m_surface.HasBitmap()) {
        // Bitmap heights can be negative for top-down rows, while placement needs the plain size.
        const LONG width = m_surface.GetWidth(), height = std::abs(m_surface.GetHeight());
        RECT source{0, 0, width, height};
        POINT at{m_rect.left, m_rect.top};
        // Without a skin or an image entry the flags are 0, so the bitmap is drawn uncut from the
        // top left corner.
        const DWORD placement = (skin && m_imageEntry) ? skin->GetEntry(m_imageEntry).GetDword(8) : 0;
        if (placement & kCentreHorizontally)
            Place(m_rect.right - m_rect.left, width, &at.x, &source.left, &source.right);
        if (placement & kCentreVertically)
            Place(m_rect.bottom - m_rect.top, height, &at.y, &source.top, &source.bottom);
        BitmapView view;
        InitBitmapView(&view, m_surface.GetBitmap(), &source);
        canvas->DrawBitmap(&at, &view.bitmap, nullptr, 0, 0, 0);
        if (const int pen = m_node ? m_node->GetShort(kPenEntry) : 0; skin && pen) {
            // The pen resource follows the part really drawn, after centring and cutting, not the
            // element's edges.
            RECT drawn{at.x, at.y, at.x + source.right - source.left, at.y + source.bottom - source.top};
            skin->DrawResource(canvas, pen, &drawn, -1);
        }
    } else if (canvas && skin && m_imageEntry) {
        const SkinEntry entry = skin->GetEntry(m_imageEntry);
        // Both the entry kind and the object kind are checked before the cast to SkinImage.
        SkinResource* object = entry.GetKind() == SKIN_ENTRY_IMAGE ? skin->GetResourceObject(m_imageEntry) : nullptr;
        if (object && object->GetKind() == SKIN_IMAGE) {
            auto* image = static_cast<SkinImage*>(object);
            // The fill colour has to be in the palette before the image is drawn below.
            if (image->GetRecord().fillColour != SKIN_NO_COLOUR) image->SetPaletteColor(image->GetRecord().fillColour);
        }
        skin->DrawResource(canvas, m_imageEntry, &m_rect, -1);
    }
    DrawChildren(canvas, clip);
}
