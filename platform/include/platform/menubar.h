#pragma once
// The shell's menu bar and full-screen dialogs. A menu bar is a window of
// class "menu_worker" along the bottom of the screen, made from a menu
// resource whose top-level items are its buttons: a plain item posts
// WM_COMMAND with its id to the owner, an item with a submenu opens that
// menu above the bar. Tool buttons with images may be added to it (the
// command bar). Menus are compiled resources of type RT_MENU in our own byte
// form (below), which LoadMenuW turns into a menu.

#include <string>
#include <vector>

#include "platform/menus.h"
#include "platform/modules.h"
#include "platform/types.h"
#include "platform/windows.h"

// SHCreateMenuBar
#define SHCMBF_EMPTYBAR 0x0001
#define SHCMBF_HIDDEN 0x0002
#define SHCMBF_HIDESIPBUTTON 0x0004
#define SHCMBF_COLORBK 0x0008
#define SHCMBF_HMENU 0x0010
struct SHMENUBARINFO {
    DWORD cbSize;
    HWND hwndParent;
    DWORD dwFlags;
    UINT nToolBarId;      // the menu resource of the bar
    HINSTANCE hInstRes;   // the module that holds it
    int nBmpId;
    int cBmpImages;
    HWND hwndMB;          // out: the bar
    COLORREF clrBk;
};
typedef SHMENUBARINFO* PSHMENUBARINFO;
BOOL SHCreateMenuBar(SHMENUBARINFO* info);
#define SHCMBM_GETSUBMENU (WM_USER + 401)   // lParam: the button's id -> its menu
#define SHCMBM_GETMENU (WM_USER + 402)      // -> the bar's menu

// Tool-bar messages the bar answers (wParam the command id unless said).
#define TB_ENABLEBUTTON (WM_USER + 1)       // lParam: enable
#define TB_CHECKBUTTON (WM_USER + 2)
#define TB_PRESSBUTTON (WM_USER + 3)
#define TB_HIDEBUTTON (WM_USER + 4)
#define TB_ISBUTTONENABLED (WM_USER + 9)
#define TB_SETSTATE (WM_USER + 17)          // lParam: TBSTATE_ bits
#define TB_GETSTATE (WM_USER + 18)
#define TB_ADDBITMAP (WM_USER + 19)
#define TB_ADDBUTTONS (WM_USER + 20)        // wParam count, lParam TBBUTTON*
#define TB_INSERTBUTTON (WM_USER + 21)
#define TB_DELETEBUTTON (WM_USER + 22)      // wParam: index
#define TB_GETBUTTON (WM_USER + 23)         // wParam index, lParam TBBUTTON*
#define TB_BUTTONCOUNT (WM_USER + 24)
#define TB_COMMANDTOINDEX (WM_USER + 25)
#define TB_SETIMAGELIST (WM_USER + 48)      // lParam: image list -> the previous one
#define TB_GETIMAGELIST (WM_USER + 49)
#define TB_SETTOOLTIPS (WM_USER + 81)       // wParam count, lParam LPWSTR* (copied)
#define TB_GETTOOLTIP (WM_USER + 82)        // wParam index -> the text or null (ours)

#define TBSTATE_CHECKED 0x01
#define TBSTATE_PRESSED 0x02
#define TBSTATE_ENABLED 0x04
#define TBSTATE_HIDDEN 0x08
#define TBSTYLE_BUTTON 0x00
#define TBSTYLE_SEP 0x01
#define TBSTYLE_CHECK 0x02
#define TBSTYLE_DROPDOWN 0x08
#define TBSTYLE_AUTOSIZE 0x10
#define TBN_BEGINDRAG (-701)

struct TBBUTTON {
    int iBitmap;
    int idCommand;
    BYTE fsState;
    BYTE fsStyle;
    BYTE bReserved[2];
    DWORD_PTR dwData;
    INT_PTR iString;
};
typedef TBBUTTON* LPTBBUTTON;

// Adds the bitmap resource's images (each `width` wide) to a command bar.
int CommandBar_AddBitmap(HWND bar, HINSTANCE instance, int bitmapId, int images, int width, int height);

// Full-screen dialogs.
#define SHIDIM_FLAGS 0x0001
#define SHIDIF_DONEBUTTON 0x0001
#define SHIDIF_SIZEDLG 0x0002
#define SHIDIF_SIZEDLGFULLSCREEN 0x0004
#define SHIDIF_SIPDOWN 0x0008
#define SHIDIF_FULLSCREENNOMENUBAR 0x0010
struct SHINITDLGINFO {
    DWORD dwMask;
    HWND hDlg;
    DWORD dwFlags;
};
typedef SHINITDLGINFO* PSHINITDLGINFO;
// Sizes the dialog to the screen below the task bar: above the menu bar
// (SHIDIF_SIZEDLGFULLSCREEN), down to the screen's bottom
// (SHIDIF_FULLSCREENNOMENUBAR) or above the input panel (SHIDIF_SIZEDLG);
// remembers whether the title bar's Done button shows.
BOOL SHInitDialog(SHINITDLGINFO* info);
// Shows (SHDB_SHOW) or hides (SHDB_HIDE) the Done button of the window's title bar.
#define SHDB_SHOW 0x0001
#define SHDB_HIDE 0x0002
BOOL SHDoneButton(HWND window, DWORD state);

HMENU LoadMenuW(HINSTANCE instance, LPCWSTR name);
inline HMENU LoadMenu(HINSTANCE instance, LPCWSTR name) { return LoadMenuW(instance, name); }

namespace platform {

// Whether the window's Done button shows (SHInitDialog, SHDoneButton).
bool DoneButtonShown(HWND window);

// One item of a menu template.
struct MenuItemTemplate {
    UINT flags = 0;   // MF_GRAYED, MF_CHECKED, MF_SEPARATOR; MF_POPUP when it has items
    WORD id = 0;
    std::u16string text;
    std::vector<MenuItemTemplate> items;
};

// The byte form, little-endian: "MNUT" magic, u16 version 1, u32 total
// size, then the item list: u16 count, per item u16 flags, u16 id, text
// (u16 length, UTF-16 units) and, with MF_POPUP, its own item list. At most
// 8 levels deep.
std::vector<BYTE> EncodeMenuTemplate(const std::vector<MenuItemTemplate>& items);
bool ParseMenuTemplate(const void* data, size_t size, std::vector<MenuItemTemplate>* items);

}  // namespace platform
