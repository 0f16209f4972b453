// The device's plain message box, run as a dialog made from a template at
// the time of the call.

#include <vector>

#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/windowstyles.h"

namespace {

struct Choice {
    int id;
    const char16_t* text;
};

// The order of the list is the order on screen from left to right, and the first entry becomes the
// default button. The mask drops the icon and option bits; a type not listed falls back to a lone
// OK.
std::vector<Choice> ChoicesOf(UINT type) {
    switch (type & MB_TYPEMASK) {
    case MB_OKCANCEL: return {{IDOK, u"OK"}, {IDCANCEL, u"Cancel"}};
    case MB_ABORTRETRYIGNORE: return {{IDABORT, u"Abort"}, {IDRETRY, u"Retry"}, {IDIGNORE, u"Ignore"}};
    case MB_YESNOCANCEL: return {{IDYES, u"Yes"}, {IDNO, u"No"}, {IDCANCEL, u"Cancel"}};
    case MB_YESNO: return {{IDYES, u"Yes"}, {IDNO, u"No"}};
    case MB_RETRYCANCEL: return {{IDRETRY, u"Retry"}, {IDCANCEL, u"Cancel"}};
    default: return {{IDOK, u"OK"}};
    }
}

INT_PTR BoxProc(HWND box, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_INITDIALOG) {
        SetWindowLongW(box, DWL_USER, lParam);
        // TRUE leaves the initial focus to the dialog manager, which gives it to the first tab
        // stop, here the first button.
        return TRUE;
    }
    if (message != WM_COMMAND) return FALSE;
    const int id = LOWORD(wParam);
    if (id == IDCANCEL && !GetDlgItem(box, IDCANCEL)) {
        // Escape: a lone OK answers OK; boxes without Cancel stay.
        if (GetDlgItem(box, IDOK) && !GetDlgItem(box, IDYES)) EndDialog(box, IDOK);
        return TRUE;
    }
    // The id of the pressed button becomes the result of the box; a command whose id has no
    // control here is swallowed.
    if (GetDlgItem(box, id)) EndDialog(box, id);
    return TRUE;
}

}  // namespace

int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    const std::vector<Choice> choices = ChoicesOf(type);
    platform::DialogTemplate t;
    t.style = WS_POPUP | WS_VISIBLE | WS_BORDER | DS_CENTER | DS_SETFONT;
    t.cx = 140;
    t.cy = 86;
    t.title = caption ? caption : u"Error";
    platform::DialogItemTemplate title;
    title.className = WC_STATIC;
    title.id = 0xFFFF;
    title.text = t.title;
    title.style = WS_VISIBLE | SS_LEFT | SS_LEFTNOWORDWRAP;
    title.x = 6;
    title.y = 4;
    title.cx = 128;
    title.cy = 10;
    t.items.push_back(title);
    // The copy keeps the title's class, id, left edge and width; text, style and vertical
    // placement are replaced.
    platform::DialogItemTemplate body = title;
    body.text = text ? text : u"";
    body.style = WS_VISIBLE | SS_LEFT;
    body.y = 18;
    body.cy = 46;
    t.items.push_back(body);
    // Three buttons take 3 * 40 + 2 * 4 = 128 units, so x starts at (140 - 128) / 2 = 6, in line
    // with the text. Two take 104 and start at 18, one starts at 45.
    const short width = choices.size() == 3 ? 40 : 50;
    const short gap = 4;
    const short total = static_cast<short>(choices.size() * width + (choices.size() - 1) * gap);
    short x = static_cast<short>((t.cx - total) / 2);
    for (size_t i = 0; i < choices.size(); ++i) {
        platform::DialogItemTemplate b;
        b.className = WC_BUTTON;
        b.id = static_cast<WORD>(choices[i].id);
        b.text = choices[i].text;
        b.style = WS_VISIBLE | WS_TABSTOP | (i == 0 ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON);
        b.x = x;
        b.y = 68;
        b.cx = width;
        b.cy = 14;
        t.items.push_back(b);
        x = static_cast<short>(x + width + gap);
    }
    MessageBeep(type & 0xF0);
    const std::vector<BYTE> bytes = platform::EncodeDialogTemplate(t);
    const INT_PTR r = DialogBoxIndirectParamW(nullptr, reinterpret_cast<LPCDLGTEMPLATEW>(bytes.data()), owner,
                                              BoxProc, 0);
    // A negative result means the dialog failed to run; the caller gets 0, which is no button's
    // id.
    return r < 0 ? 0 : static_cast<int>(r);
}
