#pragma once
// The tree-view control: a child window of class "SysTreeView32" that shows a
// hierarchy of items with indentation, lines, expand buttons, images and
// texts, and tells its parent about selection, expansion and deletion with
// WM_NOTIFY. An item's children value may be left to the parent
// (I_CHILDRENCALLBACK), so that children are found only when asked for.

#include "platform/imagelist.h"
#include "platform/notify.h"
#include "platform/types.h"

SUITE_DECLARE_HANDLE(HTREEITEM);

#define WC_TREEVIEWW u"SysTreeView32"
#define WC_TREEVIEW WC_TREEVIEWW

// ---- Common-control start-up ------------------------------------------------
struct INITCOMMONCONTROLSEX {
    DWORD dwSize;
    DWORD dwICC;
};
typedef INITCOMMONCONTROLSEX* LPINITCOMMONCONTROLSEX;
#define ICC_TREEVIEW_CLASSES 0x00000002
// Registers the window classes named in dwICC (a second call is harmless).
BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* init);

// ---- Styles -----------------------------------------------------------------
#define TVS_HASBUTTONS 0x0001
#define TVS_HASLINES 0x0002
#define TVS_LINESATROOT 0x0004
#define TVS_EDITLABELS 0x0008
#define TVS_DISABLEDRAGDROP 0x0010
#define TVS_SHOWSELALWAYS 0x0020
#define TVS_NOTOOLTIPS 0x0080
#define TVS_CHECKBOXES 0x0100
#define TVS_SINGLEEXPAND 0x0400
#define TVS_NOSCROLL 0x2000
#define TVS_NOHSCROLL 0x8000

// ---- Items ------------------------------------------------------------------
#define TVI_ROOT (reinterpret_cast<HTREEITEM>(static_cast<ULONG_PTR>(-0x10000)))
#define TVI_FIRST (reinterpret_cast<HTREEITEM>(static_cast<ULONG_PTR>(-0x0FFFF)))
#define TVI_LAST (reinterpret_cast<HTREEITEM>(static_cast<ULONG_PTR>(-0x0FFFE)))
#define TVI_SORT (reinterpret_cast<HTREEITEM>(static_cast<ULONG_PTR>(-0x0FFFD)))

#define TVIF_TEXT 0x0001
#define TVIF_IMAGE 0x0002
#define TVIF_PARAM 0x0004
#define TVIF_STATE 0x0008
#define TVIF_HANDLE 0x0010
#define TVIF_SELECTEDIMAGE 0x0020
#define TVIF_CHILDREN 0x0040

#define TVIS_SELECTED 0x0002
#define TVIS_CUT 0x0004
#define TVIS_DROPHILITED 0x0008
#define TVIS_BOLD 0x0010
#define TVIS_EXPANDED 0x0020
#define TVIS_EXPANDEDONCE 0x0040
#define TVIS_EXPANDPARTIAL 0x0080
#define TVIS_OVERLAYMASK 0x0F00
#define TVIS_STATEIMAGEMASK 0xF000
#define TVIS_USERMASK 0xF000

#define I_CHILDRENCALLBACK (-1)
#define LPSTR_TEXTCALLBACKW (reinterpret_cast<LPWSTR>(static_cast<LONG_PTR>(-1)))
#define I_IMAGECALLBACK (-1)
#define I_IMAGENONE (-2)

struct TVITEMW {
    UINT mask;
    HTREEITEM hItem;
    UINT state;
    UINT stateMask;
    LPWSTR pszText;
    int cchTextMax;
    int iImage;
    int iSelectedImage;
    int cChildren;
    LPARAM lParam;
};
typedef TVITEMW TVITEM;
typedef TVITEMW* LPTVITEMW;

struct TVINSERTSTRUCTW {
    HTREEITEM hParent;
    HTREEITEM hInsertAfter;
    TVITEMW item;
};
typedef TVINSERTSTRUCTW TVINSERTSTRUCT;

struct TVHITTESTINFO {
    POINT pt;
    UINT flags;
    HTREEITEM hItem;
};

#define TVHT_NOWHERE 0x0001
#define TVHT_ONITEMICON 0x0002
#define TVHT_ONITEMLABEL 0x0004
#define TVHT_ONITEM (TVHT_ONITEMICON | TVHT_ONITEMLABEL | TVHT_ONITEMSTATEICON)
#define TVHT_ONITEMINDENT 0x0008
#define TVHT_ONITEMBUTTON 0x0010
#define TVHT_ONITEMRIGHT 0x0020
#define TVHT_ONITEMSTATEICON 0x0040
#define TVHT_ABOVE 0x0100
#define TVHT_BELOW 0x0200
#define TVHT_TORIGHT 0x0400
#define TVHT_TOLEFT 0x0800

