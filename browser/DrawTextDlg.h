#pragma once
// The text dialog of drawings: the text (several lines), its colour and the
// "Font & Style" page. It works on a copy of the text object's style and
// colour and writes them, with the text, back only on OK.
#include "browser/DrawingText.h"
#include "gui/BindingEntry.h"
#include "gui/InputDialog.h"
#include "platform/types.h"

class ButtonElement;
class EditElement;

// Commands and element ids of the text dialog.
constexpr UINT DRAWTEXT_EDIT = 8001;
constexpr UINT DRAWTEXT_STYLE = 1550;
constexpr UINT DRAWTEXT_COLOR = 1551;

class DrawTextDlg : public InputDialog {
public:
    explicit DrawTextDlg(DrawingText* text);
    ~DrawTextDlg() override;

    static BindingEntry* BindingTable();

    Element* CreateChild(Element* parent, LayoutNode* node) override;
    void OnCreate(Element* parent) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;

    ButtonElement* GetColorButton() const { return m_colorButton; }
    EditElement* GetTextEdit() const { return m_textEdit; }
    DrawingTextStyle* GetStyle() { return &m_style; }
    // Shows colour in the swatch button.
    void SetButtonColor(COLORREF colour);

private:
    ButtonElement* m_colorButton = nullptr;
    EditElement* m_textEdit = nullptr;
    DrawingText* m_textObject;
    DrawingTextStyle m_style;
};

// Runs the dialog over parent (null: the current host's active element);
// false without effect for an object that is not a text. True only on OK.
bool RunDrawTextDlg(Element* parent, DrawingText* text);
