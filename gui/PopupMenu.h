#pragma once
// The skinned popup menu: a modal dialog drawn from a menu layout node (type
// 2080) that shows rows of text in one or more columns, with an optional
// title row, check and radio marks, submenu arrows and nested pages that
// replace the page in place. Track answers the chosen command id, 0 when the
// menu was dismissed.
#include "gui/Dialog.h"

class HostWindow;
class MenuItemList;

// Row flags.
constexpr DWORD MENU_DISABLED = 0x1;
constexpr DWORD MENU_SUBMENU = 0x2;
constexpr DWORD MENU_TITLE = 0x4;        // only on the first row
constexpr DWORD MENU_CHECK = 0x8;
constexpr DWORD MENU_RADIO = 0x10;
constexpr DWORD MENU_BACK = 0x20;        // back to the parent page
constexpr DWORD MENU_ARROW = 0x40;       // the submenu arrow without a submenu

constexpr UINT LAYOUT_MENU = 2080;
constexpr UINT LAYOUT_MENU_ITEM = 2072;
constexpr UINT LAYOUT_PICTURE = 2076;

struct MenuItem {
    MenuItemList* submenu;
    UINT commandId;
    WCHAR text[32];   // at most 31 characters
    RECT rect;        // relative to the menu's top-left corner
    DWORD flags;
    DWORD userData;
    int iconIndex;    // -1 none; kept for the caller, not drawn
};

// One page of rows. Submenu pages belong to the row that opens them.
class MenuItemList {
public:
    MenuItemList() = default;
    virtual ~MenuItemList();

    // Appends a row (text cut to 31 characters); with MENU_SUBMENU the row
    // gets a new empty page whose parent is this one, and command id 0.
    // Null when memory ran out.
    MenuItem* AddItem(UINT commandId, const WCHAR* text, DWORD flags, int iconIndex, DWORD userData);
    // A row with the text of the string resource id and that id as command.
    MenuItem* AddItemFromResource(UINT id, DWORD flags, int iconIndex, DWORD userData);
    // Deletes every row and the pages they open.
    void RemoveAll();

    int GetCount() const { return m_count; }
    MenuItem* GetItem(int index) const { return index >= 0 && index < m_count ? &m_items[index] : nullptr; }
    MenuItemList* GetParent() const { return m_parent; }

    MenuItemList(const MenuItemList&) = delete;
    MenuItemList& operator=(const MenuItemList&) = delete;

private:
    MenuItem* m_items = nullptr;
    int m_count = 0;
    int m_capacity = 0;
    MenuItemList* m_parent = nullptr;
    DWORD m_reserved = 0;
};

class PopupMenu : public Dialog {
public:
    // node null: the skin's first menu node when tracked.
    explicit PopupMenu(LayoutNode* node);
    ~PopupMenu() override;

    MenuItemList* GetRoot() { return &m_root; }
    // Runs the menu over parent at the screen point (null or 0,0: centred);
    // placement nonzero opens it above the point. The chosen command id, or
    // 0 when dismissed or when there is no menu layout.
    UINT Track(Element* parent, const POINT* point, int unused, int placement, BOOL modal);

    void OnCreate(Element* parent) override;
    void DrawBackground(Canvas*, const RECT*) override {}
    void DrawContent(Canvas* canvas, const RECT* clip) override;
    void Layout(const RECT* parentRect, DWORD flags) override;
    DWORD OnInput(InputEvent* event) override;
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

    BOOL GetItemRect(int index, RECT* out) const;
    int ItemFromPoint(POINT point) const;
    void ChooseItem(int index);
    void LayoutPage(MenuItemList* page, HostWindow* host);

    MenuItemList* GetPage() const { return m_page; }
    int GetHotItem() const { return m_hot; }
    BOOL HasTitleRow() const { return m_titleRow; }
    UINT GetChosenId() const { return m_chosen; }

private:
    void SetHot(int index);
    void InvalidateItem(int index);
    // The "Check" or "Radio" picture child, looked up once per tracking.
    Element* Mark(Element** cache, const char* name);
    void DrawItem(Canvas* canvas, int index, const RECT& row);

    MenuItemList m_root;
    LayoutNode* m_itemTemplate = nullptr;
    bool m_templateLooked = false;
    POINT m_point{0, 0};
    RECT m_menuRect{0, 0, 0, 0};
    int m_placement = 0;
    BOOL m_layingOut = 0;
    MenuItemList* m_page = &m_root;
    Element* m_check = nullptr;   // reinterpret -1 = missing
    Element* m_radio = nullptr;
    BOOL m_titleRow = 0;
    UINT m_chosen = 0;
    int m_hot = -1;
};
