/*
 * Wraps the system HTML control, a real child window, as an element of the host window. The child
 * window is made late, by the first Navigate or when the element is shown, so the other methods
 * have to cope with its absence. From then on layout, visibility and style changes are passed on
 * to it by hand, since a window does not follow the element by itself.
 */
#include "gui/HtmlViewElement.h"

#include "base/ResourceStrings.h"
#include "gui/FocusManager.h"
#include "gui/HostWindow.h"
#include "gui/LayoutNode.h"
#include "platform/htmlview.h"
#include "platform/windows.h"
#include "platform/windowstyles.h"

namespace {

BOOL g_initialised = 0;   // InitHTMLControl succeeded in this process

}  // namespace

HtmlViewElement::HtmlViewElement(LayoutNode* node, const RECT* rect, UINT commandId)
    : Element(rect, commandId, node) {
    // A failed start leaves the flag at 0, so the next view tries again.
    if (!g_initialised) g_initialised = InitHTMLControl(GetAppInstance());
}

HtmlViewElement::~HtmlViewElement() {
    if (m_window) {
        SendMessageW(m_window, DTM_STOP, 0, 0);
        SendMessageW(m_window, DTM_CLEAR, 0, 0);
        DestroyWindow(m_window);
        m_window = nullptr;
    }
}

// Only the flag is reset; the next view constructed calls InitHTMLControl again.
void HtmlViewElement::ResetInitialisation() { g_initialised = 0; }

HWND HtmlViewElement::CreateWindow(HWND parent, UINT controlId, BOOL show) {
    // A window for a hidden element is made hidden: it shows with the element.
    const DWORD style = WS_CHILD | WS_CLIPSIBLINGS | (show ? WS_VISIBLE : 0);
    m_window = CreateWindowExW(0, WC_HTML, u"", style, m_rect.left, m_rect.top, m_rect.right - m_rect.left,
                               m_rect.bottom - m_rect.top, parent,
                               reinterpret_cast<HMENU>(static_cast<UINT_PTR>(controlId)), GetAppInstance(), nullptr);
    if (!m_window) return nullptr;
    SendMessageW(m_window, DTM_ENABLESCRIPTING, 0, 1);
    if (show) ShowWindow(m_window, SW_SHOW);
    return m_window;
}

BOOL HtmlViewElement::Navigate(const WCHAR* url, DWORD flags) {
    // Without a host window the call fails with 0 and the address is not kept, so the caller has
    // to navigate again later.
    if (!m_window) {
        HWND host = m_host ? m_host->GetHandle() : nullptr;
        if (!host || !CreateWindow(host, m_commandId, IsVisible() ? 1 : 0)) return 0;
    }
    SendMessageW(m_window, DTM_NAVIGATE, flags, reinterpret_cast<LPARAM>(url));
    return 1;
}

void HtmlViewElement::Stop() {
    if (!m_window) return;
    SendMessageW(m_window, DTM_STOP, 0, 0);
    SendMessageW(m_window, DTM_CLEAR, 0, 0);
}

void HtmlViewElement::OnCreate(Element* parent) {
    // The base set-up runs only for a node whose low 12 type bits match this class; with no node
    // it is skipped.
    if (m_node && (m_node->type & 0xFFF) == kType) Element::OnCreate(parent);
}

void HtmlViewElement::Layout(const RECT* parentRect, DWORD flags) {
    Element::Layout(parentRect, flags);
    if (m_window)
        SetWindowPos(m_window, nullptr, m_rect.left, m_rect.top, m_rect.right - m_rect.left, m_rect.bottom - m_rect.top,
                     SWP_NOZORDER | SWP_NOACTIVATE);
}

LRESULT HtmlViewElement::OnNotify(UINT code, LPARAM, DWORD) {
    if (code == NOTIFY_SHOWN) {
        if (IsOnScreen()) {
            HWND host = m_host ? m_host->GetHandle() : nullptr;
            if (!m_window) {
                if (host) CreateWindow(host, m_commandId, 1);
            } else {
                ShowWindow(m_window, SW_SHOW);
            }
            // The control gets the pen: whoever held it gets it back when the view hides.
            m_captureOwner = GetCapture();
            if (m_captureOwner) ReleaseCapture();
        }
    } else if (code == NOTIFY_HIDDEN) {
        if (m_window) ShowWindow(m_window, SW_HIDE);
        if (m_host) m_host->GetFocusManager().SetPumpRequest(1);
        Invalidate(nullptr);
        // The former owner may have been destroyed while the view was showing, so the handle is
        // tested before the capture goes back.
        if (m_captureOwner && IsWindow(m_captureOwner)) SetCapture(m_captureOwner);
        m_captureOwner = nullptr;
    }
    return 1;
}

void HtmlViewElement::ModifyStyle(DWORD clear, DWORD set, BOOL redraw) {
    // Only hiding is handled here; the window is shown again through NOTIFY_SHOWN.
    if ((clear & ELEMENT_VISIBLE) && m_window) ShowWindow(m_window, SW_HIDE);
    Element::ModifyStyle(clear, set, redraw);
}
