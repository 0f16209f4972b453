#pragma once
// The base of every wrapped window of the device UI library: binds a native
// window to an object whose virtual handlers see its messages, keeps the
// window's icons and its menu bar, and follows the input panel.

#include "platform/notify.h"
#include "platform/types.h"
#include "platform/windows.h"

class UiMenu;

// Control ids with a fixed meaning in every template.
#define IDC_UI_TITLE 700
#define IDC_UI_DONE 702
#define IDC_UI_SEPARATOR_FIRST 720
#define IDC_UI_SEPARATOR_LAST 724
#define ID_UI_HELP 57670
// Menu-bar resources of the library.
#define IDR_UI_DONE_CANCEL 699
#define IDR_UI_CANCEL 704
#define IDR_UI_DONE 705

// The library's final message: sent to a window after WM_DESTROY, when its
// object is unbound and may go.
#define WM_UI_FINAL 0x7FFF

class UiWindow {
public:
    UiWindow();
    virtual ~UiWindow();

    // Called after the window is gone (the final message).
    virtual void OnFinalMessage() {}
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Nonzero when handled; *result is then the answer.
    virtual BOOL OnNotify(WPARAM, NMHDR*, LRESULT*) { return 0; }
    virtual LRESULT OnSettingChange(WPARAM wParam, LPARAM lParam);
    // Nonzero when handled.
    virtual BOOL OnCommand(WPARAM, LPARAM) { return 0; }
    // State bits of a menu item (bit 0 enabled, bit 2 checked, bits 1 and 3
    // say that bits 0 and 2 apply, bit 28 delete the item); -1 leaves it.
    virtual int QueryCommandState(UINT, int*, UiMenu*) { return -1; }
    virtual void OnInitMenuPopup(HMENU menu);
    virtual void OnSipChange(const RECT&, DWORD) {}
    virtual void OnCreated(CREATESTRUCTW*) {}
    // 0 goes on; -1 refuses the window.
    virtual LRESULT OnCreate(CREATESTRUCTW*) { return 0; }
    virtual BOOL OnInitDialog() { return 1; }
    virtual void OnDestroy();
    virtual BOOL AttachDlgItem(int id, HWND dialog);

    // Binds the object to an existing window by subclassing it; 0 for a dead window.
    BOOL Attach(HWND window);
    static LRESULT StaticWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    // Makes the window's menu bar from a menu-bar resource (0: the empty bar);
    // the previous bar is kept when the new one cannot be made.
    BOOL SetMenuBar(UINT resourceId, BOOL hideSipButton);
    // Changes style bits (GWL_STYLE or GWL_EXSTYLE); 1 when they changed.
    BOOL ModifyStyle(int index, DWORD remove, DWORD add, UINT swpFlags);
    void DestroyIcons();

    HWND GetHwnd() const { return m_window; }
    HWND GetMenuBar() const { return m_menuBar; }

    HINSTANCE m_module = nullptr;
    HWND m_window = nullptr;
    HICON m_largeIcon = nullptr;
    HICON m_smallIcon = nullptr;
    WNDPROC m_previousProc = nullptr;
    DWORD m_flags = 0;
    HWND m_menuBar = nullptr;

protected:
    // The message to the procedure the window had before (or the default one).
    LRESULT CallPrevious(UINT message, WPARAM wParam, LPARAM lParam);
    // Stores the object with the window, the first time with the language module.
    void Bind(HWND window);

    // The property sheet binds its pages when they are first shown.
    friend class UiPropertySheet;

    UiWindow(const UiWindow&) = delete;
    UiWindow& operator=(const UiWindow&) = delete;
};
