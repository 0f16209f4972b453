// Dialogs from templates: the dialog window class, building a dialog and its
// controls from a template, the modal loop, the default dialog handling and
// the keyboard moves between controls.

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/display.h"
#include "platform/edit.h"
#include "platform/gdi.h"
#include "platform/keys.h"
#include "platform/messages.h"
#include "platform/rect.h"
#include "platform/modules.h"
#include "platform/resources.h"
#include "platform/shellui.h"
#include "platform/src/windows_internal.h"
#include "platform/windows.h"
#include "platform/windowstyles.h"
#include "platform/wstring.h"

namespace {

// The window slot is where the dialog's functions find their DialogState. BuildDialog fills it
// after CreateWindowExW returns and WM_NCDESTROY clears it, so StateOf gives null for messages
// sent during creation or after the end, and its callers have to allow for that.
constexpr int kStateSlot = 24;   // extra-bytes index of the dialog's own state
// Four tag bytes, two bytes that ReadTemplate does not look at, and the four size bytes at offsets
// 6 to 9.
constexpr size_t kHeaderBytes = 10;
constexpr DWORD kErrorNoSuchClass = 1407;

// Allocated by BuildDialog and freed in WM_NCDESTROY. A pointer to it goes stale as soon as a
// message handler destroys the dialog, so fetch it again with StateOf after calls that can run the
// dialog procedure.
struct DialogState {
    HFONT font = nullptr;   // made from the template, deleted with the dialog
    int baseX = 4;          // pixels per 4 horizontal dialog units
    int baseY = 8;          // pixels per 8 vertical dialog units
    bool modal = false;
    // Set by EndDialog and polled by the modal loop. BuildDialog reads it too, so that a dialog
    // ended during WM_INITDIALOG is never shown there.
    bool ended = false;
    INT_PTR result = 0;
    // Zero means that none was set with DM_SETDEFID; DM_GETDEFID then searches the controls.
    WORD defId = 0;
};

DialogState* StateOf(HWND dialog) { return reinterpret_cast<DialogState*>(GetWindowLongW(dialog, kStateSlot)); }

DWORD StyleOf(HWND w) { return static_cast<DWORD>(GetWindowLongW(w, GWL_STYLE)); }

int LogicalPixels() { return 96 * platform::ScreenScale(); }

// The dialog font's base units: the average width of the letters and the
// character height, as the dialog units are defined on them.
void MeasureBaseUnits(HFONT font, int* baseX, int* baseY) {
    HDC dc = GetDC(nullptr);
    // A null font measures the system font. The old object is selected back before the release so
    // that the DC does not keep hold of a font the caller will delete.
    HGDIOBJ old = SelectObject(dc, font ? static_cast<HGDIOBJ>(font) : GetStockObject(SYSTEM_FONT));
    static const WCHAR kLetters[] = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
    SIZE size{};
    // The 52 letters' width is averaged with rounding: a width of 338 gives 338 / 26 = 13, then
    // (13 + 1) / 2 = 7, for a true average of 6.5.
    GetTextExtentPoint32W(dc, kLetters, 52, &size);
    TEXTMETRICW tm{};
    GetTextMetricsW(dc, &tm);
    SelectObject(dc, old);
    ReleaseDC(nullptr, dc);
    *baseX = std::max(1, static_cast<int>((size.cx / 26 + 1) / 2));
    *baseY = std::max(1, static_cast<int>(tm.tmHeight));
}

// Rounds to the nearest pixel, halves away from zero, so that negative offsets mirror positive
// ones: 7 units at base 6 per 4 give (42 + 2) / 4 = 11, and -7 units give -11.
int Scale(int units, int base, int per) { return (units * base + (units >= 0 ? per / 2 : -per / 2)) / per; }

bool ReadTemplate(LPCDLGTEMPLATEW data, platform::DialogTemplate* dialog) {
    if (!data) return false;
    const BYTE* p = reinterpret_cast<const BYTE*>(data);
    // The header holds the template's own size; nothing past it is read.
    if (std::memcmp(p, "DLGT", 4) != 0) return false;
    // The size is stored low byte first and counts from the start of the header: bytes 2C 01 00 00
    // mean 300. The callers pass no length, so this number is the limit given to the parser.
    const size_t total = static_cast<size_t>(p[6]) | (static_cast<size_t>(p[7]) << 8) |
                         (static_cast<size_t>(p[8]) << 16) | (static_cast<size_t>(p[9]) << 24);
    if (total < kHeaderBytes) return false;
    return platform::ParseDialogTemplate(data, total, dialog);
}

// Walks the children in z-order, which BuildDialog makes the template's order. It tests the
// control's own WS_VISIBLE bit, because the dialog is still hidden when this runs during building
// and IsWindowVisible would fail for its controls.
HWND FirstTabStop(HWND dialog) {
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
        const DWORD st = StyleOf(c);
        if ((st & WS_TABSTOP) && (st & WS_VISIBLE) && !(st & WS_DISABLED)) return c;
    }
    return nullptr;
}

