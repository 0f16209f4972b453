#include "gui/HtmlViewElement.h"

#include "gui/Dialog.h"
#include "gui/HostWindow.h"
#include "platform/htmlview.h"
#include "platform/windows.h"

namespace {

const WCHAR kSiteClass[] = u"HtmlViewSite";

}  // namespace

HtmlViewElement::HtmlViewElement(const RECT* rect, UINT commandId, LayoutNode* node) : Element(rect, commandId, node) {}

HtmlViewElement::~HtmlViewElement() {
    if (m_site) {
        SetWindowLongW(m_site, GWL_USERDATA, 0);
        DestroyWindow(m_site);   // the control goes with it
    }
    m_site = nullptr;
    m_control = nullptr;
}

void HtmlViewElement::OnCreate(Element* parent) {
    Element::OnCreate(parent);
    HostWindow* host = GetHost();
    if (m_site || !host || !host->GetHandle()) return;
    HINSTANCE instance = host->GetInstance();
    InitHTMLControl(instance);
    WNDCLASSW site{};
    site.lpfnWndProc = SiteProc;
    site.hInstance = instance;
    site.lpszClassName = kSiteClass;
    RegisterClassW(&site);   // fails harmlessly once registered
    const int width = m_rect.right - m_rect.left, height = m_rect.bottom - m_rect.top;
    m_site = CreateWindowExW(0, kSiteClass, u"", WS_CHILD | (ShownWithParents() ? WS_VISIBLE : 0), m_rect.left, m_rect.top, width, height,
                             host->GetHandle(), nullptr, instance, nullptr);
    if (!m_site) return;
    SetWindowLongW(m_site, GWL_USERDATA, reinterpret_cast<LONG_PTR>(this));
    m_control = CreateWindowExW(0, WC_HTML, u"", WS_CHILD | WS_VISIBLE, 0, 0, width, height, m_site,
                                reinterpret_cast<HMENU>(static_cast<UINT_PTR>(m_commandId)), instance, nullptr);
}

void HtmlViewElement::Layout(const RECT* parentRect, DWORD flags) {
    Element::Layout(parentRect, flags);
    PlaceWindows();
}

void HtmlViewElement::PlaceWindows() {
    if (!m_site) return;
    const int width = m_rect.right - m_rect.left, height = m_rect.bottom - m_rect.top;
    MoveWindow(m_site, m_rect.left, m_rect.top, width, height, TRUE);
    if (m_control) MoveWindow(m_control, 0, 0, width, height, TRUE);
}

bool HtmlViewElement::ShownWithParents() const {
    for (const Element* e = this; e; e = e->GetParent())
        if (!e->IsVisible()) return false;
    return true;
}

LRESULT HtmlViewElement::OnNotify(UINT code, LPARAM argument, DWORD flag) {
    if (m_site && (code == NOTIFY_HIDDEN || code == NOTIFY_SHOWN))
        ShowWindow(m_site, code == NOTIFY_SHOWN && ShownWithParents() ? SW_SHOW : SW_HIDE);
    return Element::OnNotify(code, argument, flag);
}

LRESULT HtmlViewElement::Navigate(const WCHAR* address, DWORD flags) {
    if (!m_control || !address) return 0;
    return SendMessageW(m_control, DTM_NAVIGATE, flags, reinterpret_cast<LPARAM>(address));
}

void HtmlViewElement::Stop() {
    if (m_control) SendMessageW(m_control, DTM_STOP, 0, 0);
}

LRESULT HtmlViewElement::Notify(WPARAM wParam, LPARAM lParam) {
    for (Element* e = GetParent(); e; e = e->GetParent())
        if (auto* dialog = dynamic_cast<Dialog*>(e)) return dialog->OnMessage(WM_NOTIFY, wParam, lParam);
    HostWindow* host = GetHost();
    return host && host->GetHandle() ? SendMessageW(host->GetHandle(), WM_NOTIFY, wParam, lParam) : 0;
}

LRESULT CALLBACK HtmlViewElement::SiteProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NOTIFY)
        if (auto* element = reinterpret_cast<HtmlViewElement*>(GetWindowLongW(window, GWL_USERDATA)))
            return element->Notify(wParam, lParam);
    return DefWindowProcW(window, message, wParam, lParam);
}
