#pragma once
#include "gui/HostWindow.h"

class Element;
struct LayoutNode;

// The top-level window of a skinned device program: registers its class,
// covers the screen, keeps the program in full-screen mode while it is
// active, follows screen-size changes and ends the message loop when its
// window goes.
class MainFrame : public HostWindow {
public:
    static constexpr WORD kCloseCommand = 0xE141;
    static constexpr WORD kCloseCommandShort = 8;

    MainFrame();
    ~MainFrame() override;

    // 1 when the window exists. root may be null; node null means the
    // skin's "mainwnd" window layout.
    BOOL Create(HINSTANCE instance, const WCHAR* className, Element* root, LayoutNode* node, UINT iconId,
                BOOL fullScreen, BOOL show);
    LRESULT OnCreate(CREATESTRUCTW* create) override;
    LRESULT WndProc(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    virtual void RestoreIcons();

    const WCHAR* GetClassName() const { return m_className; }
    ATOM GetClassAtom() const { return m_classAtom; }
    BOOL IsFullScreenChoice() const { return m_focus.GetFullScreenWord() != 0; }

private:
    ATOM m_classAtom = 0;
    WCHAR m_className[49] = {};
    UINT m_iconId = 0;
};

// A font like the window's (or the system font, n lowered by one), n border
// widths smaller; bold, and ClearType where the system has it.
HFONT CreateDerivedFont(HostWindow* host, int n, BOOL bold, BOOL clearType);
