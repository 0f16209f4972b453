#pragma once
// The browser's list of a page's entries: the framework's list drawing
// thumbnails, folder pictures, placeholders, load progress and selection
// borders from the skin in one of the view modes. Its rows are the entries
// of the page's collection, which it reads but never owns; the loader reads
// its geometry through LoaderList.
#include "gui/ListControl.h"
#include "library/LoaderThread.h"
#include "platform/types.h"

class ItemCollection;
class ListIndexSource;
class MainBrowserWnd;

class ThumbListView : public ListControl, public LoaderList {
public:
    static constexpr UINT kType = 2052;
    // View modes.
    static constexpr int kModeDetails = 0;
    static constexpr int kModeMonths = 1;
    static constexpr int kModeIcons = 2;
    static constexpr int kModeIconsNames = 3;
    static constexpr int kModeIconsDetails = 4;
    // View flag of the home and Favorites pages.
    static constexpr DWORD kLocationPage = 0x10000000;
    // Node kinds inside a template.
    static constexpr UINT kBorderKind = 11;
    static constexpr UINT kIconBackgroundKind = 12;
    static constexpr UINT kProgressKind = 13;
    static constexpr UINT kPictureKind = 14;

    explicit ThumbListView(LayoutNode* node);
    ~ThumbListView() override;

    void SetOwner(MainBrowserWnd* owner, ListIndexSource* source);
    BOOL SetPage(int kind, ItemCollection* collection, LoaderThread* loader);
    BOOL SetViewMode(int mode, BOOL redraw);
    SIZE* GetThumbCellSize(SIZE* out);
    int GetLocationKindOfRow(int row) const { return m_pageKind == 5 ? row : -1; }
    void GetDisplayInfo(ListDisplayInfo* info);
    // Folder and album rows of the details views keep a picture box at the
    // right end of their text, and their text stops before it.
    BOOL GetItemRect(int item, RECT* out, DWORD flags) const override;
    // Hands the list's geometry to the loader (after scrolling and layout).
    void UpdateLoaderGeometry();
    // The rectangle of the row's picture part.
    BOOL GetPictureRect(int row, RECT* out) const;

    int GetPageKind() const { return m_pageKind; }
    int GetViewModeIndex() const { return m_viewMode; }
    ItemCollection* GetCollection() const { return m_collection; }
    LayoutNode* GetCurrentTemplate() const { return m_template; }
    void ModifyListFlags(DWORD clear, DWORD set, BOOL invalidate) { ModifyViewFlags(clear, set, invalidate); }

    // ListControl slots.
    void DrawItem(ListDisplayInfo* info, const RECT* clip) override;
    LRESULT SendNotify(void* record) override;
    BOOL OnScrollerPosition(POINT point, int phase) override;
    void UpdateVisibleRange(const POINT* point) override;
    void Layout(const RECT* parentRect, DWORD flags) override;

    // LoaderList (read on the GUI thread when the geometry is handed over).
    int GetItemCount() override { return ListControl::GetItemCount(); }
    int GetItemsPerRow() override { return ListControl::GetItemsPerRow(); }
    int GetFirstVisibleRow() override { return ListControl::GetFirstVisibleRow(); }
    int GetLastVisibleRow() override { return ListControl::GetLastVisibleRow(); }
    SIZE GetCellSize() override;
    bool IsShown() override { return IsVisible() != 0; }
    int GetScrollSpeed() override;

protected:
    void DrawThumbnail(ListDisplayInfo* info, const RECT* clip);
    void DrawCaption(ListDisplayInfo* info, const RECT* clip);

private:
    LayoutNode* FindListNode();
    void LookupTemplateNodes();
    LayoutNode* ProgressNode();

    LayoutNode* m_listNode = nullptr;
    int m_pageKind = -1;
    LoaderThread* m_loader = nullptr;
    LayoutNode* m_iconBackground = nullptr;
    LayoutNode* m_progress = nullptr;
    bool m_progressLooked = false;
    LayoutNode* m_placeholder = nullptr;
    ItemCollection* m_collection = nullptr;
    int m_viewMode = kModeIcons;
    LayoutNode* m_border = nullptr;
    LayoutNode* m_templateLooked = nullptr;
    MainBrowserWnd* m_owner = nullptr;
    ListIndexSource* m_indexSource = nullptr;
    SIZE m_thumbCell{0, 0};
    int m_textBand = 0;
};
