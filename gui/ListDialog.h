#pragma once
// The dialog of options, properties and choice screens: a settings list that
// shows one page at a time under a title and a path line, with a bar for the
// first page and a bar with a Back button for deeper pages. Choosing an item
// toggles checkboxes, sets radio values, opens sub-pages with a push
// transition or sends the item's command; Back returns to the previous page
// or closes the dialog.
#include "gui/Dialog.h"
#include "gui/SettingsList.h"

class TextElement;

// Command and element ids of list dialogs.
constexpr UINT LISTDIALOG_LIST_ID = 18000;
constexpr UINT LISTDIALOG_ROOT_BAR_ID = 18001;
constexpr UINT LISTDIALOG_BACK_BAR_ID = 18002;
constexpr UINT LISTDIALOG_TITLE_ID = 18003;
constexpr UINT LISTDIALOG_PATH_ID = 18004;
constexpr UINT LISTDIALOG_BACK = 18005;
constexpr UINT LISTDIALOG_OPEN_PAGE = 18006;   // lParam: the page
// Transition effects of page turns: the new page pushed in from the right or the left.
constexpr int LISTDIALOG_PUSH_FORWARD = 5;
constexpr int LISTDIALOG_PUSH_BACK = 6;
constexpr WORD LISTDIALOG_TURN_MS = 200;

class ListDialog : public Dialog {
public:
    // The window layout of that name; the first page (owned) or null.
    ListDialog(const char* layoutName, UINT titleId, UINT pathId, ListPage* firstPage);
    ~ListDialog() override;

    // The element names, types, ids and texts of list dialog layouts.
    static BindingEntry* BindingTable();

    Element* CreateChild(Element* parent, LayoutNode* node) override;
    void OnCreate(Element* parent) override;
    LRESULT OnNotify(UINT code, LPARAM argument, DWORD flag) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    // Shows the page; effect -1: the push of its direction.
    virtual void OpenPage(ListPage* page, int effect);
    void RefreshPage(BOOL update);
    // 1: the root bar, 0: the back bar.
    void ShowBackButton(BOOL root);

    SettingsList* GetList() const { return m_list; }
    ListPage* GetFirstPage() const { return m_firstPage; }
    ListPage* GetCurrentPage() const { return m_list ? m_list->GetPage() : nullptr; }
    ListItem* GetRootItem() { return &m_rootItem; }
    Element* GetRootBar() const { return m_rootBar; }
    Element* GetBackBar() const { return m_backBar; }
    TextElement* GetTitleLabel() const { return m_title; }
    TextElement* GetPathLabel() const { return m_path; }

private:
    SettingsList* m_list = nullptr;
    ListPage* m_firstPage;
    ListItem m_rootItem{};
    Element* m_rootBar = nullptr;
    Element* m_backBar = nullptr;
    TextElement* m_title = nullptr;
    TextElement* m_path = nullptr;
};
