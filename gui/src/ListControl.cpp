#include "gui/ListControl.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "gui/ButtonState.h"
#include "gui/Canvas.h"
#include "gui/Framework.h"
#include "gui/HostWindow.h"
#include "gui/LayoutNode.h"
#include "gui/LayoutRect.h"
#include "gui/Skin.h"
#include "gui/SkinEntry.h"
#include "gui/SkinFont.h"
#include "base/SystemInfo.h"
#include "imaging/ImageSurface.h"
#include "platform/gdi.h"
#include "platform/display.h"
#include "platform/rect.h"
#include "platform/windows.h"
#include "platform/wstring.h"

namespace {

constexpr int kTemplatePayload = 44;   // record offset of a list template's fields
bool g_inScrollGeometry = false;       // UpdateScrollGeometry is not re-entered

SIZE PartSize(const RECT& r) {
    if (r.right <= 0) return SIZE{0, 0};
    return SIZE{r.right - r.left, r.bottom - r.top};
}

void ReadTemplate(const LayoutNode* node, ListTemplate* out) {
    *out = ListTemplate{};
    int offset = kTemplatePayload;
    auto s = [&]() {
        const SHORT v = node->GetShort(offset);
        offset += 2;
        return v;
    };
    auto d = [&]() {
        const DWORD v = node->GetDword(offset);
        offset += 4;
        return v;
    };
    for (SHORT& v : out->metrics.item) v = s();
    for (SHORT& v : out->metrics.image) v = s();
    for (SHORT& v : out->metrics.text) v = s();
    out->metrics.headerHeight = d();
    out->metrics.gridX = d();
    out->metrics.gridY = d();
    out->viewMode = d();
    SHORT* resources[] = {&out->background,      &out->headerBackground,        &out->emptyBackground,
                          &out->selectedFocused, &out->selectedUnfocused,       &out->alternate,
                          &out->normalText,      &out->selectedText,            &out->firstColumnText,
                          &out->selectedFirstColumnText, &out->rowSeparator,   &out->stripedRowSeparator,
                          &out->gridPen};
    for (SHORT* r : resources) *r = s();
}

WCHAR* CopyText(const WCHAR* text) {
    if (!text || !*text) return nullptr;
    size_t n = 0;
    while (text[n]) ++n;
    WCHAR* copy = new (std::nothrow) WCHAR[n + 1];
    if (copy) std::memcpy(copy, text, (n + 1) * sizeof(WCHAR));
    return copy;
}

}  // namespace

void ListControl::DefaultMetrics(ListMetrics* out) {
    const SHORT s = static_cast<SHORT>(GetSystemMetrics(SM_CXSMICON));
    const SHORT b = static_cast<SHORT>(GetSystemMetrics(SM_CXBORDER));
    *out = ListMetrics{{0, 0, 0, static_cast<SHORT>(s + b)},
                       {1, 0, s, static_cast<SHORT>(s + b)},
                       {1, 0, 0, static_cast<SHORT>(s + b)},
                       static_cast<DWORD>(s + 2 * b),
                       0,
                       0};
}

ListControl::ListControl(Element* owner, const RECT* rect, UINT commandId, LayoutNode* node)
    : ScrollView(rect, commandId, node), m_ownerListener(owner) {
    DefaultMetrics(&m_metrics);
    m_style |= 0xd01000;
    m_viewFlags = 0x1810;
    m_columns = new (std::nothrow) ListColumn[kMaxColumns]();
}

ListControl::~ListControl() {
    if (m_columns)
        for (int i = 0; i < kMaxColumns; ++i) delete[] m_columns[i].text;
    delete[] m_columns;
}

// ---- Columns ---------------------------------------------------------------------

int ListControl::InsertColumn(int index, const ListColumnDesc* column) {
    // The table has room for five columns: anything beyond it is refused.
    if (!m_columns || !column || index < 0 || index >= kMaxColumns) return -1;
    if (index >= m_columnCount) {
        if (m_columnCount >= kMaxColumns) return -1;
        index = m_columnCount++;
        delete[] m_columns[index].text;
        m_columns[index] = ListColumn{};
    } else {
        delete[] m_columns[m_columnCount - 1].text;   // the last one falls outside the count
        for (int i = m_columnCount - 1; i > index; --i) m_columns[i] = m_columns[i - 1];
        m_columns[index] = ListColumn{};
    }
    SetColumn(index, column);
    if (m_columns[index].requestedWidth == 0) m_columns[index].requestedWidth = kMinColumnWidth;
    m_columns[index].currentWidth = m_columns[index].requestedWidth;
    if (GetViewMode() == 3) ComputeColumnWidths();
    return index;
}

BOOL ListControl::SetColumn(int index, const ListColumnDesc* column) {
    if (!m_columns || !column || index < 0 || index >= m_columnCount) return 0;
    ListColumn& c = m_columns[index];
    c.mask = column->mask;
    if (column->mask & 1) c.format = column->format;
    if (column->mask & 2) c.requestedWidth = column->width;
    if (column->mask & 0x20) c.order = column->order;
    if (column->mask & 4) {
        delete[] c.text;
        c.text = CopyText(column->text);
    }
    c.textMax = column->textMax;
    c.subItem = column->subItem;
    c.image = column->image;
    return 1;
}

BOOL ListControl::SetSortDirection(int index, int direction) {
    if (!m_columns || index < 0 || index >= m_columnCount) return 0;
    m_columns[index].sortDirection = direction;
    Invalidate(nullptr);
    return 1;
}

int ListControl::ComputeColumnWidths() {
    int total = 0, shared = 0;
    for (int i = 0; i < m_columnCount; ++i) {
        ListColumn& c = m_columns[i];
        if (c.requestedWidth >= 0) {
            c.currentWidth = std::max(c.requestedWidth, kMinColumnWidth);
            total += c.currentWidth;
        } else {
            ++shared;
        }
    }
    if (shared) {
        int share = (m_view.right - m_view.left - total) / shared;
        if (share < 10) share = 20;
        for (int i = 0; i < m_columnCount; ++i)
            if (m_columns[i].requestedWidth < 0) {
                m_columns[i].currentWidth = share;
                total += share;
            }
    }
    return total;
}

int ListControl::HitTestColumnEdge(int x) const {
    const int near = 10 * GetSystemMetrics(SM_CXBORDER);
    int edge = -ScrollPosition().x;
    for (int i = 0; i < m_columnCount; ++i) {
        edge += m_columns[i].currentWidth;
        if (std::abs(edge - x) < near) return i;
    }
    return -1;
}

// ---- Geometry --------------------------------------------------------------------

int ListControl::ItemToPosition(int item) const { return (item / std::max(1, m_itemsPerRow)) * m_itemSize.cy; }

void ListControl::RebuildViewRect(int* total) {
    m_view = m_rect;
    int t = 0;
    if (GetViewMode() == 3 && !(m_viewFlags & kNoHeader)) {
        m_view.top += static_cast<LONG>(m_metrics.headerHeight);
        t = ComputeColumnWidths();
    }
    if (total) *total = t;
}

