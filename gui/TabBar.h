#pragma once
#include "gui/BitmapView.h"
#include "gui/Element.h"
#include "platform/types.h"

// Style bits of a tab bar element.
constexpr DWORD TABBAR_MOMENTARY = 0x4;   // a release leaves no tab selected

// One tab: where it is, its command (also the string id of its label), the
// cell of the bar's image lists and the pictures cut from them.
struct TabItem {
    RECT rect;                 // host client coordinates
    UINT commandId;
    int imageIndex;
    BitmapView normal;         // cell of the normal image list
    BitmapView selected;       // cell of the selected image list; empty without one
    BitmapView normalMask;     // mask plane of the normal picture
};

// The skinned row of picture tabs (layout type 2071). A tap selects a tab
// and posts WM_COMMAND (tab command | previous selection << 16, tab index)
// to the host window.
class TabBar : public Element {
public:
    static constexpr UINT kType = 2071;
    static constexpr int kGrowStep = 20;

    TabBar(const RECT* rect, UINT commandId, LayoutNode* node);
    ~TabBar() override;

    // Adds a tab before index (clamped to the count); answers where it went,
    // or -1 when memory ran out.
    int AddTab(int index, UINT commandId, int imageIndex);
    BOOL InsertTab(int index, const TabItem& item);
    // Frees every tab; no tab is selected afterwards.
    void RemoveAllTabs();
    // Answers the previous selection; an index equal to the current one or
    // not below the tab count changes nothing. -1 clears the selection.
    int SetSelection(int index);
    // The tab under point (equal columns over the bar's width), -1 for none.
    using Element::HitTest;
    int HitTest(POINT point) const;
    void InvalidateTab(int index);
    virtual void LayoutTabs();

    int GetTabCount() const { return m_count; }
    const TabItem* GetTab(int index) const { return index >= 0 && index < m_count ? &m_tabs[index] : nullptr; }
    int GetSelection() const { return m_selection; }
    SIZE GetCellSize() const { return SIZE{m_cellWidth, m_cellHeight}; }

    void OnCreate(Element* parent) override;
    void DrawContent(Canvas* canvas, const RECT* clip) override;
    void Layout(const RECT* parentRect, DWORD flags) override;
    DWORD OnInput(InputEvent* event) override;

private:
    void DrawTab(Canvas* canvas, int index);
    RECT CellRect(const TabItem& tab) const;

    int m_cellWidth = 0;
    int m_cellHeight = 0;
    int m_pressSelection = -1;
    TabItem* m_tabs = nullptr;
    int m_count = 0;
    int m_capacity = 0;
    int m_selection = -1;
};
