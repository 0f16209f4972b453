// Platform menus: the menu table and its calls, and TrackPopupMenuEx, which
// shows a menu (and the submenus opened from it) as top-level windows of
// class "#32768" and runs a message loop of its own until an item is chosen
// or the menu is dismissed.

#include "platform/menus.h"

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/display.h"
#include "platform/gdi.h"
#include "platform/keys.h"
#include "platform/messages.h"
#include "platform/rect.h"
#include "platform/src/windows_internal.h"
#include "platform/windows.h"
#include "platform/windowstyles.h"
#include "platform/wstring.h"

namespace {

// One menu entry. MF_POPUP in flags decides which field counts: sub for a submenu, id for
// everything else.
struct Item {
    UINT flags = 0;
    UINT_PTR id = 0;
    HMENU sub = nullptr;
    std::u16string text;
    RECT rect{0, 0, 0, 0};   // screen, as last shown
    // Set by LayoutMenu and not cleared on closing. Until then GetMenuItemRect fails, because rect
    // holds no real place.
    bool shown = false;
};

// Owns its items by value, but refers to submenus by handle, so a submenu can be destroyed while
// an item still names it.
struct Menu {
    bool popup = true;
    std::vector<Item> items;
};

// Every menu in the process, keyed by handle. Handles are counter values rather than pointers, so
// a stale one is simply not found. The lock is recursive so that a thread holding it can make
// further menu calls.
struct Table {
    std::recursive_mutex lock;
    std::map<HMENU, std::unique_ptr<Menu>> menus;
    uintptr_t next = 0x7E000000;
};

Table& Menus() {
    static Table table;
    return table;
}

// Takes no lock itself: the caller holds the table's lock for as long as it uses the pointer,
// which dies when the menu is erased.
Menu* Find(HMENU menu) {
    auto it = Menus().menus.find(menu);
    return it == Menus().menus.end() ? nullptr : it->second.get();
}

HMENU Create(bool popup) {
    Table& t = Menus();
    std::lock_guard<std::recursive_mutex> guard(t.lock);
    const HMENU handle = reinterpret_cast<HMENU>(t.next++);
    auto m = std::make_unique<Menu>();
    m->popup = popup;
    t.menus.emplace(handle, std::move(m));
    return handle;
}

// The item named by position or command (commands are searched in submenus too).
bool Locate(HMENU menu, UINT item, UINT flags, Menu** owner, size_t* index, int depth = 0) {
    Menu* m = Find(menu);
    // The depth limit ends the search when menus contain each other. Insert refuses a menu
    // directly inside itself, but not a longer loop such as A in B in A.
    if (!m || depth > 16) return false;
    if (flags & MF_BYPOSITION) {
        if (item >= m->items.size()) return false;
        *owner = m;
        *index = item;
        return true;
    }
    // The menu's own items are all tried before any submenu, so a direct match wins over a nested
    // one with the same ID.
    for (size_t i = 0; i < m->items.size(); ++i) {
        const Item& it = m->items[i];
        // Submenu items keep id 0, so without this test a search for command 0 would stop at one
        // of them.
        if (!(it.flags & MF_POPUP) && !(it.flags & MF_SEPARATOR) && it.id == item) {
            *owner = m;
            *index = i;
            return true;
        }
    }
    for (const Item& it : m->items)
        if ((it.flags & MF_POPUP) && Locate(it.sub, item, flags, owner, index, depth + 1)) return true;
    return false;
}

// Destroys a menu and everything below it, with the table's lock already held by the caller.
// Handles that are already gone are passed over.
void DestroyLocked(HMENU menu, int depth = 0) {
    Menu* m = Find(menu);
    if (!m || depth > 16) return;
    // The submenu handles are copied out first because the erase below frees m and its items.
    // Erasing before descending also ends a loop of menus, since the second visit no longer finds
    // the handle.
    std::vector<HMENU> subs;
    for (const Item& it : m->items)
        if (it.flags & MF_POPUP) subs.push_back(it.sub);
    Menus().menus.erase(menu);
    for (HMENU sub : subs) DestroyLocked(sub, depth + 1);
}

// Shared by AppendMenuW and InsertMenuW. A position of -1 means the end; otherwise MF_BYPOSITION
// decides whether position is an index or the command ID to insert before.
bool Insert(HMENU menu, UINT position, UINT flags, UINT_PTR idOrMenu, LPCWSTR text) {
    Table& t = Menus();
    std::lock_guard<std::recursive_mutex> guard(t.lock);
    Menu* m = Find(menu);
    if (!m) {
        SetLastError(ERROR_INVALID_HANDLE);
        return false;
    }
    Item item;
    // MF_BYPOSITION says how to read the position argument and is no property of the item, so it
    // is not stored.
    item.flags = flags & ~static_cast<UINT>(MF_BYPOSITION);
    if (flags & MF_POPUP) {
        item.sub = reinterpret_cast<HMENU>(idOrMenu);
        // The submenu has to exist already. This check also keeps a menu from becoming its own
        // direct child.
        if (!Find(item.sub) || item.sub == menu) {
            SetLastError(ERROR_INVALID_PARAMETER);
            return false;
        }
    } else {
        item.id = idOrMenu;
    }
    // For separators and owner-drawn items the text argument is not read as a string, and the
    // item's text stays empty.
    if (!(flags & (MF_SEPARATOR | MF_OWNERDRAW)) && text) item.text = text;
    size_t at = m->items.size();
    if (position != static_cast<UINT>(-1)) {
        if (flags & MF_BYPOSITION) {
            // An index past the end is clamped: position 9 in a menu of three items inserts at 3,
            // which is an append.
            at = std::min<size_t>(position, m->items.size());
        } else {
            Menu* owner = nullptr;
            size_t index = 0;
            // Locate also looks in submenus, and an index found there means nothing in this menu.
            // Such a match, or none at all, leaves the new item at the end.
            if (Locate(menu, position, 0, &owner, &index) && owner == m) at = index;
        }
    }
    m->items.insert(m->items.begin() + static_cast<std::ptrdiff_t>(at), item);
    return true;
}

// The one test for whether an item can be highlighted or chosen. Painting, the arrow keys and
// ItemAction all use it, so they agree on which items are dead.
bool Selectable(const Item& it) { return !(it.flags & (MF_SEPARATOR | MF_GRAYED | MF_DISABLED)); }

// ---- Tracking ---------------------------------------------------------------

struct Level {
    HMENU menu = nullptr;
    HWND window = nullptr;
    // Index of the highlighted item, or -1 for none.
    int hot = -1;
};

// State of one TrackPopupMenuEx call, living on its stack. levels[0] is the menu it was asked to
// show and the last entry is the deepest open submenu. MenuWindowProc sets cancelled, and the
// message loop tests it before fetching each message.
struct Tracking {
    std::vector<Level> levels;
    bool cancelled = false;
    HFONT font = nullptr;
};

// Non-null also makes a second TrackPopupMenuEx fail. It points at a local variable, so each
// return path after it is set must clear it.
Tracking* g_tracking = nullptr;   // the menu being tracked on this process's GUI thread

// LayoutMenu and PaintMenu share these sizes. The mark column, arrow column and two pads add 14 +
// 14 + 6 + 6 = 40 pixels to the widest text.
constexpr int kPadX = 6, kMarkWidth = 14, kArrowWidth = 14, kSeparatorHeight = 7;

// Falls back to 16 when the metrics can't be read, so rows never collapse to nothing.
int TextHeight(HDC dc) {
    TEXTMETRICW tm{};
    return GetTextMetricsW(dc, &tm) && tm.tmHeight > 0 ? tm.tmHeight : 16;
}

// Lays the items out under (x, y) and answers the window's screen rectangle.
RECT LayoutMenu(Menu& m, int x, int y, UINT flags, HFONT font) {
    HDC dc = GetDC(nullptr);
    HGDIOBJ old = SelectObject(dc, font);
    const int rowHeight = TextHeight(dc) + 6;
    // The starting height of 2 is the one-pixel border above and below the rows. With 16-pixel
    // text, two text items and a separator come to 2 + 22 + 22 + 7 = 53.
    int width = 40, height = 2;
    for (const Item& it : m.items) {
        if (it.flags & MF_SEPARATOR) {
            height += kSeparatorHeight;
            continue;
        }
        SIZE size{0, 0};
        if (!it.text.empty()) GetTextExtentPoint32W(dc, it.text.c_str(), static_cast<int>(it.text.size()), &size);
        width = std::max(width, static_cast<int>(size.cx) + kMarkWidth + kArrowWidth + 2 * kPadX);
        height += rowHeight;
    }
    // The old font goes back before the screen's device context is released.
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    const int screenW = platform::ScreenWidth(), screenH = platform::ScreenHeight();
    // The size is capped before alignment, because the steps below subtract it from the point.
    width = std::min(width, screenW);
    height = std::min(height, screenH);
    if (flags & TPM_RIGHTALIGN) x -= width;
    else if (flags & TPM_CENTERALIGN) x -= width / 2;
    if (flags & TPM_BOTTOMALIGN) y -= height;
    else if (flags & TPM_VCENTERALIGN) y -= height / 2;
    // On the screen: a menu that would leave it opens to the other side of the point.
    if (x + width > screenW) x = std::max(0, std::min(x, screenW) - width);
    // On a screen 600 high, a menu 53 high asked for at y 580 would end at 633, so it moves up to
    // 580 - 53 = 527. A point below the screen counts as 600 first.
    if (y + height > screenH) y = std::max(0, std::min(y, screenH) - height);
    x = std::max(0, x);
    y = std::max(0, y);
    const RECT frame{x, y, x + width, y + height};
    int top = y + 1;
    // Item rectangles are stored in screen coordinates, one pixel inside the border. HitTest
    // compares them with screen points directly, and PaintMenu shifts them back to the window.
    for (Item& it : m.items) {
        const int h = (it.flags & MF_SEPARATOR) ? kSeparatorHeight : rowHeight;
        it.rect = RECT{x + 1, top, x + width - 1, top + h};
        it.shown = true;
        top += h;
    }
    return frame;
}

void PaintMenu(HWND window) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    if (!dc) return;
    RECT client;
    GetClientRect(window, &client);
    FillRect(dc, &client, GetSysColorBrush(COLOR_MENU));
    HBRUSH frame = CreateSolidBrush(GetSysColor(COLOR_WINDOWTEXT));
    FrameRect(dc, &client, frame);
    DeleteObject(frame);
    Tracking* t = g_tracking;
    // Held to the end of the painting, since the loop reads items and their text in place.
    std::lock_guard<std::recursive_mutex> guard(Menus().lock);
    // The window is matched to its level by handle. If no level or menu is found, just the
    // background and frame are drawn, and EndPaint still has to run.
    const Level* level = nullptr;
    if (t)
        for (const Level& l : t->levels)
            if (l.window == window) level = &l;
    Menu* m = level ? Find(level->menu) : nullptr;
    if (!m) {
        EndPaint(window, &ps);
        return;
    }
    RECT screen;
    GetWindowRect(window, &screen);
    HGDIOBJ oldFont = SelectObject(dc, t->font);
    SetBkMode(dc, TRANSPARENT);
    for (size_t i = 0; i < m->items.size(); ++i) {
        const Item& it = m->items[i];
        RECT r = it.rect;
        // Screen to window coordinates. The window is a bare WS_POPUP, so its corner is also the
        // corner of its client area.
        OffsetRect(&r, -screen.left, -screen.top);
        if (it.flags & MF_SEPARATOR) {
            RECT line{r.left + 2, (r.top + r.bottom) / 2, r.right - 2, (r.top + r.bottom) / 2 + 1};
            FillRect(dc, &line, GetSysColorBrush(COLOR_GRAYTEXT));
            continue;
        }
        // A disabled item can be the hot one, as SetHot takes whatever the mouse is over, but it
        // is not drawn highlighted.
        const bool hot = static_cast<int>(i) == level->hot && Selectable(it);
        if (hot) FillRect(dc, &r, GetSysColorBrush(COLOR_HIGHLIGHT));
        const COLORREF colour = !Selectable(it) ? GetSysColor(COLOR_GRAYTEXT)
                                : hot           ? GetSysColor(COLOR_HIGHLIGHTTEXT)
                                                : GetSysColor(COLOR_MENUTEXT);
        SetTextColor(dc, colour);
        RECT text{r.left + kPadX + kMarkWidth, r.top, r.right - kPadX - kArrowWidth, r.bottom};
        DrawTextW(dc, it.text.c_str(), static_cast<int>(it.text.size()), &text,
                  DT_SINGLELINE | DT_VCENTER | DT_NOPREFIX | DT_END_ELLIPSIS);
        HBRUSH ink = CreateSolidBrush(colour);
        HGDIOBJ oldBrush = SelectObject(dc, ink);
        // Without a pen the arrow is pure fill, with no outline to enlarge it.
        HGDIOBJ oldPen = SelectObject(dc, GetStockObject(NULL_PEN));
        const int middle = (r.top + r.bottom) / 2;
        if (it.flags & MF_CHECKED) {
            RECT dot{r.left + kPadX, middle - 3, r.left + kPadX + 6, middle + 3};
            FillRect(dc, &dot, ink);
        }
        if (it.flags & MF_POPUP) {
            // The arrow's tip lands kPadX from the row's right edge: in a row ending at 100 it
            // runs from 89 to 94.
            const int ax = r.right - kPadX - 5;
            const POINT arrow[] = {{ax, middle - 4}, {ax + 5, middle}, {ax, middle + 4}};
            Polygon(dc, arrow, 3);
        }
        // The brush must be out of the device context before it is deleted.
        SelectObject(dc, oldPen);
        SelectObject(dc, oldBrush);
        DeleteObject(ink);
    }
    SelectObject(dc, oldFont);
    EndPaint(window, &ps);
}

