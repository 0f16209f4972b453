// The button control (window class "button"): push buttons (the default one
// with a heavier frame), check boxes with the indeterminate state, radio
// buttons, group boxes and owner-drawn buttons.

#include <algorithm>

#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/display.h"
#include "platform/gdi.h"
#include "platform/keys.h"
#include "platform/messages.h"
#include "platform/rect.h"
#include "platform/src/windows_internal.h"
#include "platform/windows.h"
#include "platform/windowstyles.h"

namespace {

// The window's extra slot that holds the ButtonState pointer.
constexpr int kStateSlot = 0;

// One per window, made in WM_NCCREATE and deleted in WM_NCDESTROY.
struct ButtonState {
    // Set by WM_SETFONT and not deleted with the state; null means the system font.
    HFONT font = nullptr;
    UINT check = BST_UNCHECKED;
    bool pushed = false;    // the stylus or space bar holds it down
    bool tracking = false;  // the stylus went down on it
    bool focused = false;
};

ButtonState* StateOf(HWND w) { return reinterpret_cast<ButtonState*>(GetWindowLongW(w, kStateSlot)); }
DWORD StyleOf(HWND w) { return static_cast<DWORD>(GetWindowLongW(w, GWL_STYLE)); }
DWORD TypeOf(HWND w) { return StyleOf(w) & BS_TYPEMASK; }

bool IsCheckType(DWORD t) {
    return t == BS_CHECKBOX || t == BS_AUTOCHECKBOX || t == BS_3STATE || t == BS_AUTO3STATE;
}
bool IsRadioType(DWORD t) { return t == BS_RADIOBUTTON || t == BS_AUTORADIOBUTTON; }
bool IsPushType(DWORD t) { return t == BS_PUSHBUTTON || t == BS_DEFPUSHBUTTON; }

// The buffer has one extra place for the terminating zero that GetWindowTextW writes; the resize
// drops it again.
std::u16string TextOf(HWND w) {
    const int n = GetWindowTextLengthW(w);
    std::u16string text(static_cast<size_t>(n) + 1, u'\0');
    GetWindowTextW(w, text.data(), n + 1);
    text.resize(static_cast<size_t>(n));
    return text;
}

// The parent's handler runs inside this call and may change or destroy the button, so callers make
// it their last step.
void Notify(HWND window, WORD code) {
    if (HWND parent = GetParent(window))
        SendMessageW(parent, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(window), code), reinterpret_cast<LPARAM>(window));
}

// FrameRect draws a border one unit thick, so a thicker one is built from nested frames, each a
// unit further in.
void FrameWith(HDC dc, const RECT& r, COLORREF color, int width) {
    HBRUSH b = CreateSolidBrush(color);
    RECT f = r;
    for (int i = 0; i < width; ++i) {
        FrameRect(dc, &f, b);
        InflateRect(&f, -1, -1);
    }
    DeleteObject(b);
}

// Two strokes through points at fractions of the box. For a 13 by 13 box at the origin they run
// from (2, 6) down to (5, 9) and up to (10, 3).
void DrawCheckMark(HDC dc, const RECT& box, COLORREF color, int thickness) {
    HPEN pen = CreatePen(PS_SOLID, thickness, color);
    HGDIOBJ old = SelectObject(dc, pen);
    const int w = box.right - box.left, h = box.bottom - box.top;
    MoveToEx(dc, box.left + w / 5, box.top + h / 2, nullptr);
    LineTo(dc, box.left + w * 2 / 5, box.top + h * 3 / 4);
    LineTo(dc, box.left + w * 4 / 5, box.top + h / 4);
    // The pen has to be out of the device context before it is deleted.
    SelectObject(dc, old);
    DeleteObject(pen);
}

