// GetMenuItemInfoW on the menu calls: one item's id, submenu, state and text.

#include <algorithm>
#include <string>

#include "platform/menus.h"
#include "platform/windows.h"

// Reports one item through the public menu calls, writing just the fields that fMask asks for. A
// struct that is too small, or a bad handle, fails before anything is written.
BOOL GetMenuItemInfoW(HMENU menu, UINT item, BOOL byPosition, MENUITEMINFOW* info) {
    if (!info || info->cbSize < sizeof(MENUITEMINFOW) || !IsMenu(menu)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    const UINT by = byPosition ? MF_BYPOSITION : MF_BYCOMMAND;
    const UINT state = GetMenuState(menu, item, by);
    // This must come before the flag tests, because a result of all ones would also look like a
    // submenu.
    if (state == static_cast<UINT>(-1)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    // An item's position, for the calls that take one.
    int position = static_cast<int>(item);
    // The search covers this menu's own items. A command found inside a submenu keeps position -1,
    // and its ID is then answered from item itself.
    if (!byPosition) {
        position = -1;
        const int n = GetMenuItemCount(menu);
        for (int i = 0; i < n; ++i)
            if (GetMenuItemID(menu, i) == item) {
                position = i;
                break;
            }
    }
    HMENU sub = (state & MF_POPUP) && position >= 0 ? GetSubMenu(menu, position) : nullptr;
    if (info->fMask & MIIM_ID) info->wID = sub ? 0 : (position >= 0 ? GetMenuItemID(menu, position) : item);
    if (info->fMask & MIIM_SUBMENU) info->hSubMenu = sub;
    if (info->fMask & MIIM_STATE) {
        // For a submenu, GetMenuState puts the item count in the second byte. Eight items give
        // 0x800, which equals MF_SEPARATOR, so that byte is masked off.
        const UINT flags = sub ? state & 0xFF : state;
        info->fState = ((flags & (MF_GRAYED | MF_DISABLED)) ? MFS_GRAYED : 0) | (flags & MF_CHECKED);
    }
    if (info->fMask & MIIM_TYPE) {
        info->fType = (sub ? state & 0xFF : state) & (MF_SEPARATOR | MF_OWNERDRAW);
        if (info->dwTypeData && info->cch > 0) {
            const int n = GetMenuStringW(menu, item, info->dwTypeData, static_cast<int>(info->cch), by);
            info->cch = static_cast<UINT>(std::max(n, 0));
        } else {
            WCHAR buffer[256];
            info->cch = static_cast<UINT>(std::max(GetMenuStringW(menu, item, buffer, 256, by), 0));
        }
    }
    if (info->fMask & MIIM_DATA) info->dwItemData = 0;
    if (info->fMask & MIIM_CHECKMARKS) info->hbmpChecked = info->hbmpUnchecked = nullptr;
    return TRUE;
}