// Opens menu as a new level at x, y.
void OpenLevel(Tracking& t, HMENU menu, int x, int y, UINT flags, HWND owner) {
    // Sent before the menu is looked up and measured, so that changes the owner makes in its
    // handler are shown. The low word is the new level's depth, 0 for the first menu. No lock is
    // held during the call.
    if (owner) SendMessageW(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), MAKELPARAM(t.levels.size(), 0));
    RECT frame;
    {
        std::lock_guard<std::recursive_mutex> guard(Menus().lock);
        Menu* m = Find(menu);
        // The owner's handler may have destroyed the menu. Returning without adding a level is how
        // failure shows: TrackPopupMenuEx checks for an empty list.
        if (!m) return;
        frame = LayoutMenu(*m, x, y, flags, t.font);
    }
    HWND window = CreateWindowExW(WS_EX_TOPMOST, u"#32768", u"", WS_POPUP, frame.left, frame.top,
                                  frame.right - frame.left, frame.bottom - frame.top, nullptr, nullptr, nullptr, nullptr);
    if (!window) return;
    // The level is added before the window is shown, because PaintMenu can draw items only for a
    // window it finds in levels.
    t.levels.push_back(Level{menu, window, -1});
    ShowWindow(window, SW_SHOWNOACTIVATE);
    InvalidateRect(window, nullptr, TRUE);
}