void Paint(HWND window, ButtonState& s) {
    PAINTSTRUCT ps;
    HDC dc = BeginPaint(window, &ps);
    if (!dc) return;
    RECT r;
    GetClientRect(window, &r);
    const DWORD type = TypeOf(window);
    const bool enabled = IsWindowEnabled(window) != FALSE;
    HWND parent = GetParent(window);
    if (type == BS_OWNERDRAW) {
        DRAWITEMSTRUCT di{};
        di.CtlType = ODT_BUTTON;
        di.CtlID = static_cast<UINT>(GetDlgCtrlID(window));
        di.itemAction = ODA_DRAWENTIRE;
        di.itemState = (s.pushed ? ODS_SELECTED : 0) | (s.focused ? ODS_FOCUS : 0) | (enabled ? 0 : ODS_DISABLED);
        di.hwndItem = window;
        di.hDC = dc;
        di.rcItem = r;
        // The parent does the drawing during this call; the device context ends with EndPaint, so
        // it must not keep it.
        if (parent) SendMessageW(parent, WM_DRAWITEM, di.CtlID, reinterpret_cast<LPARAM>(&di));
        EndPaint(window, &ps);
        return;
    }
    // The parent chooses the background brush and may set text colours on the device context. Push
    // buttons ask with the button message, the other types with the one for static controls. No
    // parent or a null answer leads to the window colours.
    HBRUSH brush = parent ? reinterpret_cast<HBRUSH>(SendMessageW(parent, IsPushType(type) ? WM_CTLCOLORBTN
                                                                                        : WM_CTLCOLORSTATIC,
                                                                   reinterpret_cast<WPARAM>(dc),
                                                                   reinterpret_cast<LPARAM>(window)))
                          : nullptr;
    if (!brush) {
        SetTextColor(dc, GetSysColor(COLOR_WINDOWTEXT));
        brush = GetSysColorBrush(COLOR_WINDOW);
    }
    const int scale = platform::ScreenScale();
    const COLORREF ink = enabled ? GetSysColor(COLOR_WINDOWTEXT) : GetSysColor(COLOR_GRAYTEXT);
    HGDIOBJ oldFont = SelectObject(dc, s.font ? static_cast<HGDIOBJ>(s.font) : GetStockObject(SYSTEM_FONT));
    SetBkMode(dc, TRANSPARENT);
    const std::u16string text = TextOf(window);
    if (IsPushType(type)) {
        const bool down = s.pushed;
        FillRect(dc, &r, brush);
        RECT face = r;
        HBRUSH faceBrush = GetSysColorBrush(down ? COLOR_HIGHLIGHT : COLOR_BTNFACE);
        FillRect(dc, &face, faceBrush);
        FrameWith(dc, r, GetSysColor(COLOR_WINDOWFRAME), type == BS_DEFPUSHBUTTON ? 2 * scale : scale);
        SetTextColor(dc, !enabled ? GetSysColor(COLOR_GRAYTEXT)
                                  : down ? GetSysColor(COLOR_HIGHLIGHTTEXT) : GetSysColor(COLOR_BTNTEXT));
        RECT t = r;
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &t, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
        if (s.focused) {
            RECT f = r;
            // Three units in, so the focus mark clears even the default button's frame of two
            // units.
            InflateRect(&f, -3 * scale, -3 * scale);
            DrawFocusRect(dc, &f);
        }
    } else if (type == BS_GROUPBOX) {
        FillRect(dc, &r, brush);
        SIZE ext{};
        GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &ext);
        RECT frame = r;
        // The top edge runs through the middle of the caption: with text 16 high the frame starts
        // 8 lower.
        frame.top += ext.cy / 2;
        FrameWith(dc, frame, GetSysColor(COLOR_BTNSHADOW), scale);
        if (!text.empty()) {
            // Blanks the frame behind the caption with a unit to spare on each side: at scale 1 a
            // text 40 wide clears 6 to 48 and is drawn from 7 to 47.
            RECT t{r.left + 6 * scale, r.top, r.left + 8 * scale + ext.cx, r.top + ext.cy};
            FillRect(dc, &t, brush);
            SetTextColor(dc, ink);
            t.left += scale;
            DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &t, DT_LEFT | DT_SINGLELINE);
        }
    } else {
        FillRect(dc, &r, brush);
        // A control lower than 13 units gets a box that fits its height.
        const int size = std::min<int>(13 * scale, r.bottom - r.top);
        const bool leftText = (StyleOf(window) & BS_LEFTTEXT) != 0;
        RECT box;
        // Centres the box: a control 20 high and a box of 13 leave 3 above it.
        box.top = r.top + (r.bottom - r.top - size) / 2;
        box.bottom = box.top + size;
        box.left = leftText ? r.right - size : r.left;
        box.right = box.left + size;
        // The box turns to the button face colour while held down, as feedback before the release.
        HBRUSH white = GetSysColorBrush(s.pushed ? COLOR_BTNFACE : COLOR_WINDOW);
        if (IsRadioType(type)) {
            HPEN pen = CreatePen(PS_SOLID, scale, ink);
            HGDIOBJ oldPen = SelectObject(dc, pen);
            HGDIOBJ oldBrush = SelectObject(dc, white);
            Ellipse(dc, box.left, box.top, box.right, box.bottom);
            if (s.check == BST_CHECKED) {
                HBRUSH dot = CreateSolidBrush(ink);
                SelectObject(dc, dot);
                // For a circle of 13 the inset is 4, which leaves a dot 5 across.
                const int inset = size / 4 + 1;
                Ellipse(dc, box.left + inset, box.top + inset, box.right - inset, box.bottom - inset);
                // Selecting the other brush frees the dot so that it can be deleted.
                SelectObject(dc, white);
                DeleteObject(dot);
            }
            SelectObject(dc, oldBrush);
            SelectObject(dc, oldPen);
            DeleteObject(pen);
        } else {
            FillRect(dc, &box, s.check == BST_INDETERMINATE ? GetSysColorBrush(COLOR_BTNFACE) : white);
            FrameWith(dc, box, ink, scale);
            if (s.check == BST_CHECKED) DrawCheckMark(dc, box, ink, 2 * scale);
            if (s.check == BST_INDETERMINATE) DrawCheckMark(dc, box, GetSysColor(COLOR_GRAYTEXT), 2 * scale);
        }
        RECT t = r;
        // The text takes what the box leaves, with a gap of 4 units.
        if (leftText) t.right = box.left - 4 * scale;
        else t.left = box.right + 4 * scale;
        SetTextColor(dc, ink);
        const UINT format = (StyleOf(window) & BS_MULTILINE) ? DT_WORDBREAK | DT_VCENTER : DT_SINGLELINE | DT_VCENTER;
        DrawTextW(dc, text.c_str(), static_cast<int>(text.size()), &t, format | DT_LEFT);
        if (s.focused) {
            RECT f = t;
            f.left -= scale;
            DrawFocusRect(dc, &f);
        }
    }
    SelectObject(dc, oldFont);
    EndPaint(window, &ps);
}

