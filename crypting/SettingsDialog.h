#pragma once
// The device's encryption settings dialog: the providers that can be
// acquired and offer a block cipher, the ciphers of the chosen provider, a
// warning before RC5 of the Enhanced provider, saved on Done.

#include "crypting/EncryptionSettings.h"
#include "deviceui/UiDialog.h"

class SettingsDialog : public UiDialog {
public:
    SettingsDialog(EncryptionSettings* settings, HWND owner, HINSTANCE module);

    BOOL OnInitDialog() override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    void Layout() override;

    void FillProviders();
    void FillCiphers();
    void SelectCurrentCipher();

    // One listed cipher, as the provider reports it.
    struct CipherEntry {
        ALG_ID id = 0;
        DWORD bits = 0;
        DWORD nameLength = 0;
        WCHAR name[64] = {};
    };
    static constexpr int kMaxEntries = 64;

private:
    BOOL Confirm();

    EncryptionSettings* m_settings = nullptr;
    CipherEntry m_entries[kMaxEntries];
    int m_entryCount = 0;
};

// Runs the dialog on the process's settings; true when the user confirmed
// (the settings are then saved).
BOOL ShowEncryptionSettings(HWND owner, HINSTANCE module);