// ---- Messages ---------------------------------------------------------------
#define TV_FIRST 0x1100
#define TVM_DELETEITEM (TV_FIRST + 1)           // lParam item or TVI_ROOT (all)
#define TVM_EXPAND (TV_FIRST + 2)               // wParam TVE_*, lParam item
#define TVM_GETITEMRECT (TV_FIRST + 4)          // wParam text only, lParam RECT* holding the item
#define TVM_GETCOUNT (TV_FIRST + 5)
#define TVM_GETINDENT (TV_FIRST + 6)
#define TVM_SETINDENT (TV_FIRST + 7)
#define TVM_GETIMAGELIST (TV_FIRST + 8)         // wParam TVSIL_*
#define TVM_SETIMAGELIST (TV_FIRST + 9)         // wParam TVSIL_*, lParam list -> previous list
#define TVM_GETNEXTITEM (TV_FIRST + 10)         // wParam TVGN_*, lParam item
#define TVM_SELECTITEM (TV_FIRST + 11)          // wParam TVGN_CARET or TVGN_FIRSTVISIBLE, lParam item
#define TVM_GETVISIBLECOUNT (TV_FIRST + 16)
#define TVM_HITTEST (TV_FIRST + 17)             // lParam TVHITTESTINFO* -> item
#define TVM_SORTCHILDREN (TV_FIRST + 19)        // wParam recurse, lParam parent item
#define TVM_ENSUREVISIBLE (TV_FIRST + 20)       // lParam item
#define TVM_SETITEMHEIGHT (TV_FIRST + 27)       // wParam height (-1 the default) -> previous
#define TVM_GETITEMHEIGHT (TV_FIRST + 28)
#define TVM_SETBKCOLOR (TV_FIRST + 29)          // lParam COLORREF (CLR_NONE: system colour) -> previous
#define TVM_SETTEXTCOLOR (TV_FIRST + 30)
#define TVM_GETBKCOLOR (TV_FIRST + 31)
#define TVM_GETTEXTCOLOR (TV_FIRST + 32)
#define TVM_GETITEMSTATE (TV_FIRST + 39)        // wParam item, lParam mask -> state
#define TVM_INSERTITEMW (TV_FIRST + 50)         // lParam TVINSERTSTRUCTW* -> item
#define TVM_GETITEMW (TV_FIRST + 62)            // lParam TVITEMW*
#define TVM_SETITEMW (TV_FIRST + 63)            // lParam TVITEMW*
#define TVM_INSERTITEM TVM_INSERTITEMW
#define TVM_GETITEM TVM_GETITEMW
#define TVM_SETITEM TVM_SETITEMW

#define TVE_COLLAPSE 0x0001
#define TVE_EXPAND 0x0002
#define TVE_TOGGLE 0x0003
#define TVE_EXPANDPARTIAL 0x4000
#define TVE_COLLAPSERESET 0x8000

#define TVSIL_NORMAL 0
#define TVSIL_STATE 2

#define TVGN_ROOT 0x0000
#define TVGN_NEXT 0x0001
#define TVGN_PREVIOUS 0x0002
#define TVGN_PARENT 0x0003
#define TVGN_CHILD 0x0004
#define TVGN_FIRSTVISIBLE 0x0005
#define TVGN_NEXTVISIBLE 0x0006
#define TVGN_PREVIOUSVISIBLE 0x0007
#define TVGN_DROPHILITE 0x0008
#define TVGN_CARET 0x0009
#define TVGN_LASTVISIBLE 0x000A

// ---- Notifications ----------------------------------------------------------
#define TVN_FIRST (0U - 400U)
#define TVN_KEYDOWN (TVN_FIRST - 12)            // NMTVKEYDOWN
#define TVN_SELCHANGINGW (TVN_FIRST - 50)       // NMTREEVIEWW; nonzero answer keeps the old selection
#define TVN_SELCHANGEDW (TVN_FIRST - 51)        // NMTREEVIEWW
#define TVN_GETDISPINFOW (TVN_FIRST - 52)       // NMTVDISPINFOW: fill item.cChildren for TVIF_CHILDREN
#define TVN_SETDISPINFOW (TVN_FIRST - 53)
#define TVN_ITEMEXPANDINGW (TVN_FIRST - 54)     // NMTREEVIEWW; nonzero answer stops the change
#define TVN_ITEMEXPANDEDW (TVN_FIRST - 55)      // NMTREEVIEWW
#define TVN_DELETEITEMW (TVN_FIRST - 58)        // NMTREEVIEWW, itemOld the item going
#define TVN_SELCHANGING TVN_SELCHANGINGW
#define TVN_SELCHANGED TVN_SELCHANGEDW
#define TVN_GETDISPINFO TVN_GETDISPINFOW
#define TVN_ITEMEXPANDING TVN_ITEMEXPANDINGW
#define TVN_ITEMEXPANDED TVN_ITEMEXPANDEDW
#define TVN_DELETEITEM TVN_DELETEITEMW

// NMTREEVIEWW.action of selection changes.
#define TVC_UNKNOWN 0x0000
#define TVC_BYMOUSE 0x0001
#define TVC_BYKEYBOARD 0x0002

struct NMTREEVIEWW {
    NMHDR hdr;
    UINT action;          // TVC_* for selection changes, TVE_* for expansion
    TVITEMW itemOld;
    TVITEMW itemNew;
    POINT ptDrag;
};
typedef NMTREEVIEWW NMTREEVIEW;
typedef NMTREEVIEWW* LPNMTREEVIEWW;

struct NMTVDISPINFOW {
    NMHDR hdr;
    TVITEMW item;
};
typedef NMTVDISPINFOW NMTVDISPINFO;

struct NMTVKEYDOWN {
    NMHDR hdr;
    WORD wVKey;
    UINT flags;
};

namespace platform {

// Live tree items of every tree-view window, for tests that check nothing is left behind.
size_t LiveTreeItemCount();

}  // namespace platform
