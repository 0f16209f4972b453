/*
 * Asks for one line of text in a modal dialog and hands it back through the caller's buffer.
 * EditTextPrompt builds the dialog on that buffer, RunEditTextDlg shows it and reduces the outcome
 * to OK or cancel, and only OK copies the text back.
 */
#include "browser/EditTextDlg.h"

#include "gui/BindingEntry.h"
#include "gui/EditElement.h"
#include "gui/Framework.h"
#include "gui/HostWindow.h"
#include "platform/wstring.h"

namespace {

constexpr UINT kButton = 2070, kLabel = 2073, kEdit = 2074;

}  // namespace

EditTextDlg::EditTextDlg(const WCHAR* initialText) : InputDialog("EditTextDlg"), m_initialText(initialText) {}

EditTextDlg::~EditTextDlg() = default;

void EditTextDlg::OnCreate(Element* parent) {
    InputDialog::OnCreate(parent);
    EditElement* edit = GetEdit();
    if (edit && m_initialText) edit->SetText(m_initialText, 1);
}

EditElement* EditTextDlg::GetEdit() {
    // Only a successful lookup is kept, so a call made before the field exists does not spoil
    // later ones.
    if (!m_edit) m_edit = dynamic_cast<EditElement*>(FindById(EDITTEXT_TEXT_ID));
    return m_edit;
}

const WCHAR* EditTextDlg::GetTypedText() {
    EditElement* edit = GetEdit();
    // Before the dialog opens: the text it will start with.
    const WCHAR* text = edit ? edit->GetText() : m_initialText;
    return text ? text : u"";
}

UINT RunEditTextDlg(EditTextDlg* dialog, HWND, UINT titleId, UINT descriptionId) {
    HostWindow* host = Framework().GetCurrentHostWindow();
    // Without a host window or layout the answer is cancel, so the prompt leaves its text alone.
    if (!dialog || !host || !dialog->GetLayoutNode()) return IDCANCEL;
    BindingEntry table[] = {
        {kButton, "Close", IDCANCEL, 0, 0, nullptr},
        {kLabel, "Title", EDITTEXT_TITLE_ID, titleId, 0, nullptr},
        {kLabel, "Description", EDITTEXT_DESCRIPTION_ID, descriptionId, 0, nullptr},
        {kEdit, "Text", EDITTEXT_TEXT_ID, 0, 0, nullptr},
        {kButton, "OK", IDOK, 15000, 0, nullptr},
        {kButton, "Keypad", COMMAND_TOGGLE_SIP, 0, 0, nullptr},
        {kButton, "Cancel", IDCANCEL, 15003, 0, nullptr},
        {0, nullptr, 0, 0, 0, nullptr},
    };
    const UINT code = dialog->DoModal(host->GetActiveElement(), table, 1);
    return code == IDOK ? IDOK : IDCANCEL;
}

BOOL EditTextPrompt(HWND owner, WCHAR* buffer, int length, UINT titleId, UINT descriptionId) {
    if (!buffer || length < 1) return 0;
    // The buffer is read as the start text, so it must be terminated before the dialog takes the
    // pointer.
    buffer[length - 1] = 0;
    EditTextDlg dialog(buffer);
    if (RunEditTextDlg(&dialog, owner, titleId, descriptionId) != IDOK) return 0;
    // The dialog is still alive here, which keeps the field's text valid during the copy; a length
    // of 10 takes at most 9 characters.
    lstrcpynW(buffer, dialog.GetTypedText(), length);
    buffer[length - 1] = 0;
    return 1;
}
