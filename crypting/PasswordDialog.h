#pragma once
// The password dialogs of the encryption module: the encrypt dialog with a
// confirmation box, the cipher line and Settings..., and the decrypt dialog
// with one box (and no delete box when decrypting in memory). Both lay their
// boxes out again when the screen turns.

#include "crypting/CryptTypes.h"
#include "deviceui/UiDialog.h"

class PasswordDialog : public UiDialog {
public:
    // mode: kPasswordEncrypt, kPasswordInMemory (PasswordPrompt.h).
    PasswordDialog(CryptOptions* options, int mode, HWND owner, const WCHAR* path, HINSTANCE module);
    ~PasswordDialog() override;

    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL OnInitDialog() override;
    void Layout() override;

private:
    void ShowCipher();
    void EnableDone(BOOL enable);

    CryptOptions* m_options;
    int m_mode;
    WCHAR m_path[260] = {};
};

// Asks through the dialog; true when the user confirmed. Asked from another
// thread, the dialog runs on the UI thread.
BOOL RunPasswordDialog(CryptOptions* options, int mode, HWND owner, const WCHAR* path);
