/*
 * Shows a popup menu whose pages form a tree, each page owning the submenus of its items. Track
 * finds the skin's menu node, lays out the root page and enters the modal loop. Pointer and key
 * input move the hot row, and ChooseItem then either ends the menu with a command or lays out
 * another page in the same element. LayoutPage stores each item's rectangle relative to the menu,
 * and hit testing, invalidating and drawing all read those, so a page must be laid out before it
 * is used.
 */
#include "gui/PopupMenu.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "base/DynArray.h"
#include "base/ResourceStrings.h"
#include "gui/BitmapView.h"
#include "gui/Canvas.h"
#include "gui/Framework.h"
#include "gui/HostWindow.h"
#include "gui/LayoutNode.h"
#include "gui/Skin.h"
#include "platform/display.h"
#include "platform/gdi.h"
#include "platform/rect.h"
#include "platform/windows.h"

namespace {

constexpr DWORD kGrowStep = 20;
// One less than the room an item's text needs, as the terminator follows.
constexpr int kMaxText = 31;
constexpr DWORD kPointerEvents = 0xD0000000;   // press, move, release

// Fields of the menu node (record offsets).
constexpr int kBackground = 28, kRowText = 30, kArrow = 52, kHotText = 56, kHighlight = 58, kDisabledText = 60,
              kTitleText = 62, kTitleBackground = 64, kSeparator = 66, kMinRowHeight = 70, kTitleTop = 74,
              kTitleBottom = 78, kInset = 80, kMargin = 82, kColumns = 86;
constexpr DWORD kCentreHorizontally = 0x20000000, kCentreVertically = 0x10000000;

// Marks a lookup that found nothing, so that null can mean not looked up yet.
Element* const kMissing = reinterpret_cast<Element*>(-1);


}  // namespace

// ---- Pages ----------------------------------------------------------------------------

MenuItemList::~MenuItemList() { RemoveAll(); }

// Returns null when memory runs out, leaving the page without the new item. Text is cut to 31
// characters, and null text gives an empty item. The array may move when it grows, so an item
// pointer should not be kept across a later add.
MenuItem* MenuItemList::AddItem(UINT commandId, const WCHAR* text, DWORD flags, int iconIndex, DWORD userData) {
    MenuItemList* submenu = nullptr;
    if (flags & MENU_SUBMENU) {
        // The submenu is made before the array grows, so that a failure on either side leaves no
        // half-built item.
        submenu = new (std::nothrow) MenuItemList;
        if (!submenu) return nullptr;
        submenu->m_parent = this;
        // An item that opens a submenu carries no command of its own.
        commandId = 0;
    }
    void* grown = GrowArray(kGrowStep, m_items, 1, sizeof(MenuItem), &m_count, &m_capacity, nullptr);
    if (!grown) {
        delete submenu;
        return nullptr;
    }
    m_items = static_cast<MenuItem*>(grown);
    // GrowArray has already raised m_count, so the new item is the last one.
    MenuItem* item = &m_items[m_count - 1];
    item->submenu = submenu;
    item->commandId = commandId;
    int n = 0;
    while (text && text[n] && n < kMaxText) {
        item->text[n] = text[n];
        ++n;
    }
    item->text[n] = 0;
    item->flags = flags;
    item->userData = userData;
    item->iconIndex = iconIndex;
    return item;
}

MenuItem* MenuItemList::AddItemFromResource(UINT id, DWORD flags, int iconIndex, DWORD userData) {
    WCHAR text[256] = {};
    LoadResString(id, text, 256, nullptr);
    MenuItem* item = AddItem(id, text, flags, iconIndex, userData);
    if (item && !(flags & MENU_SUBMENU)) item->commandId = id;
    return item;
}

void MenuItemList::RemoveAll() {
    // Deleting a submenu runs its destructor, which calls RemoveAll again, so the whole tree below
    // goes.
    for (int i = 0; i < m_count; ++i) delete m_items[i].submenu;
    FreeArrayData(m_items, nullptr);
    m_items = nullptr;
    m_count = m_capacity = 0;
}

