/*
 * Shows a row of tabs with pictures and optional labels, and follows the pointer with a selection
 * that it reports to the host window on release. The tabs lie in one array, which InsertTab grows
 * and shifts, so the pointers inside them are then set again. LayoutTabs gives the tabs their
 * rectangles for drawing and invalidating, while HitTest divides the bar into equal columns by
 * itself. A selection of -1 means none, and m_pressSelection keeps the one a press began with.
 */
#include "gui/TabBar.h"

#include <cstdlib>
#include <cstring>

#include "base/DynArray.h"
#include "base/ResourceStrings.h"
#include "gui/BlitParams.h"
#include "gui/Canvas.h"
#include "gui/Framework.h"
#include "gui/HostWindow.h"
#include "gui/LayoutNode.h"
#include "gui/Skin.h"
#include "gui/SkinEntry.h"
#include "gui/SkinImage.h"
#include "gui/SkinResource.h"
#include "imaging/ImageSurface.h"
#include "platform/display.h"
#include "platform/gdi.h"
#include "platform/messages.h"
#include "platform/rect.h"
#include "platform/windows.h"

namespace {

// Layout node words of the bar.
constexpr int kSelectedImages = 44;
constexpr int kNormalImages = 46;
constexpr int kHighlight = 48;
constexpr int kSelectedText = 50;
constexpr DWORD kNodeRaised = 0x1;
constexpr DWORD kNodeLabels = 0x2;
constexpr DWORD kBlitRaised = 0x10000000;

// A view without a header has no size and gives 0. Header sizes can be negative, as the height of
// a top-down bitmap is.
int ViewWidth(const BitmapView& v) { return v.bitmap.header ? std::abs(static_cast<int>(v.bitmap.header->biWidth)) : 0; }
int ViewHeight(const BitmapView& v) {
    return v.bitmap.header ? std::abs(static_cast<int>(v.bitmap.header->biHeight)) : 0;
}
bool HasPixels(const BitmapView& v) { return v.bitmap.header && v.bitmap.pixels; }

// Both the entry's kind and the object's kind are checked before the cast. An id of 0 or less
// means no entry.
SkinImage* ImageOfEntry(Skin* skin, int id) {
    if (!skin || id <= 0 || skin->GetEntry(id).GetKind() != SKIN_ENTRY_IMAGE) return nullptr;
    SkinResource* object = skin->GetResourceObject(id);
    return object && object->GetKind() == SKIN_IMAGE ? static_cast<SkinImage*>(object) : nullptr;
}

// Without an image the result is SKIN_NO_COLOUR, which makes DrawTab draw the picture without a
// key.
COLORREF ColourKeyOf(Skin* skin, int id) {
    SkinImage* image = ImageOfEntry(skin, id);
    return image ? image->GetRecord().colourKey : SKIN_NO_COLOUR;
}

// A view's header is its own header copy, so a view that moved (the tab
// array grew or shifted) points at the copy where it now is.
void RebaseView(BitmapView* view) {
    if (view->bitmap.header) view->bitmap.header = reinterpret_cast<BITMAPINFOHEADER*>(view->headerCopy);
}

// A view added to TabItem has to be added here too, or its header would point at the tab's old
// place.
void RebaseTab(TabItem* tab) {
    RebaseView(&tab->normal);
    RebaseView(&tab->selected);
    RebaseView(&tab->normalMask);
}


}  // namespace

TabBar::TabBar(const RECT* rect, UINT commandId, LayoutNode* node) : Element(rect, commandId, node) {}

// The old indexes mean nothing in an empty bar, so both selections go back to -1.
void TabBar::RemoveAllTabs() {
    if (m_tabs) FreeArrayData(m_tabs, nullptr);
    m_tabs = nullptr;
    m_count = m_capacity = 0;
    m_selection = m_pressSelection = -1;
    Invalidate(nullptr);
}

TabBar::~TabBar() {
    if (m_tabs) FreeArrayData(m_tabs, nullptr);
    m_tabs = nullptr;
    m_count = m_capacity = 0;
}

