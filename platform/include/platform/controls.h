#pragma once
// The static and button controls (window classes "static" and "button",
// always registered), drawn through our GDI with the colours the parent
// answers to WM_CTLCOLORSTATIC and WM_CTLCOLORBTN. Buttons tell their parent
// with WM_COMMAND (BN_ codes in the high word); an owner-drawn button asks it
// to draw with WM_DRAWITEM.

#include "platform/messages.h"
#include "platform/types.h"

#define WC_STATIC u"static"
#define WC_BUTTON u"button"

// Static styles.
#define SS_LEFT 0x00000000L
#define SS_CENTER 0x00000001L
#define SS_RIGHT 0x00000002L
#define SS_ICON 0x00000003L
#define SS_LEFTNOWORDWRAP 0x0000000CL
#define SS_BITMAP 0x0000000EL
#define SS_TYPEMASK 0x0000001FL
#define SS_NOTIFY 0x00000100L
#define SS_CENTERIMAGE 0x00000200L
#define SS_NOPREFIX 0x00000080L

#define STM_SETIMAGE 0x0172
#define STM_GETIMAGE 0x0173
#define STN_CLICKED 0

// Button styles.
#define BS_PUSHBUTTON 0x00000000L
#define BS_DEFPUSHBUTTON 0x00000001L
#define BS_CHECKBOX 0x00000002L
#define BS_AUTOCHECKBOX 0x00000003L
#define BS_RADIOBUTTON 0x00000004L
#define BS_3STATE 0x00000005L
#define BS_AUTO3STATE 0x00000006L
#define BS_GROUPBOX 0x00000007L
#define BS_AUTORADIOBUTTON 0x00000009L
#define BS_OWNERDRAW 0x0000000BL
#define BS_TYPEMASK 0x0000000FL
#define BS_LEFTTEXT 0x00000020L
#define BS_MULTILINE 0x00002000L
#define BS_NOTIFY 0x00004000L

#define BM_GETCHECK 0x00F0
#define BM_SETCHECK 0x00F1
#define BM_GETSTATE 0x00F2
#define BM_SETSTATE 0x00F3
#define BM_SETSTYLE 0x00F4
#define BM_CLICK 0x00F5

#define BST_UNCHECKED 0x0000
#define BST_CHECKED 0x0001
#define BST_INDETERMINATE 0x0002
#define BST_PUSHED 0x0004
#define BST_FOCUS 0x0008

#define BN_CLICKED 0
#define BN_SETFOCUS 6
#define BN_KILLFOCUS 7

// Owner-draw records (DRAWITEMSTRUCT in windows.h).
#define ODT_MENU 1
#define ODT_LISTBOX 2
#define ODT_COMBOBOX 3
#define ODT_BUTTON 4
#define ODT_STATIC 5
#define ODA_DRAWENTIRE 0x0001
#define ODA_SELECT 0x0002
#define ODA_FOCUS 0x0004
#define ODS_SELECTED 0x0001
#define ODS_GRAYED 0x0002
#define ODS_DISABLED 0x0004
#define ODS_CHECKED 0x0008
#define ODS_FOCUS 0x0010

// Owner-drawn items tell their height before they are drawn.
#ifndef WM_MEASUREITEM
#define WM_MEASUREITEM 0x002C
#endif
struct MEASUREITEMSTRUCT {
    UINT CtlType;
    UINT CtlID;
    UINT itemID;
    UINT itemWidth;
    UINT itemHeight;
    ULONG_PTR itemData;
};

// The progress bar (window class "msctls_progress32", always registered): a
// bar filled in proportion to its position within its range.
#define PROGRESS_CLASSW u"msctls_progress32"
#define PBS_SMOOTH 0x01
#define PBS_VERTICAL 0x04
#define PBM_SETRANGE (WM_USER + 1)     // lParam: MAKELPARAM(low, high) -> the previous range
#define PBM_SETPOS (WM_USER + 2)       // -> the previous position
#define PBM_DELTAPOS (WM_USER + 3)
#define PBM_SETSTEP (WM_USER + 4)
#define PBM_STEPIT (WM_USER + 5)
#define PBM_SETRANGE32 (WM_USER + 6)   // wParam low, lParam high
#define PBM_GETRANGE (WM_USER + 7)     // wParam: TRUE for the low end
#define PBM_GETPOS (WM_USER + 8)
#define PBM_SETBARCOLOR (WM_USER + 9)

