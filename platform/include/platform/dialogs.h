#pragma once
// Dialogs from templates: a template names the dialog's size in dialog units,
// its font, styles and title, and its controls (class, id, text, styles,
// place). DialogBoxIndirectParamW runs one modally (the owner is disabled
// meanwhile), CreateDialogIndirectParamW makes a modeless one; the dialog
// procedure sees the messages first, and what it leaves goes to the default
// dialog handling (keyboard moves, the default button, WM_CLOSE as Cancel).
//
// Templates are compiled resources of type RT_DIALOG in our own byte form
// (below), written by the resource compiler and found with FindResourceW.

#include <string>
#include <vector>

#include "platform/modules.h"
#include "platform/types.h"
#include "platform/windows.h"

typedef INT_PTR (*DLGPROC)(HWND, UINT, WPARAM, LPARAM);

// The bytes of a compiled template, as LockResource hands them out.
struct DLGTEMPLATE;
typedef const DLGTEMPLATE* LPCDLGTEMPLATEW;
typedef LPCDLGTEMPLATEW LPCDLGTEMPLATE;

#ifndef RT_MENU
#define RT_MENU MAKEINTRESOURCEW(4)
#endif
#ifndef RT_DIALOG
#define RT_DIALOG MAKEINTRESOURCEW(5)
#endif
#ifndef RT_RCDATA
#define RT_RCDATA MAKEINTRESOURCEW(10)
#endif

// Dialog styles.
#define DS_ABSALIGN 0x01L
#define DS_SETFONT 0x40L
#define DS_MODALFRAME 0x80L
#define DS_SETFOREGROUND 0x200L
#define DS_CONTROL 0x400L
#define DS_CENTER 0x800L

// Slots of a dialog window (GetWindowLongW / SetWindowLongW).
#ifndef DWL_MSGRESULT
#define DWL_MSGRESULT 0
#endif
#define DWL_DLGPROC 8
#define DWL_USER 16
#define DWLP_DLGPROC DWL_DLGPROC
#define DWLP_USER DWL_USER

// Dialog messages.
#define DM_GETDEFID (WM_USER + 0)
#define DM_SETDEFID (WM_USER + 1)
#define DC_HASDEFID 0x534B

// WM_GETDLGCODE answers beyond those of messages.h.
#ifndef DLGC_HASSETSEL
#define DLGC_HASSETSEL 0x0008
#define DLGC_DEFPUSHBUTTON 0x0010
#define DLGC_UNDEFPUSHBUTTON 0x0020
#define DLGC_RADIOBUTTON 0x0040
#define DLGC_STATIC 0x0100
#define DLGC_BUTTON 0x2000
#endif

INT_PTR DialogBoxIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate, HWND owner, DLGPROC proc,
                                LPARAM param);
HWND CreateDialogIndirectParamW(HINSTANCE instance, LPCDLGTEMPLATEW dialogTemplate, HWND owner, DLGPROC proc,
                                LPARAM param);
// The same with the template found by name (MAKEINTRESOURCE id) in the module.
INT_PTR DialogBoxParamW(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC proc, LPARAM param);
HWND CreateDialogParamW(HINSTANCE instance, LPCWSTR name, HWND owner, DLGPROC proc, LPARAM param);
// Ends a modal dialog's loop with the result (the window goes when the loop
// ends); a modeless dialog is hidden and stays until it is destroyed.
BOOL EndDialog(HWND dialog, INT_PTR result);
// Handles the message when it is meant for the dialog or one of its
// controls: Tab and Shift+Tab move between tab stops, the arrows within a
// group, Enter presses the default button, Escape is Cancel. TRUE when the
// message was taken (and dispatched).
BOOL IsDialogMessageW(HWND dialog, MSG* msg);
inline BOOL IsDialogMessage(HWND dialog, MSG* msg) { return IsDialogMessageW(dialog, msg); }
LRESULT DefDlgProcW(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

// Dialog units of the dialog's font to pixels.
BOOL MapDialogRect(HWND dialog, RECT* rect);
LONG GetDialogBaseUnits();
HWND GetNextDlgTabItem(HWND dialog, HWND control, BOOL previous);
HWND GetNextDlgGroupItem(HWND dialog, HWND control, BOOL previous);

LRESULT SendDlgItemMessageW(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam);
inline LRESULT SendDlgItemMessage(HWND dialog, int id, UINT message, WPARAM wParam, LPARAM lParam) {
    return SendDlgItemMessageW(dialog, id, message, wParam, lParam);
}
UINT GetDlgItemTextW(HWND dialog, int id, LPWSTR text, int count);
BOOL SetDlgItemTextW(HWND dialog, int id, LPCWSTR text);
UINT GetDlgItemInt(HWND dialog, int id, BOOL* translated, BOOL isSigned);
BOOL SetDlgItemInt(HWND dialog, int id, UINT value, BOOL isSigned);
BOOL CheckDlgButton(HWND dialog, int id, UINT check);
UINT IsDlgButtonChecked(HWND dialog, int id);
BOOL CheckRadioButton(HWND dialog, int first, int last, int check);

// The device's plain message box: the text, the buttons of the type
// (MB_OK, MB_OKCANCEL, MB_YESNO, MB_YESNOCANCEL, MB_RETRYCANCEL,
// MB_ABORTRETRYIGNORE) centred on the screen, modal to the owner; the icon
// flags sound as MessageBeep. Answers the chosen button's id (Escape is
// Cancel where there is one, OK for a lone OK), 0 when it cannot be shown.
int MessageBoxW(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type);
inline int MessageBox(HWND owner, LPCWSTR text, LPCWSTR caption, UINT type) {
    return MessageBoxW(owner, text, caption, type);
}

namespace platform {

// One control of a template; sizes in dialog units.
struct DialogItemTemplate {
    DWORD style = 0;
    DWORD exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    WORD id = 0;
    std::u16string className;   // "static", "button", "edit", "combobox", ...
    std::u16string text;        // for icons and bitmaps: "#<resource id>"
};

struct DialogTemplate {
    DWORD style = 0;
    DWORD exStyle = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    WORD pointSize = 8;
    WORD weight = 400;
    std::u16string faceName = u"Tahoma";
    std::u16string title;
    std::vector<DialogItemTemplate> items;
};

// The byte form of a template, little-endian:
//   "DLGT" magic, u16 version 1, u32 total size (magic included),
//   u32 style, u32 extended style, i16 x, y, cx, cy, u16 point size,
//   u16 weight, text face, text title, u16 item count; per item u32 style,
//   u32 extended style, i16 x, y, cx, cy, u16 id, text class, text text.
//   A text is u16 length in UTF-16 units, then the units.
std::vector<BYTE> EncodeDialogTemplate(const DialogTemplate& dialog);
// Reads a template of at most `size` bytes (fewer when its own size says so);
// false when the bytes are not a sound template.
bool ParseDialogTemplate(const void* data, size_t size, DialogTemplate* dialog);

}  // namespace platform