// Closes from the deepest level upwards until keep levels remain; 0 closes the whole menu.
void CloseLevelsAbove(Tracking& t, size_t keep) {
    while (t.levels.size() > keep) {
        DestroyWindow(t.levels.back().window);
        t.levels.pop_back();
    }
}

void SetHot(Level& level, int hot) {
    if (level.hot == hot) return;
    level.hot = hot;
    // No erase is requested, since PaintMenu fills the entire client area itself.
    InvalidateRect(level.window, nullptr, FALSE);
}

// The level and item under a screen point (deepest level first); false outside every level.
bool HitTest(Tracking& t, POINT p, size_t* level, int* item) {
    std::lock_guard<std::recursive_mutex> guard(Menus().lock);
    // Submenus can overlap their parents, so the deepest window gets the point first. Testing
    // before the decrement lets the unsigned counter stop at 0.
    for (size_t l = t.levels.size(); l-- > 0;) {
        RECT frame;
        GetWindowRect(t.levels[l].window, &frame);
        if (!PtInRect(&frame, p)) continue;
        *level = l;
        *item = -1;
        // The item stays -1 on the border. Separators and disabled items are reported like others,
        // and ItemAction later turns them into nothing.
        if (Menu* m = Find(t.levels[l].menu))
            for (size_t i = 0; i < m->items.size(); ++i)
                if (PtInRect(&m->items[i].rect, p)) *item = static_cast<int>(i);
        return true;
    }
    return false;
}

