#pragma once
// A menu as the library's menu walk and owner-drawn headers see it: the
// handle, whether this object destroys it, and the title of a header item.

#include "platform/menus.h"
#include "platform/types.h"
#include "platform/windows.h"

class UiMenu {
public:
    UiMenu(HMENU menu, BOOL owner, UINT titleId = 0) : m_owner(owner), m_titleId(titleId), m_menu(menu) {}
    virtual ~UiMenu();

    // WM_MEASUREITEM and WM_DRAWITEM of a header item whose data is this object.
    virtual LRESULT OnOwnerDraw(UINT message, WPARAM wParam, LPARAM lParam);

    HMENU Get() const { return m_menu; }

    BOOL m_owner = FALSE;
    UINT m_titleId = 0;
    HMENU m_menu = nullptr;

private:
    UiMenu(const UiMenu&) = delete;
    UiMenu& operator=(const UiMenu&) = delete;
};