// ---- The menu -------------------------------------------------------------------------

PopupMenu::PopupMenu(LayoutNode* node) : Dialog(nullptr, 0, node) {}

PopupMenu::~PopupMenu() { m_root.RemoveAll(); }

// Returns 0 when no menu node can be found, otherwise the modal loop's result. The node is looked
// for in three steps: the one already set, the skin's own search, then the first menu node among
// the root's direct children.
UINT PopupMenu::Track(Element* parent, const POINT* point, int, int placement, BOOL modal) {
    m_placement = placement;
    Skin* skin = Framework().GetCurrentSkin();
    if (!m_node && skin) SetNode(skin->FindChildNode(nullptr, LAYOUT_MENU, nullptr, 0xFFF));
    if (!m_node) {
        // Any menu node, named or not.
        LayoutNode* root = skin ? skin->GetRootNode() : nullptr;
        for (LayoutNode* n = root ? root->firstChild : nullptr; n && !m_node; n = n->nextSibling)
            if ((n->type & 0xFFF) == LAYOUT_MENU) SetNode(n);
    }
    if (!m_node || (m_node->type & 0xFFF) != LAYOUT_MENU) return 0;
    // A null point or 0, 0 keeps the stored point; if that is also 0, 0, LayoutPage centres the
    // menu.
    if (point && (point->x || point->y)) m_point = *point;
    if (!m_templateLooked) {
        // Set even when nothing is found, so the search is done once.
        m_templateLooked = true;
        m_itemTemplate = FindChildLayoutNode(m_node, nullptr, LAYOUT_MENU_ITEM, 0, 4095);
    }
    // The menu has to receive the pointer itself, and key messages as well, for OnInput and
    // OnMessage to work.
    m_style = (m_style & ~ELEMENT_POINTER_TRANSPARENT) | ELEMENT_TAKES_KEYS;
    // The marks are children of this tracking; a previous one deleted its own.
    m_check = m_radio = nullptr;
    m_chosen = 0;
    HostWindow* host = nullptr;
    // The nearest ancestor with a host is used, and the current host window if there is none.
    for (Element* e = parent; e && !host; e = e->GetParent()) host = e->GetHost();
    if (!host) host = Framework().GetCurrentHostWindow();
    if (!parent && host) parent = host->GetActiveElement();
    // The rectangle and rows are set before the dialog starts, as the first drawing needs them.
    LayoutPage(&m_root, host);
    return DoModal(parent, nullptr, modal);
}

void PopupMenu::OnCreate(Element* parent) {
    Dialog::OnCreate(parent);
    for (int i = 0; i < GetChildCount(); ++i) {
        Element* child = GetChild(i);
        const LayoutNode* node = child->GetLayoutNode();
        // Menu item nodes among the children are hidden, because DrawItem paints the rows itself.
        if (node && (node->type & 0xFFF) == LAYOUT_MENU_ITEM) child->Show(0);
    }
}