// What an item does when chosen: 1 a command (id out), 2 a submenu, 0 nothing.
int ItemAction(HMENU menu, int index, UINT_PTR* id, HMENU* sub, RECT* rect) {
    // The results are copied out under the lock, so the caller can open a submenu or finish
    // without holding it. An output is written just when the answer calls for it, so callers
    // preset them.
    std::lock_guard<std::recursive_mutex> guard(Menus().lock);
    Menu* m = Find(menu);
    if (!m || index < 0 || index >= static_cast<int>(m->items.size())) return 0;
    const Item& it = m->items[index];
    if (!Selectable(it)) return 0;
    *rect = it.rect;
    if (it.flags & MF_POPUP) {
        *sub = it.sub;
        return 2;
    }
    *id = it.id;
    return 1;
}

// Next selectable item from index in direction step (wrapping); -1 when none.
int NextSelectable(HMENU menu, int index, int step) {
    std::lock_guard<std::recursive_mutex> guard(Menus().lock);
    Menu* m = Find(menu);
    if (!m || m->items.empty()) return -1;
    const int n = static_cast<int>(m->items.size());
    int i = index;
    // Tries each item at most once, ending with the starting one. In a menu of three, index -1
    // with step -1 starts from 3 and gives 2, the last item; index 2 with step 1 gives 3, which
    // wraps to 0.
    for (int k = 0; k < n; ++k) {
        i = ((i < 0 && step < 0) ? n : i) + step;
        i = ((i % n) + n) % n;
        if (Selectable(m->items[i])) return i;
    }
    return -1;
}

}  // namespace

