/*
 * Edits the text, colour and style of one drawing text in a modal dialog. RunDrawTextDlg checks
 * the object and runs the dialog; CreateChild swaps the plain colour button for a swatch and
 * OnCreate fills the edit field. Until OK the style lives in m_style, the colour in the swatch and
 * the text in the edit field, so cancelling keeps the object as it was. Bounds are not recomputed
 * here: the drawing editor calls UpdateBounds after a true result.
 */
#include "browser/DrawTextDlg.h"

#include <new>

#include "browser/FontStyleDlg.h"
#include "gui/ButtonElement.h"
#include "gui/ColorPicker.h"
#include "gui/ColorSwatchButton.h"
#include "gui/EditElement.h"
#include "gui/Framework.h"
#include "gui/HostWindow.h"
#include "platform/shellui.h"
#include "platform/windows.h"

namespace {

constexpr UINT kLabel = 2073;
constexpr UINT kButton = ButtonElement::kType;
constexpr UINT kEdit = EditElement::kType;
constexpr DWORD kTextEditStyle = EDIT_MULTILINE | EDIT_AUTO_HSCROLL | EDIT_WANT_RETURN;
constexpr COLORREF kDefaultColour = 0xFFFFFF;

// BindingTable hands out a bare pointer without a row count, so the all-zero row marks the end and
// new rows go before it.
BindingEntry g_table[] = {
    {kButton, "Close", IDCANCEL, 0, 0, nullptr},
    {kLabel, "Title", 18003, 1549, 0, nullptr},
    {kEdit, "Text", DRAWTEXT_EDIT, 0, 0, nullptr},
    {kButton, "Style", DRAWTEXT_STYLE, 1550, 0, nullptr},
    {kButton, "Color", DRAWTEXT_COLOR, 0, 0, nullptr},
    {kButton, "OK", IDOK, 15000, 0, nullptr},
    {kButton, "Keypad", COMMAND_TOGGLE_SIP, 0, 0, nullptr},
    {kButton, "Cancel", IDCANCEL, 15003, 0, nullptr},
    {0, nullptr, 0, 0, 0, nullptr},
};

}  // namespace

BindingEntry* DrawTextDlg::BindingTable() { return g_table; }

DrawTextDlg::DrawTextDlg(DrawingText* text) : InputDialog("DrawTextDlg"), m_textObject(text) {
    if (text) m_style = text->textStyle;
}

DrawTextDlg::~DrawTextDlg() = default;

void DrawTextDlg::SetButtonColor(COLORREF colour) {
    if (!m_colorButton) return;
    const RECT rect = m_colorButton->GetRect();
    // Setup takes the place, id and style along with the colour, so the button's present ones are
    // passed in again.
    m_colorButton->Setup(&rect, DRAWTEXT_COLOR, nullptr, colour, m_colorButton->GetStyle());
    m_colorButton->Invalidate(nullptr);
}

Element* DrawTextDlg::CreateChild(Element* parent, LayoutNode* node) {
    Element* element = InputDialog::CreateChild(parent, node);
    if (!element || !parent || element->GetCommandId() != DRAWTEXT_COLOR) return element;
    // The colour button shows the text's colour as a swatch.
    auto* swatch = new (std::nothrow) ColorSwatchButton;
    if (!swatch) return element;
    // If the swap fails, the plain button stays and m_colorButton remains null, so the colour
    // command does nothing and OK leaves the object's colour alone.
    if (!parent->ReplaceChild(element, swatch)) {
        delete swatch;
        return element;
    }
    m_colorButton = swatch;
    // A stored 0xFFFFFFFF is not shown as a colour: the swatch starts white instead, and OK stores
    // what the swatch holds.
    const COLORREF colour = m_textObject && m_textObject->color != 0xFFFFFFFF ? m_textObject->color : kDefaultColour;
    SetButtonColor(colour);
    return swatch;
}

void DrawTextDlg::OnCreate(Element* parent) {
    InputDialog::OnCreate(parent);
    m_textEdit = dynamic_cast<EditElement*>(FindById(DRAWTEXT_EDIT));
    if (!m_textEdit) return;
    m_textEdit->ModifyStyle(0, kTextEditStyle, 0);
    if (m_textObject && m_textObject->GetText()) m_textEdit->SetText(m_textObject->GetText(), 0);
    m_textEdit->SetFocus();
}

BOOL DrawTextDlg::OnCommand(WPARAM wParam, LPARAM lParam) {
    switch (LOWORD(wParam)) {
    case DRAWTEXT_COLOR: {
        if (!m_colorButton) return 1;
        COLORREF colour = m_colorButton->GetColour();
        if (ShowColorPicker(this, &colour, 1552, FALSE)) SetButtonColor(colour);
        return 1;
    }
    case DRAWTEXT_STYLE:
        RunFontStyleDlg(this, &m_style);
        return 1;
    case IDOK: {
        if (m_textObject) {
            const WCHAR* text = m_textEdit ? m_textEdit->GetText() : nullptr;
            m_textObject->textStyle = m_style;
            if (m_colorButton) m_textObject->color = m_colorButton->GetColour();
            // An empty field is passed on as null, and the drawing editor then removes the text or
            // does not add it.
            m_textObject->SetText(text && text[0] ? text : nullptr);
        }
        SipShowIM(SIPF_OFF);
        EndDialog(IDOK);
        return 1;
    }
    default:
        return InputDialog::OnCommand(wParam, lParam);
    }
}

bool RunDrawTextDlg(Element* parent, DrawingText* text) {
    if (!text || text->kind != kDrawingText) return false;
    if (!parent) {
        HostWindow* host = Framework().GetCurrentHostWindow();
        parent = host ? host->GetActiveElement() : nullptr;
    }
    if (!parent) return false;
    DrawTextDlg dialog(text);
    if (!dialog.GetLayoutNode()) return false;
    return dialog.DoModal(parent, DrawTextDlg::BindingTable(), 1) == IDOK;
}
