#pragma once
// The browser page's elements made as the program's element factory makes
// them, and a host window that hands its commands to the browser page, for
// tests and benchmarks that show the page without the application frame.
#include "base/ResourceStrings.h"
#include "browser/MainBrowserWnd.h"
#include "gui/ButtonElement.h"
#include "gui/Dialog.h"
#include "gui/ElementFactory.h"
#include "gui/HostWindow.h"
#include "gui/ListControl.h"
#include "gui/TabBar.h"
#include "gui/TextElement.h"

class BrowserPageFactory : public ElementFactory {
public:
    Element* CreateElement(UINT type, UINT stringId, LayoutNode* node) override {
        WCHAR text[256] = {};
        if (stringId) LoadResString(stringId, text, 256, nullptr);
        switch (type) {
        case 2048:
        case 2076: return new Element(nullptr, type, node);
        case 2078: return new Dialog(nullptr, type, node);
        case 2052: return new ListControl(nullptr, nullptr, type, node);   // the lists of list dialogs
        case 2070: return ButtonElement::ButtonElementForNode(nullptr, 0, text, ButtonElement::kNoColour, 0, node);
        case TabBar::kType: return new TabBar(nullptr, type, node);
        case 2073: return new TextElement(node, nullptr, type, text);
        default: return nullptr;
        }
    }
};

// The frame's part for these tests: commands reach the browser page.
class BrowserTestHost : public HostWindow {
public:
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        if (browser && browser->OnCommand(wParam, lParam)) return 1;
        return HostWindow::OnCommand(wParam, lParam);
    }
    MainBrowserWnd* browser = nullptr;
};