namespace platform::win {

LRESULT MenuWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_PAINT: PaintMenu(window); return 0;
    // Claims the erase as done, because PaintMenu draws the background and a separate erase would
    // flicker.
    case WM_ERASEBKGND: return 1;
    case WM_MOUSEACTIVATE: return 3;   // MA_NOACTIVATE
    case WM_CANCELMODE:
        // Just raises the flag. The windows are closed by TrackPopupMenuEx once its loop sees it,
        // not from inside their own window procedure.
        if (g_tracking) g_tracking->cancelled = true;
        return 0;
    default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace platform::win

HMENU CreateMenu() { return Create(false); }
HMENU CreatePopupMenu() { return Create(true); }

// Submenus go with the menu, so their handles are invalid afterwards too.
BOOL DestroyMenu(HMENU menu) {
    Table& t = Menus();
    std::lock_guard<std::recursive_mutex> guard(t.lock);
    if (!Find(menu)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    DestroyLocked(menu);
    return TRUE;
}

BOOL IsMenu(HMENU menu) {
    std::lock_guard<std::recursive_mutex> guard(Menus().lock);
    return Find(menu) ? TRUE : FALSE;
}

BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR idOrMenu, LPCWSTR text) {
    // MF_BYPOSITION is added for form; the position of -1 already selects the end.
    return Insert(menu, static_cast<UINT>(-1), flags | MF_BYPOSITION, idOrMenu, text) ? TRUE : FALSE;
}

BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idOrMenu, LPCWSTR text) {
    return Insert(menu, position, flags, idOrMenu, text) ? TRUE : FALSE;
}

