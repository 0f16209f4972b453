// The shell's menu bar (window class "menu_worker"), menu templates and
// LoadMenuW, and the full-screen dialog calls.

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/dialogs.h"
#include "platform/display.h"
#include "platform/imagelist.h"
#include "platform/menubar.h"
#include "platform/messages.h"
#include "platform/rect.h"
#include "platform/resources.h"
#include "platform/shellui.h"
#include "platform/src/littleendian.h"
#include "platform/src/windows_internal.h"
#include "platform/windowstyles.h"

namespace platform {

namespace {

// Starts an encoded template: these 4 bytes, a 16-bit version of 1, the total size in 32 bits at
// offset 6, then the top item list at offset 10.
constexpr char kMenuMagic[4] = {'M', 'N', 'U', 'T'};
// Lists may sit at depths 0 to 7. The limit bounds the recursion of the encoder and the parser
// alike.
constexpr int kMaxDepth = 8;

void PutU16(std::vector<BYTE>& out, uint16_t v) {
    out.push_back(static_cast<BYTE>(v));
    out.push_back(static_cast<BYTE>(v >> 8));
}

// Writes a 16-bit count, then for each item its flags, id, text length and text in 16-bit units,
// followed directly by its sub-list if it is a popup. GetItems reads the same order, so the two
// must change together.
void PutItems(std::vector<BYTE>& out, const std::vector<MenuItemTemplate>& items, int depth) {
    // Counts and text lengths are stored in 16 bits, so anything beyond 65535 is cut off here
    // instead of wrapping to a wrong number.
    const size_t n = std::min<size_t>(items.size(), 0xFFFF);
    PutU16(out, static_cast<uint16_t>(n));
    for (size_t i = 0; i < n; ++i) {
        const MenuItemTemplate& it = items[i];
        const bool popup = !it.items.empty() && depth + 1 < kMaxDepth;
        // The popup bit follows from what is really written, not from the caller's flags, because
        // the parser expects a sub-list wherever the bit is set. An item with no children, or with
        // children nested too deep, is written as a plain item.
        PutU16(out, static_cast<uint16_t>((it.flags & ~static_cast<UINT>(MF_POPUP)) | (popup ? MF_POPUP : 0)));
        PutU16(out, it.id);
        const size_t len = std::min<size_t>(it.text.size(), 0xFFFF);
        PutU16(out, static_cast<uint16_t>(len));
        for (size_t k = 0; k < len; ++k) PutU16(out, it.text[k]);
        if (popup) PutItems(out, it.items, depth + 1);
    }
}

// Reads one list at *at and advances it past the list. *at must not exceed n on entry, and each
// read is checked first, so n - *at cannot wrap. On failure *items may be half filled.
bool GetItems(const BYTE* p, size_t n, size_t* at, std::vector<MenuItemTemplate>* items, int depth) {
    if (depth >= kMaxDepth || n - *at < 2) return false;
    const uint16_t count = le::Get16(p + *at);
    *at += 2;
    if ((n - *at) / 6 < count) return false;   // every item takes at least 6 bytes
    items->resize(count);
    for (MenuItemTemplate& it : *items) {
        // Needed again for each item, since earlier texts and sub-lists may have used bytes that
        // the count check had allowed for.
        if (n - *at < 6) return false;
        it.flags = le::Get16(p + *at);
        it.id = le::Get16(p + *at + 2);
        const uint16_t len = le::Get16(p + *at + 4);
        *at += 6;
        if ((n - *at) / 2 < len) return false;
        it.text.resize(len);
        for (uint16_t k = 0; k < len; ++k) it.text[k] = static_cast<char16_t>(le::Get16(p + *at + 2 * k));
        *at += 2 * static_cast<size_t>(len);
        if ((it.flags & MF_POPUP) && !GetItems(p, n, at, &it.items, depth + 1)) return false;
    }
    return true;
}

// Makes the menu level by level, each submenu being complete before it is appended to its parent.
// Only the grayed, disabled and, for plain strings, checked bits are passed on; other template
// flags are dropped.
HMENU Build(const std::vector<MenuItemTemplate>& items, bool popup) {
    HMENU menu = popup ? CreatePopupMenu() : CreateMenu();
    for (const MenuItemTemplate& it : items) {
        if (it.flags & MF_POPUP) {
            HMENU sub = Build(it.items, true);
            AppendMenuW(menu, MF_POPUP | (it.flags & (MF_GRAYED | MF_DISABLED)), reinterpret_cast<UINT_PTR>(sub),
                        it.text.c_str());
        } else if (it.flags & MF_SEPARATOR) {
            AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
        } else {
            AppendMenuW(menu, MF_STRING | (it.flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED)), it.id, it.text.c_str());
        }
    }
    return menu;
}

}  // namespace

