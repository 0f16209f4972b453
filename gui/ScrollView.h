#pragma once
// An element that scrolls its content with the kinetic scroller and repaints
// by moving the pixels already in the canvas: after each scroller step only
// the strip that scrolled into view is drawn. It keeps the scroll indicators
// made by CreateIndicator as children, shown while the content moves.
#include "gui/Element.h"
#include "gui/ElementScroller.h"
#include "gui/ScrollIndicatorOwner.h"

class ListIndexSource;
class ScrollView;

// The scroller embedded in a scroll view: reports its motion to the view.
class ViewScroller : public ElementScroller {
public:
    explicit ViewScroller(ScrollView* view);
    BOOL OnPositionChange(POINT point, int phase) override;
    // 1: vertical position, 2: horizontal position, 3 and 4: 1, else 0.
    INT_PTR QueryValue(UINT code) override;

private:
    ScrollView* m_view;
};

class ScrollView : public Element, public ScrollIndicatorOwner {
public:
    // View flags
    static constexpr DWORD kNoVerticalDrag = 0x1000000;      // presses ask for no vertical drags
    static constexpr DWORD kAutoHide = 0x4000000;            // indicators hide 2000 ms after scrolling
    static constexpr DWORD kPreviewIndicator = 0x10000000;   // the vertical indicator shows previews
    static constexpr DWORD kNoVerticalIndicator = 0x20000000;
    static constexpr UINT kHideDelay = 2000;
    static constexpr UINT kHideTimerId = 0x7E01;
    static constexpr UINT kIndicatorTemplate = 2050;
    static constexpr UINT kPreviewTemplate = 2051;

    ScrollView(const RECT* rect, UINT commandId, LayoutNode* node);
    ~ScrollView() override;

    BOOL RenderToBitmap(BitmapDescriptor*, const RECT*, int) override { return 0; }
    void OnCreate(Element* parent) override;
    void Layout(const RECT* parentRect, DWORD flags) override;
    DWORD OnInput(InputEvent* event) override;
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void OnScroll(Canvas* canvas, const POINT* delta) override;
    void RestoreBackground(Canvas* canvas, const RECT* clip) override;
    // A new indicator element for one side, or 0: the plain ScrollIndicator.
    virtual Element* CreateIndicator(BOOL vertical, int range);
    virtual void ModifyViewFlags(DWORD clear, DWORD set, BOOL invalidate);
    // What the scroller does when the motion starts (phase 1), moves, ends (3).
    virtual BOOL OnScrollerPosition(POINT point, int phase);

    // Geometry of the scroller from the content size; 0 when the style allows
    // no scroll axis. margin and overscroll -1 keep / take the defaults.
    BOOL UpdateScroller(const SIZE* content, int margin, int overscroll);
    // mode 0 hides both indicators, -1 arms the auto-hide timer, else shows
    // the vertical (which nonzero) or horizontal one and hides the other.
    void ShowScrollIndicators(int mode, DWORD which);
    void PlaceIndicator(BOOL vertical);
    // Commands of the indicators: 1 top, 2 repaint, 3 end, 4 let go.
    void OnIndicatorCommand(int code, const void* value) override;
    void ScrollTo(const POINT* position) override;

    ViewScroller& GetScroller() { return m_viewScroller; }
    DWORD GetViewFlags() const { return m_viewFlags; }
    Element* GetVerticalIndicator() const { return m_vertical; }
    Element* GetHorizontalIndicator() const { return m_horizontal; }
    UINT GetHideTimer() const { return m_hideTimer; }
    // The source of the fast-scroll preview's index; binding rebuilds the index.
    void SetPreviewSource(ListIndexSource* source);
    ListIndexSource* GetPreviewSource() const { return m_previewSource; }
    // Binds a preview indicator to the preview source again (its index is rebuilt).
    void BindPreview();

protected:
    ViewScroller m_viewScroller;
    UINT m_hideTimer = 0;
    ListIndexSource* m_previewSource = nullptr;
    Element* m_vertical = nullptr;
    Element* m_horizontal = nullptr;
    DWORD m_viewFlags = 0;

private:
    // A vertical scroll frame on a canvas that keeps the view's rows as a
    // ring; false when the canvas cannot (the pixels are moved then).
    bool ScrollRows(Canvas* canvas, const RECT& view, const RECT& back, int dy);
    // After the rows moved: the children whose kept rows went back whole move
    // their saved rows alike (Element::MoveSavedBackground).
    void MoveSavedBackgrounds(Canvas* canvas, int dy);
    void RemoveIndicator(Element** indicator);
    // Hands the scroll record to the indicator when it is a ScrollIndicator.
    void UpdateIndicator(BOOL vertical);
    int VerticalRange() const;
};
