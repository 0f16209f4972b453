#pragma once
// Pages of settings shown in a list: items with one or two texts (given or
// as string ids), a kind (command, sub-page, checkbox, radio) and an optional
// binding to a program variable; ChoicePage offers values for one integer.
#include <vector>

#include "gui/ListControl.h"

class ListPage;
class SettingsList;

constexpr DWORD ITEM_COMMAND = 0x1;
constexpr DWORD ITEM_SUBPAGE = 0x2;
constexpr DWORD ITEM_CHECKBOX = 0x4;
constexpr DWORD ITEM_RADIO = 0x8;
constexpr DWORD ITEM_OWNS_PRIMARY = 0x100000;
constexpr DWORD ITEM_OWNS_SECONDARY = 0x200000;
constexpr DWORD ITEM_CHECK_BOUND = 0x1000000;
constexpr DWORD ITEM_RADIO_BOUND = 0x2000000;
constexpr DWORD ITEM_CLOSES_PAGE = 0x4000000;
constexpr DWORD ITEM_CHECKED = 0x10000000;
constexpr DWORD ITEM_DASH_PREFIX = 0x40000000;
constexpr DWORD ITEM_SPACE_PREFIX = 0x80000000;

struct ListItem {
    DWORD flags;
    UINT primaryId;
    UINT secondaryId;
    WCHAR* primaryText;
    WCHAR* secondaryText;
    void* value;   // bound DWORD, or the ListPage of a sub-page item
    DWORD mask;
    int userData;   // icon cell, -1 none

    void SetText(const WCHAR* text, BOOL primary, BOOL copy);
    void SetTextId(UINT id, BOOL primary);
    void Bind(void* valuePointer, DWORD bits);
    // Frees owned texts and deletes the sub-page of a sub-page item.
    void FreeTexts();
};

class ListPage {
public:
    ListPage() = default;
    virtual ~ListPage();
    virtual void Fill() = 0;
    // Draws the item's icon; *textLeft becomes where the text starts.
    virtual void DrawItemIcon(Canvas* canvas, int item, const RECT* itemRect, LONG* textLeft);
    virtual BOOL OnCommand(WPARAM, LPARAM) { return 0; }

    // n new zeroed items (pointers valid until the next append), or null.
    ListItem* AppendItems(int n);
    ListItem* AddItem(UINT primaryId, UINT secondaryId, DWORD flags, void* value, DWORD mask, int userData);
    ListItem* AddTextItem(UINT primaryId, const WCHAR* secondary, DWORD flags, void* value, DWORD mask, int userData);
    ListItem* AddTextsItem(UINT primaryId, const WCHAR* primary, const WCHAR* secondary, DWORD flags, void* value,
                           DWORD mask, int userData);
    // The secondary text formatted into 256 characters (longer texts are cut).
    ListItem* AddFormattedItem(UINT primaryId, DWORD flags, const WCHAR* format, ...);
    ListItem* AddChoiceItem(UINT primaryId, const UINT* choiceIds, const UINT* secondaryIds, int count, int* chosen,
                            DWORD flags, UINT shownId, int userData);

    int GetItemCount() const { return static_cast<int>(m_items.size()); }
    ListItem* GetItem(int index) { return index >= 0 && index < GetItemCount() ? &m_items[index] : nullptr; }
    void ClearItems();
    SettingsList* GetList() const { return m_list; }
    void SetList(SettingsList* list) { m_list = list; }
    ListPage* GetPrevious() const { return m_previous; }
    void SetPrevious(ListPage* page) { m_previous = page; }
    ListItem* GetOpener() const { return m_opener; }
    void SetOpener(ListItem* item) { m_opener = item; }
    LayoutNode* GetIconNode() const { return m_iconNode; }
    void SetIconNode(LayoutNode* node) { m_iconNode = node; }

    ListPage(const ListPage&) = delete;
    ListPage& operator=(const ListPage&) = delete;

protected:
    std::vector<ListItem> m_items;
    SettingsList* m_list = nullptr;
    ListPage* m_previous = nullptr;
    ListItem* m_opener = nullptr;
    LayoutNode* m_iconNode = nullptr;
};

class ChoicePage : public ListPage {
public:
    ChoicePage(const UINT* choiceIds, int count, int* chosen, const UINT* secondaryIds);
    ChoicePage(const WCHAR* const* choiceTexts, int count, int* chosen);
    void Fill() override;
    void DrawItemIcon(Canvas*, int, const RECT*, LONG*) override {}

private:
    const WCHAR* const* m_texts = nullptr;
    const UINT* m_ids = nullptr;
    const UINT* m_secondaryIds = nullptr;
    int m_count = 0;
    int* m_chosen = nullptr;
};

class SettingsList : public ListControl {
public:
    SettingsList();
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    void DrawItem(ListDisplayInfo* info, const RECT* clip) override;
    // The whole text in the cell's skin text entry: no "...", arrow or search highlight.
    void DrawCellText(ListDisplayInfo* info, const RECT* cell, const ListColumn* column) override;
    LRESULT SendNotify(void* record) override;
    BOOL SetStyleNode(LayoutNode* node) override;

    BOOL ReloadPage(const char* templateName);
    ListPage* GetPage() const { return m_page; }
    void SetPage(ListPage* page) { m_page = page; }
    // The element told of the list's notifications (OnNotify code 6) instead of the host window.
    void SetOwner(Element* owner) { m_ownerListener = owner; }

private:
    LayoutNode* Mark(LayoutNode** cache, bool* looked, const char* name);

    LayoutNode* m_openPageNode = nullptr;
    LayoutNode* m_radioNode = nullptr;
    bool m_openPageLooked = false;
    bool m_radioLooked = false;
    ListPage* m_page = nullptr;
};
