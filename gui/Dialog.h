#pragma once
#include "gui/Element.h"

// Bar positions of a dialog.
constexpr int DIALOG_TOP_BAR = 0;
constexpr int DIALOG_SECOND_BAR = 1;
constexpr int DIALOG_BODY = 2;
constexpr int DIALOG_BOTTOM_BAR = 3;
// Dialog node style: hide the "Close" button of the top bar.
constexpr DWORD DIALOG_HIDE_CLOSE = 0x10;

// The element of window and dialog layouts: up to four bars from the layout
// (title, tool and bottom bars) around a body that holds the layout's
// content, laid out around the input panel, rendered dimmed behind a dialog
// that covers it, and run modally on the host window.
class Dialog : public Element {
public:
    static constexpr UINT kType = 2078;

    Dialog(const RECT* rect, UINT commandId, LayoutNode* node);
    // A dialog of the root-level window layout of that name (none: no node).
    explicit Dialog(const char* layoutName);
    static Dialog* CreateFromSkin(const char* layoutName);
    ~Dialog() override;

    BOOL RenderToBitmap(BitmapDescriptor* target, const RECT* rect, int alpha) override;
    void OnCreate(Element* parent) override;
    void Layout(const RECT* parentRect, DWORD flags) override;
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    // The command handler of dialogs with text fields: IDOK and IDCANCEL hide
    // the input panel and end the dialog, the toggle command toggles the panel.
    BOOL OnCommandWithSip(WPARAM wParam, LPARAM lParam);

    // Builds the dialog on the host over its active element, without a modal loop.
    BOOL Open(HostWindow* host, BindingEntry* table, BOOL update);
    // Opens the dialog and runs the host's modal loop; the end code.
    virtual UINT DoModal(Element* parent, BindingEntry* table, BOOL update);
    // Shows or hides the element with its "show" or "hide" transition node.
    static void RunTransition(Element* element, BOOL show, LayoutNode* transition);

    Element* GetBar(int position) const { return position >= 0 && position < 4 ? m_bars[position] : nullptr; }
    Element* GetBody() const { return m_bars[DIALOG_BODY]; }

private:
    Element* m_bars[4] = {nullptr, nullptr, nullptr, nullptr};
    bool m_built = false;   // bars, body and layout children exist
};