// The tab control (window class "SysTabControl32", always registered): a row
// of tabs with texts, one of them selected. A tap on another tab asks the
// parent with TCN_SELCHANGING (a nonzero answer keeps the selection), then
// selects it and tells TCN_SELCHANGE; TCM_SETCURSEL selects without asking.
// With TCS_BOTTOM the tabs hang below the page they belong to.
#define WC_TABCONTROLW u"SysTabControl32"
#define TCS_BOTTOM 0x0002
#define TCS_FOCUSNEVER 0x8000

#define TCIF_TEXT 0x0001
#define TCIF_IMAGE 0x0002
#define TCIF_PARAM 0x0008
struct TCITEMW {
    UINT mask;
    DWORD dwState;
    DWORD dwStateMask;
    LPWSTR pszText;
    int cchTextMax;
    int iImage;
    LPARAM lParam;
};
typedef TCITEMW* LPTCITEMW;

#define TCM_FIRST 0x1300
#define TCM_GETITEMCOUNT (TCM_FIRST + 4)
#define TCM_DELETEITEM (TCM_FIRST + 8)        // wParam: index
#define TCM_DELETEALLITEMS (TCM_FIRST + 9)
#define TCM_GETITEMRECT (TCM_FIRST + 10)      // wParam index, lParam RECT* (client coordinates)
#define TCM_GETCURSEL (TCM_FIRST + 11)        // -> index or -1
#define TCM_SETCURSEL (TCM_FIRST + 12)        // wParam index -> the previous one or -1
#define TCM_HITTEST (TCM_FIRST + 13)          // lParam TCHITTESTINFO* -> index or -1
#define TCM_ADJUSTRECT (TCM_FIRST + 40)       // wParam FALSE: window -> page area
#define TCM_GETCURFOCUS (TCM_FIRST + 47)
#define TCM_SETCURFOCUS (TCM_FIRST + 48)
#define TCM_GETITEMW (TCM_FIRST + 60)         // wParam index, lParam TCITEMW*
#define TCM_SETITEMW (TCM_FIRST + 61)
#define TCM_INSERTITEMW (TCM_FIRST + 62)      // wParam index, lParam TCITEMW* -> the new index or -1

#define TCN_SELCHANGE (-551)
#define TCN_SELCHANGING (-552)

#define TCHT_NOWHERE 0x0001
#define TCHT_ONITEM 0x0006
struct TCHITTESTINFO {
    POINT pt;
    UINT flags;
};

// The combo box (window class "combobox", always registered): a list of
// texts with item data and one selection, shown as a drop-down list
// (CBS_DROPDOWNLIST: the chosen text and an arrow; a tap or F4 opens the
// list) or with an edit field (CBS_DROPDOWN: the text may be typed; the
// arrow opens the list). The parent hears WM_COMMAND with CBN_ codes.
#define WC_COMBOBOXW u"combobox"
#define CBS_SIMPLE 0x0001L
#define CBS_DROPDOWN 0x0002L
#define CBS_DROPDOWNLIST 0x0003L
#define CBS_TYPEMASK 0x0003L
#define CBS_AUTOHSCROLL 0x0040L
#define CBS_SORT 0x0100L

#define CB_ERR (-1)
#define CB_GETEDITSEL 0x0140
#define CB_LIMITTEXT 0x0141
#define CB_SETEDITSEL 0x0142
#define CB_ADDSTRING 0x0143         // lParam text -> index
#define CB_DELETESTRING 0x0144      // -> items left
#define CB_GETCOUNT 0x0146
#define CB_GETCURSEL 0x0147
#define CB_GETLBTEXT 0x0148         // wParam index, lParam buffer -> length
#define CB_GETLBTEXTLEN 0x0149
#define CB_INSERTSTRING 0x014A      // wParam index (-1: the end)
#define CB_RESETCONTENT 0x014B
#define CB_FINDSTRING 0x014C        // wParam start (-1: all), lParam prefix -> index (no case)
#define CB_SELECTSTRING 0x014D
#define CB_SETCURSEL 0x014E         // wParam index (-1: none)
#define CB_SHOWDROPDOWN 0x014F
#define CB_GETITEMDATA 0x0150
#define CB_SETITEMDATA 0x0151
#define CB_GETDROPPEDSTATE 0x0157
#define CB_FINDSTRINGEXACT 0x0158

#define CBN_ERRSPACE (-1)
#define CBN_SELCHANGE 1
#define CBN_DBLCLK 2
#define CBN_SETFOCUS 3
#define CBN_KILLFOCUS 4
#define CBN_EDITCHANGE 5
#define CBN_EDITUPDATE 6
#define CBN_DROPDOWN 7
#define CBN_CLOSEUP 8
#define CBN_SELENDOK 9
#define CBN_SELENDCANCEL 10
