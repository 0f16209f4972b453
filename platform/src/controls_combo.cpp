// The combo box (window class "combobox"): items with data and a selection,
// an edit field for the typed kinds, and the dropped list (window class
// "combolbox", a topmost popup below or above the box) that a tap chooses from.

#include <algorithm>
#include <string>
#include <vector>

#include "platform/controls.h"
#include "platform/display.h"
#include "platform/edit.h"
#include "platform/gdi.h"
#include "platform/keys.h"
#include "platform/messages.h"
#include "platform/rect.h"
#include "platform/src/windows_internal.h"
#include "platform/windows.h"
#include "platform/windowstyles.h"
#include "platform/wstring.h"

namespace {

constexpr int kStateSlot = 0;
constexpr int kEditId = 1001;
constexpr int kMaxShown = 8;   // rows of the dropped list before it scrolls

// One row; data belongs to the caller and is 0 until CB_SETITEMDATA sets it.
struct Item {
    std::u16string text;
    LPARAM data = 0;
};

// One per box, made in WM_NCCREATE and deleted in WM_NCDESTROY. Handlers that add or remove items
// must keep selected at -1 or at a valid index, because painting and ShowSelection() index with it
// unchecked beyond the sign.
struct ComboState {
    std::vector<Item> items;
    int selected = -1;
    int hot = -1;           // the row under the stylus in the dropped list
    int top = 0;            // the first row shown in the dropped list
    HFONT font = nullptr;
    // Null for CBS_DROPDOWNLIST, where the box paints the selected text itself.
    HWND edit = nullptr;
    HWND list = nullptr;    // while dropped
    bool focused = false;
    bool filling = false;   // the box itself is setting the field's text
};

ComboState* StateOf(HWND w) { return reinterpret_cast<ComboState*>(GetWindowLongW(w, kStateSlot)); }
DWORD TypeOf(HWND w) { return static_cast<DWORD>(GetWindowLongW(w, GWL_STYLE)) & CBS_TYPEMASK; }
bool Editable(HWND w) { return TypeOf(w) != CBS_DROPDOWNLIST; }

void Notify(HWND combo, WORD code) {
    if (HWND parent = GetParent(combo))
        SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(combo), code), reinterpret_cast<LPARAM>(combo));
}

// Text height plus one unit above and below: 16 gives 18 at scale 1. The box's own height and the
// rows of the dropped list both build on it.
int LineHeight(HWND w, const ComboState& s) {
    HDC dc = GetDC(w);
    HGDIOBJ old = SelectObject(dc, s.font ? static_cast<HGDIOBJ>(s.font) : GetStockObject(SYSTEM_FONT));
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(w, dc);
    return static_cast<int>(tm.tmHeight) + 2 * platform::ScreenScale();
}

// As wide as the box is high, up to 16 units: a box 22 high gets 16, one 14 high gets 14.
int ArrowWidth(HWND w) {
    RECT r{};
    GetClientRect(w, &r);
    return std::min<int>(r.bottom - r.top, 16 * platform::ScreenScale());
}

// Ignores case; an empty prefix matches any text.
bool StartsWith(const std::u16string& text, const WCHAR* prefix) {
    const size_t n = wcslen(prefix);
    return text.size() >= n && _wcsnicmp(text.c_str(), prefix, n) == 0;
}

// Searches from the item after start, wraps round and tries start itself last: with 3 items and
// start 1 the order is 2, 0, 1. A start outside the items, such as -1, begins at 0.
int Find(const ComboState& s, int start, const WCHAR* text, bool exact) {
    if (!text) return CB_ERR;
    const int n = static_cast<int>(s.items.size());
    for (int k = 1; k <= n; ++k) {
        const int i = (start < 0 || start >= n) ? k - 1 : (start + k) % n;
        const std::u16string& t = s.items[static_cast<size_t>(i)].text;
        if (exact ? _wcsicmp(t.c_str(), text) == 0 : StartsWith(t, text)) return i;
    }
    return CB_ERR;
}

