#pragma once
// A device with a skin of test pages and a host window over the whole
// screen, on the manual clock: the page "Page" has a title, a body panel
// with three focusable labels (the middle one with its own disabled colour)
// and a hidden label; "Dialog" is a small dimmed window layout.
#include <gtest/gtest.h>

#include <vector>

#include "gui/Element.h"
#include "gui/Framework.h"
#include "gui/HostWindow.h"
#include "gui/Skin.h"
#include "gui/testing/SkinTestDevice.h"
#include "gui/testing/TestElementFactory.h"
#include "platform/clock.h"
#include "platform/display.h"
#include "platform/windows.h"
#include "tools/skinc/LayoutWriter.h"

// A host that records its layouts and commands.
class RecordingHost : public HostWindow {
public:
    void Layout(DWORD flags) override {
        layouts.push_back(flags);
        HostWindow::Layout(flags);
    }
    static constexpr WORD kQuitCommand = 999;   // posts WM_QUIT with the high word

    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override {
        if (LOWORD(wParam) == kQuitCommand) {
            PostQuitMessage(HIWORD(wParam));
            return 1;
        }
        commands.push_back({wParam, lParam});
        return 1;
    }
    std::vector<DWORD> layouts;
    std::vector<std::pair<WPARAM, LPARAM>> commands;
};

class HostTestDevice : public SkinTestDevice {
protected:
    static constexpr COLORREF kPageColour = 0x00FFFFFF;      // white
    static constexpr COLORREF kBodyColour = 0x0000FFFF;      // yellow
    static constexpr COLORREF kTextColour = 0x00000000;
    static constexpr COLORREF kDisabledColour = 0x000000FF;  // red, the middle label's own
    static constexpr int kLabelTop = 40, kLabelStep = 30, kLabelHeight = 24;

    void SetUp() override {
        SkinTestDevice::SetUp();
        platform::UseManualClock(100000);
        Framework().SetPinchKeyState(-1);
        Framework().SetUiState(0);
        Framework().SetFullScreen(0);
        Framework().InvalidateSipCache();
        WriteSkin("Test.zpk", MakeLayout());
        skin = new Skin;
        ASSERT_TRUE(skin->Load(u"Test", &factory));
        WNDCLASSW wc{};
        wc.style = CS_DBLCLKS;
        wc.lpfnWndProc = HostWindowProc;
        wc.lpszClassName = u"TestHost";
        RegisterClassW(&wc);
    }
    void TearDown() override {
        DestroyHost();
        UnregisterClassW(u"TestHost", nullptr);
        delete skin;
        skin = nullptr;
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {}
        platform::UseRealClock();
        Framework().SetPinchKeyState(-1);
        Framework().SetUiState(0);
        SkinTestDevice::TearDown();
    }

    // Makes the host and its window over the screen (shown and active).
    void MakeHost() {
        host = new RecordingHost;
        window = CreateWindowExW(0, u"TestHost", u"", WS_VISIBLE, 0, 0, 240, 320, nullptr, nullptr, nullptr, host);
        ASSERT_NE(window, nullptr);
        SetActiveWindow(window);
        ::SetFocus(window);
    }
    // Builds the page on the host and gives the body the focus.
    void AttachPage(BindingEntry* table = nullptr) {
        LayoutNode* node = FindSkinLayout(skin, "Page");
        ASSERT_NE(node, nullptr);
        page = new Element(nullptr, 0, node);
        ASSERT_TRUE(page->AttachToHost(host, nullptr, node, table, 1));
        body = page->FindByName("Body", 2048, 1);
        ASSERT_NE(body, nullptr);
        body->SetFocus();
    }
    void DestroyHost() {
        if (window && IsWindow(window)) DestroyWindow(window);
        window = nullptr;
        delete page;
        page = nullptr;
        body = nullptr;
        delete host;
        host = nullptr;
    }
    // Dispatches what waits in the queue (no waiting).
    void Pump() {
        MSG m;
        while (PeekMessageW(&m, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&m);
            DispatchMessageW(&m);
        }
    }
    Element* Label(const char* name) { return page->FindByName(name, 2073, 1); }
    // The screen's colour at a point, with the bits a 16-bit screen drops cleared.
    static COLORREF ScreenAt(int x, int y) {
        HDC screen = GetDC(nullptr);
        const COLORREF c = GetPixel(screen, x, y);
        ReleaseDC(nullptr, screen);
        return c & 0xF8FCF8;
    }
    // Pixels of the screen in rect darker than mid grey.
    static int DarkPixels(const RECT& rect) {
        HDC screen = GetDC(nullptr);
        int n = 0;
        for (int y = rect.top; y < rect.bottom; ++y)
            for (int x = rect.left; x < rect.right; ++x) {
                const COLORREF c = GetPixel(screen, x, y);
                if (GetRValue(c) + GetGValue(c) + GetBValue(c) < 3 * 100) ++n;
            }
        ReleaseDC(nullptr, screen);
        return n;
    }