// Makes the page current, measures its rows, places the menu on the screen and stores the item
// rectangles. It serves the first showing, moves between pages and later layouts alike.
void PopupMenu::LayoutPage(MenuItemList* page, HostWindow* host) {
    if (!page || !m_node) return;
    // The old index belongs to the page before and would point at an unrelated item.
    m_hot = -1;
    m_page = page;
    const int count = page->GetCount();
    m_titleRow = count > 0 && (page->GetItem(0)->flags & MENU_TITLE);
    Skin* skin = Framework().GetCurrentSkin();
    const int m = GetScreenScale();

    const int minHeight = m_node->GetShort(kMinRowHeight);
    RECT rect{0, 0, 0, 0};
    const DWORD placed = skin ? skin->ComputeRect(m_node, &rect, nullptr, Framework().GetOrientation()) : 0;
    // The column count comes from the skin, which is outside input: none is one.
    const int columns = std::max<int>(1, static_cast<BYTE>(m_node->GetShort(kColumns) & 0xFF));
    // Rounded up so that a partly filled row counts: 7 items in 3 columns take 3 rows.
    const int rows = (count + columns - 1) / columns;
    const int width = rect.right - rect.left;
    const int columnWidth = width / columns;
    const int inset = m_node->GetShort(kInset);
    const int textWidth = columnWidth - 2 * inset;

    // The row height starts from the skin's minimum and grows to the tallest text. Without a
    // window or a skin there is no measuring, and this start value stands.
    int rowHeight = std::max<int>(minHeight, 2 * m_node->GetShort(kMargin));
    HWND window = host ? host->GetHandle() : nullptr;
    if (window && skin) {
        HDC dc = ::GetWindowDC(window);
        if (dc) {
            for (int i = 0; i < count; ++i) {
                // The width is kept at 1 or more, even when the insets take up the whole column.
                RECT measured{0, 0, std::max(textWidth, 1), 0};
                skin->DrawText(dc, m_node->GetShort(kRowText), page->GetItem(i)->text, -1, &measured,
                               DT_CALCRECT | DT_NOPREFIX | DT_SINGLELINE);
                rowHeight = std::max<int>(rowHeight, measured.bottom - measured.top);
            }
            ::ReleaseDC(window, dc);
        }
    }
    const int titleHeight = m_node->GetShort(kTitleBottom) - m_node->GetShort(kTitleTop);
    // A skin that gives the title no height turns the title row into an ordinary one, with normal
    // height and selectable.
    if (titleHeight < 1) m_titleRow = 0;
    int height = m_titleRow ? (rows - 1) * rowHeight + titleHeight : rows * rowHeight;
    // This leaves a margin of 5 scaled units above and below the rows, which is why the first row
    // starts at 5 * m. At scale 1, five rows of 20 with a title of 24 need 4 * 20 + 24 + 10 = 114.
    height += 10 * m;

    const int screenW = Framework().GetScreenWidth(), screenH = Framework().GetScreenHeight();
    if (m_point.x || m_point.y) {
        rect.left = m_point.x;
        // The menu opens downwards from the point if it fits and no placement was asked for;
        // otherwise it opens upwards, but not above the screen's top. With a height of 114 on a
        // screen of 320, a point at 300 gives a top of 186.
        if (!m_placement && m_point.y + height <= screenH) {
            rect.top = m_point.y;
        } else {
            rect.top = std::max(0, static_cast<int>(m_point.y) - height);
        }
    } else {
        rect.left = (screenW - width) / 2;
        rect.top = (screenH - height) / 2;
    }
    // The skin's centring flags come last and so override the given point.
    if (placed & kCentreHorizontally) rect.left = (screenW - width) / 2;
    if (placed & kCentreVertically) rect.top = (screenH - height) / 2;
    rect.right = rect.left + width;
    rect.bottom = rect.top + height;

    int y = 5 * m;
    for (int row = 0; row < rows; ++row) {
        const int h = (row == 0 && m_titleRow) ? titleHeight : rowHeight;
        for (int c = 0; c < columns; ++c) {
            MenuItem* item = page->GetItem(row * columns + c);
            // The last row may have fewer items than columns.
            if (!item) break;
            // Items run left to right, then down: with two columns in a width of 200, item 1
            // covers 100 to 200 of the first row.
            item->rect = RECT{c * columnWidth, y, (c + 1) * columnWidth, y + h};
        }
        y += h;
    }
    m_menuRect = rect;
    // The flag makes Layout return at once if SetRect calls it, which would otherwise lead back
    // into this method.
    m_layingOut = 1;
    SetRect(&rect);
    m_layingOut = 0;
}

