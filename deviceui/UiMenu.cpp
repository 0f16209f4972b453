// Menus of the device UI library: ownership and owner-drawn header items.

#include "deviceui/UiMenu.h"

#include "deviceui/UiSupport.h"
#include "platform/controls.h"
#include "platform/display.h"
#include "platform/gdi.h"

// Answers the size and draw messages of a menu header item and destroys the wrapped menu, but only
// when the object was made its owner; otherwise the handle outlives it. Drawing creates its brush
// and font for each call and deletes them before it returns.
UiMenu::~UiMenu() {
    if (m_owner && m_menu) DestroyMenu(m_menu);
}

LRESULT UiMenu::OnOwnerDraw(UINT message, WPARAM, LPARAM lParam) {
    if (message == WM_MEASUREITEM) {
        auto* mi = reinterpret_cast<MEASUREITEMSTRUCT*>(lParam);
        if (mi) mi->itemHeight = static_cast<UINT>(18 * GetSystemMetrics(SM_CXBORDER));
        return TRUE;
    }
    if (message != WM_DRAWITEM) return FALSE;
    auto* di = reinterpret_cast<DRAWITEMSTRUCT*>(lParam);
    if (!di) return FALSE;
    // Text and background colours of the menu are swapped, so the header stands out from the
    // items.
    HBRUSH back = CreateSolidBrush(GetSysColor(COLOR_MENUTEXT));
    FillRect(di->hDC, &di->rcItem, back);
    DeleteObject(back);
    HFONT font = CreateUiFont(TRUE, -12, FALSE);
    HGDIOBJ old = SelectObject(di->hDC, font);
    SetBkMode(di->hDC, TRANSPARENT);
    SetTextColor(di->hDC, GetSysColor(COLOR_MENU));
    const WCHAR* title = LoadResStringStatic(m_titleId, nullptr);
    RECT r = di->rcItem;
    DrawTextW(di->hDC, title, -1, &r, DT_CENTER | DT_VCENTER | DT_SINGLELINE);
    // The old font goes back first, as a font must not be deleted while selected.
    SelectObject(di->hDC, old);
    DeleteObject(font);
    return TRUE;
}
