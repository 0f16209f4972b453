#pragma once
#include "gui/BitmapView.h"
#include "gui/Element.h"

class TextElement;

// Button style bits beyond the element's own.
constexpr DWORD BUTTON_CHECKED = 0x4;         // also the pressed look while the finger is down
constexpr DWORD BUTTON_IMAGES = 0x80000;
constexpr DWORD BUTTON_TOGGLE = 0x2000000;
// The high words of the command a release inside a button sends.
constexpr WORD BUTTON_NOW_CHECKED = 1;
constexpr WORD BUTTON_NOW_UNCHECKED = 2;

// A push or toggle button drawn from its skin entries or from picture views,
// with a label that gives way to a "Pressed" label while it is checked.
class ButtonElement : public Element {
public:
    static constexpr UINT kType = 2070;
    static constexpr COLORREF kNoColour = 0x1FFFFFF;

    ButtonElement();
    static ButtonElement* ButtonElementForNode(const RECT* rect, UINT commandId, const WCHAR* text, COLORREF colour,
                                               DWORD style, LayoutNode* node);

    virtual void Setup(const RECT* rect, UINT commandId, const WCHAR* text, COLORREF colour, DWORD style);
    virtual void SetImages(const RECT* rect, UINT commandId, const BitmapView* normal, const BitmapView* pressed,
                           COLORREF colour, const BitmapView* icon);
    // Applies the checked and disabled bits of set and clear.
    void ModifyState(DWORD set, DWORD clear);
    void SetChecked(BOOL checked);
    BOOL IsChecked() const { return (m_style & BUTTON_CHECKED) != 0; }
    COLORREF GetColour() const { return m_colour; }
    TextElement* GetLabel() const { return m_label; }
    TextElement* GetPressedLabel() const { return m_pressedLabel; }
    const BitmapView& GetNormalView() const { return m_normal; }
    const BitmapView& GetIconView() const { return m_icon; }

    void OnCreate(Element* parent) override;
    void DrawContent(Canvas* canvas, const RECT* clip) override;
    DWORD OnInput(InputEvent* event) override;
    Element* HitTest(const POINT* point) override;

private:
    TextElement* m_pressedLabel = nullptr;
    COLORREF m_colour = kNoColour;
    BitmapView m_normal{};
    BitmapView m_pressed{};
    BitmapView m_icon{};
    TextElement* m_label = nullptr;
    // The text Setup was given before the label child existed.
    WCHAR m_pendingText[64] = {};
    bool m_hasPendingText = false;
};
