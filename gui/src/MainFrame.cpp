/*
 * Creates the program's top window, hosts the root element in it and keeps the drawing buffer and
 * the full-screen state in step with it. Create registers the class and makes the window; OnCreate
 * runs inside that call and prepares the canvas, so the full-screen choice has to be stored
 * beforehand. Later, WndProc reacts to size and activation messages, lets the base class do the
 * common work and sets full screen again where it was lost. Destroying the window leads to the
 * detach message, which ends the message loop.
 */
#include "gui/MainFrame.h"

#include "base/SystemInfo.h"
#include "gui/Element.h"
#include "gui/Framework.h"
#include "gui/LayoutNode.h"
#include "gui/Skin.h"
#include "platform/display.h"
#include "platform/gdi.h"
#include "platform/imagelist.h"
#include "platform/resources.h"
#include "platform/shellui.h"
#include "platform/windows.h"
#include "platform/wstring.h"

namespace {

const WCHAR kDefaultClassName[] = u"GrpFrame";
constexpr DWORD kNoRedirectionStyle = 0x80000000;

// Process-wide words of the frame: the size handler's re-entry guard and the
// full-screen mode to return to after a lost non-client activation.
bool g_sizing = false;
DWORD g_pendingFullScreen = 0;

}  // namespace

MainFrame::MainFrame() { m_focus.SetFullScreenWord(0); }

MainFrame::~MainFrame() {
    // The atom is nonzero only after a successful registration. Windows refuses to unregister a
    // class that still has windows, so the window must be gone by now.
    if (m_classAtom) UnregisterClassW(m_className, m_instance);
    m_classAtom = 0;
}

BOOL MainFrame::Create(HINSTANCE instance, const WCHAR* className, Element* root, LayoutNode* node, UINT iconId,
                       BOOL fullScreen, BOOL show) {
    m_iconId = iconId;
    m_focus.SetFullScreenWord(fullScreen ? 1 : 0);
    m_instance = instance;
    m_frameWord = 0;
    // wcsncpy adds no terminator when the name fills all 48 characters, so the next line sets one;
    // the field needs room for 49.
    wcsncpy(m_className, className ? className : kDefaultClassName, 48);
    m_className[48] = 0;

    // One id names both the icon and the title string.
    const auto resource = reinterpret_cast<LPCWSTR>(static_cast<uintptr_t>(iconId));
    WNDCLASSW wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW | CS_DBLCLKS;
    wc.lpfnWndProc = HostWindowProc;
    wc.hInstance = instance;
    wc.hIcon = LoadIconW(instance, resource);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.lpszClassName = m_className;
    m_classAtom = RegisterClassW(&wc);
    if (!m_classAtom) return 0;

    WCHAR title[128] = {};
    if (iconId) LoadStringW(instance, iconId, title, 128);
    HWND window = CreateWindowExW(0, m_className, title, show ? WS_VISIBLE : 0, CW_USEDEFAULT, CW_USEDEFAULT,
                                  GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN), nullptr, nullptr,
                                  instance, this);
    // The class stays registered after this failure, until the destructor releases it.
    if (!window) return 0;
    ::SetFocus(window);
    SetIcons(iconId);
    if (root) {
        // A root without a node of its own takes the skin's "mainwnd" window node, or none if the
        // skin lacks it.
        if (!node) {
            Skin* skin = Framework().GetCurrentSkin();
            if (skin && skin->GetRootNode()) node = skin->FindChildNode("mainwnd", LAYOUT_WINDOW, nullptr, LAYOUT_WINDOW);
        }
        root->AttachToHost(this, nullptr, node, nullptr, show);
    }
    // The show argument decides when the window appears, not whether: with 0 it stays hidden until
    // the root is attached.
    if (!show) ShowWindow(window, SW_SHOW);
    return 1;
}

LRESULT MainFrame::OnCreate(CREATESTRUCTW* create) {
    // The allocator has to be set before AllocBuffer is called below.
    if (Skin* skin = Framework().GetCurrentSkin()) m_canvas.SetAllocator(skin->GetAllocator());
    const BOOL full = IsFullScreenChoice();
    RECT* client = m_focus.GetClientRect();
    if (!full) {
        RECT window;
        GetWindowRect(m_window, &window);
        m_focus.SetWindowOrigin(window.left, window.top);
        // The window keeps its top edge and is stretched to the screen's bottom: with a top of 26
        // on a 240 by 320 screen it becomes 240 by 294. The framework's screen metrics are then
        // set to the client size.
        MoveWindow(m_window, 0, window.top, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN) - window.top,
                   IsWindowVisible(m_window));
        ::GetClientRect(m_window, client);
        FrameworkState& f = Framework();
        f.SetScreenMetrics(client->right - client->left, client->bottom - client->top, f.GetOrientation());
    } else {
        ::GetClientRect(m_window, client);
    }
    // Answering WM_CREATE with -1 makes CreateWindowExW return null, so Create reports failure.
    if (!m_canvas.AllocBuffer(full ? nullptr : client)) return -1;
    ModifyWindowLong(GWL_EXSTYLE, 0, kNoRedirectionStyle, 0);
    HostWindow::OnCreate(create);
    if (IsWindowVisible(m_window)) {
        if (full)
            SetFullScreen(1, 1);
        else
            SHFullScreen(m_window, SHFS_HIDESIPBUTTON);
    }
    return 0;
}