// After the base layout the current page is laid out afresh, which also clears the hot row, and
// the whole host window is repainted.
void PopupMenu::Layout(const RECT* parentRect, DWORD flags) {
    if (m_layingOut) return;
    Dialog::Layout(parentRect, flags);
    LayoutPage(m_page, m_host);
    if (m_host && m_host->GetHandle()) InvalidateRect(m_host->GetHandle(), nullptr, 0);
}

BOOL PopupMenu::GetItemRect(int index, RECT* out) const {
    const MenuItem* item = m_page ? m_page->GetItem(index) : nullptr;
    if (!item || !out) return 0;
    *out = item->rect;
    // The stored rectangle is relative to the menu; adding the menu's corner turns it into the
    // coordinates used for drawing and hit testing.
    OffsetRect(out, m_rect.left, m_rect.top);
    return 1;
}

int PopupMenu::ItemFromPoint(POINT point) const {
    if (!m_page) return -1;
    for (int i = 0; i < m_page->GetCount(); ++i) {
        // The title is skipped, so pointing at it gives -1 like a point outside.
        if (i == 0 && m_titleRow) continue;
        RECT r;
        if (GetItemRect(i, &r) && PtInRect(&r, point)) return i;
    }
    return -1;
}

void PopupMenu::InvalidateItem(int index) {
    // An index without an item, such as the -1 of no hot row, invalidates nothing. SetHot relies
    // on this.
    RECT r;
    if (GetItemRect(index, &r)) Invalidate(&r);
}

void PopupMenu::SetHot(int index) {
    // Returning early spares a repaint for each pointer move within the same row.
    if (index == m_hot) return;
    InvalidateItem(m_hot);
    m_hot = index;
    InvalidateItem(m_hot);
}

// Ends the menu with a command, changes the page or refuses the item, tested in a fixed order.
// Ending with 0 means that nothing was chosen, so a usable command needs an id other than 0.
void PopupMenu::ChooseItem(int index) {
    m_chosen = 0;
    if (index < 0 || !m_page) {
        EndDialog(0);
        return;
    }
    MenuItem* item = m_page->GetItem(index);
    if (!item) {
        EndDialog(0);
        return;
    }
    // On a page without a parent the flag has no effect, and the item is handled like the others.
    if ((item->flags & MENU_BACK) && m_page->GetParent()) {
        LayoutPage(m_page->GetParent(), m_host);
        Invalidate(nullptr);
        return;
    }
    if (item->flags & (MENU_DISABLED | MENU_TITLE)) {
        // The menu stays open after the beep, and another row can be chosen.
        MessageBeep(0);
        return;
    }
    if (!item->submenu) {
        m_chosen = item->commandId;
        EndDialog(m_chosen);
        return;
    }
    // The old page may have been larger than the new one.
    if (m_host && m_host->GetHandle()) InvalidateRect(m_host->GetHandle(), &m_rect, 0);
    LayoutPage(item->submenu, m_host);
    Invalidate(nullptr);
}

// Press, move and release all update the hot row first, so a release acts on the row under the
// pointer. Outside the rows that is -1, and ChooseItem closes the menu with 0.
DWORD PopupMenu::OnInput(InputEvent* event) {
    if (!event || !(event->code & kPointerEvents)) return GESTURE_RAW;
    const POINT at{event->currentX, event->currentY};
    SetHot(ItemFromPoint(at));
    UpdateHost();
    if (event->code & INPUT_RELEASE) ChooseItem(m_hot);
    return GESTURE_RAW;
}