void ListControl::ComputeItemMetrics() {
    m_itemsPerRow = m_rowsPerPage = 1;
    RECT item, image, text;
    ResolveLayoutRect(&item, m_metrics.item[0], m_metrics.item[1], m_metrics.item[2], m_metrics.item[3], &m_view);
    ResolveLayoutRect(&image, m_metrics.image[0], m_metrics.image[1], m_metrics.image[2], m_metrics.image[3], &item);
    ResolveLayoutRect(&text, m_metrics.text[0], m_metrics.text[1], m_metrics.text[2], m_metrics.text[3], &item);
    m_itemSize = SIZE{item.right - item.left, item.bottom - item.top};
    m_imageSize = PartSize(image);
    m_textSize = PartSize(text);
    m_imageOffset = POINT{m_metrics.image[0], m_metrics.image[1]};
    m_textOffset = POINT{m_metrics.text[0], m_metrics.text[1]};
    if (m_template) {
        if (LayoutNode* box = GetCheckboxNode()) {
            const RECT cell{0, 0, m_itemSize.cx, m_itemSize.cy};
            if (Skin* skin = Framework().GetCurrentSkin())
                skin->ComputeRect(box, &m_checkboxRect, &cell, Framework().GetOrientation());
        }
    }
    const int viewWidth = m_view.right - m_view.left, viewHeight = m_view.bottom - m_view.top;
    if (m_itemSize.cx) m_itemsPerRow = std::max(1, static_cast<int>(viewWidth / m_itemSize.cx));
    int perPage = 1;
    if (m_itemSize.cy) perPage = std::max(1, static_cast<int>(viewHeight / m_itemSize.cy));
    if (m_itemCount > 0) {
        m_rowCount = m_itemCount / m_itemsPerRow + (m_itemCount % m_itemsPerRow ? 1 : 0);
        m_rowsPerPage = perPage;
    }
}

void ListControl::ComputeScrollRange() {
    m_range = POINT{0, 0};
    const int rowHeight = m_itemSize.cy;
    const int viewHeight = m_view.bottom - m_view.top;
    if (m_itemCount <= 0 || rowHeight <= 0) return;
    const int height = ItemToPosition(m_itemsPerRow + m_itemCount - 1);
    const int lastRowTop = height - rowHeight;
    if (rowHeight > viewHeight) {
        m_range.y = std::max(0, height - viewHeight);
        return;
    }
    // From the last row upward to the first row top P that leaves at least a
    // view of content below it; the range is the top of the row below.
    for (int top = lastRowTop; top >= 0; top -= rowHeight) {
        if (height - top >= viewHeight) {
            m_range.y = top + rowHeight;
            return;
        }
    }
    m_range.y = 0;
}

void ListControl::UpdateScrollGeometry(int) {
    int total = 0;
    RebuildViewRect(&total);
    ComputeScrollRange();
    const int viewWidth = m_view.right - m_view.left, viewHeight = m_view.bottom - m_view.top;
    if (total > viewWidth) {
        m_itemSize.cx = total;
        m_textSize.cx = total;
        m_range.x = total - viewWidth;
    }
    const LONG rangeX = m_range.x;
    ComputeScrollRange();
    m_range.x = rangeX;
    if (g_inScrollGeometry) return;
    g_inScrollGeometry = true;
    const SIZE content{m_range.x + viewWidth, m_range.y + viewHeight};
    const RECT own = m_rect;
    m_rect = m_view;   // the scroller's view is the list's view rectangle
    UpdateScroller(&content, -1, viewHeight * 6 / 10);
    m_rect = own;
    m_viewScroller.SetAxisMode(KineticScroller::kVertical);
    BindPreview();
    POINT position = ScrollPosition();
    if (total > viewWidth) {
        if (position.x > total - viewWidth) {
            position.x = total - viewWidth;
            m_viewScroller.SetPosition(position, 1);
        }
    } else if (position.x != 0) {
        position.x = 0;
        m_viewScroller.SetPosition(position, 1);
    }
    Invalidate(&m_view);
    g_inScrollGeometry = false;
}

void ListControl::Layout(const RECT* parentRect, DWORD flags) {
    ScrollView::Layout(parentRect, flags);
    Relayout(1, -1);
}

void ListControl::Relayout(BOOL invalidate, int topItem) {
    if (topItem == -1) topItem = m_firstRow * m_itemsPerRow;
    RebuildViewRect(nullptr);
    ComputeItemMetrics();
    if (m_itemCount > 0) {
        topItem = std::clamp(topItem, 0, m_itemCount - 1);
        UpdateScrollGeometry(topItem);
        ScrollToRow(topItem, 0, 0);
        UpdateVisibleRange(nullptr);
    } else {
        ComputeColumnWidths();
        m_range = POINT{0, 0};
        m_firstRow = m_lastRow = m_rowCount = 0;
        m_itemsPerRow = 1;
        m_selFirst = m_selLast = -1;
        if (invalidate) Invalidate(nullptr);
    }
}

void ListControl::UpdateVisibleRange(const POINT* point) {
    const POINT at = point ? *point : ScrollPosition();
    const int rowHeight = m_itemSize.cy;
    if (rowHeight <= 0) {
        m_firstRow = m_lastRow = 0;
        return;
    }
    m_firstRow = std::max(0, static_cast<int>((at.y - static_cast<int>(m_metrics.gridY)) / rowHeight));
    m_lastRow = m_firstRow;
    RECT cell{m_view.left, m_view.top + ItemToPosition(m_firstRow * m_itemsPerRow) + static_cast<LONG>(m_metrics.gridY),
              0, 0};
    cell.bottom = cell.top + rowHeight;
    OffsetRect(&cell, -at.x, -at.y);
    int remaining = m_view.bottom - m_view.top;
    if (cell.top < m_view.top) {
        ++m_lastRow;
        remaining = m_view.bottom - cell.bottom;
    } else if (m_firstRow == 0) {
        remaining -= cell.top - m_view.top;
    }
    m_lastRow += remaining / rowHeight;
    if (remaining % rowHeight == 0 && remaining > 0) --m_lastRow;
}

BOOL ListControl::GetItemRect(int item, RECT* out, DWORD flags) const {
    if (!out) return 0;
    const POINT scroll = ScrollPosition();
    if (item == kHeader) {
        *out = RECT{m_view.left - scroll.x, 0, m_view.left - scroll.x + m_itemSize.cx, m_view.top};
        return 1;
    }
    const int first = m_firstRow * m_itemsPerRow;
    const int last = std::min((m_lastRow + 1) * m_itemsPerRow - 1, m_itemCount - 1);
    if (item < first || item > last) return 0;
    const LONG x = static_cast<LONG>(m_metrics.gridX) + (item % m_itemsPerRow) * m_itemSize.cx + m_view.left;
    const LONG y = ItemToPosition(item) + static_cast<LONG>(m_metrics.gridY) + m_view.top;
    switch (flags & 0xF) {
    case kPicture: *out = RECT{x + m_imageOffset.x, y + m_imageOffset.y, 0, 0}; 
        out->right = out->left + m_imageSize.cx;
        out->bottom = out->top + m_imageSize.cy;
        break;
    case kText:
        *out = RECT{x + m_textOffset.x, y + m_textOffset.y, 0, 0};
        out->right = out->left + m_textSize.cx;
        out->bottom = out->top + m_textSize.cy;
        break;
    case kCheckbox:
        *out = m_checkboxRect;
        OffsetRect(out, x, y);
        break;
    default:
        *out = RECT{x, y, x + m_itemSize.cx, y + m_itemSize.cy};
        if ((flags & 0xF) == kInflated) {
            const int b = 3 * GetSystemMetrics(SM_CXBORDER);
            InflateRect(out, b, b);
        }
        break;
    }
    if (!(flags & kContentCoordinates)) OffsetRect(out, -scroll.x, -scroll.y);
    return 1;
}

BOOL ListControl::GetVisibleItemRect(int item, int part, BOOL full, RECT* out) const {
    RECT r;
    if (!GetItemRect(item, &r, static_cast<DWORD>(part))) return 0;
    if (full) {
        if (r.top < m_view.top || r.bottom > m_view.bottom) return 0;
        if (m_itemsPerRow > 1 && (r.left < m_view.left || r.right > m_view.right)) return 0;
    }
    if (out) *out = r;
    return 1;
}

BOOL ListControl::InvalidateItem(int item, int part) {
    const bool selected = item >= m_selFirst && item <= m_selLast && m_selFirst >= 0;
    RECT r;
    if (!GetItemRect(item, &r, static_cast<DWORD>(part == kWhole && selected ? kInflated : part))) return 0;
    Invalidate(&r);
    return 1;
}

