#pragma once
#include "gui/Dialog.h"

constexpr UINT LAYOUT_POPUP = 2079;

// A dialog laid out from a popup layout node (type 2079), centred on the
// screen, that ends itself on the standard button commands.
class PopupDialog : public Dialog {
public:
    explicit PopupDialog(LayoutNode* node);
    // The root-level popup layout of that name; none: no node.
    static PopupDialog* CreateFromSkin(const char* layoutName);

    void DrawBackground(Canvas*, const RECT*) override {}
    void DrawContent(Canvas* canvas, const RECT* clip) override;
    void Layout(const RECT* parentRect, DWORD flags) override;
    DWORD OnInput(InputEvent*) override { return 0; }
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    // Runs the popup modally over parent (0 = the current host's active
    // element); 0 unless its node is a popup layout.
    virtual UINT Run(Element* parent, BindingEntry* table);
};
