#pragma once
// The skinned list: a scroll view showing a grid of item cells in rows and
// columns, with an optional header row, a selection and optional checkboxes.
// It holds no item data: the owner answers display requests item by item
// through notifications. This part is the model and geometry.
#include "gui/ScrollView.h"

// Layout coordinates of the cell, its picture and text parts, and offsets.
struct ListMetrics {
    SHORT item[4];
    SHORT image[4];
    SHORT text[4];
    DWORD headerHeight;
    DWORD gridX;
    DWORD gridY;
};

// The payload of a list template node (record offset 44 on).
struct ListTemplate {
    ListMetrics metrics;
    DWORD viewMode;   // 0 icons, 1 list, 2 single column, 3 details
    SHORT background, headerBackground, emptyBackground, selectedFocused, selectedUnfocused, alternate;
    SHORT normalText, selectedText, firstColumnText, selectedFirstColumnText;
    SHORT rowSeparator, stripedRowSeparator, gridPen;
};

struct ListColumnDesc {   // column description, LVCOLUMN layout
    UINT mask;
    int format;
    int width;
    const WCHAR* text;
    int textMax;
    int subItem;
    int image;
    int order;
};

struct ListColumn {
    UINT mask;
    int format;
    int requestedWidth;
    WCHAR* text;   // owned
    int textMax, subItem, image;
    int order;
    int currentWidth;
    int sortDirection;
};

struct ListNotification {
    HWND window;
    UINT_PTR id;
    int code;
    int item;
    int subItem;
    UINT newState;
    UINT oldState;
    UINT changed;
    POINT point;
    LPARAM lParam;
};

class Canvas;

struct ListCustomDraw {
    HWND window;
    UINT_PTR id;
    int code;
    DWORD state;   // 1 selected and focused, 2 selected without focus, 0x100 checked
    int item;
    DWORD rowBackground;
    RECT itemRect;
    UINT reserved;
    Canvas* canvas;
    LayoutNode* templateNode;
};

struct ListSearchNotification {
    HWND window;
    UINT_PTR id;
    int code;
    const WCHAR* text;   // null when the search is cleared
    int count;           // the owner may write a new item count
    BOOL added;
};

struct ListDisplayInfo {
    HWND window;
    UINT_PTR id;
    int code;
    UINT mask;
    int item;
    int subItem;
    UINT state;
    UINT stateMask;
    WCHAR* text;
    int textMax;
    void* picture;
    LPARAM lParam;
    int indent;
    UINT reserved;
    Canvas* canvas;
    void* textStyle;
    DWORD colour;
    UINT drawFlags;
    void* font;
    RECT itemRect;
    RECT textRect;
    RECT pictureRect;
    DWORD viewMode;
    DWORD rowBackground;
    DWORD scrolling;
};

// Notification codes
constexpr int LIST_SELECTING = -100, LIST_SELECTED = -101, LIST_HEADER_CLICK = -108;
constexpr int LIST_GET_DISPLAY_INFO = -177, LIST_SET_DISPLAY_INFO = -178;
constexpr int LIST_DOUBLE_TAP = -190, LIST_HOLD = -191, LIST_ACTIVATE = -192;
constexpr int LIST_SEARCH = -193, LIST_SEARCHED = -194, LIST_ENTER = -196, LIST_CUSTOM_DRAW = -197;
constexpr int LIST_LEFT_EDGE = -198, LIST_SCROLLING = -201, LIST_DRAG_SELECTED = -202;
constexpr UINT LIST_STATE_SELECTED = 2, LIST_STATE_CHECKED = 0x100;
constexpr UINT LIST_MASK_PICTURE = 0x8000;   // the owner set picture to an ImageSurface

// DrawTextW cut with "..." when the text is wider than rect. knownWidth is the
// text's measured width, 0 to measure it here.
void DrawTextEllipsis(HDC dc, const WCHAR* text, int length, RECT* rect, UINT flags, int knownWidth);
// A triangle of 4 x SM_CXBORDER + 1 lines from y down, centred on x: pointing
// down for a negative direction, else up.
void DrawSortArrow(HDC dc, int x, int y, int direction, COLORREF colour);

class ListControl : public ScrollView {
public:
    static constexpr int kMaxColumns = 5;
    static constexpr int kMinColumnWidth = 5;
    // List flags (the view flags word)
    static constexpr DWORD kNoHeader = 0x10, kNoSearch = 0x20, kCheckboxes = 0x40, kItemDrag = 0x80;
    static constexpr DWORD kStripes = 0x200, kOwnerBackgrounds = 0x400, kNoHeaderTaps = 0x800;
    static constexpr DWORD kSingleSelection = 0x1000, kNoHold = 0x2000;
    // GetItemRect parts and flag
    static constexpr int kWhole = 0, kPicture = 1, kText = 2, kInflated = 3, kCheckbox = 4;
    static constexpr DWORD kContentCoordinates = 0x10000000;
    static constexpr int kHeader = -2;

    ListControl(Element* owner, const RECT* rect, UINT commandId, LayoutNode* node);
    ~ListControl() override;

    void Layout(const RECT* parentRect, DWORD flags) override;
    BOOL OnScrollerPosition(POINT point, int phase) override;
    // The scroll view's handling; an entry of the preview (command 2) jumps to its first item.
    void OnIndicatorCommand(int code, const void* value) override;

