/*
 * Builds pages of settings rows in memory and shows them through a list control that asks for its
 * text on demand. A ListPage owns a vector of ListItems; the Add methods append to it through
 * AppendItems, and Bind derives a row's check state from the caller's variable. SettingsList reads
 * the page in m_page: ReloadPage picks the row template and passes on the item count, SendNotify
 * answers text requests by row and column, and DrawItem adds icon and mark around the base
 * drawing. An item can own a further page as its value, so freeing a page frees the pages below
 * it.
 */
#include "gui/SettingsList.h"

#include <cstdarg>
#include <cstring>
#include <new>

#include "base/ResourceStrings.h"
#include "gui/ButtonState.h"
#include "gui/Canvas.h"
#include "gui/Framework.h"
#include "gui/LayoutNode.h"
#include "gui/Skin.h"
#include "platform/display.h"
#include "platform/rect.h"
#include "platform/windows.h"
#include "platform/wstring.h"

namespace {

constexpr int kTextBuffer = 256;

// Returns a new[] copy that the caller must delete[], or null when memory runs out. The terminator
// is counted in, so an empty string still takes one character.
WCHAR* CopyOf(const WCHAR* text) {
    size_t n = 0;
    while (text[n]) ++n;
    WCHAR* copy = new (std::nothrow) WCHAR[n + 1];
    if (copy) std::memcpy(copy, text, (n + 1) * sizeof(WCHAR));
    return copy;
}

// Appends text to buffer (of capacity characters) at length, always terminated.
size_t Append(WCHAR* buffer, size_t length, size_t capacity, const WCHAR* text) {
    while (text && *text && length + 1 < capacity) buffer[length++] = *text++;
    // Needs length below capacity on entry. With capacity 4 and "abcde" from length 0, the loop
    // stops at 3 and the buffer holds "abc". The returned length lets a second call continue after
    // a prefix.
    buffer[length] = 0;
    return length;
}

}  // namespace

// ---- Items --------------------------------------------------------------------------

void ListItem::SetText(const WCHAR* text, BOOL primary, BOOL copy) {
    // Both columns share this code: the reference picks the pointer, and the matching flag records
    // whether delete[] is due for it. Borrowed text is merely dropped.
    WCHAR*& field = primary ? primaryText : secondaryText;
    const DWORD owned = primary ? ITEM_OWNS_PRIMARY : ITEM_OWNS_SECONDARY;
    if (flags & owned) delete[] field;
    flags &= ~owned;
    field = nullptr;
    // Empty text counts as no text, so a non-null field holds at least one character when set
    // here, and SendNotify can let it override the resource id.
    if (!text || !*text) return;
    if (copy) {
        // If the copy fails, the field stays null and the flag stays clear, so the row falls back
        // to its resource id.
        field = CopyOf(text);
        if (field) flags |= owned;
    } else {
        // Borrowed text has to outlive the item or its next SetText; without the ownership flag it
        // is not freed here.
        field = const_cast<WCHAR*>(text);
    }
}

// Clears the direct text first, because SendNotify prefers it and the new id would otherwise stay
// hidden.
void ListItem::SetTextId(UINT id, BOOL primary) {
    SetText(nullptr, primary, 0);
    (primary ? primaryId : secondaryId) = id;
}

// Sets ITEM_CHECKED from the variable's value at the time of the call. A radio item compares the
// whole value, a check item tests bits: with the variable at 6 and bits at 2, the check item is
// checked (6 & 2) and the radio item is not (6 != 2). Items bound in neither way, or without a
// variable, keep the ITEM_CHECKED state they came with.
void ListItem::Bind(void* valuePointer, DWORD bits) {
    value = valuePointer;
    mask = bits;
    const DWORD* variable = static_cast<const DWORD*>(valuePointer);
    bool checked;
    if ((flags & ITEM_RADIO_BOUND) && variable)
        checked = *variable == bits;
    else if ((flags & ITEM_CHECK_BOUND) && variable && bits)
        checked = (*variable & bits) != 0;
    else
        return;
    flags = checked ? (flags | ITEM_CHECKED) : (flags & ~ITEM_CHECKED);
}

void ListItem::FreeTexts() {
    // With ITEM_SUBPAGE the value is a page owned by this item, not a caller's variable, so the
    // flag decides whether it may be deleted. Nulling it makes a second call harmless.
    if ((flags & ITEM_SUBPAGE) && value) {
        delete static_cast<ListPage*>(value);
        value = nullptr;
    }
    SetText(nullptr, 1, 0);
    SetText(nullptr, 0, 0);
}