static BOOL Remove(HMENU menu, UINT position, UINT flags, bool destroy) {
    std::lock_guard<std::recursive_mutex> guard(Menus().lock);
    Menu* owner = nullptr;
    size_t index = 0;
    if (!Locate(menu, position, flags, &owner, &index)) return FALSE;
    // Read before the erase, which destroys the item. RemoveMenu leaves this submenu in the table,
    // so its handle stays usable and the caller must destroy it or attach it again.
    const HMENU sub = owner->items[index].sub;
    owner->items.erase(owner->items.begin() + static_cast<std::ptrdiff_t>(index));
    if (destroy && sub) DestroyLocked(sub);
    return TRUE;
}

BOOL DeleteMenu(HMENU menu, UINT position, UINT flags) { return Remove(menu, position, flags, true); }
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags) { return Remove(menu, position, flags, false); }

// Replaces both disabling bits with those in flags, so passing neither enables the item. Answers
// the earlier bits, or -1 if the item isn't found. The same flags also say how item is looked up.
BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags) {
    std::lock_guard<std::recursive_mutex> guard(Menus().lock);
    Menu* owner = nullptr;
    size_t index = 0;
    if (!Locate(menu, item, flags, &owner, &index)) return -1;
    UINT& f = owner->items[index].flags;
    const UINT previous = f & (MF_GRAYED | MF_DISABLED);
    f = (f & ~static_cast<UINT>(MF_GRAYED | MF_DISABLED)) | (flags & (MF_GRAYED | MF_DISABLED));
    return static_cast<BOOL>(previous);
}

// Works like EnableMenuItem for the check mark: flags without MF_CHECKED clears it, and the
// earlier mark is returned.
DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags) {
    std::lock_guard<std::recursive_mutex> guard(Menus().lock);
    Menu* owner = nullptr;
    size_t index = 0;
    if (!Locate(menu, item, flags, &owner, &index)) return static_cast<DWORD>(-1);
    UINT& f = owner->items[index].flags;
    const DWORD previous = f & MF_CHECKED;
    f = (f & ~static_cast<UINT>(MF_CHECKED)) | (flags & MF_CHECKED);
    return previous;
}

int GetMenuItemCount(HMENU menu) {
    std::lock_guard<std::recursive_mutex> guard(Menus().lock);
    Menu* m = Find(menu);
    return m ? static_cast<int>(m->items.size()) : -1;
}

// Answers -1 for a submenu as well as for a bad position, and 0 for a separator, so neither value
// identifies a command.
UINT GetMenuItemID(HMENU menu, int position) {
    std::lock_guard<std::recursive_mutex> guard(Menus().lock);
    Menu* m = Find(menu);
    if (!m || position < 0 || position >= static_cast<int>(m->items.size())) return static_cast<UINT>(-1);
    const Item& it = m->items[position];
    if (it.flags & MF_POPUP) return static_cast<UINT>(-1);
    if (it.flags & MF_SEPARATOR) return 0;
    return static_cast<UINT>(it.id);
}

UINT GetMenuState(HMENU menu, UINT item, UINT flags) {
    std::lock_guard<std::recursive_mutex> guard(Menus().lock);
    Menu* owner = nullptr;
    size_t index = 0;
    if (!Locate(menu, item, flags, &owner, &index)) return static_cast<UINT>(-1);
    const Item& it = owner->items[index];
    const UINT state = it.flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_POPUP | MF_SEPARATOR | MF_OWNERDRAW);
    if (it.flags & MF_POPUP) {
        Menu* sub = Find(it.sub);
        // A submenu's state has its flags in the low byte and its item count, capped at 255, in
        // the next: three items and no other flags give 0x0310. Callers must mask before testing
        // higher flags. A destroyed submenu counts as empty.
        return (state & 0xFF) | (static_cast<UINT>(sub ? std::min<size_t>(sub->items.size(), 0xFF) : 0) << 8);
    }
    return state;
}

