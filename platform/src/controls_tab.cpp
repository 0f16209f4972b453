// The tab control (window class "SysTabControl32"): a row of tabs, each with
// a text and a parameter, one of them selected; drawn hanging below the page
// with TCS_BOTTOM, standing on top of it otherwise.

#include <algorithm>
#include <string>
#include <vector>

#include "platform/controls.h"
#include "platform/display.h"
#include "platform/gdi.h"
#include "platform/keys.h"
#include "platform/messages.h"
#include "platform/notify.h"
#include "platform/rect.h"
#include "platform/src/windows_internal.h"
#include "platform/windows.h"
#include "platform/windowstyles.h"

namespace {

// The slot holds a TabState pointer, created in WM_NCCREATE and freed in WM_NCDESTROY. A tab is
// known by its index in the vector, so inserting and deleting shift later indices. No layout is
// stored: painting, clicks, hit tests and TCM_GETITEMRECT all measure through TabRects, which
// keeps what is drawn and what is hit in step. Mouse and keys select through Choose, which
// notifies the parent; the TCM messages change the state silently.
constexpr int kStateSlot = 0;

struct Tab {
    std::u16string text;
    // The image index is stored and handed back on request; Paint does not draw it.
    int image = -1;
    LPARAM param = 0;
};

struct TabState {
    std::vector<Tab> tabs;
    // This is -1 exactly when there are no tabs; otherwise it is a valid index. Insertion and
    // deletion below both maintain that.
    int selected = -1;
    HFONT font = nullptr;
};

TabState* StateOf(HWND w) { return reinterpret_cast<TabState*>(GetWindowLongW(w, kStateSlot)); }
bool Bottom(HWND w) { return (static_cast<DWORD>(GetWindowLongW(w, GWL_STYLE)) & TCS_BOTTOM) != 0; }

// The row's height: the font's line and a margin above and below.
int RowHeight(HWND w, const TabState& s) {
    HDC dc = GetDC(w);
    HGDIOBJ old = SelectObject(dc, s.font ? static_cast<HGDIOBJ>(s.font) : GetStockObject(SYSTEM_FONT));
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(w, dc);
    // With a font 16 pixels high and a scale of 2 the row is 16 + 12 = 28 pixels.
    return static_cast<int>(tm.tmHeight) + 6 * platform::ScreenScale();
}

// The tabs' rectangles in client coordinates, left to right in the row.
std::vector<RECT> TabRects(HWND w, const TabState& s) {
    std::vector<RECT> out;
    RECT client{};
    GetClientRect(w, &client);
    const int scale = platform::ScreenScale();
    // The row is never taller than the client area. For a client 100 high and a row of 22, the
    // tabs start at 0 with TCS_BOTTOM and at 78 without it.
    const int row = std::min<int>(RowHeight(w, s), client.bottom);
    const int top = Bottom(w) ? 0 : client.bottom - row;
    HDC dc = GetDC(w);
    HGDIOBJ old = SelectObject(dc, s.font ? static_cast<HGDIOBJ>(s.font) : GetStockObject(SYSTEM_FONT));
    int x = 0;
    for (const Tab& t : s.tabs) {
        SIZE ext{};
        GetTextExtentPoint32W(dc, t.text.c_str(), static_cast<int>(t.text.size()), &ext);
        // Each side of the text gets 6 units of padding, and a tab is at least 24 units wide. At
        // scale 1, a text of 30 pixels gives 42, while one of 5 gives 17 and is raised to 24.
        const int width = std::max<int>(static_cast<int>(ext.cx) + 12 * scale, 24 * scale);
        out.push_back(RECT{x, top, x + width, top + row});
        // Tabs touch without a gap, and the row may run past the client's right edge; nothing
        // scrolls or shrinks it.
        x += width;
    }
    SelectObject(dc, old);
    ReleaseDC(w, dc);
    return out;
}

// Returns the parent's answer, or 0 without a parent, which Choose reads as consent. The header
// can live on the stack because SendMessageW returns only after the parent has handled it.
LRESULT NotifyParent(HWND w, int code) {
    HWND parent = GetParent(w);
    if (!parent) return 0;
    NMHDR hdr{w, static_cast<UINT_PTR>(GetDlgCtrlID(w)), static_cast<UINT>(code)};
    return SendMessageW(parent, WM_NOTIFY, hdr.idFrom, reinterpret_cast<LPARAM>(&hdr));
}

// Selects `index` as a person does: the parent may refuse, then hears of it.
void Choose(HWND w, TabState& s, int index) {
    // Choosing the tab that is already selected does nothing, so the parent hears only of real
    // changes.
    if (index < 0 || index >= static_cast<int>(s.tabs.size()) || index == s.selected) return;
    if (NotifyParent(w, TCN_SELCHANGING)) return;
    TabState* again = IsWindow(w) ? StateOf(w) : nullptr;   // the parent may have destroyed us
    // Only the addresses are compared, so a state that has been freed is not read.
    if (again != &s) return;
    // The selection is stored before TCN_SELCHANGE goes out, so a parent that asks for
    // TCM_GETCURSEL in its handler gets the new tab. The state is not touched after that call, as
    // the handler may destroy the window.
    s.selected = index;
    InvalidateRect(w, nullptr, TRUE);
    NotifyParent(w, TCN_SELCHANGE);
}

void Paint(HWND w, TabState& s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w, &ps);
    if (!dc) return;
    RECT client{};
    GetClientRect(w, &client);
    const int scale = platform::ScreenScale();
    FillRect(dc, &client, GetSysColorBrush(COLOR_BTNFACE));
    const bool bottom = Bottom(w);
    const std::vector<RECT> rects = TabRects(w, s);
    HGDIOBJ oldFont = SelectObject(dc, s.font ? static_cast<HGDIOBJ>(s.font) : GetStockObject(SYSTEM_FONT));
    SetBkMode(dc, TRANSPARENT);
    HBRUSH frame = GetSysColorBrush(COLOR_WINDOWFRAME);
    // The line that joins the row to the page, broken under the selected tab.
    const int edge = bottom ? 0 : client.bottom - scale;
    RECT line{client.left, edge, client.right, edge + scale};
    // The line is drawn across the full width first; the tabs are painted over it afterwards, and
    // only the selected one reaches it.
    FillRect(dc, &line, frame);
    for (size_t i = 0; i < rects.size(); ++i) {
        RECT r = rects[i];
        const bool selected = static_cast<int>(i) == s.selected;
        // The other tabs stop 2 units short on the page side, which leaves the joining line whole
        // beside them and makes the selected tab stand out. Their centred text moves by 1 unit
        // with the smaller rectangle.
        if (!selected) {
            if (bottom) r.top += 2 * scale;
            else r.bottom -= 2 * scale;
        }
        FillRect(dc, &r, GetSysColorBrush(selected ? COLOR_WINDOW : COLOR_BTNFACE));
        RECT side{r.left, r.top, r.left + scale, r.bottom};
        FillRect(dc, &side, frame);
        side = RECT{r.right - scale, r.top, r.right, r.bottom};
        FillRect(dc, &side, frame);
        // The far edge is the one away from the page: the lower edge with TCS_BOTTOM, the upper
        // one otherwise.
        RECT far = bottom ? RECT{r.left, r.bottom - scale, r.right, r.bottom} : RECT{r.left, r.top, r.right, r.top + scale};
        FillRect(dc, &far, frame);
        if (selected) {
            // The opening is 1 unit narrower at each side, so the tab's side lines still meet the
            // joining line.
            RECT open = bottom ? RECT{r.left + scale, 0, r.right - scale, scale}
                               : RECT{r.left + scale, client.bottom - scale, r.right - scale, client.bottom};
            FillRect(dc, &open, GetSysColorBrush(COLOR_WINDOW));
        }
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        const std::u16string& text = s.tabs[i].text;
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    }
    SelectObject(dc, oldFont);
    EndPaint(w, &ps);
}