// Parses the template, makes the font and base units, creates the hidden window, then its
// controls, and sends WM_INITDIALOG before showing anything. Returns null when the template or a
// window fails, and also when the dialog procedure destroys the dialog during WM_INITDIALOG.
HWND BuildDialog(HINSTANCE instance, LPCDLGTEMPLATEW data, HWND owner, DLGPROC proc, LPARAM param, bool modal) {
    platform::DialogTemplate t;
    if (!ReadTemplate(data, &t)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    auto* state = new DialogState;
    state->modal = modal;
    LOGFONTW lf{};
    // Points to pixels, rounded: 8 points at 96 per inch give (768 + 36) / 72 = 11. The minus sign
    // asks for that character height rather than the cell height.
    lf.lfHeight = -((t.pointSize * LogicalPixels() + 36) / 72);
    lf.lfWeight = t.weight ? t.weight : 400;
    // Cut to LF_FACESIZE - 1 characters; the zeroed LOGFONTW supplies the terminator.
    const std::u16string face = t.faceName.empty() ? u"Tahoma" : t.faceName.substr(0, LF_FACESIZE - 1);
    std::copy(face.begin(), face.end(), lf.lfFaceName);
    state->font = CreateFontIndirectW(&lf);
    // Has to precede the Scale calls below, which turn dialog units into pixels with these two
    // values.
    MeasureBaseUnits(state->font, &state->baseX, &state->baseY);

    int x = Scale(t.x, state->baseX, 4), y = Scale(t.y, state->baseY, 8);
    const int cx = Scale(t.cx, state->baseX, 4), cy = Scale(t.cy, state->baseY, 8);
    // Visibility is held back until the controls exist and WM_INITDIALOG has run, so no half-built
    // dialog appears.
    const DWORD style = t.style & ~static_cast<DWORD>(WS_VISIBLE);
    // A child dialog keeps its scaled position inside its parent. Others are placed on the screen:
    // DS_CENTER wins, so a 400 pixel wide dialog in a work area from 0 to 1920 starts at 760.
    if (!(style & WS_CHILD)) {
        RECT area{};
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
        if (t.style & DS_CENTER) {
            x = area.left + (area.right - area.left - cx) / 2;
            y = area.top + (area.bottom - area.top - cy) / 2;
        } else if (!(t.style & DS_ABSALIGN) && owner) {
            // Without DS_ABSALIGN the template's position counts from the owner's top left corner;
            // with it, or with no owner, it stays a screen position.
            RECT o{};
            GetWindowRect(owner, &o);
            x += o.left;
            y += o.top;
        }
    }
    HWND dialog = CreateWindowExW(t.exStyle, u"Dialog", t.title.c_str(), style, x, y, cx, cy, owner, nullptr,
                                  instance, nullptr);
    // The state is not yet in the window's slot, so WM_NCDESTROY cannot have freed it; it is
    // released by hand here.
    if (!dialog) {
        DeleteObject(state->font);
        delete state;
        return nullptr;
    }
    // From here the window owns the state and its font. The dialog procedure is also stored only
    // now, so it does not see the messages sent during creation.
    SetWindowLongW(dialog, kStateSlot, reinterpret_cast<LONG_PTR>(state));
    SetWindowLongW(dialog, DWL_DLGPROC, reinterpret_cast<LONG_PTR>(proc));

    for (const platform::DialogItemTemplate& it : t.items) {
        const int ix = Scale(it.x, state->baseX, 4), iy = Scale(it.y, state->baseY, 8);
        const int icx = Scale(it.cx, state->baseX, 4), icy = Scale(it.cy, state->baseY, 8);
        HWND c = CreateWindowExW(it.exStyle, it.className.c_str(), it.text.c_str(), it.style | WS_CHILD, ix, iy,
                                 icx, icy, dialog, reinterpret_cast<HMENU>(static_cast<UINT_PTR>(it.id)), instance,
                                 nullptr);
        if (!c) {
            // A control the platform does not know leaves the dialog unusable.
            DestroyWindow(dialog);
            // Set after DestroyWindow, which may change the last error itself. The state needs no
            // delete here, since WM_NCDESTROY handling frees it.
            SetLastError(kErrorNoSuchClass);
            return nullptr;
        }
        // Controls keep the template's order: the tab order and the groups follow it.
        SetWindowPos(c, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
        SendMessageW(c, WM_SETFONT, reinterpret_cast<WPARAM>(state->font), 0);
    }
    HWND first = FirstTabStop(dialog);
    // A nonzero answer asks for the default focus. The first tab stop is looked up again because
    // the procedure may have hidden, disabled or enabled controls; zero leaves the focus where the
    // procedure put it.
    if (SendMessageW(dialog, WM_INITDIALOG, reinterpret_cast<WPARAM>(first), param) && IsWindow(dialog)) {
        first = FirstTabStop(dialog);
        if (first) SetFocus(first);
        else SetFocus(dialog);
    }
    if (!IsWindow(dialog)) return nullptr;
    if (t.style & WS_VISIBLE) {
        DialogState* s = StateOf(dialog);
        if (!s || !s->ended) ShowWindow(dialog, SW_SHOW);
    }
    return dialog;
}

// A control's WM_GETDLGCODE, with what the platform's own classes want.
LRESULT DialogCode(HWND control, MSG* msg) {
    // With a message, the control can decide by the key in wParam; with null it describes itself
    // in general, as the searches for default and radio buttons need.
    return SendMessageW(control, WM_GETDLGCODE, msg ? msg->wParam : 0, reinterpret_cast<LPARAM>(msg));
}

bool Usable(HWND c) {
    const DWORD st = StyleOf(c);
    return (st & WS_VISIBLE) && !(st & WS_DISABLED);
}

// The control of the dialog that holds `w` (w itself or its ancestor that is
// a direct child of the dialog).
HWND DirectChild(HWND dialog, HWND w) {
    while (w && GetParent(w) != dialog) w = GetParent(w);
    // Null when `w` is null, is the dialog itself or lies outside it; the callers treat that as no
    // current control.
    return w;
}

// The innermost dialog below `dialog` that holds `w` and is a part of it
// (DS_CONTROL: a property page), else `dialog` itself.
HWND KeyDialog(HWND dialog, HWND w) {
    HWND inner = dialog;
    for (HWND p = w ? GetParent(w) : nullptr; p && p != dialog; p = GetParent(p)) {
        WCHAR cls[16];
        // The class name is checked as well because the low style bits mean different things in
        // different classes. The test on `inner` keeps the first match on the way up, which is the
        // innermost page.
        if (inner == dialog && (StyleOf(p) & DS_CONTROL) && GetClassNameW(p, cls, 16) > 0 && _wcsicmp(cls, u"Dialog") == 0)
            inner = p;
    }
    return inner;
}

// Enter: the focused push button of `inner` (the dialog part that holds the
// focus), else the default button of the whole dialog.
void PressDefault(HWND dialog, HWND inner) {
    HWND focus = DirectChild(inner, GetFocus());
    if (focus) {
        WCHAR cls[16];
        const DWORD type = StyleOf(focus) & BS_TYPEMASK;
        if (GetClassNameW(focus, cls, 16) > 0 && _wcsicmp(cls, WC_BUTTON) == 0 &&
            (type == BS_PUSHBUTTON || type == BS_DEFPUSHBUTTON)) {
            // A disabled push button with the focus swallows Enter; the default button is not
            // pressed in its place.
            if (Usable(focus)) SendMessageW(focus, BM_CLICK, 0, 0);
            return;
        }
    }
    // The answer holds the id in its low word and DC_HASDEFID in its high word. Without that mark
    // IDOK is used, and WM_COMMAND goes out even if no such button exists, with a null lParam. A
    // disabled button stops it.
    const LRESULT def = SendMessageW(dialog, DM_GETDEFID, 0, 0);
    const int id = HIWORD(def) == DC_HASDEFID ? LOWORD(def) : IDOK;
    HWND button = GetDlgItem(dialog, id);
    if (button && !IsWindowEnabled(button)) return;
    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

}  // namespace

namespace platform::win {

LRESULT DialogWindowProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefDlgProcW(dialog, message, wParam, lParam);
}

}  // namespace platform::win

// Offers each message to the dialog procedure first. A nonzero return means it was handled; zero
// lets the defaults below run.
LRESULT DefDlgProcW(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    DLGPROC proc = reinterpret_cast<DLGPROC>(GetWindowLongW(dialog, DWL_DLGPROC));
    if (proc) {
        const INT_PTR r = proc(dialog, message, wParam, lParam);
        if (r) {
            // For these messages the procedure's return value is itself the answer, such as a
            // brush. For the others it just means "handled", and the real result is read from
            // DWL_MSGRESULT, where the procedure has to store it.
            switch (message) {
            case WM_CTLCOLORSTATIC:
            case WM_CTLCOLOREDIT:
            case WM_CTLCOLORBTN:
            case WM_CTLCOLORDLG:
            case WM_CTLCOLORLISTBOX:
            case WM_CTLCOLORMSGBOX:
            case WM_CTLCOLORSCROLLBAR:
            case WM_INITDIALOG: return r;
            default: return GetWindowLongW(dialog, DWL_MSGRESULT);
            }
        }
    }
    // Read after the procedure has run, since it may have destroyed the dialog and freed the
    // state.
    DialogState* s = StateOf(dialog);
    switch (message) {
    // Closing does not destroy the window: it becomes an IDCANCEL command that the dialog
    // procedure decides on. A disabled Cancel button blocks it, while a missing one does not.
    case WM_CLOSE: {
        HWND cancel = GetDlgItem(dialog, IDCANCEL);
        if (cancel && !IsWindowEnabled(cancel)) return 0;
        PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
        return 0;
    }
    case WM_ERASEBKGND: {
        HDC dc = reinterpret_cast<HDC>(wParam);
        // The dialog sends this to itself so that its procedure can supply the background brush;
        // null falls back to the window colour.
        HBRUSH brush = reinterpret_cast<HBRUSH>(SendMessageW(dialog, WM_CTLCOLORDLG, wParam,
                                                             reinterpret_cast<LPARAM>(dialog)));
        if (!brush) brush = GetSysColorBrush(COLOR_WINDOW);
        RECT r;
        GetClientRect(dialog, &r);
        FillRect(dc, &r, brush);
        return 1;
    }
    case WM_GETFONT: return s ? reinterpret_cast<LRESULT>(s->font) : 0;
    // An id set with DM_SETDEFID comes first, then the first control that reports itself as a
    // default push button. Zero lacks DC_HASDEFID and so means none.
    case DM_GETDEFID: {
        if (s && s->defId) return MAKELONG(s->defId, DC_HASDEFID);
        for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) {
            if (DialogCode(c, nullptr) & DLGC_DEFPUSHBUTTON) return MAKELONG(GetDlgCtrlID(c), DC_HASDEFID);
        }
        return 0;
    }
    case DM_SETDEFID:
        if (s) s->defId = static_cast<WORD>(wParam);
        return TRUE;
    case WM_NCDESTROY:
        if (s) {
            // The slot is cleared before the delete, so a later StateOf yields null instead of a
            // freed pointer.
            SetWindowLongW(dialog, kStateSlot, 0);
            DeleteObject(s->font);
            delete s;
        }
        return DefWindowProcW(dialog, message, wParam, lParam);
    default: return DefWindowProcW(dialog, message, wParam, lParam);
    }
}