LRESULT PopupMenu::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // The menu acts when a key is let go; other messages go to the base dialog.
    if (message != WM_KEYUP) return Dialog::OnMessage(message, wParam, lParam);
    const int count = m_page ? m_page->GetCount() : 0;
    const int first = m_titleRow ? 1 : 0;
    switch (wParam) {
    case VK_DOWN:
        if (count > 0) {
            // Moving past the end wraps to the first row that is not a title: with a title and 4
            // items, row 3 leads to row 1. From no hot row, -1, it also reaches the first such
            // row.
            int next = m_hot + 1;
            if (next >= count) next = 0;
            if (next == 0 && m_titleRow) next = count > 1 ? 1 : 0;
            SetHot(next);
        }
        break;
    case VK_UP:
        // From the first selectable row, or from none, this wraps to the last one.
        if (count > 0) SetHot(m_hot > first ? m_hot - 1 : count - 1);
        break;
    case VK_RIGHT: {
        MenuItem* item = m_page ? m_page->GetItem(m_hot) : nullptr;
        // The right key opens submenus only and never carries out a command.
        if (item && item->submenu && !(item->flags & (MENU_DISABLED | MENU_TITLE))) ChooseItem(m_hot);
        break;
    }
    case VK_LEFT:
        // The left key goes one page up, or closes the menu on a page without a parent.
        if (m_page && m_page->GetParent()) {
            if (m_host && m_host->GetHandle()) InvalidateRect(m_host->GetHandle(), &m_rect, 0);
            LayoutPage(m_page->GetParent(), m_host);
            Invalidate(nullptr);
        } else {
            EndDialog(0);
            return 1;
        }
        break;
    case VK_RETURN:
    case 134:   // the action key
        // With no hot row this passes -1, which closes the menu without a choice.
        ChooseItem(m_hot);
        return 1;
    case VK_BACK:
    case VK_ESCAPE:
        m_chosen = 0;
        EndDialog(0);
        return 1;
    default: return 1;
    }
    UpdateHost();
    return 1;
}

// Finds a mark once for each tracking and remembers a failed search too, so rows drawn later do
// not repeat it.
Element* PopupMenu::Mark(Element** cache, const char* name) {
    if (!*cache) {
        Element* found = FindByName(name, LAYOUT_PICTURE, 1);
        *cache = found ? found : kMissing;
    }
    return *cache == kMissing ? nullptr : *cache;
}