// Fills only the fields named in the mask and leaves the others as the caller had them.
BOOL ReadItem(const Tab& t, TCITEMW* item) {
    if (!item) return FALSE;
    if (item->mask & TCIF_TEXT) {
        if (item->pszText && item->cchTextMax > 0) {
            // cchTextMax counts the terminator: a buffer of 4 receives "Hel" from "Hello" and then
            // the zero.
            const size_t n = std::min(t.text.size(), static_cast<size_t>(item->cchTextMax - 1));
            std::copy_n(t.text.begin(), n, item->pszText);
            item->pszText[n] = 0;
        }
    }
    if (item->mask & TCIF_IMAGE) item->iImage = t.image;
    if (item->mask & TCIF_PARAM) item->lParam = t.param;
    return TRUE;
}

// Fields outside the mask, and a null text, leave the tab as it was. For a new tab that means an
// empty text, image -1 and parameter 0.
void WriteItem(const TCITEMW& item, Tab* t) {
    if ((item.mask & TCIF_TEXT) && item.pszText) t->text = item.pszText;
    if (item.mask & TCIF_IMAGE) t->image = item.iImage;
    if (item.mask & TCIF_PARAM) t->param = item.lParam;
}

}  // namespace

namespace platform::win {

LRESULT TabWindowProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
    TabState* s = StateOf(w);
    if (message == WM_NCCREATE) {
        SetWindowLongW(w, kStateSlot, reinterpret_cast<LONG_PTR>(new TabState));
        return DefWindowProcW(w, message, wParam, lParam);
    }
    if (!s) return DefWindowProcW(w, message, wParam, lParam);
    const int count = static_cast<int>(s->tabs.size());
    // This is a tab index only for the messages that pass one in wParam; those cases check it
    // against count before using it.
    const int index = static_cast<int>(wParam);
    switch (message) {
    case WM_NCDESTROY:
        delete s;
        SetWindowLongW(w, kStateSlot, 0);
        return DefWindowProcW(w, message, wParam, lParam);
    case WM_PAINT: Paint(w, *s); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_SETFONT:
        s->font = reinterpret_cast<HFONT>(wParam);
        if (LOWORD(lParam)) InvalidateRect(w, nullptr, TRUE);
        return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(s->font);
    // Claiming the arrow keys makes a dialog pass them to WM_KEYDOWN below instead of moving the
    // focus with them.
    case WM_GETDLGCODE: return DLGC_WANTARROWS;
    // TCS_BOTTOM is read from the style at each use, so a repaint is enough to move the row.
    case WM_STYLECHANGED: InvalidateRect(w, nullptr, TRUE); return 0;
    case WM_LBUTTONDOWN: {
        const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        const std::vector<RECT> rects = TabRects(w, *s);
        for (size_t i = 0; i < rects.size(); ++i)
            if (PtInRect(&rects[i], p)) {
                // The parent may destroy the control during this call, so the loop ends without
                // looking at the state again.
                Choose(w, *s, static_cast<int>(i));
                break;
            }
        return 0;
    }
    case WM_KEYDOWN:
        // The keys stop at the first and last tab and do not wrap round.
        if (wParam == VK_LEFT && s->selected > 0) Choose(w, *s, s->selected - 1);
        else if (wParam == VK_RIGHT && s->selected + 1 < count) Choose(w, *s, s->selected + 1);
        return 0;
    case TCM_GETITEMCOUNT: return count;
    case TCM_GETCURSEL:
    case TCM_GETCURFOCUS: return s->selected;
    // Selection by program skips Choose: the parent is neither asked nor told. The answer is the
    // previous index, or -1 for an index out of range, which changes nothing.
    case TCM_SETCURSEL:
    case TCM_SETCURFOCUS: {
        if (index < 0 || index >= count) return -1;
        const int old = s->selected;
        s->selected = index;
        if (old != index) InvalidateRect(w, nullptr, TRUE);
        return old;
    }
    case TCM_INSERTITEMW: {
        auto* item = reinterpret_cast<const TCITEMW*>(lParam);
        if (!item || index < 0) return -1;
        // An index past the end appends: 9 with three tabs inserts at 3.
        const int at = std::min(index, count);
        Tab t;
        WriteItem(*item, &t);
        s->tabs.insert(s->tabs.begin() + at, std::move(t));
        // A selected tab at or after the insertion point moves one place right, and the selection
        // follows it. The first tab put into an empty control becomes selected.
        if (s->selected >= at) ++s->selected;
        if (s->selected < 0) s->selected = 0;
        InvalidateRect(w, nullptr, TRUE);
        return at;
    }
    case TCM_GETITEMW:
        if (index < 0 || index >= count) return FALSE;
        return ReadItem(s->tabs[static_cast<size_t>(index)], reinterpret_cast<TCITEMW*>(lParam));
    case TCM_SETITEMW: {
        auto* item = reinterpret_cast<const TCITEMW*>(lParam);
        if (!item || index < 0 || index >= count) return FALSE;
        WriteItem(*item, &s->tabs[static_cast<size_t>(index)]);
        InvalidateRect(w, nullptr, TRUE);
        return TRUE;
    }
    case TCM_DELETEITEM:
        if (index < 0 || index >= count) return FALSE;
        s->tabs.erase(s->tabs.begin() + index);
        // With tab 2 of three selected, deleting tab 0 makes it 1, so the same tab stays selected.
        // Deleting the selected tab passes the selection to the one that takes its place, or to
        // the one before if it was last. Deleting the only tab gives -1.
        if (s->selected > index || s->selected >= static_cast<int>(s->tabs.size())) --s->selected;
        InvalidateRect(w, nullptr, TRUE);
        return TRUE;
    case TCM_DELETEALLITEMS:
        s->tabs.clear();
        s->selected = -1;
        InvalidateRect(w, nullptr, TRUE);
        return TRUE;
    case TCM_GETITEMRECT: {
        auto* r = reinterpret_cast<RECT*>(lParam);
        if (!r || index < 0 || index >= count) return FALSE;
        *r = TabRects(w, *s)[static_cast<size_t>(index)];
        return TRUE;
    }
    case TCM_HITTEST: {
        auto* hit = reinterpret_cast<TCHITTESTINFO*>(lParam);
        if (!hit) return -1;
        // PtInRect leaves out the right and bottom edges, so a point on the border of two tabs
        // belongs to the right-hand one.
        const std::vector<RECT> rects = TabRects(w, *s);
        for (size_t i = 0; i < rects.size(); ++i)
            if (PtInRect(&rects[i], hit->pt)) {
                hit->flags = TCHT_ONITEM;
                return static_cast<LRESULT>(i);
            }
        hit->flags = TCHT_NOWHERE;
        return -1;
    }
    case TCM_ADJUSTRECT: {
        // The control's rectangle less its row of tabs is the page area (and back).
        auto* r = reinterpret_cast<RECT*>(lParam);
        if (!r) return 0;
        const int row = RowHeight(w, *s);
        const bool bottom = Bottom(w);
        // A nonzero wParam goes from page area to control rectangle, zero the other way. With
        // TCS_BOTTOM and a row of 22, a bottom of 200 becomes 178 for the page, and 178 goes back
        // to 200. The row height here is not limited to the client area as it is in TabRects.
        if (wParam) {
            if (bottom) r->bottom += row;
            else r->top -= row;
        } else {
            if (bottom) r->bottom -= row;
            else r->top += row;
        }
        return 0;
    }
    default: return DefWindowProcW(w, message, wParam, lParam);
    }
}

}  // namespace platform::win