HWND CreateDialogIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate, HWND owner, DLGPROC proc,
                                LPARAM param) {
    return BuildDialog(instance, dialogTemplate, owner, proc, param, false);
}

// Runs its own message loop until EndDialog marks the state or the dialog disappears. Returns -1
// if the dialog could not be built, and 0 if it ended without a result.
INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate, HWND owner, DLGPROC proc,
                                LPARAM param) {
    // An owner that was already disabled, for example by another modal dialog, must stay so
    // afterwards; only a change made here is undone.
    const bool disableOwner = owner && IsWindowEnabled(owner);
    if (disableOwner) EnableWindow(owner, FALSE);
    HWND dialog = BuildDialog(instance, dialogTemplate, owner, proc, param, true);
    if (!dialog) {
        if (disableOwner) EnableWindow(owner, TRUE);
        return -1;
    }
    bool quit = false;
    int quitCode = 0;
    MSG msg;
    for (;;) {
        // Fetched on each pass because the message just dispatched may have destroyed the dialog.
        // The check comes before the first GetMessageW, so a dialog ended in WM_INITDIALOG does
        // not wait for input.
        DialogState* s = IsWindow(dialog) ? StateOf(dialog) : nullptr;
        if (!s || s->ended) break;
        // Shows a modal dialog whose template lacks WS_VISIBLE; it also brings back one that was
        // hidden while the loop runs.
        if (!IsWindowVisible(dialog)) ShowWindow(dialog, SW_SHOW);
        // WM_QUIT is meant for the whole thread, but this loop has taken it off the queue. Its
        // code is kept and posted again at the end so that the outer loop stops too.
        if (!GetMessageW(&msg, nullptr, 0, 0)) {
            quit = true;
            quitCode = static_cast<int>(msg.wParam);
            break;
        }
        if (!IsDialogMessageW(dialog, &msg)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        }
    }
    INT_PTR result = 0;
    if (IsWindow(dialog)) {
        if (DialogState* s = StateOf(dialog)) result = s->result;
    }
    // The owner is enabled before the dialog goes away; a disabled owner could not take the
    // activation, which might then pass to another window.
    if (disableOwner && IsWindow(owner)) EnableWindow(owner, TRUE);
    if (IsWindow(dialog)) DestroyWindow(dialog);
    if (owner && IsWindow(owner)) SetActiveWindow(owner);
    if (quit) PostQuitMessage(quitCode);
    return result;
}

INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC proc, LPARAM param) {
    HRSRC r = FindResourceW(instance, name, RT_DIALOG);
    if (!r) return -1;
    return DialogBoxIndirectParamW(instance, static_cast<LPCDLGTEMPLATEW>(LockResource(LoadResource(instance, r))),
                                   owner, proc, param);
}

HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC proc, LPARAM param) {
    HRSRC r = FindResourceW(instance, name, RT_DIALOG);
    if (!r) return nullptr;
    return CreateDialogIndirectParamW(
        instance, static_cast<LPCDLGTEMPLATEW>(LockResource(LoadResource(instance, r))), owner, proc, param);
}

// Only marks the dialog as ended and keeps the result; a later call replaces it. The modal loop
// then destroys the window, whereas a modeless dialog is merely hidden and its creator still has
// to destroy it.
BOOL EndDialog(HWND dialog, INT_PTR result) {
    DialogState* s = IsWindow(dialog) ? StateOf(dialog) : nullptr;
    if (!s) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    s->ended = true;
    s->result = result;
    if (!s->modal) ShowWindow(dialog, SW_HIDE);
    else PostMessageW(dialog, WM_NULL, 0, 0);   // wakes the loop
    return TRUE;
}

HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous) {
    std::vector<HWND> stops;
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT))
        if ((StyleOf(c) & WS_TABSTOP) && Usable(c)) stops.push_back(c);
    if (stops.empty()) return nullptr;
    auto it = std::find(stops.begin(), stops.end(), DirectChild(dialog, control));
    // With no focus, or a control that is not a usable tab stop, the move starts from the first or
    // last stop.
    if (it == stops.end()) return previous ? stops.back() : stops.front();
    const size_t i = static_cast<size_t>(it - stops.begin());
    const size_t n = stops.size();
    // Wraps at both ends. Adding n first keeps the unsigned index from going below zero: stepping
    // back from 0 of 3 gives (0 + 3 - 1) % 3 = 2. A single stop returns itself.
    return stops[previous ? (i + n - 1) % n : (i + 1) % n];
}

HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous) {
    // The group: from the control with WS_GROUP at or before `control` up to
    // the next one that starts a group.
    std::vector<HWND> all;
    for (HWND c = GetWindow(dialog, GW_CHILD); c; c = GetWindow(c, GW_HWNDNEXT)) all.push_back(c);
    control = DirectChild(dialog, control);
    auto at = std::find(all.begin(), all.end(), control);
    if (at == all.end()) return nullptr;
    // Without a WS_GROUP control before it, the group begins at the dialog's first child.
    size_t start = static_cast<size_t>(at - all.begin());
    while (start > 0 && !(StyleOf(all[start]) & WS_GROUP)) --start;
    size_t end = start + 1;
    while (end < all.size() && !(StyleOf(all[end]) & WS_GROUP)) ++end;
    std::vector<HWND> group;
    // The current control stays in the list even if hidden or disabled, so the find below always
    // succeeds and the list is never empty.
    for (size_t i = start; i < end; ++i)
        if (Usable(all[i]) || all[i] == control) group.push_back(all[i]);
    auto it = std::find(group.begin(), group.end(), control);
    const size_t i = static_cast<size_t>(it - group.begin()), n = group.size();
    return group[previous ? (i + n - 1) % n : (i + 1) % n];
}

// TRUE means the message is finished, whether used as a dialog key or dispatched here, so the
// caller must not dispatch it again. FALSE is for messages of windows outside the dialog.
BOOL IsDialogMessageW(HWND dialog, MSG* msg) {
    if (!dialog || !msg || !IsWindow(dialog)) return FALSE;
    if (msg->hwnd != dialog && !IsChild(dialog, msg->hwnd)) return FALSE;
    HWND focus = GetFocus();
    // Moves between controls stay inside the page that holds the focus.
    HWND outer = dialog;
    // From here `dialog` may be an inner page, which bounds Tab and arrow moves, while Enter's
    // default button and Escape go to `outer`.
    dialog = KeyDialog(outer, focus && IsChild(outer, focus) ? focus : msg->hwnd);
    if (msg->message == WM_KEYDOWN) {
        const LRESULT code = focus ? DialogCode(focus, msg) : 0;
        // A control that wants this message or all keys gets it through the normal dispatch at the
        // end.
        if (!(code & (DLGC_WANTMESSAGE | DLGC_WANTALLKEYS))) {
            switch (msg->wParam) {
            case VK_TAB:
                if (!(code & DLGC_WANTTAB)) {
                    const bool back = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
                    if (HWND next = GetNextDlgTabItem(dialog, focus, back)) {
                        SetFocus(next);
                        // Text fields entered with Tab get their whole text selected (0 to -1), so
                        // typing replaces it.
                        if (DialogCode(next, nullptr) & DLGC_HASSETSEL) SendMessageW(next, EM_SETSEL, 0, -1);
                    }
                    return TRUE;
                }
                break;
            case VK_LEFT:
            case VK_UP:
            case VK_RIGHT:
            case VK_DOWN:
                if (!(code & DLGC_WANTARROWS) && focus) {
                    const bool back = msg->wParam == VK_LEFT || msg->wParam == VK_UP;
                    HWND next = GetNextDlgGroupItem(dialog, focus, back);
                    // The group search answers with a direct child, so it is compared with the
                    // focus's direct child rather than the focus itself, which may lie deeper. A
                    // group of one keeps its focus.
                    if (next && next != DirectChild(dialog, focus)) {
                        SetFocus(next);
                        // Moving to a radio button with the arrows also chooses it, so the click
                        // follows the focus.
                        if (DialogCode(next, nullptr) & DLGC_RADIOBUTTON) SendMessageW(next, BM_CLICK, 0, 0);
                    }
                    return TRUE;
                }
                break;
            case VK_RETURN:
                PressDefault(outer, dialog);
                return TRUE;
            case VK_ESCAPE: {
                HWND cancel = GetDlgItem(outer, IDCANCEL);
                if (cancel && !IsWindowEnabled(cancel)) return TRUE;
                SendMessageW(outer, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(cancel));
                return TRUE;
            }
            default: break;
            }
        }
    }
    // Tab, Enter and Escape (27) can also arrive as characters. They are dropped unless the
    // focused control asks for characters or keys, because the key press has already done its
    // work.
    if (msg->message == WM_CHAR && (msg->wParam == u'\t' || msg->wParam == u'\r' || msg->wParam == 27)) {
        const LRESULT code = focus ? DialogCode(focus, msg) : 0;
        if (!(code & (DLGC_WANTMESSAGE | DLGC_WANTALLKEYS | DLGC_WANTCHARS))) return TRUE;   // already handled
    }
    TranslateMessage(msg);
    DispatchMessageW(msg);
    return TRUE;
}