// ---- Pages --------------------------------------------------------------------------

ListPage::~ListPage() { ClearItems(); }

void ListPage::ClearItems() {
    // Texts and subpages must be released by hand while the items still exist; clearing the vector
    // comes second.
    for (ListItem& item : m_items) item.FreeTexts();
    m_items.clear();
}

// Adds n blank items and returns the first of them. The pointer holds only until the vector grows
// again or is cleared, so fill the items before appending more.
ListItem* ListPage::AppendItems(int n) {
    if (n <= 0) return nullptr;
    try {
        // Reserves 20 spare places to avoid moving the items on each single append: 5 items in a
        // full vector plus 1 new one reserve 26.
        if (m_items.capacity() < m_items.size() + n) m_items.reserve(m_items.size() + n + 20);
        m_items.resize(m_items.size() + n, ListItem{});
    } catch (const std::bad_alloc&) {
        // Running out of memory empties the whole page, not just the new part, so earlier item
        // pointers are invalid after a null return.
        ClearItems();
        return nullptr;
    }
    return &m_items[m_items.size() - n];
}

ListItem* ListPage::AddItem(UINT primaryId, UINT secondaryId, DWORD flags, void* value, DWORD mask, int userData) {
    ListItem* item = AppendItems(1);
    if (!item) return nullptr;
    // The flags must be in place before Bind, which reads them to choose the comparison and then
    // changes ITEM_CHECKED in them.
    item->flags = flags;
    item->primaryId = primaryId;
    item->secondaryId = secondaryId;
    item->userData = userData;
    item->Bind(value, mask);
    return item;
}

ListItem* ListPage::AddTextItem(UINT primaryId, const WCHAR* secondary, DWORD flags, void* value, DWORD mask,
                                int userData) {
    ListItem* item = AddItem(primaryId, 0, flags, value, mask, userData);
    // The text is copied, so the caller's string may go away afterwards. A null or empty one
    // leaves the second column blank, as the secondary id is 0.
    if (item) item->SetText(secondary, 0, 1);
    return item;
}

ListItem* ListPage::AddTextsItem(UINT primaryId, const WCHAR* primary, const WCHAR* secondary, DWORD flags,
                                 void* value, DWORD mask, int userData) {
    ListItem* item = AddItem(primaryId, 0, flags, value, mask, userData);
    if (item) {
        item->SetText(primary, 1, 1);
        item->SetText(secondary, 0, 1);
    }
    return item;
}

ListItem* ListPage::AddFormattedItem(UINT primaryId, DWORD flags, const WCHAR* format, ...) {
    WCHAR text[kTextBuffer];
    va_list args;
    va_start(args, format);
    vswprintf(text, kTextBuffer, format, args);   // cut at 255 characters, terminated
    va_end(args);
    text[kTextBuffer - 1] = 0;
    // No bound variable, and a userData of -1, which means no icon. The text is then copied
    // because the buffer is local.
    ListItem* item = AddItem(primaryId, 0, flags, nullptr, 0, -1);
    if (item) item->SetText(text, 0, 1);
    return item;
}

ListItem* ListPage::AddChoiceItem(UINT primaryId, const UINT* choiceIds, const UINT* secondaryIds, int count,
                                  int* chosen, DWORD flags, UINT shownId, int userData) {
    // The page keeps these pointers rather than the arrays' contents, so the arrays and the chosen
    // variable must live as long as the page.
    ChoicePage* page = new (std::nothrow) ChoicePage(choiceIds, count, chosen, secondaryIds);
    if (!shownId && choiceIds && count > 0) {
        const int current = chosen ? *chosen : -1;
        // Shows the current choice in the second column, or the first one if the index is out of
        // range: of 3 choices, 2 shows choiceIds[2] while 7 or -1 shows choiceIds[0].
        shownId = choiceIds[current >= 0 && current < count ? current : 0];
    }
    ListItem* item = AddItem(primaryId, shownId, flags | ITEM_SUBPAGE, page, 0, userData);
    // Ownership passes to the item through ITEM_SUBPAGE; only when no item was made does the page
    // still belong here.
    if (!item) delete page;
    return item;
}