std::vector<BYTE> EncodeMenuTemplate(const std::vector<MenuItemTemplate>& items) {
    std::vector<BYTE> out(kMenuMagic, kMenuMagic + 4);
    PutU16(out, 1);
    // Leaves room for the total size, which is known only once the items are written and is filled
    // in below. One item with the text OK gives 10 + 2 + 6 + 4 = 22 bytes.
    out.resize(out.size() + 4);
    PutItems(out, items, 0);
    le::Put32(out.data() + 6, static_cast<uint32_t>(out.size()));
    return out;
}

bool ParseMenuTemplate(const void* data, size_t size, std::vector<MenuItemTemplate>* items) {
    if (!data || !items || size < 10) return false;
    const BYTE* p = static_cast<const BYTE*>(data);
    if (std::memcmp(p, kMenuMagic, 4) != 0 || le::Get16(p + 4) != 1) return false;
    const uint32_t total = le::Get32(p + 6);
    // The data may be longer than the template, in which case the rest is ignored; from here on
    // the stored total is the bound.
    if (total < 10 || total > size) return false;
    size_t at = 10;
    std::vector<MenuItemTemplate> out;
    // Parsing into a local list keeps the caller's items unchanged on failure.
    if (!GetItems(p, total, &at, &out, 0)) return false;
    *items = std::move(out);
    return true;
}