int ListControl::ItemFromPoint(POINT point, int) const {
    if (GetViewMode() == 3 && !(m_viewFlags & kNoHeader) && point.y >= m_rect.top && point.y < m_view.top)
        return kHeader;
    const int first = m_firstRow * m_itemsPerRow;
    const int last = std::min((m_lastRow + 1) * m_itemsPerRow - 1, m_itemCount - 1);
    for (int item = first; item <= last; ++item) {
        RECT r;
        if (GetItemRect(item, &r, 0) && PtInRect(&r, point)) return item;
    }
    return -1;
}

// ---- Scrolling and selection ----------------------------------------------------

void ListControl::ScrollToRow(int item, BOOL repaint, BOOL unclamped) {
    int row = item == -1 ? m_rowCount - m_rowsPerPage : item / std::max(1, m_itemsPerRow);
    if (!unclamped) row = std::max(0, std::min(row, m_rowCount - m_rowsPerPage));
    POINT position{ScrollPosition().x, ItemToPosition(row * m_itemsPerRow)};
    m_viewScroller.SetPosition(position, repaint);
}

BOOL ListControl::EnsureVisible(int item, BOOL repaint, BOOL full) {
    if (item == -1) item = m_selFirst;
    if (item >= m_itemCount || m_rowCount <= 0) return 0;
    if (item < 0) {   // nothing selected: the top
        const LONG before = ScrollPosition().y;
        ScrollToRow(0, repaint, 0);
        return ScrollPosition().y != before;
    }
    if (GetVisibleItemRect(item, kWhole, full, nullptr)) return 0;
    const LONG before = ScrollPosition().y;
    if (GetVisibleItemRect(item, kWhole, 0, nullptr) && m_firstRow == 0)
        ScrollToRow(0, repaint, 0);
    else
        ScrollToRow(item, repaint, 0);
    UpdateVisibleRange(nullptr);
    return ScrollPosition().y != before;
}

BOOL ListControl::SelectRange(int first, int last, BOOL full) {
    if (m_itemCount <= 0) return 0;
    const int oldFirst = m_selFirst, oldLast = m_selLast;
    if (first < 0) {
        m_selFirst = m_selLast = -1;
    } else {
        if (last == -1) last = first;
        last = std::min(last, m_itemCount - 1);
        if (last < first) last = first;
        m_selFirst = first;
        m_selLast = last;
    }
    HWND window = m_host ? m_host->GetHandle() : nullptr;
    if (window && IsWindowVisible(window)) {
        auto inOld = [&](int i) { return oldFirst >= 0 && i >= oldFirst && i <= oldLast; };
        auto inNew = [&](int i) { return m_selFirst >= 0 && i >= m_selFirst && i <= m_selLast; };
        const int firstItem = m_firstRow * m_itemsPerRow;
        const int lastItem = std::min((m_lastRow + 1) * m_itemsPerRow - 1, m_itemCount - 1);
        for (int i = firstItem; i <= lastItem; ++i)
            if (inOld(i) != inNew(i)) {
                RECT r;
                if (GetItemRect(i, &r, kInflated)) Invalidate(&r);
            }
    }
    if (m_selFirst >= 0 && m_selFirst != oldFirst) EnsureVisible(m_selFirst, 0, full);
    return m_selFirst != oldFirst || m_selLast != oldLast;
}

void ListControl::SetItemCount(int count, int selection, BOOL force) {
    int keptRow = -1;
    if (selection >= count) {
        selection = 0;
    } else if (selection == -2) {
        keptRow = m_firstRow;
        selection = m_selFirst;
    }
    if (m_viewScroller.GetMotionState()) {
        const int saved = m_itemCount;
        m_itemCount = 0;
        m_viewScroller.Stop();
        m_itemCount = saved;
    }
    const bool changed = count != m_itemCount;
    m_itemCount = std::max(0, count);
    if (changed || force) {
        ShowScrollIndicators(0, 0);
        Relayout(1, keptRow >= 0 ? keptRow * m_itemsPerRow : -1);
    } else {
        if (keptRow >= 0 && keptRow != m_firstRow) ScrollToRow(keptRow * m_itemsPerRow, 0, 0);
        Invalidate(&m_view);
    }
    if (m_itemCount > 0) {
        if (selection >= 0 && selection < m_itemCount) {
            SelectRange(selection, -1, 1);
            if (keptRow < 0) EnsureVisible(selection, 0, 1);
        } else if (selection == -1) {
            SelectRange(-1, -1, 0);
        }
    }
}

BOOL ListControl::OnScrollerPosition(POINT point, int phase) {
    UpdateVisibleRange(&point);
    if (phase == KineticScroller::kChangeBegin || phase == KineticScroller::kChangeEnd) {
        ListNotification n{};
        n.window = m_host ? m_host->GetHandle() : nullptr;
        n.id = m_commandId;
        n.code = LIST_SCROLLING;
        n.item = phase;
        SendNotify(&n);
    }
    return ScrollView::OnScrollerPosition(point, phase);
}

void ListControl::OnIndicatorCommand(int code, const void* value) {
    ScrollView::OnIndicatorCommand(code, value);
    if (code != 2 || !value) return;
    // The entry's first word: its first item, 0xFFFF for entries without items.
    WORD item;
    std::memcpy(&item, value, sizeof item);
    if (item != 0xFFFF) ScrollToRow(item, 1, 0);
}

// ---- Template ---------------------------------------------------------------------

LayoutNode* ListControl::GetCheckboxNode() {
    if (!m_checkboxLooked) {
        m_checkboxLooked = true;
        m_checkboxNode = m_template ? FindChildLayoutNode(m_template, "checkbox", 2070, 0, 0xFFF) : nullptr;
    }
    return m_checkboxNode;
}

BOOL ListControl::SetStyleNode(LayoutNode* node) {
    if (node == m_template) return 0;
    m_checkboxLooked = false;
    m_checkboxNode = nullptr;
    m_template = node;
    if (node) {
        ReadTemplate(node, &m_templateData);
        m_metrics = m_templateData.metrics;
    } else {
        DefaultMetrics(&m_metrics);
    }
    if (m_host && m_host->GetHandle()) {
        if (GetViewMode() == 1) {
            if (m_template && m_templateData.alternate)
                ModifyViewFlags(0, kStripes, 0);
            else
                ModifyViewFlags(kStripes, 0, 0);
        }
        m_rowCount = 0;
        Relayout(1, -1);
        Invalidate(nullptr);
    }
    return 1;
}

// ---- Notifications ------------------------------------------------------------------

LRESULT ListControl::SendNotify(void* record) {
    if (m_ownerListener) return m_ownerListener->OnNotify(6, reinterpret_cast<LPARAM>(record), m_commandId);
    HWND window = m_host ? m_host->GetHandle() : nullptr;
    if (!window) return 0;
    return SendMessageW(window, WM_NOTIFY, m_commandId, reinterpret_cast<LPARAM>(record));
}

LRESULT ListControl::Notify(int code, const POINT* point, int item, UINT newState, UINT oldState, UINT changed,
                            int subItem) {
    ListNotification n{};
    n.window = m_host ? m_host->GetHandle() : nullptr;
    n.id = m_commandId;
    n.code = code;
    n.item = item;
    n.subItem = subItem;
    n.newState = newState;
    n.oldState = oldState;
    n.changed = changed;
    if (point) n.point = *point;
    return SendNotify(&n);
}

UINT ListControl::GetDisplayInfo(int item) {
    ListDisplayInfo info{};
    info.window = m_host ? m_host->GetHandle() : nullptr;
    info.id = m_commandId;
    info.code = LIST_GET_DISPLAY_INFO;
    info.mask = 8;
    info.item = item;
    info.stateMask = LIST_STATE_CHECKED;
    info.viewMode = GetViewMode();
    if (!SendNotify(&info)) return 0;
    return info.state & LIST_STATE_CHECKED;
}