void ListPage::DrawItemIcon(Canvas* canvas, int index, const RECT* itemRect, LONG* textLeft) {
    ListItem* item = GetItem(index);
    Skin* skin = Framework().GetCurrentSkin();
    // A negative userData means the row has no icon; otherwise it is the cell number in the image
    // list. On this early return textLeft is untouched, so the text keeps its place.
    if (!m_iconNode || !item || item->userData < 0 || !skin || !canvas || !itemRect) return;
    // The icon node's first resource is an image list of square cells as high as the item allows.
    const int b = GetSystemMetrics(SM_CXBORDER);
    const int cell = GetSystemMetrics(SM_CXSMICON);
    const LONG x = itemRect->left + 5 * b;
    // Centres the cell vertically: a 40 pixel row with a 16 pixel icon starts it 12 below the top.
    const LONG y = itemRect->top + (itemRect->bottom - itemRect->top - cell) / 2;
    const RECT place{x, y, x + cell, y + cell};
    skin->DrawResource(canvas, m_iconNode->content, &place, item->userData);
    // Moves the text past the icon whatever DrawResource returned, keeping rows aligned. With left
    // 0, a border of 1 and a cell of 16, the icon starts at 5 and the text at 26.
    if (textLeft) *textLeft = x + cell + 5 * b;
}

ChoicePage::ChoicePage(const UINT* choiceIds, int count, int* chosen, const UINT* secondaryIds)
    : m_ids(choiceIds), m_secondaryIds(secondaryIds), m_count(count), m_chosen(chosen) {}

ChoicePage::ChoicePage(const WCHAR* const* choiceTexts, int count, int* chosen)
    : m_texts(choiceTexts), m_count(count), m_chosen(chosen) {}

void ChoicePage::Fill() {
    // Items are built on the first call only; later calls just reload the list.
    if (m_items.empty()) {
        constexpr DWORD kChoiceFlags = 0x86000008;   // radio, bound, closes the page, indented second column
        for (int i = 0; i < m_count; ++i) {
            if (m_ids) {
                // A zero id leaves its choice out without renumbering the rest: ids {10, 0, 12}
                // give two rows with the values 0 and 2, so the chosen variable still matches the
                // array index.
                if (m_ids[i])
                    AddItem(m_ids[i], m_secondaryIds ? m_secondaryIds[i] : 0, kChoiceFlags, m_chosen,
                            static_cast<DWORD>(i), -1);
            } else if (m_texts && m_texts[i]) {
                // The direct text overrides the id, which here only gives each row its own number.
                AddTextsItem(1000 + i, m_texts[i], nullptr, kChoiceFlags, m_chosen, static_cast<DWORD>(i), -1);
            }
        }
    }
    if (m_list) m_list->ReloadPage(nullptr);
}

// ---- The list -------------------------------------------------------------------------

SettingsList::SettingsList() : ListControl(nullptr, nullptr, 0, nullptr) {}

BOOL SettingsList::SetStyleNode(LayoutNode* node) {
    // The cached marks belong to the old template, so a different node makes Mark search again.
    // The comparison comes before the base call takes the new node.
    if (node != m_template) m_openPageLooked = m_radioLooked = false;
    return ListControl::SetStyleNode(node);
}

BOOL SettingsList::ReloadPage(const char* templateName) {
    LayoutNode* node = nullptr;
    if (m_node) {
        if (templateName)
            node = FindTemplateNode(templateName);
        else
            for (LayoutNode* child = m_node->firstChild; child && !node; child = child->nextSibling)
                if ((child->type & 0xFFF) == LAYOUT_ROW_TEMPLATE && !child->name) node = child;
    }
    // When no template matches, the current style stays and only the contents are reloaded.
    if (node) SetStyleNode(node);
    SetItemCount(m_page ? m_page->GetItemCount() : 0, -2, 0);
    SelectRange(-1, -1, 0);
    SetFocus();
    return 1;
}

LRESULT SettingsList::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // Left and right go to the parent instead of the list; with no parent they are swallowed.
    if ((message == WM_KEYDOWN || message == WM_KEYUP) && (wParam == VK_LEFT || wParam == VK_RIGHT))
        return m_parent ? m_parent->OnMessage(message, wParam, lParam) : 0;
    return ListControl::OnMessage(message, wParam, lParam);
}

