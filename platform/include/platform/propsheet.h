#pragma once
// The device's property sheet: a full-screen modal window with a title line
// at the top, the pages (child dialogs from templates) below it and a tab
// control (id 0x3020) for choosing them. Pages hear PSN_ notifications
// (answers through DWL_MSGRESULT); the sheet answers PSM_ messages. OK
// (IDOK, PSM_PRESSBUTTON) asks every created page with PSN_APPLY and ends
// when none refuses; Cancel asks the current page with PSN_QUERYCANCEL.

#include "platform/dialogs.h"
#include "platform/notify.h"
#include "platform/types.h"
#include "platform/windows.h"

struct PROPSHEETPAGEW;
typedef UINT (*LPFNPSPCALLBACKW)(HWND, UINT, PROPSHEETPAGEW*);
typedef int (*PFNPROPSHEETCALLBACK)(HWND, UINT, LPARAM);

#define PSP_DEFAULT 0x0000
#define PSP_DLGINDIRECT 0x0001
#define PSP_USETITLE 0x0008
#define PSP_USECALLBACK 0x0080
#define PSP_PREMATURE 0x0400    // made with the sheet, not when first shown

struct PROPSHEETPAGEW {
    DWORD dwSize;
    DWORD dwFlags;
    HINSTANCE hInstance;
    union {
        LPCWSTR pszTemplate;
        LPCDLGTEMPLATEW pResource;   // PSP_DLGINDIRECT
    };
    HICON hIcon;
    LPCWSTR pszTitle;                // PSP_USETITLE: a text or a string id
    DLGPROC pfnDlgProc;
    LPARAM lParam;
    LPFNPSPCALLBACKW pfnCallback;
    UINT* pcRefParent;
};
typedef PROPSHEETPAGEW* LPPROPSHEETPAGEW;
typedef const PROPSHEETPAGEW* LPCPROPSHEETPAGEW;

#define PSH_DEFAULT 0x0000
#define PSH_PROPTITLE 0x0001
#define PSH_PROPSHEETPAGE 0x0008
#define PSH_USEPSTARTPAGE 0x0040
#define PSH_NOAPPLYNOW 0x0080
#define PSH_USECALLBACK 0x0100
#define PSH_MAXIMIZE 0x2000

struct PROPSHEETHEADERW {
    DWORD dwSize;
    DWORD dwFlags;
    HWND hwndParent;
    HINSTANCE hInstance;
    HICON hIcon;
    LPCWSTR pszCaption;
    UINT nPages;
    union {
        UINT nStartPage;
        LPCWSTR pStartPage;
    };
    LPCPROPSHEETPAGEW ppsp;          // PSH_PROPSHEETPAGE: nPages records
    PFNPROPSHEETCALLBACK pfnCallback;
};
typedef PROPSHEETHEADERW* LPPROPSHEETHEADERW;
typedef const PROPSHEETHEADERW* LPCPROPSHEETHEADERW;

// The sheet callback's messages.
#define PSCB_INITIALIZED 1   // the sheet window and its controls exist, no page yet
#define PSCB_PRECREATE 2
#define PSCB_GETVERSION 5
#define PSCB_GETTITLE 6      // lParam: WCHAR[PSTITLE_MAX] with the caption, may be rewritten
#define PSCB_GETLINKTEXT 7   // lParam: WCHAR[PSTITLE_MAX], empty
#define PSTITLE_MAX 128

// Notifications to the pages (WM_NOTIFY with a PSHNOTIFY).
#define PSN_FIRST (-200)
#define PSN_SETACTIVE (PSN_FIRST - 0)
#define PSN_KILLACTIVE (PSN_FIRST - 1)   // nonzero answer: the page keeps the focus
#define PSN_APPLY (PSN_FIRST - 2)
#define PSN_RESET (PSN_FIRST - 3)
#define PSN_HELP (PSN_FIRST - 5)
#define PSN_QUERYCANCEL (PSN_FIRST - 9)  // nonzero answer: the sheet stays
#define PSNRET_NOERROR 0
#define PSNRET_INVALID 1                 // the sheet stays and shows the page that refused
#define PSNRET_INVALID_NOCHANGEPAGE 2    // the sheet stays on its current page

struct PSHNOTIFY {
    NMHDR hdr;
    LPARAM lParam;
};
typedef PSHNOTIFY* LPPSHNOTIFY;

// Messages to the sheet.
#define PSM_SETCURSEL (WM_USER + 101)        // wParam index -> TRUE when that page is shown
#define PSM_REMOVEPAGE (WM_USER + 102)
#define PSM_CHANGED (WM_USER + 104)          // wParam: the page that changed
#define PSM_UNCHANGED (WM_USER + 109)
#define PSM_PRESSBUTTON (WM_USER + 113)      // wParam PSBTN_
#define PSM_SETCURSELID (WM_USER + 114)      // lParam: the page's template id
#define PSM_GETTABCONTROL (WM_USER + 116)
#define PSM_ISDIALOGMESSAGE (WM_USER + 117)
#define PSM_GETCURRENTPAGEHWND (WM_USER + 118)
#define PSBTN_OK 3
#define PSBTN_CANCEL 5
#define PSBTN_HELP 6

// The sheet's own controls.
#define IDC_PROPSHEET_TABS 0x3020
#define IDC_PROPSHEET_TITLE 0x3028

// Runs the sheet modally: 1 when it ended with OK, 0 with Cancel, -1 when it
// could not be shown (no pages, a start page without a template).
INT_PTR PropertySheetW(LPCPROPSHEETHEADERW header);
inline INT_PTR PropertySheet(LPCPROPSHEETHEADERW header) { return PropertySheetW(header); }
