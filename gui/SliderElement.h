#pragma once
#include "gui/Element.h"

class TextElement;

// A horizontal slider: a thumb dragged along a track picks an integer in a
// range; the value shows in an optional "Value" label and goes to the host
// window as WM_COMMAND at touch-down (id | 0x10000), while dragging (id) and
// at release (id | 0x20000).
class SliderElement : public Element {
public:
    static constexpr UINT kType = 2075;
    static constexpr DWORD kNoColour = 0x1FFFFFF;

    SliderElement(const RECT* rect, UINT commandId, LayoutNode* node);
    ~SliderElement() override;

    void SetRange(int minimum, int maximum);
    virtual void SetValue(int value);
    int GetValue() const { return m_value; }
    int GetMinimum() const { return m_minimum; }
    int GetMaximum() const { return m_maximum; }
    const RECT& GetTrackRect() const { return m_track; }
    // The thumb's rectangle for a value (the track's height).
    void ThumbRect(int value, RECT* out);
    void ReleaseImages();

    void OnCreate(Element* parent) override;
    void DrawContent(Canvas* canvas, const RECT* clip) override;
    void Layout(const RECT* parentRect, DWORD flags) override;
    DWORD OnInput(InputEvent* event) override;

private:
    // Thumb width and track length, computed once the skin can tell them.
    void ComputeGeometry();
    int ValueAt(int x);

    Element* m_icon = nullptr;
    TextElement* m_valueLabel = nullptr;
    RECT m_track{0, 0, 0, 0};
    float m_pixelsPerUnit = 0;
    int m_minimum = 0;
    int m_maximum = 100;
    int m_value = -1;
    int m_trackLength = 0;
    int m_thumbWidth = 0;
};