void ListControl::SetItemChecked(int item, BOOL checked) {
    ListDisplayInfo info{};
    info.window = m_host ? m_host->GetHandle() : nullptr;
    info.id = m_commandId;
    info.code = LIST_SET_DISPLAY_INFO;
    info.mask = 8;
    info.item = item;
    info.state = checked ? LIST_STATE_CHECKED : 0;
    info.stateMask = LIST_STATE_CHECKED;
    info.viewMode = GetViewMode();
    if (SendNotify(&info)) InvalidateItem(item, kInflated);
}

// ---- Pointer, keys, search ----------------------------------------------------------

namespace {
constexpr DWORD kModePressed = 1, kModeHeld = 2, kModeItemDrag = 4, kModeDragSelect = 8;
constexpr DWORD kModeScrollY = 0x20, kModeScrollX = 0x40, kModeHeader = 0x10000000;
constexpr int kSearchMax = 48;

size_t TextLength(const WCHAR* text) {
    size_t n = 0;
    while (text && text[n]) ++n;
    return n;
}

bool SameTextIgnoringCase(const WCHAR* a, const WCHAR* b) {
    for (;; ++a, ++b) {
        WCHAR x = *a, y = *b;
        if (x >= 'A' && x <= 'Z') x = static_cast<WCHAR>(x + 32);
        if (y >= 'A' && y <= 'Z') y = static_cast<WCHAR>(y + 32);
        if (x != y) return false;
        if (!x) return true;
    }
}
}  // namespace

BOOL ListControl::SelectWithNotify(int item, const POINT* point) {
    if (item == m_selFirst && m_selLast < 0) return 1;
    if (Notify(LIST_SELECTING, point, item, LIST_STATE_SELECTED, 0, 8, 0)) return 0;
    SelectRange(item, -1, 0);
    Notify(LIST_SELECTED, point, item, LIST_STATE_SELECTED, 0, 8, 0);
    return 1;
}

void ListControl::SendContextNotify(POINT point) {
    const int item = ItemFromPoint(point, kWhole);
    const bool selected = item >= 0 && m_selFirst >= 0 && item >= m_selFirst && item <= m_selLast;
    POINT screen = point;
    if (m_host && m_host->GetHandle()) ClientToScreen(m_host->GetHandle(), &screen);
    Notify(LIST_HOLD, &screen, item, selected ? LIST_STATE_SELECTED : 0, selected ? LIST_STATE_SELECTED : 0, 0, 0);
}

DWORD ListControl::OnInput(InputEvent* event) {
    if (!event) return 0;
    const POINT point{event->currentX, event->currentY};
    const DWORD code = event->code;
    if ((code & 0xF0000000u) == INPUT_PRESS) {
        const int item = ItemFromPoint(point, kWhole);
        m_pointerMode = kModePressed;
        m_lastSwept = -1;
        if (item == kHeader) {
            m_viewScroller.Stop();
            m_pressedItem = -1;
            m_pointerMode |= kModeHeader;
            if ((m_viewFlags & kNoHeaderTaps) || m_columnCount == 0) return GESTURE_CLICK;
            m_pressedItem = HitTestColumnEdge(point.x);
            return 0x33;
        }
        m_pressedItem = item;
        DWORD answer = ScrollView::OnInput(event) | 8;
        if (m_viewFlags & kNoHold) answer &= ~DWORD{4 | 8};
        return answer;
    }
    if (code & INPUT_DRAG_START) {
        if (m_pointerMode == kModePressed && m_itemCount > 0) {
            if (!(m_viewFlags & kSingleSelection) && (m_viewFlags & 0x1000000))
                m_pointerMode = kModeDragSelect;
            else if ((m_viewFlags & kItemDrag) && m_pressedItem >= 0)
                m_pointerMode = kModeItemDrag;
            else if (!(m_viewFlags & kSingleSelection) && (code & INPUT_DIRECTIONS & 0xC0) && GetViewMode() != 0)
                m_pointerMode = kModeDragSelect;
            if (m_pointerMode == kModeDragSelect && !(m_viewFlags & kCheckboxes) && m_pressedItem >= 0 &&
                !(m_pressedItem >= m_selFirst && m_pressedItem <= m_selLast && m_selFirst >= 0)) {
                SelectRange(m_pressedItem, -1, 0);
                Notify(LIST_DRAG_SELECTED, nullptr, m_selFirst, LIST_STATE_SELECTED, 0, 8, 0);
            }
        }
        if (m_pointerMode == kModePressed) m_pointerMode = (code & 0xC0) ? kModeScrollY : kModeScrollX;
        if (m_pointerMode & (kModeScrollY | kModeScrollX)) return ScrollView::OnInput(event);
        return 0;
    }
    if (code & INPUT_MOVE) {
        if (m_pointerMode & (kModeScrollY | kModeScrollX)) return ScrollView::OnInput(event);
        OnPointerDrag(event);
        return 0;
    }
    if (m_pointerMode & (kModeScrollY | kModeScrollX)) {
        m_pointerMode = 0;
        return ScrollView::OnInput(event);
    }
    if (code & (4 | 8)) {
        m_viewScroller.Stop();
        m_pointerMode = kModeHeld;
        SendContextNotify(point);
        return 0;
    }
    if ((code & 1) && !(code & 2)) {
        if (m_viewScroller.GetMotionState()) {
            m_viewScroller.Stop();   // a tap on a moving list only stops it
            return 0;
        }
        if (m_pointerMode & kModeHeader) {
            if (!(m_viewFlags & kNoHeaderTaps)) {
                int column = -1, edge = -ScrollPosition().x;
                for (int i = 0; i < m_columnCount; ++i) {
                    edge += m_columns[i].currentWidth;
                    if (edge >= point.x) {
                        column = i;
                        break;
                    }
                }
                Notify(LIST_HEADER_CLICK, &point, -1, 0, 0, 0, column);
            }
            return 0;
        }
        // A tap on empty space takes the selection away; owners get the
        // activation with item -1 as with an item.
        int item = ItemFromPoint(point, kWhole);
        if (item == kHeader) return 0;
        if (item < 0) item = -1;
        const bool atMostOne = m_selFirst < 0 || m_selLast <= m_selFirst;
        if (!SelectWithNotify(item, &point)) return 0;
        if (m_viewFlags & kCheckboxes) {
            if (item >= 0) SetItemChecked(item, !GetDisplayInfo(item));
        } else if (atMostOne) {
            Notify(LIST_ACTIVATE, &point, item, 0, 0, 0, 0);
        }
    }
    return 0;
}