namespace {

// What the title bars' Done buttons show.
std::mutex g_doneLock;
// Guarded by g_doneLock. A window with no entry counts as having no Done button.
std::map<HWND, bool> g_done;

struct BarButton {
    int id = 0;
    std::u16string text;
    // Belongs to BarState::menu and is destroyed with it, not with the button.
    HMENU popup = nullptr;   // part of the bar's menu
    BYTE state = TBSTATE_ENABLED;
    BYTE style = TBSTYLE_BUTTON;
    int image = -1;          // tool buttons: index in the image list
    // Set for buttons added by message, clear for those made from the menu; it decides the cell
    // width and whether an image may be drawn.
    bool tool = false;
};

struct BarState {
    HWND owner = nullptr;
    HMENU menu = nullptr;    // owned
    std::vector<BarButton> buttons;
    HIMAGELIST images = nullptr;
    // True only for a list CommandBar_AddBitmap created. The bar destroys that one; a list set by
    // TB_SETIMAGELIST stays the caller's.
    bool ownImages = false;
    std::vector<std::u16string> tips;
    // Index of the button whose popup is open, or -1.
    int pressed = -1;
};

constexpr int kStateSlot = 0;

// Null until WM_NCCREATE has stored the state, and again after WM_NCDESTROY.
BarState* StateOf(HWND w) { return reinterpret_cast<BarState*>(GetWindowLongW(w, kStateSlot)); }

int BarHeight() { return 26 * ScreenScale(); }

// Puts the bar across the bottom of the screen at its current size.
void PlaceBar(HWND bar) {
    const int h = BarHeight();
    SetWindowPos(bar, nullptr, 0, ScreenHeight() - h, ScreenWidth(), h, SWP_NOZORDER | SWP_NOACTIVATE);
}

// The buttons' cells: menu buttons share the bar's width, tool buttons are
// square cells after them.
std::vector<RECT> Cells(HWND bar, const BarState& s) {
    RECT r;
    GetClientRect(bar, &r);
    // One cell per button, so indices match s.buttons. Hidden buttons keep an empty cell, which no
    // point can hit.
    std::vector<RECT> cells(s.buttons.size(), RECT{0, 0, 0, 0});
    int tools = 0, menus = 0;
    for (const BarButton& b : s.buttons) {
        if (b.state & TBSTATE_HIDDEN) continue;
        (b.tool ? tools : menus)++;
    }
    const int toolWidth = r.bottom;
    // On a bar 480 wide and 52 high with two menu buttons and one tool button, the tool takes 52
    // and each menu (480 - 52) / 2 = 214. If the tools alone overfill the bar, the menu width is
    // 0, not negative.
    const int menuWidth = menus ? std::max(0, static_cast<int>(r.right - tools * toolWidth)) / menus : 0;
    int x = 0;
    for (size_t i = 0; i < s.buttons.size(); ++i) {
        const BarButton& b = s.buttons[i];
        if (b.state & TBSTATE_HIDDEN) continue;
        const int w = b.tool ? toolWidth : menuWidth;
        cells[i] = RECT{x, 0, x + w, r.bottom};
        x += w;
    }
    return cells;
}

// Separators take up a cell but cannot be hit, so a tap on one gives -1, as does a tap outside all
// cells.
int HitButton(HWND bar, const BarState& s, POINT p) {
    const std::vector<RECT> cells = Cells(bar, s);
    for (size_t i = 0; i < cells.size(); ++i)
        if (PtInRect(&cells[i], p) && !(s.buttons[i].style & TBSTYLE_SEP)) return static_cast<int>(i);
    return -1;
}

// Returns the first button with this id, or -1. The result is a position and goes stale once
// buttons are inserted or deleted.
int IndexOf(const BarState& s, int id) {
    for (size_t i = 0; i < s.buttons.size(); ++i)
        if (s.buttons[i].id == id) return static_cast<int>(i);
    return -1;
}

void PaintBar(HWND bar, BarState& s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(bar, &ps);
    RECT r;
    GetClientRect(bar, &r);
    // Paints the whole background here, because WM_ERASEBKGND only claims to have done it.
    FillRect(dc, &r, GetSysColorBrush(COLOR_MENU));
    RECT line{r.left, r.top, r.right, r.top + ScreenScale()};
    FillRect(dc, &line, GetSysColorBrush(COLOR_WINDOWFRAME));
    HGDIOBJ old = SelectObject(dc, GetStockObject(SYSTEM_FONT));
    SetBkMode(dc, TRANSPARENT);
    const std::vector<RECT> cells = Cells(bar, s);
    for (size_t i = 0; i < s.buttons.size(); ++i) {
        const BarButton& b = s.buttons[i];
        if ((b.state & TBSTATE_HIDDEN) || (b.style & TBSTYLE_SEP)) continue;
        RECT c = cells[i];
        // Shown as down while its popup is open or while its state says pressed or checked.
        const bool down = static_cast<int>(i) == s.pressed || (b.state & (TBSTATE_PRESSED | TBSTATE_CHECKED));
        if (down) FillRect(dc, &c, GetSysColorBrush(COLOR_HIGHLIGHT));
        const bool enabled = (b.state & TBSTATE_ENABLED) != 0;
        // A tool button without a list or a valid image index falls through to the text branch.
        if (b.tool && s.images && b.image >= 0) {
            int w = 0, h = 0;
            ImageList_GetIconSize(s.images, &w, &h);
            // Centres the image: a 32-pixel icon in a 52-pixel cell starts 10 pixels in.
            ImageList_Draw(s.images, b.image, dc, c.left + (c.right - c.left - w) / 2,
                           c.top + (c.bottom - c.top - h) / 2, 0);
        } else {
            SetTextColor(dc, !enabled ? GetSysColor(COLOR_GRAYTEXT)
                                      : down ? GetSysColor(COLOR_HIGHLIGHTTEXT) : GetSysColor(COLOR_MENUTEXT));
            DrawTextW(dc, b.text.c_str(), static_cast<int>(b.text.size()), &c, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        }
    }
    // The stock font must be out of the DC before painting ends.
    SelectObject(dc, old);
    EndPaint(bar, &ps);
}

void Press(HWND bar, BarState& s, int index) {
    // A copy, because messages handled while the popup is open may change the button list and
    // leave a reference dangling.
    const BarButton b = s.buttons[static_cast<size_t>(index)];
    if (!(b.state & TBSTATE_ENABLED)) return;
    if (b.popup) {
        const std::vector<RECT> cells = Cells(bar, s);
        RECT c = cells[static_cast<size_t>(index)];
        POINT p{c.left, c.top};
        ClientToScreen(bar, &p);
        s.pressed = index;
        InvalidateRect(bar, nullptr, TRUE);
        // A cell that reaches the right edge of the screen aligns its popup to the right so it
        // opens inwards. With two cells of 240 on a 480 screen, the second qualifies; a cell
        // starting at 0 stays left-aligned even if it spans the bar.
        const bool right = c.left > 0 && c.right >= ScreenWidth() - 1;
        TrackPopupMenuEx(b.popup, TPM_BOTTOMALIGN | (right ? TPM_RIGHTALIGN : TPM_LEFTALIGN),
                         right ? p.x + (c.right - c.left) : p.x, p.y, s.owner, nullptr);
        // The bar may have been destroyed while the popup was open, so s cannot be relied on; the
        // state is fetched again from the window.
        if (IsWindow(bar)) {
            if (BarState* now = StateOf(bar)) now->pressed = -1;
            InvalidateRect(bar, nullptr, TRUE);
        }
        return;
    }
    // Posted, not sent, so the owner handles the command after this mouse message has finished.
    PostMessageW(s.owner, WM_COMMAND, MAKEWPARAM(b.id, 0), 0);
}

}  // namespace

namespace win {

// Owns the bar's state from WM_NCCREATE to WM_NCDESTROY and answers painting, taps and the toolbar
// and menu bar messages. Messages outside that span go to the default procedure.
LRESULT MenuBarWindowProc(HWND bar, UINT message, WPARAM wParam, LPARAM lParam) {
    BarState* s = StateOf(bar);
    switch (message) {
    case WM_NCCREATE:
        SetWindowLongW(bar, kStateSlot, reinterpret_cast<LONG_PTR>(new BarState));
        return DefWindowProcW(bar, message, wParam, lParam);
    case WM_NCDESTROY:
        if (s) {
            // Also frees the popups the buttons point to, as they are parts of this menu.
            if (s->menu) DestroyMenu(s->menu);
            if (s->ownImages && s->images) ImageList_Destroy(s->images);
            delete s;
            SetWindowLongW(bar, kStateSlot, 0);
        }
        return DefWindowProcW(bar, message, wParam, lParam);
    default: break;
    }
    if (!s) return DefWindowProcW(bar, message, wParam, lParam);
    auto changed = [&] { InvalidateRect(bar, nullptr, TRUE); };
    switch (message) {
    case WM_PAINT: PaintBar(bar, *s); return 0;
    case WM_ERASEBKGND: return 1;
    case WM_SETTINGCHANGE:
        // Reads the screen size again, so the bar returns to the bottom edge after the change.
        if (wParam == SETTINGCHANGE_RESET) PlaceBar(bar);
        return 0;
    case WM_LBUTTONDOWN: {
        const int i = HitButton(bar, *s, POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)});
        if (i >= 0) Press(bar, *s, i);
        return 0;
    }
    case WM_MOUSEACTIVATE: return 3;   // MA_NOACTIVATE: the owner keeps the focus
    case TB_ENABLEBUTTON:
    case TB_CHECKBUTTON:
    case TB_PRESSBUTTON:
    case TB_HIDEBUTTON: {
        // These four messages name the button by id and share one path; they differ only in the
        // bit they touch.
        const int i = IndexOf(*s, static_cast<int>(wParam));
        if (i < 0) return FALSE;
        BYTE bit = message == TB_ENABLEBUTTON ? TBSTATE_ENABLED
                   : message == TB_CHECKBUTTON ? TBSTATE_CHECKED
                   : message == TB_PRESSBUTTON ? TBSTATE_PRESSED : TBSTATE_HIDDEN;
        BYTE& st = s->buttons[static_cast<size_t>(i)].state;
        // Sets or clears just the one bit: checking an enabled button leaves it enabled. Only the
        // low word of lParam counts.
        st = LOWORD(lParam) ? static_cast<BYTE>(st | bit) : static_cast<BYTE>(st & ~bit);
        changed();
        return TRUE;
    }
    case TB_ISBUTTONENABLED: {
        const int i = IndexOf(*s, static_cast<int>(wParam));
        return i >= 0 && (s->buttons[static_cast<size_t>(i)].state & TBSTATE_ENABLED);
    }
    case TB_SETSTATE: {
        const int i = IndexOf(*s, static_cast<int>(wParam));
        if (i < 0) return FALSE;
        s->buttons[static_cast<size_t>(i)].state = static_cast<BYTE>(LOWORD(lParam));
        changed();
        return TRUE;
    }
    case TB_GETSTATE: {
        const int i = IndexOf(*s, static_cast<int>(wParam));
        // -1 marks an unknown id, since 0 is a real state: neither enabled nor hidden.
        return i < 0 ? -1 : s->buttons[static_cast<size_t>(i)].state;
    }
    case TB_COMMANDTOINDEX: return IndexOf(*s, static_cast<int>(wParam));
    case TB_BUTTONCOUNT: return static_cast<LRESULT>(s->buttons.size());
    case TB_DELETEBUTTON:
        // Here wParam is a position, not an id, and the same goes for TB_GETBUTTON.
        if (wParam >= s->buttons.size()) return FALSE;
        s->buttons.erase(s->buttons.begin() + static_cast<std::ptrdiff_t>(wParam));
        changed();
        return TRUE;
    case TB_GETBUTTON: {
        auto* out = reinterpret_cast<TBBUTTON*>(lParam);
        if (!out || wParam >= s->buttons.size()) return FALSE;
        const BarButton& b = s->buttons[wParam];
        *out = TBBUTTON{};
        out->iBitmap = b.image;
        out->idCommand = b.id;
        out->fsState = b.state;
        out->fsStyle = b.style;
        return TRUE;
    }
    case TB_ADDBUTTONS:
    case TB_INSERTBUTTON: {
        const auto* in = reinterpret_cast<const TBBUTTON*>(lParam);
        const size_t n = message == TB_ADDBUTTONS ? wParam : 1;
        if (!in) return FALSE;
        // An insert position past the end is pulled back to the end, so the button is appended.
        size_t at = message == TB_ADDBUTTONS ? s->buttons.size() : std::min<size_t>(wParam, s->buttons.size());
        for (size_t i = 0; i < n; ++i) {
            BarButton b;
            b.id = in[i].idCommand;
            b.state = in[i].fsState;
            b.style = in[i].fsStyle;
            b.image = in[i].iBitmap;
            b.tool = true;
            // Advancing the position with each insert keeps the new buttons in the caller's order.
            s->buttons.insert(s->buttons.begin() + static_cast<std::ptrdiff_t>(at++), b);
        }
        changed();
        return TRUE;
    }
    case TB_SETIMAGELIST: {
        // The previous list is returned only if it was the caller's. The bar's own is destroyed on
        // the next line, so null is returned in place of a dead handle.
        HIMAGELIST old = s->ownImages ? nullptr : s->images;
        if (s->ownImages && s->images) ImageList_Destroy(s->images);
        s->images = reinterpret_cast<HIMAGELIST>(lParam);
        s->ownImages = false;
        changed();
        return reinterpret_cast<LRESULT>(old);
    }
    case TB_GETIMAGELIST: return reinterpret_cast<LRESULT>(s->images);
    case TB_SETTOOLTIPS: {
        auto* texts = reinterpret_cast<LPWSTR*>(lParam);
        s->tips.clear();
        // A null entry becomes an empty text so that later tips keep their positions.
        for (size_t i = 0; texts && i < wParam; ++i) s->tips.push_back(texts[i] ? texts[i] : u"");
        return TRUE;
    }
    case TB_GETTOOLTIP:
        // The pointer refers to the bar's own copy and is valid until the tips are set again or
        // the bar is destroyed.
        return wParam < s->tips.size() ? reinterpret_cast<LRESULT>(s->tips[wParam].c_str()) : 0;
    case SHCMBM_GETMENU: return reinterpret_cast<LRESULT>(s->menu);
    case SHCMBM_GETSUBMENU: {
        const int i = IndexOf(*s, static_cast<int>(lParam));
        return i < 0 ? 0 : reinterpret_cast<LRESULT>(s->buttons[static_cast<size_t>(i)].popup);
    }
    default: return DefWindowProcW(bar, message, wParam, lParam);
    }
}

}  // namespace win