// Returns the position used, or -1 if the array could not grow. The index is clamped: with 3 tabs,
// -5 becomes 0 and 9 becomes 3.
int TabBar::AddTab(int index, UINT commandId, int imageIndex) {
    TabItem item;
    // Zeroed views have no header or pixels, so a tab without a picture is recognised later by
    // HasPixels.
    std::memset(&item, 0, sizeof item);
    item.commandId = commandId;
    item.imageIndex = imageIndex;
    Skin* skin = Framework().GetCurrentSkin();
    if (m_node && imageIndex >= 0 && skin) {
        skin->GetEntryImage(m_node->GetShort(kSelectedImages), &item.selected, nullptr, imageIndex, SKIN_NO_COLOUR);
        // The mask is fetched with the normal picture only, and DrawTab uses it for the selected
        // picture as well.
        skin->GetEntryImage(m_node->GetShort(kNormalImages), &item.normal, &item.normalMask, imageIndex,
                            SKIN_NO_COLOUR);
    }
    if (index < 0) index = 0;
    if (index > m_count) index = m_count;
    return InsertTab(index, item) ? index : -1;
}

BOOL TabBar::InsertTab(int index, const TabItem& item) {
    if (index < 0 || index > m_count) return FALSE;
    void* grown = GrowArray(kGrowStep, m_tabs, 1, sizeof(TabItem), &m_count, &m_capacity, nullptr);
    if (!grown) return FALSE;
    m_tabs = static_cast<TabItem*>(grown);
    // GrowArray has already counted the new tab, hence the -1: inserting at 1 among 3 old tabs
    // moves 4 - 1 - 1 = 2 of them.
    std::memmove(&m_tabs[index + 1], &m_tabs[index], sizeof(TabItem) * static_cast<size_t>(m_count - 1 - index));
    m_tabs[index] = item;
    // Growing may move the whole array, and the new tab's headers still point into the caller's
    // item, so no tab is left out.
    for (int i = 0; i < m_count; ++i) RebaseTab(&m_tabs[i]);
    LayoutTabs();
    InvalidateTab(index);
    return TRUE;
}

// Returns the selection from before the call. An index past the last tab is ignored and one below
// -1 counts as -1. The old and new tabs are both invalidated, but the host is not told here.
int TabBar::SetSelection(int index) {
    const int previous = m_selection;
    if (index == m_selection || index >= m_count) return previous;
    if (index < -1) index = -1;
    InvalidateTab(m_selection);
    m_selection = index;
    InvalidateTab(m_selection);
    return previous;
}

int TabBar::HitTest(POINT point) const {
    // No tabs (a skin may give none): no column width to divide by.
    if (m_count <= 0) return -1;
    const int width = (m_rect.right - m_rect.left) / m_count;
    if (width <= 0 || point.y < m_rect.top || point.y >= m_rect.bottom || point.x < m_rect.left) return -1;
    // Uses the bar's full height and equal columns, not the tab rectangles. In a bar 100 wide with
    // 3 tabs a column is 33, so offset 99 gives column 3 and thus no tab.
    const int i = (point.x - m_rect.left) / width;
    return i < m_count ? i : -1;
}

// Centres the highlight cell across the tab and down the bar. It may be wider than the tab: a cell
// of 80 on a tab of 60 starts 10 to its left.
RECT TabBar::CellRect(const TabItem& tab) const {
    RECT r;
    r.left = tab.rect.left + (tab.rect.right - tab.rect.left - m_cellWidth) / 2;
    r.right = r.left + m_cellWidth;
    r.top = m_rect.top + (m_rect.bottom - m_rect.top - m_cellHeight) / 2;
    r.bottom = r.top + m_cellHeight;
    return r;
}

void TabBar::InvalidateTab(int index) {
    if (index < 0 || index >= m_count) return;
    const TabItem& tab = m_tabs[index];
    RECT r = tab.rect;
    // The highlight can reach outside the tab's rectangle, so its cell is invalidated once its
    // size is known. Otherwise a label needs the area down to the bar's bottom.
    if (m_cellWidth && m_cellHeight) r = CellRect(tab);
    else if (m_node && (m_node->style & kNodeLabels)) r.bottom = m_rect.bottom;
    Invalidate(&r);
}

