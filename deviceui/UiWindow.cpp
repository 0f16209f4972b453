// The window base of the device UI library: binding, the shared window
// procedure, the menu walk and the input-panel notification.

#include "deviceui/UiWindow.h"

#include "base/ResourceStrings.h"
#include "deviceui/UiMenu.h"
#include "deviceui/UiSupport.h"
#include "platform/imagelist.h"
#include "platform/menubar.h"
#include "platform/menus.h"
#include "platform/messages.h"
#include "platform/shellui.h"
#include "platform/windowstyles.h"

namespace {

// A menu has at most this many positions walked.
constexpr int kMenuWalkLimit = 63;
// Bit 28 of a QueryCommandState answer; it is tested before the enable and check bits, which are
// then ignored.
constexpr int kDeleteItem = 1 << 28;

}  // namespace

UiWindow::UiWindow() = default;

// The user data is compared with this object first, so a window since bound to another object
// keeps that binding. The old procedure is put back only for a window taken over by Attach.
UiWindow::~UiWindow() {
    DestroyIcons();
    // A window that outlives its object must not call into it any more.
    if (m_window && IsWindow(m_window) &&
        GetWindowLongW(m_window, GWL_USERDATA) == reinterpret_cast<LONG_PTR>(this)) {
        SetWindowLongW(m_window, GWL_USERDATA, 0);
        if (m_previousProc) SetWindowLongW(m_window, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(m_previousProc));
    }
}

// A module set beforehand is kept; only an empty one is filled in.
void UiWindow::Bind(HWND window) {
    if (!m_module) m_module = GetLanguageModule();
    m_window = window;
    SetWindowLongW(window, GWL_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

// The object is stored before the procedure is swapped, so the first message through
// StaticWindowProc already finds it. If OnCreate answers -1, both steps are undone before the
// window is destroyed, and the object therefore sees neither WM_DESTROY nor the final message.
BOOL UiWindow::Attach(HWND window) {
    if (!window || !IsWindow(window)) return 0;
    Bind(window);
    m_previousProc = reinterpret_cast<WNDPROC>(
        SetWindowLongW(window, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(&UiWindow::StaticWindowProc)));
    // The window exists already, so there is no CREATESTRUCT to pass; overrides of OnCreate must
    // accept null. OnCreated is not called on this path.
    if (OnCreate(nullptr) == -1) {
        SetWindowLongW(window, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(m_previousProc));
        SetWindowLongW(window, GWL_USERDATA, 0);
        m_previousProc = nullptr;
        m_window = nullptr;
        DestroyWindow(window);
        return 0;
    }
    return 1;
}

BOOL UiWindow::AttachDlgItem(int id, HWND dialog) {
    if (!dialog || !IsWindow(dialog)) return 0;
    // An id that is not in the dialog gives a null handle, which Attach refuses.
    return Attach(GetDlgItem(dialog, id));
}

// A window created with the object as its creation parameter is bound at WM_CREATE. Messages that
// arrive earlier, or after unbinding, find no object and get default handling.
LRESULT UiWindow::StaticWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    auto* self = reinterpret_cast<UiWindow*>(GetWindowLongW(window, GWL_USERDATA));
    if (message == WM_CREATE && !self) {
        auto* cs = reinterpret_cast<CREATESTRUCTW*>(lParam);
        self = cs ? static_cast<UiWindow*>(cs->lpCreateParams) : nullptr;
        if (!self) return DefWindowProcW(window, message, wParam, lParam);
        self->Bind(window);
        const LRESULT r = self->OnCreate(cs);
        // The answer goes straight back to the system, where -1 makes the creation of the window
        // fail; OnCreated is then skipped.
        if (r) return r;
        self->OnCreated(cs);
        return 0;
    }
    if (!self) return DefWindowProcW(window, message, wParam, lParam);
    // Everything that needs the object happens before WindowProc is called, because OnFinalMessage
    // may delete it. With m_window already null, CallPrevious answers 0 from here on.
    if (message == WM_UI_FINAL) {
        if (self->m_previousProc)
            SetWindowLongW(window, GWL_WNDPROC, reinterpret_cast<LONG_PTR>(self->m_previousProc));
        SetWindowLongW(window, GWL_USERDATA, 0);
        self->m_window = nullptr;
        return self->WindowProc(message, wParam, lParam);   // may delete the object
    }
    return self->WindowProc(message, wParam, lParam);
}

LRESULT UiWindow::CallPrevious(UINT message, WPARAM wParam, LPARAM lParam) {
    if (!m_window) return 0;
    if (m_previousProc) return CallWindowProcW(m_previousProc, m_window, message, wParam, lParam);
    return DefWindowProcW(m_window, message, wParam, lParam);
}

LRESULT UiWindow::WindowProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_NOTIFY: {
        // The answer lives on this call's stack: a notification sent while
        // another is handled cannot overwrite it.
        LRESULT result = 0;
        if (OnNotify(wParam, reinterpret_cast<NMHDR*>(lParam), &result)) return result;
        return CallPrevious(message, wParam, lParam);
    }
    case WM_DESTROY: {
        // The handle is copied because the final message clears m_window and may delete the
        // object. Nothing after that send may touch a member.
        HWND window = m_window;
        OnDestroy();
        CallPrevious(message, wParam, lParam);
        SendMessageW(window, WM_UI_FINAL, 0, 0);
        return 0;
    }
    case WM_SETTINGCHANGE: return OnSettingChange(wParam, lParam);
    // The help key becomes an ordinary command, so OnCommand handles it like a menu choice.
    case WM_HELP: SendMessageW(m_window, WM_COMMAND, ID_UI_HELP, 0); return 1;
    case WM_COMMAND:
        if (OnCommand(wParam, lParam)) return 1;
        return CallPrevious(message, wParam, lParam);
    case WM_INITMENUPOPUP: OnInitMenuPopup(reinterpret_cast<HMENU>(wParam)); return 0;
    case WM_UI_FINAL: OnFinalMessage(); return 0;
    default: return CallPrevious(message, wParam, lParam);
    }
}