LRESULT MainFrame::WndProc(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_SIZE: {
        // Setting full screen below can resize the window again; such a nested message goes
        // straight to the base class.
        if (g_sizing) break;
        g_sizing = true;
        // This must be a copy, since the base handler may change the stored rectangle that is
        // compared afterwards.
        const RECT before = m_focus.ClientRect();
        HostWindow::WndProc(message, wParam, lParam);
        if (IsFullScreenChoice() && m_window) {
            RECT window;
            GetWindowRect(m_window, &window);
            // A top edge below the screen's top means that the window does not cover the full
            // screen.
            if (window.top > 0) SetFullScreen(1, 1);
        }
        const RECT& after = m_focus.ClientRect();
        const int width = after.right - after.left, height = after.bottom - after.top;
        const bool changed = width != before.right - before.left || height != before.bottom - before.top;
        if (GetActiveElement() && changed) {
            const BITMAPINFOHEADER* header = m_canvas.GetBuffer()->header;
            // The buffer is replaced only when too small: 240 by 320 serves for 240 by 200, but
            // not for 320 by 240. A top-down bitmap has a negative height, hence the absolute
            // value.
            const bool bigEnough = header && header->biWidth >= width && std::abs(static_cast<int>(header->biHeight)) >= height;
            if (!bigEnough) {
                m_canvas.AllocBuffer(nullptr);
                for (HWND child = GetWindow(m_window, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT))
                    SendMessageW(child, HOST_CLIENT_SIZE, 0, MAKELPARAM(width, height));
            }
        }
        g_sizing = false;
        return 0;
    }
    case WM_ACTIVATE:
        HostWindow::WndProc(message, wParam, lParam);
        if (IsFullScreenChoice()) {
            if (!m_frameWord) {
                // Activation settles the mode itself, so a HOST_FULL_SCREEN_AGAIN still in the
                // queue finds the word cleared and does nothing.
                g_pendingFullScreen = 0;
                SetFullScreen(LOWORD(wParam) != WA_INACTIVE, 1);
            }
        } else if (m_window) {
            SHFullScreen(m_window, SHFS_HIDESIPBUTTON);
        }
        return 0;
    case WM_CLOSE:
        if (m_window) DestroyWindow(m_window);
        return HostWindow::WndProc(message, wParam, lParam);
    case WM_NCACTIVATE:
        if (IsFullScreenChoice()) {
            g_pendingFullScreen = 1;
            // Posting lets the activation messages now under way finish before full screen is set
            // again.
            PostMessage(HOST_FULL_SCREEN_AGAIN, 0, 0);
        }
        return 0;
    case HOST_DETACH:
        HostWindow::WndProc(message, wParam, lParam);
        PostQuitMessage(0);
        return 0;
    case HOST_FULL_SCREEN_AGAIN:
        if (g_pendingFullScreen) {
            SetFullScreen(1, 1);
            g_pendingFullScreen = 0;
        }
        return 0;
    default: break;
    }
    return HostWindow::WndProc(message, wParam, lParam);
}

BOOL MainFrame::OnCommand(WPARAM wParam, LPARAM) {
    const WORD id = LOWORD(wParam);
    if (id != kCloseCommand && id != kCloseCommandShort) return 0;
    if (m_window) DestroyWindow(m_window);
    return 1;
}

// An icon id of 0 means that Create was given none, and nothing is restored.
void MainFrame::RestoreIcons() {
    if (m_iconId) SetIcons(m_iconId);
}

// Makes a copy of the window's font, changed by n border widths; the caller must delete the
// result. With a height of -12, n of 2 and a border of 1 the height becomes -14, a larger font, as
// negative heights count character size. With a border of 2 it becomes -12 - 4 + 1 = -15.
HFONT CreateDerivedFont(HostWindow* host, int n, BOOL bold, BOOL clearType) {
    LOGFONTW font{};
    HFONT own = host && host->GetHandle()
                    ? reinterpret_cast<HFONT>(SendMessageW(host->GetHandle(), WM_GETFONT, 0, 0))
                    : nullptr;
    // A window that uses the system font answers WM_GETFONT with null, so the stock font is the
    // base then, with one step less.
    if (!own || !GetObjectW(own, sizeof font, &font)) {
        GetObjectW(GetStockObject(SYSTEM_FONT), sizeof font, &font);
        --n;
    }
    const int border = GetSystemMetrics(SM_CXBORDER);
    font.lfHeight = font.lfHeight - n * border + (border > 1 ? 1 : 0);
    font.lfWeight = bold ? FW_BOLD : FW_NORMAL;
    if (clearType && IsPocketPC2002OrLater()) font.lfQuality = 6;
    return CreateFontIndirectW(&font);
}
