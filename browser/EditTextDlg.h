#pragma once
// The one-line text dialog of the "EditTextDlg" layout: a caption, a
// description line, the edit field and OK, Cancel and keypad buttons. The
// plain prompt edits a caller's buffer; the rename and new-folder dialogs
// build on it.
#include "gui/InputDialog.h"
#include "platform/types.h"

class EditElement;

// Command ids of the layout's elements.
constexpr UINT EDITTEXT_TITLE_ID = 18003;
constexpr UINT EDITTEXT_DESCRIPTION_ID = 8000;
constexpr UINT EDITTEXT_TEXT_ID = 8001;

class EditTextDlg : public InputDialog {
public:
    // initialText (or null): what the field starts with; kept by pointer until the dialog opens.
    explicit EditTextDlg(const WCHAR* initialText);
    ~EditTextDlg() override;

    // The field gets the initial text and the focus.
    void OnCreate(Element* parent) override;

    EditElement* GetEdit();
    // What the field holds now (read back from an open edit window), before
    // the dialog opens its start text; never null.
    const WCHAR* GetTypedText();

protected:
    const WCHAR* m_initialText;
    EditElement* m_edit = nullptr;
};

// Runs the dialog modally over the current host's page with the layout's
// binding table and the caller's caption and description; IDOK (1) on OK,
// IDCANCEL (2) on Cancel or Close.
UINT RunEditTextDlg(EditTextDlg* dialog, HWND owner, UINT titleId, UINT descriptionId);
// The plain prompt: the field starts with buffer's text; on OK the text is
// copied back (at most length - 1 characters, always terminated). True on OK.
BOOL EditTextPrompt(HWND owner, WCHAR* buffer, int length, UINT titleId, UINT descriptionId);