void ListControl::OnPointerDrag(InputEvent* event) {
    if (!event) return;
    if (m_pointerMode & (kModeScrollY | kModeScrollX)) {
        ScrollView::OnInput(event);
        return;
    }
    if (m_pointerMode != kModeDragSelect || m_itemCount <= 0) return;
    const POINT point{event->currentX, event->currentY};
    const int perRow = std::max(1, m_itemsPerRow);
    const int reach = std::min((m_firstRow + m_rowsPerPage + 1) * perRow - 1, m_itemCount - 1);
    int item = ItemFromPoint(point, kWhole);
    if (item < 0 || item > reach) {
        item = -1;
        RECT first{}, last{};
        LONG top = m_view.top, bottom = m_view.bottom;
        if (GetItemRect(m_firstRow * perRow, &first, kWhole)) top = std::min(first.top, m_view.top);
        if (GetItemRect(m_lastRow * perRow, &last, kWhole)) bottom = std::min(last.bottom, m_view.bottom);
        int rows = 0;
        if (point.y < top) {
            rows = std::min(-1, static_cast<int>((point.y - top) / 10));
        } else if (point.y > bottom) {
            if (m_lastRow >= m_rowCount - 1) item = m_itemCount - 1;
            else rows = std::max(1, static_cast<int>((point.y - bottom) / 10));
        }
        if (rows != 0) {
            ScrollToRow(std::max(0, m_firstRow + rows) * perRow, FALSE, FALSE);
            UpdateVisibleRange(nullptr);
            item = ItemFromPoint(point, kWhole);
            if (item < 0 && point.y >= m_rect.bottom)
                item = std::min((m_lastRow + 1) * perRow - 1, m_itemCount - 1);
            Invalidate(nullptr);
        }
    }
    if (item < 0) return;
    if (!(m_viewFlags & kCheckboxes)) {
        int anchor = m_pressedItem >= 0 ? m_pressedItem : item;
        int from = item, to = anchor;
        if (item < anchor) {
            if (m_selLast > anchor) anchor = m_selLast;
            from = item;
            to = anchor;
        } else if (item > anchor || m_lastSwept >= anchor || m_lastSwept < 0) {
            if (m_selFirst >= 0 && m_selFirst < anchor) anchor = m_selFirst;
            from = anchor;
            to = item;
        }
        if (from != m_selFirst || to != m_selLast) {
            SelectRange(from, to, 0);
            Notify(LIST_DRAG_SELECTED, nullptr, m_selFirst, LIST_STATE_SELECTED, 0, 8, 0);
        }
    } else if (item != m_lastSwept && item < m_itemCount) {
        SetItemChecked(item, !GetDisplayInfo(item));
    }
    m_lastSwept = item;
}

LRESULT ListControl::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_KEYDOWN:
        if (m_viewScroller.GetMotionState()) m_viewScroller.Stop();
        if (wParam >= VK_LEFT && wParam <= VK_DOWN) {
            ShowScrollIndicators(0, 0);
            MoveByKey(static_cast<UINT>(wParam), lParam, 10);
            return ScrollView::OnMessage(message, wParam, lParam);
        }
        if (wParam == VK_RETURN) {
            if (m_viewFlags & kCheckboxes) {
                if (m_selFirst >= 0) SetItemChecked(m_selFirst, !GetDisplayInfo(m_selFirst));
                return 1;
            }
            if (m_selFirst >= 0 && m_selLast == m_selFirst && GetVisibleItemRect(m_selFirst, kWhole, 0, nullptr)) {
                Notify(LIST_ENTER, nullptr, m_selFirst, LIST_STATE_SELECTED, LIST_STATE_SELECTED, 0, 0);
                return 1;
            }
        }
        break;
    case WM_KEYUP: m_keyRepeat = 0; break;
    case WM_CHAR: {
        const WCHAR ch = static_cast<WCHAR>(wParam);
        if (((ch >= 32 && ch <= 126) || ch == 8) && (m_search[0] || !(m_viewFlags & kNoSearch)) &&
            LOWORD(lParam) < 2) {
            UpdateSearch(ch);
            return 1;
        }
        break;
    }
    case WM_LBUTTONDBLCLK: {
        if (m_viewScroller.GetMotionState()) {
            m_viewScroller.Stop();
            return 1;
        }
        const POINT point{static_cast<short>(LOWORD(lParam)), static_cast<short>(HIWORD(lParam))};
        int item = ItemFromPoint(point, kWhole);
        if (item == kHeader) return 1;
        if (item < 0) item = -1;   // empty space: as a tap there, with the double tap's notice
        if (!(item == m_selFirst && m_selLast == m_selFirst)) SelectWithNotify(item, &point);
        if (!(m_viewFlags & kCheckboxes)) Notify(LIST_DOUBLE_TAP, &point, item, 0, 0, 0, 0);
        return 1;
    }
    case WM_SETFOCUS:
    case WM_KILLFOCUS:
        if (message == WM_KILLFOCUS) m_viewScroller.Stop();
        if (m_selFirst >= 0)
            for (int i = m_selFirst; i <= m_selLast; ++i) InvalidateItem(i, kWhole);
        break;
    case WM_SIZE: return 0;
    default:
        if (message >= 0x1000 && message <= 0x10FF) return 0;
        break;
    }
    return ScrollView::OnMessage(message, wParam, lParam);
}

LRESULT ListControl::OnNotify(UINT code, LPARAM, DWORD) {
    if (code == NOTIFY_GOT_FOCUS || code == NOTIFY_LOST_FOCUS) {
        if (m_selFirst >= 0) InvalidateItem(m_selFirst, kWhole);
        if (code == NOTIFY_LOST_FOCUS && m_viewScroller.GetMotionState()) m_viewScroller.Stop();
    }
    return 1;
}

void ListControl::UpdateSearch(WCHAR ch) {
    const size_t length = TextLength(m_search);
    if (!length && (ch == 8 || (m_viewFlags & kNoSearch))) return;
    WCHAR text[kSearchMax];
    std::memcpy(text, m_search, sizeof text);
    BOOL added = 0;
    if (ch == 8) {
        if (length < 2)
            text[0] = 0;
        else
            text[length - 1] = 0;
    } else if (ch != 0) {
        if (length + 1 >= kSearchMax) return;   // the text stays below 48 characters
        text[length] = ch;
        text[length + 1] = 0;
        added = 1;
    } else {
        // Character 0 sends the current text again.
        ListSearchNotification n{m_host ? m_host->GetHandle() : nullptr, m_commandId, LIST_SEARCH,
                                 m_search[0] ? m_search : nullptr, m_itemCount, 0};
        if (SendNotify(&n)) {
            if (n.count != m_itemCount) SetItemCount(n.count, -1, 0);
            n.code = LIST_SEARCHED;
            SendNotify(&n);
        }
        Invalidate(nullptr);
        return;
    }
    SetSearchText(text, added);
}

void ListControl::SetSearchText(const WCHAR* text, BOOL added) {
    const size_t length = TextLength(text);
    if (length) {
        if (length >= kSearchMax || SameTextIgnoringCase(text, m_search)) return;
        std::memcpy(m_search, text, (length + 1) * sizeof(WCHAR));
    } else {
        if (!m_search[0]) return;
        m_search[0] = 0;
    }
    ListSearchNotification n{m_host ? m_host->GetHandle() : nullptr, m_commandId, LIST_SEARCH,
                             m_search[0] ? m_search : nullptr, m_itemCount, added};
    if (SendNotify(&n)) {
        if (n.count != m_itemCount) SetItemCount(n.count, -1, 0);
        n.code = LIST_SEARCHED;
        SendNotify(&n);
    }
    Invalidate(nullptr);
}

// ---- Drawing ------------------------------------------------------------------------

int ListControl::GetTextStyle(int item, int column) const {
    if (!m_template) return 0;
    const ListTemplate& t = m_templateData;
    if (item != kHeader && GetViewMode() == 1) {
        if (IsSelected(item) && (m_style & ELEMENT_FOCUSED)) {
            const SHORT selected = column == 0 ? t.selectedFirstColumnText : t.selectedText;
            if (selected) return selected;
        }
        const SHORT plain = column == 0 ? t.firstColumnText : t.normalText;
        if (plain) return plain;
    }
    return t.normalText;
}

void ListControl::DrawContent(Canvas* canvas, const RECT* clip) {
    if (!canvas || !clip) return;
    if (!m_template) {
        canvas->FillRect(clip, 0xFFFFFFFFu);
        return;
    }
    RECT area;
    if (!IntersectRect(&area, &m_rect, clip)) return;
    RECT previous;
    canvas->SetClip(&area, &previous);
    DrawRows(canvas, &area);
    Element::DrawContent(canvas, &area);   // the scroll indicators
    canvas->SetClip(&previous, nullptr);
}

