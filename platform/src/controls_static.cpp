// The static control (window class "static"): a text, an icon or a bitmap on
// the background its parent answers to WM_CTLCOLORSTATIC.

#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/gdi.h"
#include "platform/imagelist.h"
#include "platform/messages.h"
#include "platform/rect.h"
#include "platform/modules.h"
#include "platform/src/windows_internal.h"
#include "platform/windows.h"
#include "platform/windowstyles.h"
#include "platform/wstring.h"

namespace {

// The slot holds a StaticState pointer, created in WM_NCCREATE and freed in WM_NCDESTROY. The
// style's type bits, read again at each paint, decide whether Paint draws an icon, a bitmap or the
// window text; the text itself stays with the window and is not copied into the state.
constexpr int kStateSlot = 0;

struct StaticState {
    HFONT font = nullptr;
    // After creation from a resource name this is the same handle as ownImage. STM_SETIMAGE
    // replaces only this one, so ownImage still records what the control loaded.
    HANDLE image = nullptr;      // not owned: the caller keeps what it sets
    UINT imageType = IMAGE_ICON;
    HANDLE ownImage = nullptr;   // loaded from the template's "#id"; destroyed with the control
};

StaticState* StateOf(HWND w) { return reinterpret_cast<StaticState*>(GetWindowLongW(w, kStateSlot)); }

// The resource named by a template text "#123" (or a plain name).
LPCWSTR ResourceName(const WCHAR* text) {
    // An empty text names no resource, and WM_CREATE then leaves the control without an image.
    if (!text || !*text) return nullptr;
    // For "#123" the digits after the sign give the integer resource 123.
    if (text[0] == u'#') return MAKEINTRESOURCEW(_wtoi(text + 1));
    return text;
}

// Draws the icon by way of a temporary image list with room for one picture of the icon's own
// size. If the size, the list or the added icon cannot be had, nothing is drawn; once created, the
// list is destroyed on either path.
void DrawIconAt(HDC dc, HICON icon, int x, int y) {
    int w = 0, h = 0;
    if (!platform::GetIconSize(icon, &w, &h)) return;
    HIMAGELIST list = ImageList_Create(w, h, ILC_COLOR32 | ILC_MASK, 1, 0);
    if (!list) return;
    if (ImageList_AddIcon(list, icon) >= 0) ImageList_Draw(list, 0, dc, x, y, 0);
    ImageList_Destroy(list);
}

void Paint(HWND window, StaticState& s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    if (!dc) return;
    RECT r;
    GetClientRect(window, &r);
    HWND parent = GetParent(window);
    // The parent is asked before anything is drawn, because it may set text and background colours
    // in this dc as well as answer with a brush. The brush is used but never deleted here.
    HBRUSH brush = parent ? reinterpret_cast<HBRUSH>(SendMessageW(parent, WM_CTLCOLORSTATIC,
                                                                   reinterpret_cast<WPARAM>(dc),
                                                                   reinterpret_cast<LPARAM>(window)))
                          : nullptr;
    // Without a parent, or when it answers null, the system window colours stand in for both the
    // text and the background.
    if (!brush) {
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        SetBkColor(dc, GetSysColor(COLOR_WINDOW));
        brush = GetSysColorBrush(COLOR_WINDOW);
    }
    FillRect(dc, &r, brush);
    const DWORD style = static_cast<DWORD>(GetWindowLongW(window, GWL_STYLE));
    const DWORD type = style & SS_TYPEMASK;
    if (type == SS_ICON) {
        // The stored image must match the style: a bitmap set on an SS_ICON control leaves just
        // the background.
        if (s.image && s.imageType == IMAGE_ICON) {
            int w = 0, h = 0;
            platform::GetIconSize(static_cast<HICON>(s.image), &w, &h);
            // The client rectangle starts at 0, so its right edge is its width: a 32 pixel icon in
            // 100 pixels goes to (100 - 32) / 2 = 34. An image larger than the control gets a
            // negative origin and is cut on both sides.
            const int x = (style & SS_CENTERIMAGE) ? (r.right - w) / 2 : 0;
            const int y = (style & SS_CENTERIMAGE) ? (r.bottom - h) / 2 : 0;
            DrawIconAt(dc, static_cast<HICON>(s.image), x, y);
        }
    } else if (type == SS_BITMAP) {
        if (s.image && s.imageType == IMAGE_BITMAP) {
            BITMAP bm{};
            GetObjectW(s.image, sizeof bm, &bm);
            // BitBlt copies between device contexts, so the bitmap is selected into a temporary
            // one. The old object goes back before DeleteDC, which leaves the bitmap free for its
            // owner to use elsewhere.
            HDC mem = CreateCompatibleDC(dc);
            HGDIOBJ old = SelectObject(mem, s.image);
            const int x = (style & SS_CENTERIMAGE) ? (r.right - bm.bmWidth) / 2 : 0;
            const int y = (style & SS_CENTERIMAGE) ? (r.bottom - bm.bmHeight) / 2 : 0;
            BitBlt(dc, x, y, bm.bmWidth, bm.bmHeight, mem, 0, 0, SRCCOPY);
            SelectObject(mem, old);
            DeleteDC(mem);
        }
    } else {
        const int n = GetWindowTextLengthW(window);
        // The extra element takes the terminator that GetWindowTextW writes; the resize below
        // drops it again.
        std::u16string text(static_cast<size_t>(n) + 1, u'\0');
        GetWindowTextW(window, text.data(), n + 1);
        text.resize(static_cast<size_t>(n));
        HGDIOBJ old = SelectObject(dc, s.font ? static_cast<HGDIOBJ>(s.font) : GetStockObject(SYSTEM_FONT));
        // Transparent mode keeps the letters from painting a background box over the brush just
        // filled in.
        SetBkMode(dc, TRANSPARENT);
        // This comes after WM_CTLCOLORSTATIC so that a disabled control is grey whatever text
        // colour the parent chose.
        if (!IsWindowEnabled(window)) SetTextColor(dc, GetSysColor(COLOR_GRAYTEXT));
        UINT format = DT_NOPREFIX;
        format |= type == SS_CENTER ? DT_CENTER : type == SS_RIGHT ? DT_RIGHT : DT_LEFT;
        format |= type == SS_LEFTNOWORDWRAP ? DT_SINGLELINE : DT_WORDBREAK;
        // DT_VCENTER works only together with DT_SINGLELINE, so centring gives up word wrapping.
        if (style & SS_CENTERIMAGE) format = (format & ~static_cast<UINT>(DT_WORDBREAK)) | DT_SINGLELINE | DT_VCENTER;
        DrawTextW(dc, text.c_str(), n, &r, format);
        SelectObject(dc, old);
    }
    EndPaint(window, &ps);
}

}  // namespace

