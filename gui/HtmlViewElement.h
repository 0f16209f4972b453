#pragma once
#include "gui/Element.h"

// The skinned web view: the platform's HTML control (a child window) placed
// over the element's rectangle. The control's notifications (before
// navigation, document complete, ...) go to the element's dialog as
// WM_NOTIFY (its OnMessage), or to the host window when there is no dialog.
class HtmlViewElement : public Element {
public:
    static constexpr UINT kType = 2081;

    HtmlViewElement(const RECT* rect, UINT commandId, LayoutNode* node);
    ~HtmlViewElement() override;

    // Loads an address (a device path or an http/https address); the
    // control's answer to DTM_NAVIGATE, 0 without a control.
    LRESULT Navigate(const WCHAR* address, DWORD flags);
    // Abandons the page being fetched.
    void Stop();

    HWND GetControl() const { return m_control; }

    void OnCreate(Element* parent) override;
    void Layout(const RECT* parentRect, DWORD flags) override;
    // The control's window is hidden and shown with the element and its parents.
    LRESULT OnNotify(UINT code, LPARAM argument, DWORD flag) override;

private:
    static LRESULT CALLBACK SiteProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    void PlaceWindows();
    bool ShownWithParents() const;
    LRESULT Notify(WPARAM wParam, LPARAM lParam);

    // The control's parent: a window of the element's own, so that the
    // control's WM_NOTIFY reaches the element.
    HWND m_site = nullptr;
    HWND m_control = nullptr;
};