void TabBar::OnCreate(Element* parent) {
    Element::OnCreate(parent);
    Skin* skin = Framework().GetCurrentSkin();
    if (SkinImage* image = m_node ? ImageOfEntry(skin, m_node->GetShort(kHighlight)) : nullptr) {
        // The cell size comes from the highlight image. If it does not load, the size is left as
        // it was, and while it is 0 the tab's own rectangle is used.
        if (image->Load(TRUE, FALSE) & 1) {
            ImageSurface* picture = image->GetBitmap(0);
            m_cellWidth = picture ? std::abs(picture->GetWidth()) : 0;
            m_cellHeight = image->GetHeight();
        }
    }
    LayoutTabs();
}

void TabBar::Layout(const RECT* parentRect, DWORD flags) {
    Element::Layout(parentRect, flags);
    LayoutTabs();
}

void TabBar::LayoutTabs() {
    if (m_count <= 0) return;
    // The first tab's picture sizes the whole row.
    const TabItem& first = m_tabs[0];
    // A skin without a selected image list sizes the tabs by the normal picture.
    const BitmapView& sizing = first.selected.bitmap.header ? first.selected : first.normal;
    const int h = ViewHeight(sizing), w = ViewWidth(sizing);
    const int m = GetScreenScale();
    const DWORD nodeStyle = m_node ? m_node->style : 0;
    const LONG top = m_rect.top, bottom = m_rect.bottom;
    // Centres the picture in the bar, or higher up when raised. In a bar 60 high a picture of 40
    // starts at 10, and raised at (60 - 20 - 40) / 2 = 0. Labels move it up further to make room
    // below.
    int y = (((nodeStyle & kNodeRaised) ? bottom - h / 2 - top : bottom - top) - h) / 2;
    if (nodeStyle & kNodeLabels) y -= 7 * m;
    for (int i = 0; i < m_count; ++i) {
        m_tabs[i].rect.top = top + y;
        m_tabs[i].rect.bottom = top + y + h;
    }
    // Two tabs stand near the bar's ends at picture width, though HitTest still gives each of them
    // half the bar.
    if (m_count == 2) {
        // Both edges are taken from the bar, so a bar away from x = 0 keeps
        // tabs of picture width.
        m_tabs[0].rect.left = m_rect.left + 10 * m;
        m_tabs[0].rect.right = m_tabs[0].rect.left + w;
        m_tabs[1].rect.right = m_rect.right - 10 * m;
        m_tabs[1].rect.left = m_tabs[1].rect.right - w;
        return;
    }
    // Same division as in HitTest, so pixels left over at the right belong to no tab.
    const int column = (m_rect.right - m_rect.left) / m_count;
    for (int i = 0; i < m_count; ++i) {
        m_tabs[i].rect.left = m_rect.left + i * column;
        m_tabs[i].rect.right = m_tabs[i].rect.left + column;
    }
}

