/*
 * Fills the user name, password and remember box of a sign-in dialog from registry values and
 * writes them back, the password in encrypted form. CreateChild picks out the three controls while
 * the layout is being built, so ExchangeValues has to come after that: without controls Save
 * returns 0 and Load fills in nothing. Load also keeps hashes of the texts it read, and HasChanged
 * compares later input with those. Soft keys are turned into OK and Cancel commands posted to the
 * host window.
 */
#include "gui/CredentialsDialog.h"

#include <cstring>

#include "base/CredentialCipher.h"
#include "base/NameHash.h"
#include "base/RegKey.h"
#include "gui/ButtonElement.h"
#include "gui/EditElement.h"
#include "gui/HostWindow.h"
#include "platform/keys.h"
#include "platform/memory.h"
#include "platform/registry.h"
#include "platform/windows.h"
#include "platform/wstring.h"

namespace {

constexpr int kMaxText = 63;          // characters read back of a string value
constexpr WORD kKeyUp = 0x1000;       // MOD_KEYUP
constexpr UINT kSoftKeyCancel = VK_F1, kSoftKeyOk = VK_F2;

// The password hash keeps letter case: a password changed only in case is a change.
UINT32 PasswordHash(const WCHAR* password) { return password && password[0] ? HashName(password) : 0; }

}  // namespace

CredentialsDialog::CredentialsDialog(const char* layoutName) : InputDialog(layoutName) {}

CredentialsDialog::~CredentialsDialog() = default;

// A control that is absent from the layout or of another class is not recorded, which is why the
// methods below test each pointer before use.
Element* CredentialsDialog::CreateChild(Element* parent, LayoutNode* node) {
    Element* child = Element::CreateChild(parent, node);
    if (!child) return child;
    // The skin names the elements; only elements of the right kind are taken.
    switch (child->GetCommandId()) {
    case CREDENTIALS_USER_ID:
        if (auto* edit = dynamic_cast<EditElement*>(child)) {
            m_user = edit;
            edit->ModifyStyle(0, EDIT_AUTO_HSCROLL, 0);
        }
        break;
    case CREDENTIALS_PASSWORD_ID:
        if (auto* edit = dynamic_cast<EditElement*>(child)) {
            m_password = edit;
            edit->ModifyStyle(0, EDIT_PASSWORD | EDIT_AUTO_HSCROLL, 0);
        }
        break;
    case CREDENTIALS_REMEMBER_ID:
        if (auto* box = dynamic_cast<ButtonElement*>(child)) m_remember = box;
        break;
    default: break;
    }
    return child;
}

LRESULT CredentialsDialog::OnMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    // For WM_HOTKEY the low word of lParam holds the modifier flags and the high word the key.
    // Skipping the key-up half gives one command for each press.
    if (message == WM_HOTKEY && !(LOWORD(lParam) & kKeyUp)) {
        HWND host = m_host ? m_host->GetHandle() : nullptr;
        const UINT key = HIWORD(lParam);
        if (host && key == kSoftKeyCancel) PostMessageW(host, WM_COMMAND, IDCANCEL, 0);
        else if (host && key == kSoftKeyOk) PostMessageW(host, WM_COMMAND, IDOK, 0);
    }
    return Dialog::OnMessage(message, wParam, lParam);
}

BOOL CredentialsDialog::ExchangeValues(BOOL save, RegKey* key, const WCHAR* userValue, const WCHAR* passwordValue,
                                       const char* passPhrase) {
    if (!key) return 0;
    return save ? Save(key, userValue, passwordValue, passPhrase) : Load(key, userValue, passwordValue, passPhrase);
}