LRESULT SettingsList::SendNotify(void* record) {
    auto* info = static_cast<ListDisplayInfo*>(record);
    // Only display requests that ask for text are answered here. From here on the result is 1 even
    // if there is nothing to supply, so the base class does not see the request.
    if (info->code != LIST_GET_DISPLAY_INFO || !(info->mask & 1)) return ListControl::SendNotify(record);
    if (!m_page || !info->text || info->textMax <= 0) return 1;
    ListItem* item = m_page->GetItem(info->item);
    if (!item) return 1;
    const size_t capacity = static_cast<size_t>(info->textMax);
    // Columns without text must come back empty rather than with old buffer contents.
    info->text[0] = 0;
    if (info->subItem == 0) {
        if (item->primaryText)
            Append(info->text, 0, capacity, item->primaryText);
        else
            LoadResString(item->primaryId, info->text, static_cast<int>(capacity), nullptr);
    } else if (info->subItem == 1 && (item->secondaryId || item->secondaryText)) {
        // The prefix is written only if a second text exists, so an empty column shows no lone
        // dash. The text gets what is left: 256 characters minus a prefix of 3 leave 253.
        size_t length = 0;
        if (item->flags & ITEM_DASH_PREFIX)
            length = Append(info->text, 0, capacity, u" - ");
        else if (item->flags & ITEM_SPACE_PREFIX)
            length = Append(info->text, 0, capacity, u"   ");
        if (item->secondaryText)
            Append(info->text, length, capacity, item->secondaryText);
        else
            LoadResString(item->secondaryId, info->text + length, static_cast<int>(capacity - length), nullptr);
    }
    info->text[capacity - 1] = 0;
    return 1;
}

// Looks a mark up once per template. The separate flag also remembers a failed search, so a
// template without the mark is not searched on each drawn row.
LayoutNode* SettingsList::Mark(LayoutNode** cache, bool* looked, const char* name) {
    if (!*looked) {
        *looked = true;
        *cache = m_template ? FindChildLayoutNode(m_template, name, 2070, 0, 0xFFF) : nullptr;
    }
    return *cache;
}

void SettingsList::DrawCellText(ListDisplayInfo* info, const RECT* cell, const ListColumn*) {
    Skin* skin = Framework().GetCurrentSkin();
    // textStyle points at the style record itself, not at an id, hence DrawTextStyle instead of
    // the lookup by id.
    const SkinEntry style{static_cast<BYTE*>(info->textStyle)};
    if (!skin || !style.IsValid() || !info->canvas || !cell) return;
    RECT rect = *cell;
    if (info->drawFlags & DT_RIGHT) rect.right -= 2 * GetSystemMetrics(SM_CXBORDER);
    skin->DrawTextStyle(info->canvas->GetMemoryDC(), style, info->text, -1, &rect, info->drawFlags);
}

void SettingsList::DrawItem(ListDisplayInfo* info, const RECT* clip) {
    // A row without an item still gets the base drawing, just no icon or mark.
    ListItem* item = m_page && info->item >= 0 ? m_page->GetItem(info->item) : nullptr;
    // Must run before the base drawing, because it shifts textRect.left to make room for the icon.
    if (item && item->userData >= 0) m_page->DrawItemIcon(info->canvas, info->item, &info->itemRect, &info->textRect.left);
    ListControl::DrawItem(info, clip);
    if (!item) return;
    // One mark per row: a check box wins over a radio button, and both win over the arrow for
    // commands and subpages.
    LayoutNode* mark = nullptr;
    if (item->flags & ITEM_CHECKBOX)
        mark = GetCheckboxNode();
    else if (item->flags & ITEM_RADIO)
        mark = Mark(&m_radioNode, &m_radioLooked, "radiobox");
    else if (item->flags & (ITEM_COMMAND | ITEM_SUBPAGE))
        mark = Mark(&m_openPageNode, &m_openPageLooked, "OpenPage");
    Skin* skin = Framework().GetCurrentSkin();
    if (!mark || !skin) return;
    RECT place;
    if (!skin->ComputeRect(mark, &place, &info->itemRect, Framework().GetOrientation())) return;
    // The checked state counts only for check boxes and radio buttons, so ITEM_CHECKED on a
    // command or subpage row does not change its mark.
    const bool checked = (item->flags & (ITEM_CHECKBOX | ITEM_RADIO)) && (item->flags & ITEM_CHECKED);
    DrawButtonState(mark, info->canvas, &place, checked ? BUTTON_CHECKED : 0);
}