void ListControl::DrawItemBackground(Canvas* canvas, int item, DWORD state, const RECT* itemRect, const RECT* clip,
                                     int background) {
    Skin* skin = Framework().GetCurrentSkin();
    if (m_viewFlags & kOwnerBackgrounds) {
        ListCustomDraw draw{m_host ? m_host->GetHandle() : nullptr,
                            m_commandId,
                            LIST_CUSTOM_DRAW,
                            state,
                            item,
                            static_cast<DWORD>(background),
                            *itemRect,
                            0,
                            canvas,
                            m_template};
        SendNotify(&draw);
    } else {
        RECT meet;
        if (skin && background > 0 && IntersectRect(&meet, itemRect, clip))
            skin->DrawResource(canvas, background, itemRect, -1);
    }
    if (item == kHeader && skin && m_templateData.gridPen) {
        HDC dc = canvas->GetMemoryDC();
        HPEN pen = CreatePen(PS_SOLID, 1, skin->GetColor(m_templateData.gridPen) & 0xFFFFFF);
        HGDIOBJ old = SelectObject(dc, pen);
        int x = itemRect->left;
        for (int i = 0; i < m_columnCount; ++i) {
            x += m_columns[i].currentWidth;
            MoveToEx(dc, x, itemRect->top, nullptr);
            LineTo(dc, x, itemRect->bottom);
        }
        MoveToEx(dc, clip->left, itemRect->bottom - 1, nullptr);
        LineTo(dc, clip->right, itemRect->bottom - 1);
        SelectObject(dc, old);
        DeleteObject(pen);
    }
}

void ListControl::DrawItem(ListDisplayInfo* info, const RECT* clip) {
    Skin* skin = Framework().GetCurrentSkin();
    if (!skin) return;
    const DWORD mode = GetViewMode();
    const RECT savedText = info->textRect, savedPicture = info->pictureRect;
    LONG runningX = savedText.left;
    info->mask |= 1;
    info->subItem = 0;
    for (int column = 0; column < m_columnCount; ++column) {
        const int style = GetTextStyle(info->item, column);
        if (!style) continue;
        WCHAR* buffer = info->text;
        buffer[0] = 0;
        info->picture = nullptr;
        info->textRect = savedText;
        info->pictureRect = savedPicture;
        const SkinEntry entry = skin->GetEntry(style);
        info->textStyle = entry.record;
        info->colour = entry.GetDword(8) & 0xFFFFFF;
        info->font = nullptr;
        if (SkinResource* font = skin->GetObjectAt(entry.GetShort(4)))
            if (font->GetKind() == SKIN_FONT && info->canvas)
                info->font = font->GetHandle(info->canvas->GetMemoryDC());
        UINT flags = DT_NOPREFIX;
        const int format = m_columns[column].format;
        if (mode == 0)
            flags = 0x811;
        else
            flags = (format & 3) == 2 ? 0x821 : (format & 3) == 1 ? 0x822 : 0x820;
        RECT cell = info->textRect;
        if (mode == 3) {
            flags |= DT_VCENTER;
            cell.right = runningX + m_columns[column].currentWidth;
            cell.left = (column == 0 && info->item != kHeader) ? runningX + m_imageSize.cx + 2 : runningX + 1;
            runningX = cell.right;
        } else if (mode == 1 && (format & 0x10)) {
            flags |= DT_BOTTOM;
        } else if (mode == 2) {
            flags |= DT_VCENTER;
        }
        info->drawFlags = flags;
        info->textRect = cell;
        if (info->item == kHeader) {
            info->drawFlags = (flags & ~DWORD{DT_BOTTOM}) | DT_VCENTER;
            InflateRect(&info->textRect, -2, 0);
            const WCHAR* text = m_columns[column].text;
            size_t n = 0;
            // The header text goes into the 256-character record buffer, bounded.
            for (; text && text[n] && n + 1 < static_cast<size_t>(info->textMax); ++n) buffer[n] = text[n];
            buffer[n] = 0;
        } else {
            info->code = LIST_GET_DISPLAY_INFO;
            buffer[info->textMax - 1] = 0;
            if (!SendNotify(info)) {
                if (mode != 1 && mode != 3) break;
                info->subItem++;
                continue;
            }
            buffer[info->textMax - 1] = 0;   // whatever the owner wrote, the text ends in the buffer
        }
        if (info->picture) DrawItemImage(info, column == 0 ? &info->pictureRect : &info->textRect);
        RECT meet;
        if (buffer[0] && info->textRect.right - info->textRect.left > GetSystemMetrics(SM_CXBORDER) &&
            IntersectRect(&meet, &info->textRect, clip) && m_textSize.cx > 0 && m_textSize.cy > 0) {
            // The owner's colour stands in for the entry's for this one call.
            SkinEntry used{static_cast<BYTE*>(info->textStyle)};
            const DWORD entryColour = used.GetDword(8);
            const bool recoloured = used.IsValid() && (info->colour & 0xFFFFFF) != (entryColour & 0xFFFFFF);
            if (recoloured) used.SetDword(8, info->colour & 0xFFFFFF);
            DrawCellText(info, &info->textRect, &m_columns[column]);
            if (recoloured) used.SetDword(8, entryColour);
        }
        if (mode != 1 && mode != 3) break;
        info->mask = 1;
        info->subItem++;
    }
    info->textRect = savedText;
    info->pictureRect = savedPicture;
    if ((m_viewFlags & kCheckboxes) && info->item != kHeader) {
        RECT box, meet;
        if (LayoutNode* node = GetCheckboxNode())
            if (GetItemRect(info->item, &box, kCheckbox) && IntersectRect(&meet, &box, clip))
                DrawButtonState(node, info->canvas, &box, (info->state & LIST_STATE_CHECKED) ? BUTTON_CHECKED : 0);
    }
}

namespace {

// The width DrawTextW gives the text on one line, whatever the alignment.
int MeasureLine(HDC dc, const WCHAR* text, int length, const RECT* rect, UINT flags) {
    RECT r = *rect;
    r.right = r.left;
    DrawTextW(dc, text, length, &r, (flags | DT_CALCRECT) & ~static_cast<UINT>(DT_CENTER | DT_RIGHT | DT_WORDBREAK));
    return r.right - r.left;
}

}  // namespace

void DrawTextEllipsis(HDC dc, const WCHAR* text, int length, RECT* rect, UINT flags, int knownWidth) {
    if (!dc || !text || !rect) return;
    if (length < 0) length = static_cast<int>(wcslen(text));
    if (IsWindowsMobile5OrLater()) {
        DrawTextW(dc, text, length, rect, flags | DT_END_ELLIPSIS);
        return;
    }
    const int width = knownWidth ? knownWidth : MeasureLine(dc, text, length, rect, flags);
    if (width <= rect->right - rect->left) {
        DrawTextW(dc, text, length, rect, flags);
        return;
    }
    // Measured for each call: the dots' width belongs to the font selected now.
    const int dots = MeasureLine(dc, u"...", 3, rect, flags);
    RECT body = *rect;
    body.right = std::max(body.left, body.right - dots);
    DrawTextW(dc, text, length, &body, flags & ~static_cast<UINT>(DT_CENTER | DT_RIGHT));
    RECT tail{body.right, rect->top, rect->right, rect->bottom};
    DrawTextW(dc, u"...", 3, &tail, (flags & ~static_cast<UINT>(DT_CENTER)) | DT_RIGHT);
}

void DrawSortArrow(HDC dc, int x, int y, int direction, COLORREF colour) {
    if (!dc) return;
    const int half = 4 * GetSystemMetrics(SM_CXBORDER);
    HPEN pen = CreatePen(PS_SOLID, 1, colour);
    HGDIOBJ old = SelectObject(dc, pen);
    for (int line = 0; line <= half; ++line) {
        const int reach = direction < 0 ? half - line : line;
        MoveToEx(dc, x - reach, y + line, nullptr);
        LineTo(dc, x + reach + 1, y + line);
    }
    SelectObject(dc, old);
    DeleteObject(pen);
}

