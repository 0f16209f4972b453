/*
 * Runs a dialog whose single list control shows one page at a time. CreateChild swaps in the list
 * and collects the bars and labels, and OnCreate then opens the first page if a list was made.
 * Page changes, whether from a list tap or a command, go through OpenPage, which links the page to
 * the one before it, fills it, titles it from the item that opened it and plays a turn. The way
 * back is kept in the pages' previous pointers, not in the dialog.
 */
#include "gui/ListDialog.h"

#include <new>

#include "base/ResourceStrings.h"
#include "gui/BindingEntry.h"
#include "gui/LayoutNode.h"
#include "gui/TextElement.h"
#include "platform/windows.h"

namespace {

constexpr UINT kPanel = 2048, kList = 2052, kButton = 2070, kLabel = 2073;
constexpr UINT kBackTextId = 1126;
constexpr int kTextLength = 256;   // 255 characters and the terminator

BindingEntry g_table[] = {
    {kLabel, "Title", LISTDIALOG_TITLE_ID, 0, 0, nullptr},
    {kLabel, "Path", LISTDIALOG_PATH_ID, 0, 0, nullptr},
    {kPanel, "RootBar", LISTDIALOG_ROOT_BAR_ID, 0, 0, nullptr},
    {kPanel, "BackBar", LISTDIALOG_BACK_BAR_ID, 0, 0, nullptr},
    {kButton, "Close", 8, 0, 0, nullptr},
    {kButton, "OK", IDOK, 15000, 0, nullptr},
    {kButton, "Cancel", IDCANCEL, 15003, 0, nullptr},
    {kButton, "Back", LISTDIALOG_BACK, kBackTextId, 0, nullptr},
    {kList, nullptr, LISTDIALOG_LIST_ID, 0, 0, nullptr},
    {0, nullptr, 0, 0, 0, nullptr},
};

// Id 0 leaves the buffer zeroed, so the label is cleared rather than keeping the text of the page
// before.
void ShowText(TextElement* label, UINT id) {
    if (!label) return;
    WCHAR text[kTextLength] = {};
    if (id) LoadResString(id, text, kTextLength, nullptr);
    text[kTextLength - 1] = 0;
    label->SetText(text);
}

}  // namespace

// The root item stands in for a tapped row: it is the first page's opener, so RefreshPage finds
// title and path the same way for each page. The dialog takes ownership of firstPage and deletes
// it in the destructor.
ListDialog::ListDialog(const char* layoutName, UINT titleId, UINT pathId, ListPage* firstPage)
    : Dialog(layoutName), m_firstPage(firstPage) {
    m_rootItem.flags = firstPage ? ITEM_SUBPAGE : 0;
    m_rootItem.primaryId = titleId;
    m_rootItem.secondaryId = pathId;
    m_rootItem.userData = -1;
}

ListDialog::~ListDialog() {
    delete m_firstPage;
    m_firstPage = nullptr;
}

BindingEntry* ListDialog::BindingTable() { return g_table; }

Element* ListDialog::CreateChild(Element* parent, LayoutNode* node) {
    Element* child = Element::CreateChild(parent, node);
    if (!child) return nullptr;
    switch (child->GetCommandId()) {
    case LISTDIALOG_LIST_ID: {
        Element* container = child->GetParent();
        // Without a parent or memory, the child built from the node stays in place and m_list is
        // not set, which OnCreate and OpenPage check for.
        SettingsList* list = container ? new (std::nothrow) SettingsList : nullptr;
        if (!list) break;
        list->SetOwner(this);
        const ListColumnDesc first{7, 0, -1, u"", 0, 0, 0, 0};
        const ListColumnDesc second{7, 0x10, 100, u"", 0, 0, 0, 0};
        list->InsertColumn(0, &first);
        list->InsertColumn(1, &second);
        container->ReplaceChild(child, list);
        // Made without a node, the list would let taps through; it takes its node's wish.
        list->ModifyStyle(ELEMENT_POINTER_TRANSPARENT, node->style & ELEMENT_POINTER_TRANSPARENT, 0);
        list->ModifyViewFlags(0, ScrollView::kNoVerticalIndicator, 0);
        m_list = list;
        // The caller must get the element that now stands in the tree, not the one just replaced.
        child = list;
        break;
    }
    case LISTDIALOG_ROOT_BAR_ID:
        m_rootBar = child;
        child->Show(1);
        break;
    case LISTDIALOG_BACK_BAR_ID:
        m_backBar = child;
        child->Show(0);
        break;
    // A child of another class gives null here, and ShowText then skips it.
    case LISTDIALOG_TITLE_ID: m_title = dynamic_cast<TextElement*>(child); break;
    case LISTDIALOG_PATH_ID: m_path = dynamic_cast<TextElement*>(child); break;
    default: break;
    }
    return child;
}

void ListDialog::OnCreate(Element* parent) {
    Dialog::OnCreate(parent);
    if (!m_list || !m_firstPage) return;
    m_firstPage->SetList(m_list);
    // The opener must be set before OpenPage, because RefreshPage reads the title and path ids
    // from it.
    m_firstPage->SetOpener(&m_rootItem);
    OpenPage(m_firstPage, -1);
}

