#pragma once
#include "gui/Element.h"
#include "imaging/ImageSurface.h"

// Shows a decoded picture of its own, set by the code that owns it, drawn 1:1
// (centred or cropped as its image entry's placement bits say, framed with
// an optional pen), or, while it holds none, its skin image entry.
class PictureElement : public Element {
public:
    static constexpr UINT kType = 2076;
    // Placement bits of the image entry's word at offset 8.
    static constexpr DWORD kCentreVertically = 0x1;
    static constexpr DWORD kCentreHorizontally = 0x2;

    PictureElement(const RECT* rect, UINT commandId, LayoutNode* node);
    ~PictureElement() override;

    // The picture shown instead of the skin image.
    ImageSurface* GetSurface() { return &m_surface; }
    int GetImageEntry() const { return m_imageEntry; }

    void OnCreate(Element* parent) override;
    void DrawContent(Canvas* canvas, const RECT* clip) override;

private:
    int m_imageEntry = 0;   // node field 44
    ImageSurface m_surface;
};