void ListControl::DrawCellText(ListDisplayInfo* info, const RECT* cell, const ListColumn* column) {
    HDC dc = info->canvas ? info->canvas->GetMemoryDC() : nullptr;
    if (!dc || !info->text || !cell) return;
    const int b = GetSystemMetrics(SM_CXBORDER);
    const COLORREF oldColour = SetTextColor(dc, info->colour & 0xFFFFFF);
    HGDIOBJ oldFont = info->font ? SelectObject(dc, info->font) : nullptr;
    const int oldMode = SetBkMode(dc, TRANSPARENT);
    const WCHAR* text = info->text;
    const int length = static_cast<int>(wcslen(text));
    const UINT flags = info->drawFlags;
    const bool header = info->item == kHeader;
    RECT r = *cell;
    if (flags & DT_RIGHT) r.right -= 2 * b;

    if (header && column && column->sortDirection && cell->right - cell->left > 15 * b) {
        int arrowX;
        if (flags & DT_RIGHT) {
            r.right = cell->right - 10 * b;
            arrowX = r.right + 4 * b;
        } else {
            const int width = MeasureLine(dc, text, length, &r, flags);
            int start = r.left;
            if (flags & DT_CENTER) start += std::max(0, static_cast<int>(r.right - r.left) - width) / 2;
            arrowX = start + width + 4 * b;
        }
        COLORREF arrow = 0;
        if (Skin* skin = Framework().GetCurrentSkin()) arrow = skin->GetEntry(m_templateData.normalText).GetDword(8);
        DrawSortArrow(dc, arrowX, cell->top + (cell->bottom - cell->top) / 2 - 2 * b, column->sortDirection,
                      arrow & 0xFFFFFF);
    }

    const int searchLength = static_cast<int>(wcslen(m_search));
    if (header || info->subItem != 0 || searchLength == 0) {
        DrawTextEllipsis(dc, text, length, &r, flags, 0);
    } else {
        // The characters the search matched, highlighted; the rest after them.
        const int prefix = std::min(searchLength, length);
        const int space = r.right - r.left;
        const int prefixWidth = MeasureLine(dc, text, prefix, &r, flags);
        const COLORREF oldBack = SetBkColor(dc, GetSysColor(COLOR_MENUTEXT));
        SetBkMode(dc, OPAQUE);
        SetTextColor(dc, GetSysColor(COLOR_WINDOW));
        const UINT left = flags & ~static_cast<UINT>(DT_CENTER | DT_RIGHT);
        if (prefixWidth >= space) {
            DrawTextEllipsis(dc, text, prefix, &r, left, prefixWidth);
            SetBkColor(dc, oldBack);
        } else {
            const int fullWidth = MeasureLine(dc, text, length, &r, flags);
            int start = r.left;
            if (fullWidth <= space) {
                if (flags & DT_RIGHT)
                    start += space - fullWidth;
                else if (flags & DT_CENTER)
                    start += (space - fullWidth) / 2;
            }
            RECT lit{start, r.top, start + prefixWidth, r.bottom};
            DrawTextW(dc, text, prefix, &lit, left);
            SetBkColor(dc, oldBack);
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, info->colour & 0xFFFFFF);
            RECT rest{lit.right, r.top, r.right, r.bottom};
            if (prefix < length)
                DrawTextEllipsis(dc, text + prefix, length - prefix, &rest, left, std::max(1, fullWidth - prefixWidth));
        }
    }
    SetBkMode(dc, oldMode);
    if (oldFont) SelectObject(dc, oldFont);
    SetTextColor(dc, oldColour);
}

void ListControl::DrawItemImage(ListDisplayInfo* info, const RECT* rect) {
    if (!(info->mask & LIST_MASK_PICTURE) || !info->picture || !info->canvas || !rect) return;
    auto* surface = static_cast<ImageSurface*>(info->picture);
    BitmapDescriptor* bitmap = surface->GetBitmap();
    const int width = surface->GetWidth(), height = std::abs(surface->GetHeight());
    if (!bitmap->header || !bitmap->pixels || width <= 0 || height <= 0) return;
    const int spaceX = rect->right - rect->left, spaceY = rect->bottom - rect->top;
    const POINT at{rect->left + std::max(0, spaceX - width) / 2, rect->top + std::max(0, spaceY - height) / 2};
    const RECT source{0, 0, std::min(width, spaceX), std::min(height, spaceY)};
    if (source.right > 0 && source.bottom > 0) info->canvas->DrawBitmap(&at, bitmap, &source, 0, 0, 0);
}

void ListControl::DrawListBackground(Canvas* canvas, RECT* clip) {
    Skin* skin = Framework().GetCurrentSkin();
    const SHORT resource = m_templateData.emptyBackground ? m_templateData.emptyBackground : m_templateData.background;
    if (!skin || !resource || !canvas || !clip) return;
    const POINT scroll = ScrollPosition();
    const int rows = std::max(0, m_rowCount);
    RECT area;
    area.left = m_view.left + static_cast<LONG>(m_metrics.gridX) - scroll.x;
    area.top = m_view.top + static_cast<LONG>(m_metrics.gridY) - scroll.y;
    area.right = area.left + m_itemsPerRow * m_itemSize.cx;
    area.bottom = m_view.top + static_cast<LONG>(m_metrics.gridY) + ItemToPosition(m_itemsPerRow * rows) - scroll.y;
    if (area.bottom < area.top) area.bottom = area.top;
    if (area.right < area.left) area.right = area.left;
    const RECT& c = *clip;
    const LONG midTop = std::max(c.top, area.top), midBottom = std::min(c.bottom, area.bottom);
    const RECT bands[4] = {
        {c.left, c.top, c.right, std::min(c.bottom, area.top)},
        {c.left, std::max(c.top, area.bottom), c.right, c.bottom},
        {c.left, midTop, std::min(c.right, area.left), midBottom},
        {std::max(c.left, area.right), midTop, c.right, midBottom},
    };
    for (const RECT& band : bands) {
        if (band.right <= band.left || band.bottom <= band.top) continue;
        // Stretched over the whole view, so that the bands line up, but painted in the band only.
        RECT previous;
        canvas->SetClip(&band, &previous);
        skin->DrawResource(canvas, resource, &m_view, -1);
        canvas->SetClip(&previous, nullptr);
    }
    RECT inside;
    if (!IntersectRect(&inside, clip, &area)) inside = RECT{clip->left, clip->top, clip->left, clip->top};
    *clip = inside;
}

void ListControl::DrawRow(Canvas* canvas, const RECT* clip, int item, ListDisplayInfo* info, int background) {
    RECT cell;
    if (!GetItemRect(item, &cell, kWhole)) return;
    DWORD state = 0;
    if ((m_viewFlags & kCheckboxes) && GetDisplayInfo(item)) state |= LIST_STATE_CHECKED;
    if (IsSelected(item)) state |= (m_style & ELEMENT_FOCUSED) ? 1 : 2;
    DrawItemBackground(canvas, item, state, &cell, clip, background);
    info->itemRect = cell;
    info->mask = 1;
    info->item = item;
    info->subItem = 0;
    info->state = state;
    info->rowBackground = static_cast<DWORD>(background);
    RECT meet;
    GetItemRect(item, &info->pictureRect, kPicture);
    if (IntersectRect(&meet, &info->pictureRect, clip)) info->mask |= 2;
    GetItemRect(item, &info->textRect, kText);
    DrawItem(info, clip);
    const DWORD mode = GetViewMode();
    Skin* skin = Framework().GetCurrentSkin();
    const SHORT separator = (m_viewFlags & kStripes) ? m_templateData.stripedRowSeparator : m_templateData.rowSeparator;
    if ((mode == 1 || mode == 3) && separator && skin) {
        RECT line{cell.left, cell.bottom - 1, cell.right, cell.bottom};
        skin->DrawResource(canvas, separator, &line, -1);
    }
}