    void DrawContent(Canvas* canvas, const RECT* clip) override;
    virtual void DrawRows(Canvas* canvas, const RECT* clip);
    virtual void DrawSearchText(Canvas* canvas, const RECT* clip);
    virtual void DrawItem(ListDisplayInfo* info, const RECT* clip);
    // One cell's text in the record's colour and font: the header's sort
    // arrow, the search prefix highlighted in column 0, "..." when too long.
    virtual void DrawCellText(ListDisplayInfo* info, const RECT* cell, const ListColumn* column);
    // The owner's picture (mask LIST_MASK_PICTURE), centred where it is smaller.
    virtual void DrawItemImage(ListDisplayInfo* info, const RECT* rect);
    // Paints the bands of clip outside the item area with the empty (else the
    // list) background and narrows clip to the item area.
    virtual void DrawListBackground(Canvas* canvas, RECT* clip);
    virtual void DrawItemBackground(Canvas* canvas, int item, DWORD state, const RECT* itemRect, const RECT* clip,
                                    int background);
    // The skin text entry of a cell (item -2 = header).
    int GetTextStyle(int item, int column) const;
    DWORD OnInput(InputEvent* event) override;
    // A drag move: the scroll view's while scrolling; in drag selection the
    // selection follows the pointer and the list scrolls at its edges.
    virtual void OnPointerDrag(InputEvent* event);
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    LRESULT OnNotify(UINT code, LPARAM argument, DWORD flag) override;
    // 1 when the selection moved there (or already was), 0 when the owner vetoed.
    BOOL SelectWithNotify(int item, const POINT* point);
    void SendContextNotify(POINT point);
    // Arrow-key movement of the selection, faster after threshold repeats.
    virtual void MoveByKey(UINT key, LPARAM lParam, int threshold);
    virtual void UpdateSearch(WCHAR ch);
    void SetSearchText(const WCHAR* text, BOOL added);
    const WCHAR* GetSearchText() const { return m_search; }
    DWORD GetPointerMode() const { return m_pointerMode; }

    int InsertColumn(int index, const ListColumnDesc* column);
    BOOL SetColumn(int index, const ListColumnDesc* column);
    // The header's arrow: 0 none, negative or positive; 0 for a column that does not exist.
    BOOL SetSortDirection(int index, int direction);
    void SetItemCount(int count, int selection, BOOL force);
    BOOL SelectRange(int first, int last, BOOL full);
    virtual BOOL GetItemRect(int item, RECT* out, DWORD flags) const;
    BOOL GetVisibleItemRect(int item, int part, BOOL full, RECT* out) const;
    BOOL InvalidateItem(int item, int part);
    BOOL EnsureVisible(int item, BOOL repaint, BOOL full);
    int ItemFromPoint(POINT point, int part) const;
    void ScrollToRow(int item, BOOL repaint, BOOL unclamped);
    virtual int ItemToPosition(int item) const;
    virtual BOOL SetStyleNode(LayoutNode* node);
    virtual void Relayout(BOOL invalidate, int topItem);
    virtual void UpdateVisibleRange(const POINT* point);
    virtual LRESULT SendNotify(void* record);
    LRESULT Notify(int code, const POINT* point, int item, UINT newState, UINT oldState, UINT changed, int subItem);
    UINT GetDisplayInfo(int item);
    void SetItemChecked(int item, BOOL checked);
    int HitTestColumnEdge(int x) const;
    LayoutNode* GetCheckboxNode();
    int ComputeColumnWidths();

    int GetItemCount() const { return m_itemCount; }
    int GetColumnCount() const { return m_columnCount; }
    const ListColumn& GetColumn(int index) const { return m_columns[index]; }
    int GetFirstVisibleRow() const { return m_firstRow; }
    int GetLastVisibleRow() const { return m_lastRow; }
    int GetRowCount() const { return m_rowCount; }
    int GetItemsPerRow() const { return m_itemsPerRow; }
    int GetRowsPerPage() const { return m_rowsPerPage; }
    int GetSelectionFirst() const { return m_selFirst; }
    int GetSelectedIndex() const { return m_selFirst; }   // the selected row, -1 none
    int GetSelectionLast() const { return m_selLast; }
    SIZE GetItemSize() const { return m_itemSize; }
    POINT GetScrollRange() const { return m_range; }
    const RECT& GetListViewRect() const { return m_view; }
    DWORD GetViewMode() const { return m_template ? m_templateData.viewMode : 1; }
    static void DefaultMetrics(ListMetrics* out);

protected:
    void ComputeItemMetrics();
    void ComputeScrollRange();
    void UpdateScrollGeometry(int topItem);
    void RebuildViewRect(int* total);
    void DrawRow(Canvas* canvas, const RECT* clip, int item, ListDisplayInfo* info, int background);
    bool IsSelected(int item) const { return m_selFirst >= 0 && item >= m_selFirst && item <= m_selLast; }
    POINT ScrollPosition() const { return m_viewScroller.GetPosition(); }

    Element* m_ownerListener;
    LayoutNode* m_checkboxNode = nullptr;   // reinterpret -1 = absent
    bool m_checkboxLooked = false;
    RECT m_checkboxRect{0, 0, 0, 0};
    WCHAR m_search[48] = {};
    int m_pressedItem = -1;
    int m_lastSwept = -1;                   // the item a drag selection last touched
    int m_keyRepeat = 0;
    LayoutNode* m_template = nullptr;
    ListTemplate m_templateData{};
    ListMetrics m_metrics{};
    ListColumn* m_columns = nullptr;
    SIZE m_imageSize{0, 0};
    SIZE m_itemSize{0, 0};
    SIZE m_textSize{0, 0};
    POINT m_imageOffset{0, 0};
    POINT m_textOffset{0, 0};
    DWORD m_pointerMode = 0;
    int m_itemCount = 0;
    int m_columnCount = 1;
    int m_firstRow = 0, m_lastRow = 0;
    int m_rowCount = -1;
    int m_itemsPerRow = 1;
    int m_rowsPerPage = 1;
    int m_selFirst = -1, m_selLast = -1;
    RECT m_view{0, 0, 0, 0};
    POINT m_range{0, 0};
};