// With the box ticked the result is nonzero only if both values were written; otherwise it tells
// about the user name alone.
BOOL CredentialsDialog::Save(RegKey* key, const WCHAR* userValue, const WCHAR* passwordValue,
                             const char* passPhrase) {
    if (!m_user) return 0;
    const WCHAR* user = m_user->GetText();
    const BOOL userWritten = user && userValue && key->SetString(userValue, user);
    // Both bits are required, so a checked button without the toggle style does not count as
    // ticked.
    const DWORD checked = BUTTON_TOGGLE | BUTTON_CHECKED;
    if (!m_password || !m_remember || (m_remember->GetStyle() & checked) != checked) {
        // An unticked box also removes a password stored earlier, or the next Load would bring it
        // back.
        if (passwordValue) key->DeleteValue(passwordValue);
        return userWritten;
    }
    const WCHAR* password = m_password->GetText();
    if (!password || !passwordValue) return 0;
    // Never in the clear: without a pass phrase of the caller's, the device's.
    char devicePhrase[128];
    if (!passPhrase) {
        GetCredentialPassPhrase(devicePhrase, sizeof devicePhrase);
        passPhrase = devicePhrase;
    }
    BYTE buffer[kCredentialBytes];
    DWORD length = 0;
    BOOL written = 0;
    if (EncryptCredential(password, passPhrase, buffer, &length))   // false too when it does not fit
        written = key->SetBinary(passwordValue, buffer, &length);
    // A plain memset just before the buffers go out of scope could be dropped by the optimiser;
    // SecureZeroMemory is not.
    SecureZeroMemory(buffer, sizeof buffer);
    SecureZeroMemory(devicePhrase, sizeof devicePhrase);
    return userWritten && written;
}

// The result tells whether a password was loaded. A stored user name without one still fills its
// field but gives 0.
BOOL CredentialsDialog::Load(RegKey* key, const WCHAR* userValue, const WCHAR* passwordValue,
                             const char* passPhrase) {
    bool userLoaded = false;
    if (m_user && userValue) {
        WCHAR user[kMaxText + 1] = {};
        if (key->GetString(userValue, user, kMaxText + 1) && user[0]) {
            m_userHash = HashNameNoCase(user);
            m_user->SetText(user, 0);
            userLoaded = true;
        }
    }
    // Room for what 128 bytes hold and a terminator that is always there.
    WCHAR password[kMaxText + 2] = {};
    if (m_password && passwordValue) {
        // The first query passes no buffer: it yields the size, and GetLastType then decides how
        // the value is read.
        DWORD size = 0;
        const bool exists = key->QueryValue(passwordValue, nullptr, &size);
        if (exists && key->GetLastType() == REG_SZ && !passPhrase) {
            // Written in the clear by earlier versions: read once, encrypted at the next save.
            key->GetString(passwordValue, password, kMaxText + 1);
        } else if (exists && key->GetLastType() == REG_BINARY && size > 0 && size <= kCredentialBytes) {
            // Reached for 1 to kCredentialBytes bytes; a larger value is left unread, not cut to
            // fit.
            char devicePhrase[128];
            if (!passPhrase) {
                GetCredentialPassPhrase(devicePhrase, sizeof devicePhrase);
                passPhrase = devicePhrase;
            }
            BYTE buffer[kCredentialBytes] = {};
            DWORD length = kCredentialBytes;
            if (key->QueryValue(passwordValue, buffer, &length))
                DecryptCredential(buffer, length, passPhrase, password, kMaxText + 2);
            SecureZeroMemory(buffer, sizeof buffer);
            SecureZeroMemory(devicePhrase, sizeof devicePhrase);
        }
    }
    BOOL loaded = 0;
    // The text can be non-empty only if the branch above ran, so m_password needs no null test
    // here.
    if (password[0]) {
        m_passwordHash = PasswordHash(password);
        m_password->SetText(password, 0);
        if (m_remember) m_remember->SetChecked(1);
        loaded = 1;
    }
    SecureZeroMemory(password, sizeof password);
    // Focus goes to the first field still to be filled in, and stays where it is when both were
    // loaded.
    if (!userLoaded) {
        if (m_user) m_user->SetFocus();
    } else if (!loaded) {
        if (m_password) m_password->SetFocus();
    }
    return loaded;
}

// A null password is left out of the comparison, while an empty one hashes to 0 and is compared.
// After loading "Anna" with "Abc", the name "ANNA" is no change but the password "abc" is.
BOOL CredentialsDialog::HasChanged(const WCHAR* user, const WCHAR* password) const {
    if (HashNameNoCase(user ? user : u"") != m_userHash) return 1;
    if (!password) return 0;
    return PasswordHash(password) != m_passwordHash;
}