void ListControl::DrawSearchText(Canvas* canvas, const RECT* clip) {
    Skin* skin = Framework().GetCurrentSkin();
    if (!skin) return;
    const SHORT background = m_templateData.emptyBackground ? m_templateData.emptyBackground : m_templateData.background;
    RECT meet;
    if (background && IntersectRect(&meet, &m_view, clip)) skin->DrawResource(canvas, background, &m_view, -1);
    if (!m_search[0]) return;
    RECT bar{m_view.left, m_view.top, m_view.right, m_view.top + m_itemSize.cy};
    canvas->FillRect(&bar, 0xFF000000u | GetSysColor(COLOR_MENUTEXT));
    WCHAR text[96];
    static const WCHAR prefix[] = u"No matches: ";
    size_t n = 0;
    for (; prefix[n]; ++n) text[n] = prefix[n];
    for (size_t i = 0; m_search[i] && n + 1 < sizeof text / sizeof text[0]; ++i) text[n++] = m_search[i];
    text[n] = 0;
    HDC dc = canvas->GetMemoryDC();
    const COLORREF old = SetTextColor(dc, GetSysColor(COLOR_WINDOW));
    SkinEntry style = skin->GetEntry(m_templateData.normalText);
    if (style.IsValid())
        skin->DrawTextStyle(dc, style, text, static_cast<int>(n), &bar, 37);
    else
        DrawTextW(dc, text, static_cast<int>(n), &bar, 37);
    SetTextColor(dc, old);
}

void ListControl::DrawRows(Canvas* canvas, const RECT* clipIn) {
    Skin* skin = Framework().GetCurrentSkin();
    if (!skin) return;
    const ListTemplate& t = m_templateData;
    const DWORD mode = GetViewMode();
    WCHAR text[256];
    ListDisplayInfo info{};
    info.window = m_host ? m_host->GetHandle() : nullptr;
    info.id = m_commandId;
    info.code = LIST_GET_DISPLAY_INFO;
    info.stateMask = (m_viewFlags & kCheckboxes) ? 0x102 : 2;
    info.text = text;
    info.textMax = 256;
    info.canvas = canvas;
    info.viewMode = mode;
    info.rowBackground = static_cast<DWORD>(t.background);
    info.scrolling = m_viewScroller.GetMotionState() != 0;
    RECT clip = *clipIn;
    RECT items = clip;
    DrawListBackground(canvas, &items);

    if (mode == 3 && !(m_viewFlags & kNoHeader)) {
        RECT header, meet;
        GetItemRect(kHeader, &header, 0);
        header.top = m_rect.top;
        if (IntersectRect(&meet, &header, &clip)) {
            DrawItemBackground(canvas, kHeader, 1, &header, &clip, t.headerBackground);
            info.item = kHeader;
            info.itemRect = info.textRect = header;
            info.textRect.left = m_view.left - ScrollPosition().x;
            DrawItem(&info, &clip);
        }
        clip.top = std::max(clip.top, header.bottom);
        items.top = std::max(items.top, header.bottom);
    }
    if (m_itemCount <= 0) {
        DrawSearchText(canvas, &clip);
        return;
    }
    // The rows paint inside the item area only: the bands around it are done.
    clip = items;
    if (clip.bottom <= clip.top || clip.right <= clip.left) return;
    RECT previousClip;
    canvas->SetClip(&clip, &previousClip);
    const bool stripes = (m_viewFlags & kStripes) && t.alternate;
    const bool perRow = mode != 0 && mode != 2 && ((m_viewFlags & kOwnerBackgrounds) || stripes);
    RECT meet;
    if (!perRow && t.background && IntersectRect(&meet, &m_view, &clip))
        skin->DrawResource(canvas, t.background, &m_view, -1);
    const int first = m_firstRow * m_itemsPerRow;
    const int last = std::min((m_lastRow + 1) * m_itemsPerRow - 1, m_itemCount - 1);
    auto rowBackground = [&](int item) {
        if (!perRow) return 0;
        if (mode != 0 && stripes && (item % 2)) return static_cast<int>(t.alternate);
        return static_cast<int>(t.background);
    };
    for (int item = first; item <= last; ++item) {
        if (item == m_selFirst) continue;
        RECT cell;
        if (GetItemRect(item, &cell, kWhole) && IntersectRect(&meet, &cell, &clip))
            DrawRow(canvas, &clip, item, &info, rowBackground(item));
    }
    if (m_selFirst >= first && m_selFirst <= last) {
        RECT cell;
        if (GetItemRect(m_selFirst, &cell, kWhole) && IntersectRect(&meet, &cell, &clip)) {
            int background = (m_style & ELEMENT_FOCUSED) ? t.selectedFocused : t.selectedUnfocused;
            if (!background) background = rowBackground(m_selFirst);
            DrawRow(canvas, &clip, m_selFirst, &info, background);
        }
    }
    canvas->SetClip(&previousClip, nullptr);
}

void ListControl::MoveByKey(UINT key, LPARAM, int threshold) {
    const int perRow = std::max(1, m_itemsPerRow);
    const int firstItem = m_firstRow * perRow;
    int last = std::min((m_lastRow + 1) * perRow - 1, m_itemCount - 1);
    if (last >= 0 && !GetVisibleItemRect(last, kWhole, 1, nullptr)) last = std::min(m_lastRow * perRow - 1, last);
    if (key == VK_LEFT && (m_itemCount <= 0 || m_selFirst == 0)) {
        if (m_keyRepeat == 0) {
            Notify(LIST_LEFT_EDGE, nullptr, m_selFirst, 0, 0, 0, 0);
            m_keyRepeat = 1;
        }
        return;
    }
    if (m_itemCount <= 0) return;
    int cur = m_selFirst;
    int top = -1;
    if (cur < firstItem || cur > last) {
        cur = (key == VK_DOWN || key == VK_RIGHT) ? firstItem : std::max(firstItem, last);
        if (!GetVisibleItemRect(cur, kWhole, 1, nullptr)) {
            cur = std::min(cur + perRow, m_itemCount - 1);
            top = cur / perRow;
        }
    } else {
        // One step for the first threshold presses of a held key, then one more per press.
        const int step = m_keyRepeat < threshold ? 1 : m_keyRepeat + 1 - threshold;
        const int row = cur / perRow, column = cur % perRow, half = m_rowsPerPage / 2;
        switch (key) {
        case VK_LEFT:
            cur = std::max(0, cur - step);
            if (cur / perRow < m_firstRow) top = std::max(0, cur / perRow - m_rowsPerPage + 1);
            break;
        case VK_RIGHT:
            cur = std::min(m_itemCount - 1, cur + step);
            if (cur > last) top = cur / perRow;
            break;
        case VK_UP: {
            int newRow = row - step;
            if (perRow > 1 && newRow < 0) newRow = 0;
            cur = newRow * perRow + column;
            if (newRow < m_firstRow + half) top = std::max(0, newRow - half);
            break;
        }
        default: {   // VK_DOWN
            const int newRow = row + step;
            cur = newRow * perRow + column;
            if (perRow > 1 && newRow >= m_rowCount) cur = m_itemCount - 1;
            if (newRow >= m_firstRow + half) top = std::max(0, newRow - half);
            break;
        }
        }
    }
    ++m_keyRepeat;
    cur = std::clamp(cur, 0, m_itemCount - 1);
    if (cur == m_selFirst && m_selLast == m_selFirst) return;
    if (Notify(LIST_SELECTING, nullptr, cur, LIST_STATE_SELECTED, 0, 8, 0)) return;
    if (top >= 0 && top != m_firstRow) {
        SelectRange(-1, -1, 0);
        ScrollToRow(top * perRow, 1, 0);
    }
    SelectRange(cur, -1, 1);
    UpdateHost();
    Notify(LIST_SELECTED, nullptr, cur, LIST_STATE_SELECTED, 0, 8, 0);
}
