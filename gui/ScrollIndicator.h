#pragma once
// The thin bar beside a scroll view's content: a track with a thumb that
// follows the scroll position and can be dragged to scroll the view.
#include "gui/Element.h"
#include "gui/ScrollIndicatorOwner.h"
#include "platform/windowstyles.h"


// The look of an indicator: bar thickness, the thumb length used on short
// tracks, the thumb's inset across the bar and the thumb's colour.
struct IndicatorTemplate {
    int thickness = 8;
    int thumbLength = 40;
    int inset = 2;
    DWORD thumbColour = 0xFF808080u;   // 0: no thumb is drawn
};

struct LayoutNode;
class Skin;

// Layout node types of the skin's indicator and preview looks.
constexpr UINT LAYOUT_SCROLL_INDICATOR = 2050;
constexpr UINT LAYOUT_LETTER_PREVIEW = 2051;

// Record offsets of an indicator node's words: bar thickness, thumb length,
// thumb inset (int16 each) and the thumb's entry, whose colour is the thumb's.
constexpr int kIndicatorThickness = 44, kIndicatorThumbLength = 46, kIndicatorInset = 48, kIndicatorThumb = 50;

// The skin's first node of a type (low 12 bits), null without a skin or node.
LayoutNode* FindIndicatorNode(Skin* skin, UINT type);
// Reads an indicator node into look (an entry 0 leaves no thumb).
void ReadIndicatorTemplate(Skin* skin, const LayoutNode* node, IndicatorTemplate* look);

class ScrollIndicator : public Element {
public:
    static constexpr DWORD kStyle = 0x4000400;

    ScrollIndicator(const IndicatorTemplate* look, ScrollIndicatorOwner* owner, BOOL vertical);
    ~ScrollIndicator() override;

    // 0 takes the skin's indicator node, else the built-in look.
    virtual void SetTemplate(const IndicatorTemplate* look);
    // Takes the rectangle narrowed to the bar's thickness at its right
    // (vertical) or bottom (horizontal) edge.
    virtual void Place(const RECT* rect);
    // Sets the position and moves the thumb without repaint.
    virtual void SetPos(int position);
    // Copies the record and moves the thumb with repaint.
    virtual void SetScrollInfo(const SCROLLINFO* info);

    void DrawContent(Canvas* canvas, const RECT* clip) override;
    DWORD OnInput(InputEvent* event) override;
    void DrawThumb(Canvas* canvas, const RECT* clip);

    const RECT& GetThumb() const { return m_thumb; }
    const SCROLLINFO& GetScrollInfo() const { return m_info; }
    BOOL IsVertical() const { return m_vertical; }

protected:
    void UpdateThumb(BOOL repaint);

    IndicatorTemplate m_look;
    SCROLLINFO m_info;
    BOOL m_vertical;
    RECT m_thumb{0, 0, 0, 0};
    POINT m_pressOffset{0, 0};
    ScrollIndicatorOwner* m_owner;
};