LRESULT UiWindow::OnSettingChange(WPARAM wParam, LPARAM) {
    if (wParam != SPI_SETSIPINFO) return 0;
    SIPINFO si{};
    si.cbSize = sizeof si;
    if (SHSipInfo(SPI_GETSIPINFO, 0, &si, 0)) OnSipChange(si.rcVisibleDesktop, si.fdwFlags);
    return 1;
}

// Asks QueryCommandState about each command and goes down into submenus by recursion, each with
// its own count of positions. The handler gets a pointer to the position, so it can move the walk.
void UiWindow::OnInitMenuPopup(HMENU menu) {
    UiMenu walk(menu, FALSE);
    int position = 0;
    while (position < kMenuWalkLimit) {
        MENUITEMINFOW mii{};
        mii.cbSize = sizeof mii;
        mii.fMask = MIIM_ID | MIIM_SUBMENU;
        if (!GetMenuItemInfoW(menu, static_cast<UINT>(position), TRUE, &mii)) break;
        if (mii.hSubMenu) {
            OnInitMenuPopup(mii.hSubMenu);
        } else if (static_cast<int>(mii.wID) > 0) {
            const int state = QueryCommandState(mii.wID, &position, &walk);
            if (state != -1) {
                // A deletion leaves the position alone, so it does not use up the walk limit
                // either.
                if (state & kDeleteItem) {
                    DeleteMenu(menu, static_cast<UINT>(position), MF_BYPOSITION);
                    continue;   // the next item moved into this position
                }
                // Each pair has a bit that says it applies and a bit with the value: 0x2 greys,
                // 0x3 enables, 0x8 unchecks, 0xC checks. An answer of 0 changes nothing.
                if (state & 0x2)
                    EnableMenuItem(menu, static_cast<UINT>(position), MF_BYPOSITION | ((state & 0x1) ? MF_ENABLED : MF_GRAYED));
                if (state & 0x8)
                    CheckMenuItem(menu, static_cast<UINT>(position), MF_BYPOSITION | ((state & 0x4) ? MF_CHECKED : MF_UNCHECKED));
            }
        }
        ++position;
    }
}

void UiWindow::OnDestroy() {
    if (m_menuBar) {
        DestroyWindow(m_menuBar);
        m_menuBar = nullptr;
    }
    // A child window leaves the panel as it is, since its parent may still be taking input.
    if (m_window && !(GetWindowLongW(m_window, GWL_STYLE) & WS_CHILD)) SetSipVisible(m_window, 0);
}

BOOL UiWindow::SetMenuBar(UINT resourceId, BOOL hideSipButton) {
    // The new bar is made before the old one is destroyed, so a failure leaves the window with the
    // bar it had.
    HWND bar = CreateMenuBar(resourceId, m_window, hideSipButton ? SHCMBF_HIDESIPBUTTON : 0);
    if (!bar) return 0;
    if (m_menuBar && IsWindow(m_menuBar)) DestroyWindow(m_menuBar);
    m_menuBar = bar;
    return 1;
}

BOOL UiWindow::ModifyStyle(int index, DWORD remove, DWORD add, UINT swpFlags) {
    if (!m_window) return 0;
    const DWORD old = static_cast<DWORD>(GetWindowLongW(m_window, index));
    // Removal comes first, so a bit named in both masks ends up set: 0x5 with remove 0x1 and add
    // 0x2 gives 0x6.
    const DWORD next = (old & ~remove) | add;
    if (next == old) return 0;
    SetWindowLongW(m_window, index, static_cast<LONG_PTR>(next));
    // Size, place, order and activation stay as they are; the call only carries the caller's
    // flags, such as SWP_FRAMECHANGED.
    if (swpFlags)
        SetWindowPos(m_window, nullptr, 0, 0, 0, 0,
                     SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | swpFlags);
    return 1;
}

void UiWindow::DestroyIcons() {
    if (m_largeIcon) DestroyIcon(m_largeIcon);
    if (m_smallIcon) DestroyIcon(m_smallIcon);
    // Cleared handles let the destructor call this again after an earlier call without destroying
    // an icon twice.
    m_largeIcon = m_smallIcon = nullptr;
}