// What a click does to the button's state before the parent hears of it.
void Click(HWND window, ButtonState& s) {
    // The automatic types change here. BS_CHECKBOX, BS_3STATE and BS_RADIOBUTTON merely notify,
    // and their parent sets the mark with BM_SETCHECK.
    const DWORD type = TypeOf(window);
    if (type == BS_AUTOCHECKBOX) s.check = s.check == BST_CHECKED ? BST_UNCHECKED : BST_CHECKED;
    // Goes round unchecked, checked, indeterminate and back: 0, 1, 2, 0.
    if (type == BS_AUTO3STATE) s.check = (s.check + 1) % 3;
    if (type == BS_AUTORADIOBUTTON) {
        // Checks this one and clears the other automatic radio buttons of its group.
        HWND parent = GetParent(window);
        if (parent) {
            HWND first = window;
            // Walks back to the sibling that starts the group, or to the first sibling if none has
            // WS_GROUP.
            while (!(StyleOf(first) & WS_GROUP)) {
                HWND prev = GetWindow(first, GW_HWNDPREV);
                if (!prev) break;
                first = prev;
            }
            for (HWND c = first; c; c = GetWindow(c, GW_HWNDNEXT)) {
                // The next WS_GROUP starts another group. The first window is exempt because it
                // normally carries the style itself. With A (WS_GROUP), B and C (WS_GROUP), a
                // click on B clears A and stops at C.
                if (c != first && (StyleOf(c) & WS_GROUP)) break;
                if (c != window && TypeOf(c) == BS_AUTORADIOBUTTON) SendMessageW(c, BM_SETCHECK, BST_UNCHECKED, 0);
            }
        }
        // Set before the notification, so a parent that asks with BM_GETCHECK reads the new state.
        s.check = BST_CHECKED;
    }
    InvalidateRect(window, nullptr, TRUE);
    Notify(window, BN_CLICKED);
}