// The field shows the selected item's text (the typed kinds) or is redrawn.
void ShowSelection(HWND w, ComboState& s) {
    if (s.edit) {
        const WCHAR* text = s.selected >= 0 ? s.items[static_cast<size_t>(s.selected)].text.c_str() : u"";
        s.filling = true;   // not a change the user typed
        SetWindowTextW(s.edit, text);
        s.filling = false;
        // Selects the whole text, so that typing replaces it.
        SendMessageW(s.edit, EM_SETSEL, 0, -1);
    }
    InvalidateRect(w, nullptr, TRUE);
}

// A position outside the items means the end. Returns the index the item really got, which
// CBS_SORT can make differ from the one asked for.
int Insert(HWND w, ComboState& s, int at, const WCHAR* text) {
    if (!text) return CB_ERR;
    const int n = static_cast<int>(s.items.size());
    if (at < 0 || at > n) at = n;
    if (static_cast<DWORD>(GetWindowLongW(w, GWL_STYLE)) & CBS_SORT) {
        // Goes past equal texts too, so equal items keep the order they were added in. Inserting
        // "c" into "b", "d" stops at 1.
        at = 0;
        while (at < n && _wcsicmp(s.items[static_cast<size_t>(at)].text.c_str(), text) <= 0) ++at;
    }
    s.items.insert(s.items.begin() + at, Item{text, 0});
    // Keeps the same item selected when its index moves up; -1 stays, since the position is at
    // least 0.
    if (s.selected >= at) ++s.selected;
    if (s.list) InvalidateRect(s.list, nullptr, TRUE);
    return at;
}

void CloseList(HWND w, ComboState& s, bool chosen) {
    if (!s.list) return;
    HWND list = s.list;
    // Cleared before the window goes: messages sent to the list while it is released and destroyed
    // then get default handling, and a nested CloseList() returns at once.
    s.list = nullptr;
    if (GetCapture() == list) ReleaseCapture();
    DestroyWindow(list);
    InvalidateRect(w, nullptr, TRUE);
    Notify(w, chosen ? CBN_SELENDOK : CBN_SELENDCANCEL);
    // The first notification may have destroyed the box, so the second is sent only if it still
    // exists.
    if (IsWindow(w)) Notify(w, CBN_CLOSEUP);
}

void Choose(HWND w, ComboState& s, int index) {
    const bool changed = index != s.selected;
    // The selection and the field are updated first, so the parent reads the new choice while
    // handling CBN_SELCHANGE.
    s.selected = index;
    ShowSelection(w, s);
    if (changed) Notify(w, CBN_SELCHANGE);
    // The parent may have destroyed the box. Comparing the state pointer as well catches a handle
    // that now belongs to another window; s must not be touched in either case.
    if (!IsWindow(w) || StateOf(w) != &s) return;
    CloseList(w, s, true);
}

void OpenList(HWND w, ComboState& s) {
    if (s.list) return;
    Notify(w, CBN_DROPDOWN);   // the parent may fill the list now
    // The handler may have destroyed the box or already opened the list.
    if (!IsWindow(w) || StateOf(w) != &s || s.list) return;
    RECT box{};
    GetWindowRect(w, &box);
    const int line = LineHeight(w, s);
    // One to eight rows; an empty list still shows one blank row.
    const int rows = std::max(1, std::min<int>(kMaxShown, static_cast<int>(s.items.size())));
    // The extra two units are the borders at top and bottom.
    const int height = rows * line + 2 * platform::ScreenScale();
    int y = box.bottom;
    // Opens upward only if it would pass the bottom of the screen and fits above. On a screen 320
    // high, a box from 280 to 300 with a list of 100 would end at 400, so the list starts at 180.
    if (y + height > GetSystemMetrics(SM_CYSCREEN) && box.top - height >= 0) y = box.top - height;
    // Scrolls so that the selected row is in view: with 20 items, 8 rows and selection 10, top is
    // 3 and rows 3 to 10 show. Selection 2 gives -5, which is clamped to 0.
    s.top = std::clamp(s.selected - rows + 1, 0, std::max(0, static_cast<int>(s.items.size()) - rows));
    s.hot = s.selected;
    // A popup of its own (not the box's child), as the tracked menus are; a tap on it leaves the focus in the box.
    HWND list = CreateWindowExW(WS_EX_TOPMOST | WS_EX_NOACTIVATE, u"combolbox", u"", WS_POPUP, box.left, y, box.right - box.left, height,
                                nullptr, nullptr, nullptr, nullptr);
    if (!list) return;
    // The list finds its box through this slot. Until both it and s.list are set, the list's
    // messages get default handling.
    SetWindowLongW(list, 0, reinterpret_cast<LONG_PTR>(w));
    s.list = list;
    ShowWindow(list, SW_SHOWNOACTIVATE);
    // A tap anywhere else closes the list.
    SetCapture(list);
    InvalidateRect(w, nullptr, TRUE);
}