// Uses find, not the index operator, so asking about a window adds no entry for it.
bool DoneButtonShown(HWND window) {
    std::lock_guard<std::mutex> guard(g_doneLock);
    auto it = g_done.find(window);
    return it != g_done.end() && it->second;
}

}  // namespace platform

using namespace platform;

HMENU LoadMenuW(HINSTANCE instance, LPCWSTR name) {
    HRSRC r = FindResourceW(instance, name, RT_MENU);
    if (!r) return nullptr;
    std::vector<MenuItemTemplate> items;
    // A resource that cannot be locked arrives as null and is refused by the parser along with
    // malformed data.
    if (!ParseMenuTemplate(LockResource(LoadResource(instance, r)), SizeofResource(instance, r), &items)) {
        SetLastError(13);   // ERROR_INVALID_DATA
        return nullptr;
    }
    return Build(items, false);
}

// Loads the menu before making the window, so a missing resource leaves nothing to undo. Every
// top-level menu item then becomes one button, and hwndMB is written only on success.
BOOL SHCreateMenuBar(SHMENUBARINFO* info) {
    if (!info || info->cbSize < sizeof(SHMENUBARINFO) || !IsWindow(info->hwndParent)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    HMENU menu = nullptr;
    if (!(info->dwFlags & SHCMBF_EMPTYBAR)) {
        menu = LoadMenuW(info->hInstRes, MAKEINTRESOURCEW(info->nToolBarId));
        if (!menu) return FALSE;
    }
    const int h = BarHeight();
    // The bar stays above the full-screen windows it serves.
    HWND bar = CreateWindowExW(WS_EX_TOPMOST, u"menu_worker", u"", WS_POPUP | ((info->dwFlags & SHCMBF_HIDDEN) ? 0 : WS_VISIBLE),
                               0, ScreenHeight() - h, ScreenWidth(), h, info->hwndParent, nullptr, nullptr, nullptr);
    if (!bar) {
        // The menu has not been handed to a bar yet, so it must be destroyed here.
        if (menu) DestroyMenu(menu);
        return FALSE;
    }
    SetWindowPos(bar, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    // The state exists already, because WM_NCCREATE runs inside CreateWindowExW.
    BarState* s = StateOf(bar);
    s->owner = info->hwndParent;
    // From here on the bar owns the menu and destroys it in WM_NCDESTROY.
    s->menu = menu;
    const int n = menu ? GetMenuItemCount(menu) : 0;
    for (int i = 0; i < n; ++i) {
        BarButton b;
        WCHAR text[128];
        // The buffer holds 127 characters and the terminator; longer captions are cut.
        GetMenuStringW(menu, static_cast<UINT>(i), text, 128, MF_BYPOSITION);
        b.text = text;
        b.popup = GetSubMenu(menu, i);
        // A popup entry has no command id of its own, so 0 is stored.
        b.id = b.popup ? 0 : static_cast<int>(GetMenuItemID(menu, i));
        // With no enabled bit the button is drawn gray and Press ignores it.
        if (GetMenuState(menu, static_cast<UINT>(i), MF_BYPOSITION) & (MF_GRAYED | MF_DISABLED)) b.state = 0;
        s->buttons.push_back(b);
    }
    info->hwndMB = bar;
    return TRUE;
}

// Returns the index of the first image added, which buttons use as iBitmap, or -1. With an
// instance, bitmapId is a resource id; without one, it is the bitmap handle itself.
int CommandBar_AddBitmap(HWND bar, HINSTANCE instance, int bitmapId, int images, int width, int height) {
    BarState* s = bar ? StateOf(bar) : nullptr;
    if (!s) return -1;
    HBITMAP bitmap = instance ? static_cast<HBITMAP>(LoadImageW(instance, MAKEINTRESOURCEW(bitmapId), IMAGE_BITMAP, 0, 0, 0))
                              : reinterpret_cast<HBITMAP>(static_cast<intptr_t>(bitmapId));
    if (!bitmap) return -1;
    // The size and count arguments matter only when the list is created here; later bitmaps join
    // the existing list, even one the caller supplied.
    if (!s->images) {
        s->images = ImageList_Create(width, height, ILC_COLOR32 | ILC_MASK, images, 4);
        s->ownImages = true;
    }
    const int first = ImageList_AddMasked(s->images, bitmap, CLR_NONE);
    // The image list holds its own copy. Only a bitmap loaded here is deleted; one passed in stays
    // with the caller.
    if (instance) DeleteObject(bitmap);
    InvalidateRect(bar, nullptr, TRUE);
    return first;
}

BOOL SHInitDialog(SHINITDLGINFO* info) {
    if (!info || !IsWindow(info->hDlg)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // Without this mask bit dwFlags is not read, and the call succeeds without changing the
    // dialog.
    if (!(info->dwMask & SHIDIM_FLAGS)) return TRUE;
    const DWORD f = info->dwFlags;
    RECT area{};
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    const int top = area.top;
    // Stays -1 when no sizing flag is given, which makes the test below skip the resize.
    int bottom = -1;
    // The first matching flag wins. On a 640-pixel screen with a work area from 52 and a 52-pixel
    // bar, the full-screen size ends at 588 and is 536 high; without a menu bar it ends at 640.
    if (f & SHIDIF_FULLSCREENNOMENUBAR) bottom = ScreenHeight();
    else if (f & SHIDIF_SIZEDLGFULLSCREEN) bottom = ScreenHeight() - BarHeight();
    else if (f & SHIDIF_SIZEDLG) {
        SIPINFO si{};
        si.cbSize = sizeof si;
        SipGetInfo(&si);
        // Ends the dialog at the bottom of the visible desktop that the input panel reports.
        bottom = si.rcVisibleDesktop.bottom;
    }
    if (bottom > top) SetWindowPos(info->hDlg, nullptr, 0, top, ScreenWidth(), bottom - top, SWP_NOZORDER | SWP_NOACTIVATE);
    if (f & SHIDIF_SIPDOWN) SipShowIM(SIPF_OFF);
    std::lock_guard<std::mutex> guard(g_doneLock);
    // Written either way, so calling this without the flag turns off a Done button that
    // SHDoneButton had turned on.
    g_done[info->hDlg] = (f & SHIDIF_DONEBUTTON) != 0;
    return TRUE;
}

// Only records the choice for DoneButtonShown to report; any state without SHDB_SHOW counts as
// hidden.
BOOL SHDoneButton(HWND window, DWORD state) {
    if (!IsWindow(window)) return FALSE;
    std::lock_guard<std::mutex> guard(g_doneLock);
    g_done[window] = (state & SHDB_SHOW) != 0;
    return TRUE;
}