// Relies on DrawContent having checked the canvas, skin, node and page. The order matters: the
// highlight goes down first, then the arrow, the text and the mark over it.
void PopupMenu::DrawItem(Canvas* canvas, int index, const RECT& row) {
    Skin* skin = Framework().GetCurrentSkin();
    MenuItem* item = m_page->GetItem(index);
    HDC dc = canvas->GetMemoryDC();
    const int m = GetScreenScale();
    if (index == 0 && m_titleRow) {
        if (item->text[0] && dc) {
            // A skin without a title font entry gets the ordinary row text.
            const int entry = m_node->GetShort(kTitleText) >= 1 ? m_node->GetShort(kTitleText) : m_node->GetShort(kRowText);
            RECT r = row;
            skin->DrawText(dc, entry, item->text, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
        }
        return;
    }
    const bool hot = index == m_hot;
    const int highlight = m_node->GetShort(kHighlight);
    if (hot && highlight) {
        const RECT band{m_rect.left + 10 * m, row.top + 2 * m, m_rect.right - 10 * m, row.bottom - 2 * m};
        skin->DrawResource(canvas, highlight, &band, -1);
    }
    const int inset = m_node->GetShort(kInset);
    RECT inner{row.left + inset, row.top, row.right - inset, row.bottom};
    const int arrow = m_node->GetShort(kArrow);
    if ((item->submenu || (item->flags & MENU_ARROW)) && arrow) {
        // A hot row's arrow takes the highlight's colour; otherwise no tint is used and the skin
        // draws the arrow normally.
        const COLORREF tint = hot && highlight ? skin->GetColor(highlight) : SKIN_NO_COLOUR;
        BitmapView normal{}, mask{};
        if (skin->GetEntryImage(arrow, &normal, &mask, -1, tint) && (normal.bitmap.pixels || mask.bitmap.pixels)) {
            // Either bitmap can supply the size, since an arrow may have a mask without pixels.
            const BITMAPINFOHEADER* h = normal.bitmap.pixels ? normal.bitmap.header : mask.bitmap.header;
            const int w = h->biWidth, ih = h->biHeight < 0 ? -h->biHeight : h->biHeight;
            // The arrow sits at the right inset, centred in height: 8 high in a row of 20 starts 6
            // below the row's top.
            const POINT at{inner.right - w, inner.top + (inner.bottom - inner.top - ih) / 2};
            if (tint != SKIN_NO_COLOUR && mask.bitmap.pixels) {
                // The arrow's shape in the highlight colour.
                BitmapDescriptor shapeOnly;
                shapeOnly.Init(nullptr, nullptr, nullptr);
                canvas->DrawBitmapMasked(&at, &shapeOnly, &mask.bitmap, nullptr, DRAW_FILL_FROM_COLOUR, tint, 0);
            } else {
                const RECT place{at.x, at.y, at.x + w, at.y + ih};
                skin->DrawResource(canvas, arrow, &place, -1);
            }
        }
    }
    // An entry of 0 counts as not given and falls through to the next choice, ending with the
    // ordinary row text.
    const int textEntry = hot && m_node->GetShort(kHotText)                     ? m_node->GetShort(kHotText)
                          : (m_style & ELEMENT_DISABLED) && m_node->GetShort(kDisabledText) ? m_node->GetShort(kDisabledText)
                                                                                        : m_node->GetShort(kRowText);
    if (dc && item->text[0]) {
        RECT r = inner;
        skin->DrawText(dc, textEntry, item->text, -1, &r, DT_END_ELLIPSIS | DT_NOPREFIX | DT_SINGLELINE | DT_VCENTER);
    }
    Element* mark = nullptr;
    // If both flags are set, the check mark is drawn.
    if (item->flags & MENU_CHECK) mark = Mark(&m_check, "Check");
    else if (item->flags & MENU_RADIO) mark = Mark(&m_radio, "Radio");
    if (mark) {
        RECT place = row;
        // One mark element serves all rows with that mark, so it is laid out for this row just
        // before it is drawn.
        mark->Layout(&place, 0);
        const RECT own = mark->GetRect();
        RECT previous;
        // Drawing is confined to the mark's rectangle, and the clip is put back afterwards for the
        // rows that follow.
        canvas->SetClip(&own, &previous);
        mark->DrawBackground(canvas, &own);
        mark->DrawContent(canvas, &own);
        canvas->SetClip(&previous, nullptr);
    }
}

void PopupMenu::DrawContent(Canvas* canvas, const RECT* clip) {
    Skin* skin = Framework().GetCurrentSkin();
    if (!canvas || !skin || !m_node || !m_page) return;
    const int titleBackground = m_node->GetShort(kTitleBackground);
    // When the page has a title row, the title background covers the whole menu in place of the
    // ordinary one, provided the skin has it.
    const int background = m_titleRow && titleBackground ? titleBackground : m_node->GetShort(kBackground);
    if (background) skin->DrawResource(canvas, background, &m_rect, -1);
    const int separator = m_node->GetShort(kSeparator);
    const int m = GetScreenScale();
    const int count = m_page->GetCount();
    for (int i = 0; i < count; ++i) {
        RECT row;
        GetItemRect(i, &row);
        RECT test = row;
        // The bottom line of a row is left out of the test, so a clip that touches nothing but
        // that line does not redraw the row.
        test.bottom -= 1;
        RECT part;
        // A null clip draws each row.
        if (clip && !IntersectRect(&part, &test, clip)) continue;
        DrawItem(canvas, i, row);
        // The separator lies on the row's bottom line, drawn after the row so that it stays on
        // top; the last item gets none.
        if (separator >= 1 && i < count - 1) {
            const RECT line{m_rect.left + 10 * m, row.bottom - 1, m_rect.right - 10 * m, row.bottom};
            skin->DrawResource(canvas, separator, &line, -1);
        }
    }
}
