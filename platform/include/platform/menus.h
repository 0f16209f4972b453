#pragma once
// Platform menus: popup menus of text items, separators and submenus built
// with the menu calls, and TrackPopupMenuEx, which shows one at a point in a
// modal loop of its own (pen and keys) and answers or posts the chosen
// command. Menus are drawn with the system colours and font.

#include "platform/types.h"

// Item flags (AppendMenuW, InsertMenuW, GetMenuState).
#define MF_STRING 0x0000
#define MF_ENABLED 0x0000
#define MF_UNCHECKED 0x0000
#define MF_BYCOMMAND 0x0000
#define MF_GRAYED 0x0001
#define MF_DISABLED 0x0002
#define MF_CHECKED 0x0008
#define MF_POPUP 0x0010
#define MF_OWNERDRAW 0x0100
#define MF_BYPOSITION 0x0400
#define MF_SEPARATOR 0x0800

// TrackPopupMenuEx flags.
#define TPM_LEFTALIGN 0x0000
#define TPM_TOPALIGN 0x0000
#define TPM_CENTERALIGN 0x0004
#define TPM_RIGHTALIGN 0x0008
#define TPM_VCENTERALIGN 0x0010
#define TPM_BOTTOMALIGN 0x0020
#define TPM_NONOTIFY 0x0080
#define TPM_RETURNCMD 0x0100

#ifndef WM_INITMENUPOPUP
#define WM_INITMENUPOPUP 0x0117
#endif

struct TPMPARAMS {
    UINT cbSize;
    RECT rcExclude;   // screen area the menu must not cover
};
typedef TPMPARAMS* LPTPMPARAMS;

HMENU CreateMenu();
HMENU CreatePopupMenu();
// Destroys the menu and the submenus it holds.
BOOL DestroyMenu(HMENU menu);
BOOL IsMenu(HMENU menu);
// idOrMenu: the command id, or the submenu (HMENU) with MF_POPUP; the menu then owns the submenu.
BOOL AppendMenuW(HMENU menu, UINT flags, UINT_PTR idOrMenu, LPCWSTR text);
// position -1 (with MF_BYPOSITION) appends.
BOOL InsertMenuW(HMENU menu, UINT position, UINT flags, UINT_PTR idOrMenu, LPCWSTR text);
// DeleteMenu destroys a submenu item's menu; RemoveMenu leaves it to the caller.
BOOL DeleteMenu(HMENU menu, UINT position, UINT flags);
BOOL RemoveMenu(HMENU menu, UINT position, UINT flags);
// The previous state (MF_GRAYED | MF_DISABLED, MF_CHECKED), -1 when there is no such item.
BOOL EnableMenuItem(HMENU menu, UINT item, UINT flags);
DWORD CheckMenuItem(HMENU menu, UINT item, UINT flags);
int GetMenuItemCount(HMENU menu);
// -1 for submenu items and positions without an item; 0 for separators.
UINT GetMenuItemID(HMENU menu, int position);
// The item's flags; for a submenu item the low byte holds the flags and the
// high byte the submenu's item count. -1 without such an item.
UINT GetMenuState(HMENU menu, UINT item, UINT flags);
HMENU GetSubMenu(HMENU menu, int position);
int GetMenuStringW(HMENU menu, UINT item, LPWSTR text, int capacity, UINT flags);
// The item's screen rectangle as the menu was last shown.
BOOL GetMenuItemRect(HWND window, HMENU menu, UINT position, RECT* rect);

// What GetMenuItemInfoW reads of an item (fMask says which fields).
#define MIIM_STATE 0x00000001
#define MIIM_ID 0x00000002
#define MIIM_SUBMENU 0x00000004
#define MIIM_CHECKMARKS 0x00000008
#define MIIM_TYPE 0x00000010
#define MIIM_DATA 0x00000020
#define MFT_STRING MF_STRING
#define MFT_OWNERDRAW MF_OWNERDRAW
#define MFT_SEPARATOR MF_SEPARATOR
#define MFS_GRAYED 0x00000003
#define MFS_DISABLED MFS_GRAYED
#define MFS_CHECKED MF_CHECKED
#define MFS_ENABLED 0x00000000
struct MENUITEMINFOW {
    UINT cbSize;
    UINT fMask;
    UINT fType;
    UINT fState;
    UINT wID;
    HMENU hSubMenu;
    HBITMAP hbmpChecked;
    HBITMAP hbmpUnchecked;
    ULONG_PTR dwItemData;
    LPWSTR dwTypeData;   // text buffer (MIIM_TYPE), cch characters
    UINT cch;
};
typedef MENUITEMINFOW* LPMENUITEMINFOW;
// FALSE when there is no such item. With MIIM_TYPE and a buffer the text is
// copied (cut to cch - 1 and terminated) and cch becomes its length.
BOOL GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFOW* info);

// Shows the menu with its top-left at x, y (screen) for the owner window and
// runs until an item is chosen or the menu is dismissed (a tap outside it,
// Escape, WM_CANCELMODE). With TPM_RETURNCMD the answer is the chosen
// command (0 for none); otherwise WM_COMMAND is posted to the owner and the
// answer is TRUE when something was chosen.
BOOL TrackPopupMenuEx(HMENU menu, UINT flags, int x, int y, HWND owner, LPTPMPARAMS params);
BOOL TrackPopupMenu(HMENU menu, UINT flags, int x, int y, int reserved, HWND owner, const RECT* unused);
