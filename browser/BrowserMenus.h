#pragma once
// The browser's command groups ("Send To", "Edit", "Image", "File", "Sort",
// "View Mode") and the selection flags that decide their entries, shared by
// the browser's popups and the viewer's menus.
#include "platform/types.h"

class MainBrowserWnd;
class PopupMenu;
struct LayoutNode;
struct MenuItem;

// Selection flags (MainBrowserWnd::GetSelectionFlags).
constexpr DWORD SELECTION_PICTURE = 0x40000;
constexpr DWORD SELECTION_FOLDER = 0x80000;
constexpr DWORD SELECTION_ALBUM = 0x100000;
constexpr DWORD SELECTION_SEVERAL = 0x200000;
constexpr DWORD SELECTION_ALBUM_ENTRY = 0x800000;
constexpr DWORD SELECTION_GPS = 0x1000000;
constexpr DWORD SELECTION_JPEG = 0x2000000;

// Command groups.
constexpr UINT GROUP_SEND_TO = 1107;
constexpr UINT GROUP_EDIT = 1289;
constexpr UINT GROUP_IMAGE = 1570;
constexpr UINT GROUP_FILE = 4393;
constexpr UINT GROUP_SORT = 1219;
constexpr UINT GROUP_VIEW_MODE = 1397;

// "NotSupportedAccessories" bits of the Browser settings.
constexpr DWORD ACCESSORY_NO_INFRARED = 0x2;
constexpr DWORD ACCESSORY_NO_GPS = 0x8;
constexpr DWORD ACCESSORY_NO_BLUETOOTH = 0x10;

// Row flags and icons of the menus.
constexpr DWORD MENU_ITEM_ARROW = 64;
constexpr UINT ID_UPLOAD_TO = 1159;
constexpr UINT ID_MENU_BACK = 1126;

// Adds one command group to the menu's root page, as a submenu (itemFlags
// with 2) or inline under an optional title row; for "View Mode" the
// selection flags are the current view mode. The last row appended, null
// when nothing was appended (memory ran out).
MenuItem* AppendCommandMenu(PopupMenu* menu, UINT group, const WCHAR* caption, int icon, DWORD itemFlags,
                            DWORD selectionFlags);

// The skin's menu layout of the browser and the viewer ("BrowserMenu"); null
// lets a popup menu take the skin's first menu.
LayoutNode* BrowserMenuNode();
// The "Action" popup for the selection flags and the "Menu" popup of the
// browser's page kind (BrowserCommands.cpp).
void BuildActionMenu(MainBrowserWnd* browser, PopupMenu* menu, DWORD selectionFlags);
void BuildMenuPopup(MainBrowserWnd* browser, PopupMenu* menu);