namespace platform::win {

LRESULT StaticWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    StaticState* s = StateOf(window);
    switch (message) {
    case WM_NCCREATE: {
        SetWindowLongW(window, kStateSlot, reinterpret_cast<LONG_PTR>(new StaticState));
        return DefWindowProcW(window, message, wParam, lParam);
    }
    // For an icon or bitmap control the window text given at creation is taken as a resource name.
    // The state already exists here, as WM_NCCREATE comes before WM_CREATE. If loading fails the
    // image stays null and Paint fills only the background.
    case WM_CREATE: {
        const auto* cs = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        const DWORD type = static_cast<DWORD>(cs->style) & SS_TYPEMASK;
        if (s && (type == SS_ICON || type == SS_BITMAP)) {
            LPCWSTR name = ResourceName(cs->lpszName);
            if (name) {
                s->imageType = type == SS_ICON ? IMAGE_ICON : IMAGE_BITMAP;
                s->ownImage = type == SS_ICON ? static_cast<HANDLE>(LoadIconW(cs->hInstance, name))
                                              : LoadImageW(cs->hInstance, name, IMAGE_BITMAP, 0, 0, 0);
                s->image = s->ownImage;
            }
        }
        return 0;
    }
    case WM_NCDESTROY:
        if (s) {
            if (s->ownImage) {
                if (s->imageType == IMAGE_ICON) DestroyIcon(static_cast<HICON>(s->ownImage));
                else DeleteObject(s->ownImage);
            }
            delete s;
            SetWindowLongW(window, kStateSlot, 0);
        }
        return DefWindowProcW(window, message, wParam, lParam);
    case WM_PAINT:
        if (s) Paint(window, *s);
        else DefWindowProcW(window, message, wParam, lParam);
        return 0;
    case WM_ERASEBKGND: return 1;   // painted whole in WM_PAINT
    case WM_SETFONT:
        // The font is borrowed: the control keeps the handle and does not delete it. A null handle
        // makes Paint use SYSTEM_FONT.
        if (s) s->font = reinterpret_cast<HFONT>(wParam);
        if (LOWORD(lParam)) InvalidateRect(window, nullptr, TRUE);
        return 0;
    case WM_GETFONT: return s ? reinterpret_cast<LRESULT>(s->font) : 0;
    case WM_SETTEXT: {
        // The default procedure stores the new text first, since Paint reads it back with
        // GetWindowTextW.
        const LRESULT r = DefWindowProcW(window, message, wParam, lParam);
        InvalidateRect(window, nullptr, TRUE);
        return r;
    }
    // Paint picks the grey text colour from the enabled state, so a change of that state needs a
    // repaint.
    case WM_ENABLE: InvalidateRect(window, nullptr, TRUE); return 0;
    case STM_SETIMAGE: {
        if (!s) return 0;
        HANDLE old = s->image;
        s->image = reinterpret_cast<HANDLE>(lParam);
        // Removing the image with a null handle leaves the type as it was.
        if (lParam) s->imageType = static_cast<UINT>(wParam);
        InvalidateRect(window, nullptr, TRUE);
        return reinterpret_cast<LRESULT>(old);
    }
    // Asking for a type other than the one held answers 0, even if an image is set.
    case STM_GETIMAGE: return s && s->imageType == wParam ? reinterpret_cast<LRESULT>(s->image) : 0;
    case WM_GETDLGCODE: return DLGC_STATIC;
    case WM_LBUTTONDOWN:
        // Clicks are reported only with SS_NOTIFY, and at once when the button goes down.
        // WM_COMMAND carries the control's id in the low word and STN_CLICKED in the high word.
        if (GetWindowLongW(window, GWL_STYLE) & SS_NOTIFY) {
            if (HWND parent = GetParent(window))
                SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(window), STN_CLICKED),
                             reinterpret_cast<LPARAM>(window));
        }
        return 0;
    default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace platform::win