// Paints from back to front: highlight, picture, label, then whatever the host adds.
void TabBar::DrawTab(Canvas* canvas, int index) {
    Skin* skin = Framework().GetCurrentSkin();
    TabItem& tab = m_tabs[index];
    const int m = GetScreenScale();
    const DWORD nodeStyle = m_node ? m_node->style : 0;
    const int selectedList = m_node ? m_node->GetShort(kSelectedImages) : 0;
    const int normalList = m_node ? m_node->GetShort(kNormalImages) : 0;
    const bool selected = index == m_selection;

    BitmapView* picture = &tab.normal;
    COLORREF key = ColourKeyOf(skin, normalList);
    if (selected) {
        const int highlight = m_node ? m_node->GetShort(kHighlight) : 0;
        if (highlight && skin) {
            RECT r = m_cellWidth && m_cellHeight ? CellRect(tab) : tab.rect;
            skin->DrawResource(canvas, highlight, &r, -1);
        }
        // A selected tab without a selected picture keeps the normal one and its colour key.
        if (HasPixels(tab.selected)) {
            picture = &tab.selected;
            key = ColourKeyOf(skin, selectedList ? selectedList : normalList);
        }
    }
    if (HasPixels(*picture)) {
        POINT at{tab.rect.left + (tab.rect.right - tab.rect.left - ViewWidth(*picture)) / 2, tab.rect.top + 2 * m};
        const DWORD raised = (nodeStyle & kNodeRaised) ? kBlitRaised : 0;
        if (key != SKIN_NO_COLOUR) {
            // The key colour is left out of the picture.
            canvas->DrawBitmapMasked(&at, &picture->bitmap, &tab.normalMask.bitmap, nullptr,
                                     DRAW_KEY_FROM_COLOUR | raised, key, 100);
        } else {
            canvas->DrawBitmapMasked(&at, &picture->bitmap, &tab.normalMask.bitmap, nullptr, raised, 0, 0);
        }
    }
    if ((nodeStyle & kNodeLabels) && m_node->textEntry && skin) {
        WCHAR text[256] = {};
        LoadResString(tab.commandId, text, 256, nullptr);
        const int selectedText = m_node->GetShort(kSelectedText);
        // A selected tab uses its own text entry if the node names one, else the normal entry.
        const int entry = selected && selectedText ? selectedText : m_node->textEntry;
        RECT r{tab.rect.left, m_rect.top, tab.rect.right, m_rect.bottom - 2 * m};
        if (HDC dc = canvas->GetMemoryDC(); dc && text[0])
            skin->DrawText(dc, entry, text, -1, &r, DT_CENTER | DT_BOTTOM | DT_SINGLELINE | DT_NOCLIP | DT_NOPREFIX);
    }
    if ((m_style & ELEMENT_OWNER_DRAWN) && m_host && m_host->GetHandle()) {
        DRAWITEMSTRUCT item{};
        item.itemID = tab.commandId;
        item.hDC = canvas->GetMemoryDC();
        item.rcItem = tab.rect;
        item.itemData = reinterpret_cast<ULONG_PTR>(canvas);
        // Sent, not posted, because the structure lives on this stack and the canvas is in use
        // now. wParam carries the bar's address, and itemData the canvas.
        SendMessageW(m_host->GetHandle(), WM_DRAWITEM, reinterpret_cast<WPARAM>(this), reinterpret_cast<LPARAM>(&item));
    }
}

void TabBar::DrawContent(Canvas* canvas, const RECT* clip) {
    if (canvas) {
        for (int i = 0; i < m_count; ++i) {
            RECT part;
            // Tabs whose rectangle misses the clip are skipped; a null clip draws them all.
            if (clip && !IntersectRect(&part, &m_tabs[i].rect, clip)) continue;
            DrawTab(canvas, i);
        }
    }
    // Children come after the tabs and so lie on top of them.
    DrawChildren(canvas, clip);
}

DWORD TabBar::OnInput(InputEvent* event) {
    const POINT at{event->currentX, event->currentY};
    const DWORD code = event->code;
    if ((code & 0xF0000000u) == INPUT_PRESS || (code & 0xF0000000u) == INPUT_MOVE) {
        // Stored before the selection moves, so that a release outside the tabs can go back to it.
        if ((code & 0xF0000000u) == INPUT_PRESS) m_pressSelection = m_selection;
        const int under = HitTest(at);
        // The selection follows the pointer from tab to tab; the host gets no command until the
        // release.
        if (under >= 0 && under != m_selection) SetSelection(under);
        return 257;
    }
    if (code & INPUT_RELEASE) {
        const int under = HitTest(at);
        // A momentary bar keeps no selection after the release, but the command below is still
        // posted.
        if (m_style & TABBAR_MOMENTARY) SetSelection(-1);
        else SetSelection(under >= 0 ? under : m_pressSelection);
        if (under >= 0 && m_host && m_host->GetHandle()) {
            // The command id goes into the low word and the selection before the press into the
            // high word: command 5 with selection 2 gives 0x20005, and no selection gives 0xFFFF.
            const WPARAM wParam = (m_tabs[under].commandId & 0xFFFF) | (static_cast<DWORD>(m_pressSelection) << 16);
            // Posted, so this handler finishes before the host acts on the command. lParam is the
            // index of the tab.
            PostMessageW(m_host->GetHandle(), WM_COMMAND, wParam, static_cast<LPARAM>(under));
        }
        UpdateHost();
        return 0;
    }
    return 0;
}
