#pragma once
#include "gui/Element.h"

// Embeds the platform's HTML control as a child window of the host that
// follows the element's rectangle and visibility; made on the first
// navigation or the first time the element is shown.
class HtmlViewElement : public Element {
public:
    static constexpr UINT kType = 2081;

    HtmlViewElement(LayoutNode* node, const RECT* rect, UINT commandId);
    ~HtmlViewElement() override;

    HWND CreateWindow(HWND parent, UINT controlId, BOOL show);
    // Creates the window when missing (shown when the element is); false when that fails.
    BOOL Navigate(const WCHAR* url, DWORD flags);
    void Stop();
    HWND GetWindow() const { return m_window; }

    void OnCreate(Element* parent) override;
    void Layout(const RECT* parentRect, DWORD flags) override;
    LRESULT OnNotify(UINT code, LPARAM argument, DWORD flag) override;
    void ModifyStyle(DWORD clear, DWORD set, BOOL redraw) override;

    // Forgets that the control was initialised (tests).
    static void ResetInitialisation();

private:
    HWND m_window = nullptr;
    HWND m_captureOwner = nullptr;
};
