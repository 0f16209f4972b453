#pragma once
#include "gui/Dialog.h"

// The dialog base of text-entry screens: OK and Cancel hide the input panel
// and end it, the toggle command shows or hides the panel, and the panel is
// hidden when the dialog goes.
class InputDialog : public Dialog {
public:
    explicit InputDialog(const char* layoutName);
    ~InputDialog() override;

    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override { return OnCommandWithSip(wParam, lParam); }
};