// The coordinates are read as signed values: under capture the stylus can be left of or above the
// button, which gives negative ones.
bool Inside(HWND window, LPARAM lParam) {
    RECT r;
    GetClientRect(window, &r);
    POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
    return PtInRect(&r, p) != FALSE;
}

void SetPushed(HWND window, ButtonState& s, bool pushed) {
    // Repeated moves and key repeats end here without a repaint.
    if (s.pushed == pushed) return;
    s.pushed = pushed;
    InvalidateRect(window, nullptr, TRUE);
}

}  // namespace

namespace platform::win {

LRESULT ButtonWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    ButtonState* s = StateOf(window);
    // Until WM_NCCREATE has made the state, and after WM_NCDESTROY has removed it, messages get
    // default handling.
    if (!s && message != WM_NCCREATE) return DefWindowProcW(window, message, wParam, lParam);
    switch (message) {
    case WM_NCCREATE:
        SetWindowLongW(window, kStateSlot, reinterpret_cast<LONG_PTR>(new ButtonState));
        return DefWindowProcW(window, message, wParam, lParam);
    case WM_NCDESTROY:
        delete s;
        SetWindowLongW(window, kStateSlot, 0);
        return DefWindowProcW(window, message, wParam, lParam);
    case WM_PAINT: Paint(window, *s); return 0;
    // Claims the erasing as done; painting covers the background, and erasing first would flicker.
    case WM_ERASEBKGND: return 1;
    case WM_SETFONT:
        s->font = reinterpret_cast<HFONT>(wParam);
        if (LOWORD(lParam)) InvalidateRect(window, nullptr, TRUE);
        return 0;
    case WM_GETFONT: return reinterpret_cast<LRESULT>(s->font);
    case WM_SETTEXT: {
        // The default handler stores the text; the repaint has to follow it to show the new one.
        const LRESULT r = DefWindowProcW(window, message, wParam, lParam);
        InvalidateRect(window, nullptr, TRUE);
        return r;
    }
    case WM_ENABLE: InvalidateRect(window, nullptr, TRUE); return 0;
    // Tells the dialog code how to treat the button: a group box as plain static, and push buttons
    // by whether they are the default one, so that the heavier frame can move with the focus.
    case WM_GETDLGCODE: {
        const DWORD type = TypeOf(window);
        if (type == BS_GROUPBOX) return DLGC_STATIC;
        if (type == BS_DEFPUSHBUTTON) return DLGC_BUTTON | DLGC_DEFPUSHBUTTON;
        if (type == BS_PUSHBUTTON) return DLGC_BUTTON | DLGC_UNDEFPUSHBUTTON;
        if (IsRadioType(type)) return DLGC_BUTTON | DLGC_RADIOBUTTON;
        return DLGC_BUTTON;
    }
    case BM_GETCHECK: return s->check;
    case BM_SETCHECK: {
        const DWORD type = TypeOf(window);
        if (!IsCheckType(type) && !IsRadioType(type)) return 0;
        UINT next = static_cast<UINT>(wParam);
        // Values out of range count as checked, and so does indeterminate on a radio button, which
        // has no third state.
        if (next > BST_INDETERMINATE) next = BST_CHECKED;
        if (next == BST_INDETERMINATE && IsRadioType(type)) next = BST_CHECKED;
        if (next != s->check) {
            s->check = next;
            InvalidateRect(window, nullptr, TRUE);
        }
        return 0;
    }
    case BM_GETSTATE: return s->check | (s->pushed ? BST_PUSHED : 0) | (s->focused ? BST_FOCUS : 0);
    case BM_SETSTATE: SetPushed(window, *s, wParam != 0); return 0;
    case BM_SETSTYLE: {
        // The low 16 bits hold the button's type and flags and are replaced; the high 16, with
        // general styles such as WS_VISIBLE and WS_GROUP, stay.
        const DWORD style = (StyleOf(window) & ~static_cast<DWORD>(0xFFFF)) | (static_cast<DWORD>(wParam) & 0xFFFF);
        SetWindowLongW(window, GWL_STYLE, static_cast<LONG_PTR>(style));
        if (LOWORD(lParam)) InvalidateRect(window, nullptr, TRUE);
        return 0;
    }
    case BM_CLICK:
        // Goes straight to the click, without showing the button pressed.
        if (IsWindowEnabled(window) && TypeOf(window) != BS_GROUPBOX) Click(window, *s);
        return 0;
    case WM_LBUTTONDOWN:
    // The second press of a quick pair arrives as a double click and has to count as a press, or
    // fast taps would be lost.
    case WM_LBUTTONDBLCLK:
        if (TypeOf(window) == BS_GROUPBOX) return 0;
        s->tracking = true;
        // Capture brings the moves and the release here even when the stylus has left the button.
        SetCapture(window);
        if (GetFocus() != window) SetFocus(window);
        SetPushed(window, *s, true);
        return 0;
    case WM_MOUSEMOVE:
        // Sliding off lets the button up and sliding back presses it again, while tracking stays
        // on.
        if (s->tracking) SetPushed(window, *s, Inside(window, lParam));
        return 0;
    case WM_LBUTTONUP: {
        if (!s->tracking) return 0;
        // Cleared before ReleaseCapture, whose WM_CAPTURECHANGED would otherwise be taken for a
        // cancelled press.
        s->tracking = false;
        // Worked out before SetPushed below clears the flag it depends on.
        const bool clicked = s->pushed && Inside(window, lParam);
        SetPushed(window, *s, false);
        if (GetCapture() == window) ReleaseCapture();
        if (clicked) Click(window, *s);
        return 0;
    }
    case WM_CAPTURECHANGED:
        // Another window took the capture: the press is dropped without a click.
        if (s->tracking && reinterpret_cast<HWND>(lParam) != window) {
            s->tracking = false;
            SetPushed(window, *s, false);
        }
        return 0;
    case WM_KEYDOWN:
        if (wParam == VK_SPACE) SetPushed(window, *s, true);
        return 0;
    case WM_KEYUP:
        // The click comes on release, and only if the button is still down; losing the focus in
        // between cancels it.
        if (wParam == VK_SPACE && s->pushed) {
            SetPushed(window, *s, false);
            Click(window, *s);
        }
        return 0;
    case WM_SETFOCUS:
        s->focused = true;
        InvalidateRect(window, nullptr, TRUE);
        if (StyleOf(window) & BS_NOTIFY) Notify(window, BN_SETFOCUS);
        return 0;
    case WM_KILLFOCUS:
        s->focused = false;
        // Lets go of a held space bar, so its later release does not click.
        SetPushed(window, *s, false);
        InvalidateRect(window, nullptr, TRUE);
        if (StyleOf(window) & BS_NOTIFY) Notify(window, BN_KILLFOCUS);
        return 0;
    default: return DefWindowProcW(window, message, wParam, lParam);
    }
}

}  // namespace platform::win