// With effect -1 the turn follows the direction; a value of 0 or more names the transition itself.
// If A opens B, B's previous becomes A and the turn is forward. Opening A again from B matches B's
// previous, so A's own link stays as it was and the turn goes back.
void ListDialog::OpenPage(ListPage* page, int effect) {
    if (!m_list || !page) return;
    ListPage* current = m_list->GetPage();
    const bool back = current && page == current->GetPrevious();
    // A page opened again over itself must not become its own way back.
    if (!back && page != current) page->SetPrevious(current);
    page->SetList(m_list);
    m_list->SetPage(page);
    // Passing 0 holds back the screen update, so the host is updated once, after the turn, by the
    // last line.
    RefreshPage(0);
    ShowBackButton(page->GetPrevious() == nullptr);
    // The first page has neither a previous page nor a way it came back, so it appears without a
    // turn. A return to it has no previous page either, which is why back is tested too.
    if (page->GetPrevious() || back) {
        LayoutNode turn{};
        turn.type = LAYOUT_TRANSITION;
        turn.content = static_cast<SHORT>(effect >= 0 ? effect : back ? LISTDIALOG_PUSH_BACK : LISTDIALOG_PUSH_FORWARD);
        turn.textEntry = static_cast<SHORT>(LISTDIALOG_TURN_MS);
        RunTransition(this, 1, &turn);
    }
    UpdateHost();
}

void ListDialog::RefreshPage(BOOL update) {
    ListPage* page = GetCurrentPage();
    if (!m_list || !page) return;
    // The page must be filled before its item count is handed to the list.
    page->Fill();
    m_list->SetItemCount(page->GetItemCount(), -2, 0);
    if (ListItem* opener = page->GetOpener()) {
        ShowText(m_title, opener->primaryId);
        ShowText(m_path, opener->secondaryId);
    }
    if (update) UpdateHost();
}

void ListDialog::ShowBackButton(BOOL root) {
    if (!m_rootBar || !m_backBar) return;
    m_rootBar->Show(root ? 1 : 0);
    m_backBar->Show(root ? 0 : 1);
}

// Opening a page and going back are handled here. Other ids except OK and Cancel are offered to
// the page first, and reach the base dialog if the page does not take them.
BOOL ListDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
    const UINT id = LOWORD(wParam);
    ListPage* page = GetCurrentPage();
    if (id == LISTDIALOG_OPEN_PAGE) {
        if (m_list && lParam) OpenPage(reinterpret_cast<ListPage*>(lParam), -1);
        return 1;
    }
    if (id == LISTDIALOG_BACK) {
        if (m_list && page && page->GetPrevious()) {
            OpenPage(page->GetPrevious(), -1);
            return 1;
        }
        // Back on a page with no previous one acts as Cancel.
        if (page) return Dialog::OnCommand(IDCANCEL, lParam);
    } else if (id != IDOK && id != IDCANCEL && page && page->OnCommand(wParam, lParam)) {
        return 1;
    }
    return Dialog::OnCommand(wParam, lParam);
}

LRESULT ListDialog::OnNotify(UINT code, LPARAM argument, DWORD flag) {
    auto* n = reinterpret_cast<ListNotification*>(argument);
    if (code != 6 || flag != LISTDIALOG_LIST_ID || !n || (n->code != LIST_ACTIVATE && n->code != LIST_ENTER))
        return Element::OnNotify(code, argument, flag);
    UpdateHost();
    ListPage* page = GetCurrentPage();
    ListItem* item = page && n->item >= 0 ? page->GetItem(n->item) : nullptr;
    if (!item) return 1;
    const int index = n->item;
    // The item's value is a DWORD for bound items and a ListPage for subpage items. The flags
    // alone decide which, so one item must not be both.
    auto* variable = static_cast<DWORD*>(item->value);
    if (item->flags & ITEM_CHECKBOX) {
        // With mask 4 and a variable of 1, the first tap gives 5 and the next gives 1 again; the
        // other bits are kept.
        item->flags ^= ITEM_CHECKED;
        if ((item->flags & ITEM_CHECK_BOUND) && variable) {
            if (item->flags & ITEM_CHECKED) *variable |= item->mask;
            else *variable &= ~item->mask;
        }
        m_list->InvalidateItem(index, 0);
    }
    if (item->flags & ITEM_RADIO) {
        // The whole page is one group: each checked row is cleared and redrawn before the tapped
        // one is marked.
        for (int i = 0; i < page->GetItemCount(); ++i) {
            ListItem* other = page->GetItem(i);
            if (!(other->flags & ITEM_CHECKED)) continue;
            other->flags &= ~ITEM_CHECKED;
            m_list->InvalidateItem(i, 0);
        }
        item->flags |= ITEM_CHECKED;
        m_list->InvalidateItem(index, 0);
    }
    // Unlike a bound check box, this replaces the whole variable with the mask.
    if ((item->flags & ITEM_RADIO_BOUND) && variable) *variable = item->mask;
    if ((item->flags & ITEM_SUBPAGE) && item->value) {
        auto* sub = static_cast<ListPage*>(item->value);
        sub->SetOpener(item);
        OpenPage(sub, -1);
    }
    // Closing the page takes precedence, so an item with both flags does not send its command.
    if (item->flags & ITEM_CLOSES_PAGE)
        OnCommand(LISTDIALOG_BACK, 0);
    else if (item->flags & ITEM_COMMAND)
        OnCommand(item->primaryId, reinterpret_cast<LPARAM>(item));
    return 1;
}