    // An anchored rectangle of the layout, by its offset and size.
    static uint16_t AddRect(skinc::LayoutWriter& l, int16_t x, int16_t y, uint16_t w, uint16_t h) {
        skinc::AnchoredRect r;
        r.x = x;
        r.y = y;
        r.width = w;
        r.height = h;
        return l.AddAnchoredRect(r);
    }
    // A layout node of the given type, name, geometry, style, content and text style.
    static skinc::NodeSpec Node(uint16_t type, const char* name, int16_t geometry, uint32_t style,
                                int16_t content = 0, int16_t text = 0) {
        skinc::NodeSpec n;
        n.type = type;
        n.name = name;
        n.geometry = geometry;
        n.style = style;
        n.content = content;
        n.word30 = text;
        return n;
    }

    skinc::LayoutWriter MakeLayout() {
        skinc::LayoutWriter l;
        const uint16_t face = l.AddWideText(u"DejaVu Sans");
        const int16_t font = l.AddFont(14, face, 0);
        textStyle = l.AddTextStyle(font, kTextColour, skinc::kNoColour, DT_SINGLELINE | DT_VCENTER);
        const uint16_t pageFill = l.AddFill(l.AddBrush(0xFF000000u | kPageColour));
        const uint16_t bodyFill = l.AddFill(l.AddBrush(0xFF000000u | kBodyColour));
        auto rect = [&](int16_t x, int16_t y, uint16_t w, uint16_t h) { return AddRect(l, x, y, w, h); };
        auto node = [](auto... fields) { return Node(fields...); };
        constexpr uint32_t kVisible = 0x4000000, kFocusable = 0x4100000;
        const int pageNode = l.AddNode(0, node(2078, "Page", 0, kVisible, pageFill));
        l.AddNode(pageNode, node(2073, "Title", rect(0, 0, 240, 30), kVisible, 0, textStyle));
        const int bodyNode = l.AddNode(pageNode, node(2048, "Body", rect(0, 30, 0, 0), kVisible, bodyFill));
        const char* names[] = {"First", "Second", "Third"};
        for (int i = 0; i < 3; ++i) {
            const int label = l.AddNode(
                bodyNode, node(2073, names[i], rect(10, kLabelTop - 30 + i * kLabelStep, 200, kLabelHeight), kFocusable, 0,
                               textStyle));
            if (i == 1) {
                skinc::NodeSpec colour = node(10, "disabled", 0, 0);
                colour.content = static_cast<int16_t>(kDisabledColour & 0xFFFF);
                colour.word30 = static_cast<int16_t>(kDisabledColour >> 16);
                l.AddNode(label, colour);
            }
        }
        l.AddNode(bodyNode, node(2073, "Hidden", rect(10, 200, 200, 20), 0x100000, 0, textStyle));
        l.AddNode(bodyNode, node(2073, "", rect(10, 230, 200, 20), kVisible, 0, textStyle));
        const int main = l.AddNode(0, node(2078, "MainWnd", 0, kVisible, pageFill));
        l.AddNode(main, node(2073, "Message", rect(10, 10, 200, 24), kVisible, 0, textStyle));
        // A window whose list panel holds more rows than it shows.
        const int scroller = l.AddNode(0, node(2078, "Scroller", 0, kVisible, pageFill));
        const int list = l.AddNode(scroller, node(2048, "List", rect(0, 0, 240, 200), kVisible | 0x800000, bodyFill));
        for (int i = 0; i < 6; ++i) l.AddNode(list, node(2073, "", rect(0, static_cast<int16_t>(i * 50), 240, 40), kVisible, 0, textStyle));
        skinc::NodeSpec dialog = node(2078, "Dialog", rect(20, 100, 200, 100), kVisible, bodyFill);
        dialog.dimAlpha = 128;
        l.AddNode(0, dialog);
        return l;
    }

    TestElementFactory factory;
    Skin* skin = nullptr;
    RecordingHost* host = nullptr;
    HWND window = nullptr;
    Element* page = nullptr;
    Element* body = nullptr;
    uint16_t textStyle = 0;
};
