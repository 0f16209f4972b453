#pragma once
#include "gui/InputDialog.h"

class ButtonElement;
class EditElement;
class RegKey;

// Command ids of the credentials dialog's children.
constexpr UINT CREDENTIALS_USER_ID = 7658;
constexpr UINT CREDENTIALS_PASSWORD_ID = 7659;
constexpr UINT CREDENTIALS_REMEMBER_ID = 7660;

// The base of the services' login dialogs: a user-name field, a password
// field and a box that asks to remember the password. It loads what was
// remembered from a registry key and stores it again; a remembered password
// is always stored encrypted (with the caller's pass phrase, else the
// device's). The soft keys act as Cancel and OK.
class CredentialsDialog : public InputDialog {
public:
    explicit CredentialsDialog(const char* layoutName);
    ~CredentialsDialog() override;

    Element* CreateChild(Element* parent, LayoutNode* node) override;
    LRESULT OnMessage(UINT message, WPARAM wParam, LPARAM lParam) override;

    // save 1 stores, 0 loads (the answer is then whether a password was loaded).
    BOOL ExchangeValues(BOOL save, RegKey* key, const WCHAR* userValue, const WCHAR* passwordValue,
                        const char* passPhrase);
    // Whether the user name (without case) or the password (with case) differs from what was loaded.
    BOOL HasChanged(const WCHAR* user, const WCHAR* password) const;

    EditElement* GetUserField() const { return m_user; }
    EditElement* GetPasswordField() const { return m_password; }
    ButtonElement* GetRememberBox() const { return m_remember; }

private:
    BOOL Save(RegKey* key, const WCHAR* userValue, const WCHAR* passwordValue, const char* passPhrase);
    BOOL Load(RegKey* key, const WCHAR* userValue, const WCHAR* passwordValue, const char* passPhrase);

    EditElement* m_user = nullptr;
    EditElement* m_password = nullptr;
    ButtonElement* m_remember = nullptr;
    UINT32 m_userHash = 0;
    UINT32 m_passwordHash = 0;
};