void PaintArrow(HDC dc, const RECT& r) {
    const int scale = platform::ScreenScale();
    FillRect(dc, &r, GetSysColorBrush(COLOR_BTNFACE));
    const int cx = (r.left + r.right) / 2, cy = (r.top + r.bottom) / 2;
    for (int i = 0; i < 4 * scale; ++i) {
        // Each row is a unit further in on both sides, which makes a triangle pointing down: at
        // scale 1 the widths are 8, 6, 4 and 2.
        RECT row{cx - 4 * scale + i, cy - 2 * scale + i, cx + 4 * scale - i, cy - 2 * scale + i + 1};
        if (row.right > row.left) FillRect(dc, &row, GetSysColorBrush(COLOR_WINDOWTEXT));
    }
}

void Paint(HWND w, ComboState& s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(w, &ps);
    if (!dc) return;
    RECT r{};
    GetClientRect(w, &r);
    const int scale = platform::ScreenScale();
    const bool enabled = IsWindowEnabled(w) != FALSE;
    RECT arrow{r.right - ArrowWidth(w), r.top, r.right, r.bottom};
    // With an edit field the child paints the text, and only the arrow, frame and divider are
    // drawn here.
    if (!s.edit) {
        RECT field{r.left, r.top, arrow.left, r.bottom};
        // While the list is open the highlight belongs to its row, not to the box.
        const bool highlight = s.focused && !s.list;
        FillRect(dc, &field, GetSysColorBrush(highlight ? COLOR_HIGHLIGHT : COLOR_WINDOW));
        if (s.selected >= 0) {
            HGDIOBJ old = SelectObject(dc, s.font ? static_cast<HGDIOBJ>(s.font) : GetStockObject(SYSTEM_FONT));
            SetBkMode(dc, TRANSPARENT);
            SetTextColor(dc, !enabled ? GetSysColor(COLOR_GRAYTEXT)
                                      : highlight ? GetSysColor(COLOR_HIGHLIGHTTEXT) : GetSysColor(COLOR_WINDOWTEXT));
            RECT t = field;
            t.left += 3 * scale;
            const std::u16string& text = s.items[static_cast<size_t>(s.selected)].text;
            DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &t, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
            SelectObject(dc, old);
        }
    }
    PaintArrow(dc, arrow);
    HBRUSH frame = GetSysColorBrush(COLOR_WINDOWFRAME);
    FrameRect(dc, &r, frame);
    RECT divider{arrow.left, r.top, arrow.left + scale, r.bottom};
    FillRect(dc, &divider, frame);
    EndPaint(w, &ps);
}

