#pragma once
#include "gui/Element.h"

class Allocator;

// A label: draws its text with a text entry of the skin (font, colour and
// DrawText flags), greyed with a second colour while the element is disabled.
class TextElement : public Element {
public:
    static constexpr int kInlineLength = 24;
    static constexpr COLORREF kDefaultDisabledColour = 0x909090;

    TextElement(LayoutNode* node, const RECT* rect, UINT commandId, const WCHAR* text);
    ~TextElement() override;

    // Nothing when the text is the current one; 0 when memory ran out (the
    // label is then empty).
    BOOL SetText(const WCHAR* text);
    const WCHAR* GetText() const { return m_text; }
    bool IsInline() const { return m_text == m_inline; }
    // Sizes the label's height to its text.
    void FitHeight(const RECT* rect);

    void SetTextEntryOverride(UINT entry) { m_textEntryOverride = entry; }
    COLORREF GetDisabledColour() const { return m_disabledColour; }

    void OnCreate(Element* parent) override;
    void DrawContent(Canvas* canvas, const RECT* clip) override;

private:
    void Init();
    void FreeText();
    int TextEntry() const { return m_textEntryOverride ? static_cast<int>(m_textEntryOverride) : m_nodeTextEntry; }

    WCHAR* m_text = m_inline;
    UINT m_textEntryOverride = 0;
    COLORREF m_disabledColour = kDefaultDisabledColour;
    WCHAR m_inline[kInlineLength] = {};
    SHORT m_nodeTextEntry = 0;
    Allocator* m_textAllocator = nullptr;   // where a long text came from
};