HMENU GetSubMenu(HMENU menu, int position) {
    std::lock_guard<std::recursive_mutex> guard(Menus().lock);
    Menu* m = Find(menu);
    if (!m || position < 0 || position >= static_cast<int>(m->items.size())) return nullptr;
    return (m->items[position].flags & MF_POPUP) ? m->items[position].sub : nullptr;
}

int GetMenuStringW(HMENU menu, UINT item, LPWSTR text, int capacity, UINT flags) {
    std::lock_guard<std::recursive_mutex> guard(Menus().lock);
    Menu* owner = nullptr;
    size_t index = 0;
    if (!Locate(menu, item, flags, &owner, &index)) return 0;
    const std::u16string& s = owner->items[index].text;
    // With no buffer the full length is answered, without the terminator, so a caller can size
    // one.
    if (!text || capacity <= 0) return static_cast<int>(s.size());
    // One place is kept for the terminator: "Open" with a capacity of 3 copies "Op" and returns 2.
    const int n = std::min(static_cast<int>(s.size()), capacity - 1);
    std::copy(s.begin(), s.begin() + n, text);
    text[n] = 0;
    return n;
}

BOOL GetMenuItemRect(HWND, HMENU menu, UINT position, RECT* rect) {
    std::lock_guard<std::recursive_mutex> guard(Menus().lock);
    Menu* m = Find(menu);
    // Works for any menu that has been laid out, open or not, and gives the place where it was
    // last shown.
    if (!m || !rect || position >= m->items.size() || !m->items[position].shown) return FALSE;
    *rect = m->items[position].rect;
    return TRUE;
}

BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, LPTPMPARAMS) {
    if (!IsMenu(menu)) {
        SetLastError(ERROR_INVALID_HANDLE);
        return FALSE;
    }
    // The owner receives the menu's messages, so it must be a live window. A menu already being
    // tracked blocks another.
    if (!owner || !IsWindow(owner) || g_tracking) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    Tracking t;
    // A stock font, which needs no deleting.
    t.font = static_cast<HFONT>(GetStockObject(SYSTEM_FONT));
    g_tracking = &t;
    OpenLevel(t, menu, x, y, flags, owner);
    if (t.levels.empty()) {
        g_tracking = nullptr;
        return FALSE;
    }
    const HWND previousCapture = GetCapture();
    // With the capture on the first menu window, clicks outside every level still reach this loop
    // and can dismiss the menu.
    SetCapture(t.levels[0].window);
    UINT_PTR chosen = 0;
    bool done = false, quit = false;
    int quitCode = 0;
    MSG msg;
    while (!done && !t.cancelled) {
        // GetMessageW answers 0 for WM_QUIT. Its exit code is kept and posted again after cleanup,
        // so that the caller's own loop also ends.
        if (!GetMessageW(&msg, nullptr, 0, 0)) {
            quit = true;
            quitCode = static_cast<int>(msg.wParam);
            break;
        }
        // Any message handled so far may have destroyed the owner.
        if (!IsWindow(owner)) break;
        const bool mouse = msg.message == WM_LBUTTONDOWN || msg.message == WM_LBUTTONUP ||
                           msg.message == WM_MOUSEMOVE || msg.message == WM_LBUTTONDBLCLK;
        if (mouse) {
            POINT p{GET_X_LPARAM(msg.lParam), GET_Y_LPARAM(msg.lParam)};
            // Mouse positions are relative to the window the message names, usually the capturing
            // one, while HitTest needs screen points.
            if (msg.hwnd) ClientToScreen(msg.hwnd, &p);
            size_t level = 0;
            int item = -1;
            const bool inside = HitTest(t, p, &level, &item);
            if (!inside) {
                if (msg.message == WM_LBUTTONDOWN || msg.message == WM_LBUTTONDBLCLK) done = true;   // dismissed
                else if (msg.message == WM_MOUSEMOVE && !t.levels.empty()) SetHot(t.levels.back(), -1);
                continue;
            }
            // Moving without the left button changes nothing. With it held, dragging moves the
            // highlight and opens submenus.
            if (msg.message == WM_MOUSEMOVE && !(msg.wParam & MK_LBUTTON)) continue;
            // Submenus deeper than the level under the pointer close first, so a submenu opened
            // below becomes the next level rather than a second child.
            CloseLevelsAbove(t, level + 1);
            SetHot(t.levels[level], item);
            UINT_PTR id = 0;
            HMENU sub = nullptr;
            RECT r{};
            const int action = ItemAction(t.levels[level].menu, item, &id, &sub, &r);
            if (action == 2) {
                // Opens with its top left corner at the item's top right corner; LayoutMenu moves
                // it if it would leave the screen.
                OpenLevel(t, sub, r.right, r.top, 0, owner);
            } else if (action == 1 && msg.message == WM_LBUTTONUP) {
                // A command is taken on release, so the button can be pressed on one item and let
                // go on another.
                chosen = id;
                done = true;
            }
            continue;
        }
        if (msg.message == WM_KEYDOWN) {
            // This reference lasts until a level is added or closed, since either can move or
            // remove the entry.
            Level& level = t.levels.back();
            switch (msg.wParam) {
            case VK_DOWN: SetHot(level, NextSelectable(level.menu, level.hot, 1)); break;
            case VK_UP: SetHot(level, NextSelectable(level.menu, level.hot, -1)); break;
            case VK_LEFT:
                // The first level stays open on the left arrow; Escape there dismisses the menu.
                if (t.levels.size() > 1) CloseLevelsAbove(t, t.levels.size() - 1);
                break;
            case VK_ESCAPE:
                if (t.levels.size() > 1) CloseLevelsAbove(t, t.levels.size() - 1);
                else done = true;
                break;
            case VK_RIGHT:
            case VK_RETURN: {
                UINT_PTR id = 0;
                HMENU sub = nullptr;
                RECT r{};
                const int action = ItemAction(level.menu, level.hot, &id, &sub, &r);
                if (action == 2) {
                    OpenLevel(t, sub, r.right, r.top, 0, owner);
                    // Fetches the new level afresh, as adding it may have moved the list under the
                    // old reference. Its first selectable item is highlighted so the keyboard can
                    // go on from there.
                    if (t.levels.size() > 1) SetHot(t.levels.back(), NextSelectable(sub, -1, 1));
                } else if (action == 1 && msg.wParam == VK_RETURN) {
                    // Return alone chooses a command; the right arrow just opens submenus.
                    chosen = id;
                    done = true;
                }
                break;
            }
            default: break;
            }
            continue;
        }
        if (msg.message == WM_KEYUP || msg.message == WM_CHAR) continue;   // the menu's keys
        TranslateMessage(&msg);
        // Other messages go to their windows as usual, which keeps the menu and the rest of the
        // program painting while this loop runs.
        DispatchMessageW(&msg);
    }
    CloseLevelsAbove(t, 0);
    // Cleared after the windows are gone and before t goes out of scope, which also allows the
    // next menu to be tracked.
    g_tracking = nullptr;
    if (GetCapture()) ReleaseCapture();
    // The earlier capture is restored only if its window survived the loop.
    if (previousCapture && IsWindow(previousCapture)) SetCapture(previousCapture);
    if (quit) PostQuitMessage(quitCode);
    // The caller gets the ID as the return value and no WM_COMMAND is posted. Zero means nothing
    // was chosen.
    if (flags & TPM_RETURNCMD) return static_cast<BOOL>(chosen);
    // Posted rather than sent, so the owner handles the command after this call has returned and
    // the menu is fully closed.
    if (chosen && IsWindow(owner)) PostMessageW(owner, WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
    return chosen ? TRUE : FALSE;
}

// The unnamed integer and rectangle arguments are ignored; all the work is in TrackPopupMenuEx.
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int, HWND owner, const RECT*) {
    return TrackPopupMenuEx(menu, flags, x, y, owner, nullptr);
}