// The box is one line high whatever the template gave it (its height there
// is the dropped list's); the dropped list sizes itself to the items.
void FitHeight(HWND w, const ComboState& s) {
    RECT r{};
    GetWindowRect(w, &r);
    // At scale 1 a line of 18 gives a box of 22. The size is set only when it differs, which saves
    // needless WM_SIZE messages.
    const int height = LineHeight(w, s) + 4 * platform::ScreenScale();
    if (r.bottom - r.top != height)
        SetWindowPos(w, nullptr, 0, 0, r.right - r.left, height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

// Gives the field the room left of the arrow. It does nothing while the field does not exist yet,
// as when FitHeight() resizes the box during WM_CREATE.
void PlaceEdit(HWND w, ComboState& s) {
    if (!s.edit) return;
    RECT r{};
    GetClientRect(w, &r);
    SetWindowPos(s.edit, nullptr, 0, 0, std::max<int>(0, r.right - ArrowWidth(w)), r.bottom,
                 SWP_NOZORDER | SWP_NOACTIVATE);
}

// Up and Down step through the items as the selection, telling the parent.
void Step(HWND w, ComboState& s, int delta) {
    const int n = static_cast<int>(s.items.size());
    if (n == 0) return;
    // Without a selection either key goes to the first item; at the ends the index stays put
    // instead of wrapping.
    const int next = std::clamp(s.selected < 0 ? 0 : s.selected + delta, 0, n - 1);
    if (s.list) {
        // An open list just moves its highlight; the selection and CBN_SELCHANGE wait until
        // Choose() is called.
        s.hot = next;
        const int rows = std::min(kMaxShown, n);
        // Scrolls just far enough to show the row: with 8 rows and top 0, moving to row 8 makes
        // top 1.
        if (next < s.top) s.top = next;
        if (next >= s.top + rows) s.top = next - rows + 1;
        InvalidateRect(s.list, nullptr, TRUE);
        return;
    }
    // At either end nothing changes, so the parent is not told.
    if (next == s.selected) return;
    s.selected = next;
    ShowSelection(w, s);
    Notify(w, CBN_SELCHANGE);
}

// Keys while the list is dropped or the box has the focus; true when taken.
bool Key(HWND w, ComboState& s, WPARAM key) {
    switch (key) {
    case VK_UP: Step(w, s, -1); return true;
    case VK_DOWN: Step(w, s, 1); return true;
    case VK_F4:
        if (s.list) CloseList(w, s, false);
        else OpenList(w, s);
        return true;
    case VK_RETURN:
        // With the list closed, Enter and Escape are left to the default handling.
        if (!s.list) return false;
        Choose(w, s, s.hot);
        return true;
    case VK_ESCAPE:
        if (!s.list) return false;
        CloseList(w, s, false);
        return true;
    default: return false;
    }
}

}  // namespace

namespace platform::win {

LRESULT ComboListWindowProc(HWND list, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND combo = reinterpret_cast<HWND>(GetWindowLongW(list, 0));
    ComboState* s = combo && IsWindow(combo) ? StateOf(combo) : nullptr;
    // Goes on only if the box is alive and this is its current list; that leaves out the messages
    // of creation and those after CloseList() has let go of it.
    if (!s || s->list != list) return DefWindowProcW(list, message, wParam, lParam);
    const int line = LineHeight(combo, *s);
    const int scale = platform::ScreenScale();
    // Turns a point into an item index, or -1 above the first row or past the last item. With rows
    // of 18, scale 1 and top 3, y = 40 gives 39 / 18 = 2 and so item 5. It looks at the height
    // alone; callers check the rest of the rectangle where it matters.
    auto rowAt = [&](LPARAM at) {
        const int y = GET_Y_LPARAM(at) - scale;
        const int row = y < 0 ? -1 : s->top + y / line;
        return row < static_cast<int>(s->items.size()) ? row : -1;
    };
    switch (message) {
    case WM_ERASEBKGND: return 1;
    case WM_PAINT: {
        PAINTSTRUCT ps;
        HDC dc = BeginPaint(list, &ps);
        if (!dc) return 0;
        RECT r{};
        GetClientRect(list, &r);
        FillRect(dc, &r, GetSysColorBrush(COLOR_WINDOW));
        HGDIOBJ old = SelectObject(dc, s->font ? static_cast<HGDIOBJ>(s->font) : GetStockObject(SYSTEM_FONT));
        SetBkMode(dc, TRANSPARENT);
        // Draws from the first visible item until the items or the height run out.
        for (int i = s->top, y = scale; i < static_cast<int>(s->items.size()) && y < r.bottom; ++i, y += line) {
            RECT row{r.left + scale, y, r.right - scale, y + line};
            const bool hot = i == s->hot;
            if (hot) FillRect(dc, &row, GetSysColorBrush(COLOR_HIGHLIGHT));
            SetTextColor(dc, GetSysColor(hot ? COLOR_HIGHLIGHTTEXT : COLOR_WINDOWTEXT));
            RECT t = row;
            t.left += 3 * scale;
            const std::u16string& text = s->items[static_cast<size_t>(i)].text;
            DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &t, DT_LEFT | DT_VCENTER | DT_SINGLELINE);
        }
        SelectObject(dc, old);
        FrameRect(dc, &r, GetSysColorBrush(COLOR_WINDOWFRAME));
        EndPaint(list, &ps);
        return 0;
    }
    case WM_LBUTTONDOWN: {
        RECT r{};
        GetClientRect(list, &r);
        const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        // Capture brings taps outside the list here as well, with coordinates relative to it. A
        // tap on the box itself also lands here, so it closes the list rather than reaching the
        // box's own handler.
        if (!PtInRect(&r, p)) {
            CloseList(combo, *s, false);
            return 0;
        }
        // A press only highlights; the release chooses, so the stylus can still slide to another
        // row.
        s->hot = rowAt(lParam);
        InvalidateRect(list, nullptr, TRUE);
        return 0;
    }
    case WM_MOUSEMOVE:
        if (wParam & MK_LBUTTON) {
            const int row = rowAt(lParam);
            // Repaints only when the stylus reaches another row.
            if (row != s->hot) {
                s->hot = row;
                InvalidateRect(list, nullptr, TRUE);
            }
        }
        return 0;
    case WM_LBUTTONUP: {
        RECT r{};
        GetClientRect(list, &r);
        const POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        const int row = rowAt(lParam);
        // A release off the rows leaves the list open. That matters right after opening: the press
        // went to the box, but its release comes here because of the capture. Choose() destroys
        // this window, so nothing may use it afterwards.
        if (PtInRect(&r, p) && row >= 0) Choose(combo, *s, row);
        return 0;
    }
    default: return DefWindowProcW(list, message, wParam, lParam);
    }
}

LRESULT ComboWindowProc(HWND w, UINT message, WPARAM wParam, LPARAM lParam) {
    ComboState* s = StateOf(w);
    if (message == WM_NCCREATE) {
        SetWindowLongW(w, kStateSlot, reinterpret_cast<LONG_PTR>(new ComboState));
        return DefWindowProcW(w, message, wParam, lParam);
    }
    // No state before WM_NCCREATE or after WM_NCDESTROY.
    if (!s) return DefWindowProcW(w, message, wParam, lParam);
    const int count = static_cast<int>(s->items.size());
    // Many CB_ messages pass an item index in wParam; the signed cast lets -1 arrive as -1.
    const int index = static_cast<int>(static_cast<INT_PTR>(wParam));
    switch (message) {
    case WM_CREATE:
        FitHeight(w, *s);
        if (Editable(w)) {
            const DWORD autoScroll = (static_cast<DWORD>(GetWindowLongW(w, GWL_STYLE)) & CBS_AUTOHSCROLL) ? ES_AUTOHSCROLL : 0;
            // Made with a token size, then fitted by PlaceEdit().
            s->edit = CreateWindowExW(0, WC_EDIT, u"", WS_CHILD | WS_VISIBLE | autoScroll, 0, 0, 1, 1, w,
                                      reinterpret_cast<HMENU>(static_cast<UINT_PTR>(kEditId)), nullptr, nullptr);
            // Returning -1 makes the creation of the box fail.
            if (!s->edit) return -1;
            PlaceEdit(w, *s);
        }
        return 0;
    case WM_NCDESTROY:
        // The list is a popup and not a child, so it would not go away with the box by itself.
        if (s->list) DestroyWindow(s->list);
        delete s;
        SetWindowLongW(w, kStateSlot, 0);
        return DefWindowProcW(w, message, wParam, lParam);
    case WM_SIZE: PlaceEdit(w, *s); return 0;
    case WM_PAINT: Paint(w, *s); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_SETFONT:
        s->font = reinterpret_cast<HFONT>(wParam);
        // The field gets the same font, and the box is then refitted to the new text height.
        if (s->edit) SendMessageW(s->edit, WM_SETFONT, wParam, lParam);
        FitHeight(w, *s);
        if (LOWORD(lParam)) InvalidateRect(w, nullptr, TRUE);
        return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(s->font);
    // Arrow keys are wanted at any time. With the list open all keys are, so that Enter and Escape
    // reach Key() instead of working the dialog.
    case WM_GETDLGCODE: return DLGC_WANTARROWS | (s->list ? DLGC_WANTALLKEYS : 0);
    case WM_ENABLE:
        if (s->edit) EnableWindow(s->edit, static_cast<BOOL>(wParam));
        // A disabled box must not keep an open list.
        if (!wParam) CloseList(w, *s, false);
        InvalidateRect(w, nullptr, TRUE);
        return 0;
    case WM_SETFOCUS:
        if (s->edit) {
            SetFocus(s->edit);   // its EN_SETFOCUS tells the parent
            return 0;
        }
        s->focused = true;
        InvalidateRect(w, nullptr, TRUE);
        Notify(w, CBN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        // Focus passing to the box's own field is not a loss.
        if (s->edit && reinterpret_cast<HWND>(wParam) == s->edit) return 0;
        s->focused = false;
        CloseList(w, *s, false);
        InvalidateRect(w, nullptr, TRUE);
        // For the typed kinds the parent hears of the loss through the field's EN_KILLFOCUS
        // instead.
        if (!s->edit) Notify(w, CBN_KILLFOCUS);
        return 0;
    case WM_COMMAND:
        // Translates the field's notifications into the box's own, so the parent deals with one
        // control.
        if (s->edit && reinterpret_cast<HWND>(lParam) == s->edit) {
            switch (HIWORD(wParam)) {
            case EN_SETFOCUS: s->focused = true; Notify(w, CBN_SETFOCUS); break;
            case EN_KILLFOCUS:
                s->focused = false;
                CloseList(w, *s, false);
                Notify(w, CBN_KILLFOCUS);
                break;
            case EN_UPDATE:
                // Silent while ShowSelection() sets the text; only other edits are reported.
                if (!s->filling) Notify(w, CBN_EDITUPDATE);
                break;
            case EN_CHANGE:
                if (!s->filling) Notify(w, CBN_EDITCHANGE);
                break;
            default: break;
            }
        }
        return 0;
    case WM_LBUTTONDOWN: {
        if (!IsWindowEnabled(w)) return 0;
        const int x = GET_X_LPARAM(lParam);
        RECT r{};
        GetClientRect(w, &r);
        if (s->edit && x < r.right - ArrowWidth(w)) return 0;   // the field is the edit's
        // Focus already in the box or its field stays where it is.
        if (GetFocus() != w && GetFocus() != s->edit) SetFocus(w);
        if (s->list) CloseList(w, *s, false);
        else OpenList(w, *s);
        return 0;
    }
    case WM_KEYDOWN:
        if (!Key(w, *s, wParam)) return DefWindowProcW(w, message, wParam, lParam);
        return 0;
    case WM_SETTEXT:
        if (s->edit) return SendMessageW(s->edit, WM_SETTEXT, wParam, lParam);
        {
            // Without a field, setting the text means selecting the item that equals it, ignoring
            // case. If there is none, the selection stays and the call fails.
            const int found = Find(*s, -1, reinterpret_cast<const WCHAR*>(lParam), true);
            if (found < 0) return CB_ERR;
            s->selected = found;
            InvalidateRect(w, nullptr, TRUE);
            return TRUE;
        }
    case WM_GETTEXT:
    case WM_GETTEXTLENGTH: {
        if (s->edit) return SendMessageW(s->edit, message, wParam, lParam);
        const std::u16string text = s->selected >= 0 ? s->items[static_cast<size_t>(s->selected)].text : u"";
        if (message == WM_GETTEXTLENGTH) return static_cast<LRESULT>(text.size());
        auto* out = reinterpret_cast<WCHAR*>(lParam);
        if (!out || wParam == 0) return 0;
        // wParam counts the terminating zero: with room for 4, "Hello" is cut to "Hel" and 3 is
        // returned.
        const size_t n = std::min(text.size(), static_cast<size_t>(wParam) - 1);
        std::copy_n(text.begin(), n, out);
        out[n] = 0;
        return static_cast<LRESULT>(n);
    }
    case CB_ADDSTRING: return Insert(w, *s, -1, reinterpret_cast<const WCHAR*>(lParam));
    case CB_INSERTSTRING: return Insert(w, *s, index, reinterpret_cast<const WCHAR*>(lParam));
    case CB_DELETESTRING:
        if (index < 0 || index >= count) return CB_ERR;
        s->items.erase(s->items.begin() + index);
        // Deleting the selected item clears the selection; deleting one before it moves the index
        // down, so selection 5 becomes 4 when item 2 goes.
        if (s->selected == index) {
            s->selected = -1;
            ShowSelection(w, *s);
        } else if (s->selected > index) {
            --s->selected;
        }
        if (s->list) InvalidateRect(s->list, nullptr, TRUE);
        return static_cast<LRESULT>(s->items.size());
    case CB_RESETCONTENT:
        s->items.clear();
        // Must be reset before ShowSelection(), which would index the emptied items.
        s->selected = -1;
        s->hot = -1;
        s->top = 0;
        ShowSelection(w, *s);
        if (s->list) InvalidateRect(s->list, nullptr, TRUE);
        return TRUE;
    case CB_GETCOUNT: return count;
    case CB_GETCURSEL: return s->selected;
    case CB_SETCURSEL:
        // An index out of range clears the selection and returns CB_ERR, so -1 is the way to clear
        // it.
        if (index < 0 || index >= count) {
            s->selected = -1;
            ShowSelection(w, *s);
            return CB_ERR;
        }
        // No CBN_SELCHANGE follows: the program made this change, not the user.
        s->selected = index;
        ShowSelection(w, *s);
        return index;
    case CB_GETLBTEXT: {
        if (index < 0 || index >= count) return CB_ERR;
        auto* out = reinterpret_cast<WCHAR*>(lParam);
        const std::u16string& text = s->items[static_cast<size_t>(index)].text;
        if (out) {
            std::copy(text.begin(), text.end(), out);   // the caller's buffer holds CB_GETLBTEXTLEN + 1
            out[text.size()] = 0;
        }
        return static_cast<LRESULT>(text.size());
    }
    case CB_GETLBTEXTLEN:
        if (index < 0 || index >= count) return CB_ERR;
        return static_cast<LRESULT>(s->items[static_cast<size_t>(index)].text.size());
    // The index is where the search starts, and that item is tried last.
    case CB_FINDSTRING: return Find(*s, index, reinterpret_cast<const WCHAR*>(lParam), false);
    case CB_FINDSTRINGEXACT: return Find(*s, index, reinterpret_cast<const WCHAR*>(lParam), true);
    case CB_SELECTSTRING: {
        // Selects the first item that begins with the text; a miss leaves the selection alone.
        const int found = Find(*s, index, reinterpret_cast<const WCHAR*>(lParam), false);
        if (found < 0) return CB_ERR;
        s->selected = found;
        ShowSelection(w, *s);
        return found;
    }
    case CB_SETITEMDATA:
        if (index < 0 || index >= count) return CB_ERR;
        s->items[static_cast<size_t>(index)].data = lParam;
        return TRUE;
    case CB_GETITEMDATA:
        if (index < 0 || index >= count) return CB_ERR;
        return s->items[static_cast<size_t>(index)].data;
    case CB_SHOWDROPDOWN:
        if (wParam) OpenList(w, *s);
        else CloseList(w, *s, false);
        return TRUE;
    case CB_GETDROPPEDSTATE: return s->list ? TRUE : FALSE;
    // The comma drops the field's answer and returns TRUE; without a field the message fails.
    case CB_LIMITTEXT: return s->edit ? SendMessageW(s->edit, EM_LIMITTEXT, wParam, 0), TRUE : CB_ERR;
    case CB_GETEDITSEL: return s->edit ? SendMessageW(s->edit, EM_GETSEL, wParam, lParam) : CB_ERR;
    case CB_SETEDITSEL:
        if (!s->edit) return CB_ERR;
        // Start and end are packed as two 16-bit halves. The casts through short keep the sign, so
        // 0xFFFF reaches the field as -1.
        SendMessageW(s->edit, EM_SETSEL, static_cast<WPARAM>(static_cast<short>(LOWORD(lParam))),
                     static_cast<LPARAM>(static_cast<short>(HIWORD(lParam))));
        return TRUE;
    default: return DefWindowProcW(w, message, wParam, lParam);
    }
}

}  // namespace platform::win