// Works with the base units of the dialog's own font, so it needs a dialog that has its state. At
// bases 6 and 13, a right edge of 50 becomes 75 and a bottom of 14 becomes 23. Edges are rounded
// separately, so a width can differ by a pixel from the same width scaled alone.
BOOL MapDialogRect(HWND dialog, RECT* rect) {
    DialogState* s = dialog ? StateOf(dialog) : nullptr;
    if (!s || !rect) {
        SetLastError(ERROR_INVALID_WINDOW_HANDLE);
        return FALSE;
    }
    rect->left = Scale(rect->left, s->baseX, 4);
    rect->right = Scale(rect->right, s->baseX, 4);
    rect->top = Scale(rect->top, s->baseY, 8);
    rect->bottom = Scale(rect->bottom, s->baseY, 8);
    return TRUE;
}

// Measures the system font, so the result need not fit a dialog whose template names another font.
// The horizontal unit is in the low word, the vertical in the high word.
LONG GetDialogBaseUnits() {
    int x = 4, y = 8;
    MeasureBaseUnits(static_cast<HFONT>(GetStockObject(SYSTEM_FONT)), &x, &y);
    return MAKELONG(x, y);
}

// A missing control also gives 0, which cannot be told from a control that answers 0.
LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    HWND c = GetDlgItem(dialog, id);
    return c ? SendMessageW(c, message, wParam, lParam) : 0;
}

UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR text, int count) {
    HWND c = GetDlgItem(dialog, id);
    if (!c) {
        // Leaves an empty string for a missing control, so the caller does not read an
        // uninitialised buffer.
        if (text && count > 0) text[0] = 0;
        return 0;
    }
    return static_cast<UINT>(GetWindowTextW(c, text, count));
}

BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text) {
    HWND c = GetDlgItem(dialog, id);
    return c ? SetWindowTextW(c, text) : FALSE;
}

// Accepts spaces around the number and, if signed, a leading minus. Failure returns 0, so only
// `translated` tells it apart from a real zero.
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned) {
    if (translated) *translated = FALSE;
    WCHAR buf[32];
    if (!GetDlgItemTextW(dialog, id, buf, 32)) return 0;
    const WCHAR* p = buf;
    while (*p == u' ') ++p;
    bool negative = false;
    if (isSigned && *p == u'-') {
        negative = true;
        ++p;
    }
    if (*p < u'0' || *p > u'9') return 0;
    unsigned long long v = 0;
    for (; *p >= u'0' && *p <= u'9'; ++p) {
        v = v * 10 + static_cast<unsigned>(*p - u'0');
        // Checked after each digit, so `v` cannot overflow its 64 bits: 4294967295 passes and
        // 4294967296 fails.
        if (v > 0xFFFFFFFFull) return 0;
    }
    while (*p == u' ') ++p;
    if (*p) return 0;
    // The negative side reaches one further: -2147483648 is accepted, 2147483648 is not.
    if (isSigned && v > (negative ? 0x80000000ull : 0x7FFFFFFFull)) return 0;
    if (translated) *translated = TRUE;
    // Negated as unsigned, which is defined even for the lowest value; "-5" returns 0xFFFFFFFB,
    // and a cast to int gives -5 again.
    return negative ? static_cast<UINT>(0u - static_cast<UINT>(v)) : static_cast<UINT>(v);
}

BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned) {
    // The flag decides how the same bits read: 0xFFFFFFFF becomes "-1" when signed and
    // "4294967295" otherwise.
    std::string digits = isSigned ? std::to_string(static_cast<int>(value)) : std::to_string(value);
    std::u16string text(digits.begin(), digits.end());
    return SetDlgItemTextW(dialog, id, text.c_str());
}

BOOL CheckDlgButton(HWND dialog, int id, UINT check) {
    HWND c = GetDlgItem(dialog, id);
    if (!c) return FALSE;
    SendMessageW(c, BM_SETCHECK, check, 0);
    return TRUE;
}

UINT IsDlgButtonChecked(HWND dialog, int id) {
    return static_cast<UINT>(SendDlgItemMessageW(dialog, id, BM_GETCHECK, 0, 0));
}

// Covers both ends of the id range and skips ids without a control. If `check` lies outside the
// range, the buttons in it are all cleared.
BOOL CheckRadioButton(HWND dialog, int first, int last, int check) {
    for (int id = first; id <= last; ++id) {
        if (HWND c = GetDlgItem(dialog, id)) SendMessageW(c, BM_SETCHECK, id == check ? BST_CHECKED : BST_UNCHECKED, 0);
    }
    return TRUE;
}
