// The credentials dialog: the user name and an encrypted password stored in
// the registry and read back (with the caller's pass phrase or the device's
// setting, never in the clear), the remember box, passwords too long to
// keep, cleartext values of earlier versions, change detection (a password
// changed only in case is a change), the focus after loading and the soft keys.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/CredentialCipher.h"
#include "base/RegKey.h"
#include "gui/BindingEntry.h"
#include "gui/ButtonElement.h"
#include "gui/CredentialsDialog.h"
#include "gui/EditElement.h"
#include "gui/testing/HostTestDevice.h"
#include "platform/keys.h"
#include "platform/registry.h"

namespace {

constexpr char kPhrase[] = "SERVICEPHRASE1";
constexpr char kBuiltIn[] = "QZ7KWT2LXE9CYU4PJM6AHR1VOS8GN5DBF3WQ0KZTLX2YC7UMPE4JHA9";

// Buttons as buttons, the rest as the test factory makes them.
class LoginFactory : public TestElementFactory {
public:
    Element* CreateElement(UINT type, UINT stringId, LayoutNode* node) override {
        if (type == ButtonElement::kType)
            return ButtonElement::ButtonElementForNode(nullptr, type, nullptr, ButtonElement::kNoColour, 0, node);
        return TestElementFactory::CreateElement(type, stringId, node);
    }
};

BindingEntry g_table[] = {
    {EditElement::kType, "User", CREDENTIALS_USER_ID, 0, 0, nullptr},
    {EditElement::kType, "Password", CREDENTIALS_PASSWORD_ID, 0, 0, nullptr},
    {ButtonElement::kType, "Remember", CREDENTIALS_REMEMBER_ID, 0, 0, nullptr},
    {0, nullptr, 0, 0, 0, nullptr},
};

class CredentialsDialogTest : public HostTestDevice {
protected:
    void SetUp() override {
        HostTestDevice::SetUp();
        delete skin;
        skinc::LayoutWriter l;
        const uint16_t face = l.AddWideText(u"DejaVu Sans");
        const int16_t font = l.AddFont(14, face, 0);
        const uint16_t text = l.AddTextStyle(font, kTextColour, skinc::kNoColour, DT_VCENTER);
        const uint16_t fill = l.AddFill(l.AddBrush(0xFF000000u | kPageColour));
        constexpr uint32_t kVisible = 0x4000000, kFocusable = 0x4100000, kToggle = 0x2000000;
        const int login = l.AddNode(0, Node(2078, "Login", 0, kVisible, fill));
        l.AddNode(login, Node(2074, "User", AddRect(l, 10, 40, 200, 30), kFocusable, fill, text));
        l.AddNode(login, Node(2074, "Password", AddRect(l, 10, 80, 200, 30), kFocusable, fill, text));
        l.AddNode(login, Node(2070, "Remember", AddRect(l, 10, 120, 30, 30), kVisible | kToggle));
        WriteSkin("Login.zpk", l);
        skin = new Skin;
        ASSERT_TRUE(skin->Load(u"Login", &loginFactory));
        MakeHost();
        key = new RegKey(u"Software\\ZUVEX\\SNS", HKEY_LOCAL_MACHINE);
        ASSERT_TRUE(key->Open(u"Service", 1));
    }
    void TearDown() override {
        Close();
        delete key;
        key = nullptr;
        HostTestDevice::TearDown();
    }
    void Close() {
        if (!dialog) return;
        host->GetFocusManager().SetActiveElement(nullptr, 0, 0);
        delete dialog;
        dialog = nullptr;
    }
    // A fresh dialog on the host, its children made from the layout.
    CredentialsDialog* Open() {
        Close();
        dialog = new CredentialsDialog("Login");
        EXPECT_TRUE(dialog->Open(host, g_table, 0));
        EXPECT_NE(dialog->GetUserField(), nullptr);
        EXPECT_NE(dialog->GetPasswordField(), nullptr);
        EXPECT_NE(dialog->GetRememberBox(), nullptr);
        return dialog;
    }
    void Fill(const WCHAR* user, const WCHAR* password, bool remember) {
        dialog->GetUserField()->SetText(user, 0);
        dialog->GetPasswordField()->SetText(password, 0);
        dialog->GetRememberBox()->SetChecked(remember);
    }
    std::vector<BYTE> Stored(const WCHAR* name, DWORD* type) {
        std::vector<BYTE> data(256);
        DWORD size = static_cast<DWORD>(data.size());
        if (RegQueryValueExW(key->GetKey(), name, nullptr, type, data.data(), &size) != ERROR_SUCCESS) return {};
        data.resize(size);
        return data;
    }
    std::u16string PasswordShown() { return dialog->GetPasswordField()->GetText(); }
    std::u16string UserShown() { return dialog->GetUserField()->GetText(); }

    LoginFactory loginFactory;
    RegKey* key = nullptr;
    CredentialsDialog* dialog = nullptr;
};

TEST_F(CredentialsDialogTest, ARememberedPasswordIsStoredEncryptedAndReadBackWithTheSamePassPhrase) {
    Open();
    Fill(u"anna", u"Secret1", true);
    EXPECT_TRUE(dialog->ExchangeValues(1, key, u"FBL", u"FBP", kPhrase));
    DWORD type = 0;
    const std::vector<BYTE> user = Stored(u"FBL", &type);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(user.size(), 10u);   // "anna" and its terminator
    const std::vector<BYTE> stored = Stored(u"FBP", &type);
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    // 8 characters with the terminator, 16 bytes, padded to the next multiple of 8 above.
    ASSERT_EQ(stored.size(), 24u);
    EXPECT_NE(std::memcmp(stored.data(), u"Secret1", 16), 0);

    Open();
    EXPECT_TRUE(dialog->ExchangeValues(0, key, u"FBL", u"FBP", kPhrase));
    EXPECT_EQ(UserShown(), u"anna");
    EXPECT_EQ(PasswordShown(), u"Secret1");
    EXPECT_TRUE(dialog->GetRememberBox()->IsChecked());
    EXPECT_EQ(dialog->GetFocusedChild(), nullptr);   // both were there: nothing to type
    EXPECT_TRUE(dialog->GetPasswordField()->GetStyle() & EDIT_PASSWORD);
    EXPECT_TRUE(dialog->GetUserField()->GetStyle() & EDIT_AUTO_HSCROLL);

    // Another pass phrase cannot read it: the password is asked for again.
    Open();
    EXPECT_FALSE(dialog->ExchangeValues(0, key, u"FBL", u"FBP", "OTHERPHRASE"));
    EXPECT_EQ(PasswordShown(), u"");
    EXPECT_FALSE(dialog->GetRememberBox()->IsChecked());
    EXPECT_EQ(dialog->GetFocusedChild(), dialog->GetPasswordField());
}

TEST_F(CredentialsDialogTest, WithoutAPassPhraseTheDeviceSettingEncryptsAndCleartextOfEarlierVersionsStillLoads) {
    Open();
    Fill(u"bob", u"hunter2", true);
    EXPECT_TRUE(dialog->ExchangeValues(1, key, u"FBL", u"FBP", nullptr));
    DWORD type = 0;
    const std::vector<BYTE> stored = Stored(u"FBP", &type);
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));   // never the clear text
    EXPECT_EQ(stored.size(), 24u);                     // 16 bytes of text and a block of padding
    // The setting's default is the built-in phrase: both read it.
    for (const char* phrase : {static_cast<const char*>(nullptr), kBuiltIn}) {
        Open();
        EXPECT_TRUE(dialog->ExchangeValues(0, key, u"FBL", u"FBP", phrase));
        EXPECT_EQ(PasswordShown(), u"hunter2");
    }
    // A device whose setting names another phrase reads it no more.
    ASSERT_TRUE(RegWriteString(HKEY_LOCAL_MACHINE, u"Software\\ZUVEX\\SNS", u"PassPhrase", u"CHANGED"));
    char phrase[64];
    GetCredentialPassPhrase(phrase, sizeof phrase);
    EXPECT_STREQ(phrase, "CHANGED");
    Open();
    EXPECT_FALSE(dialog->ExchangeValues(0, key, u"FBL", u"FBP", nullptr));
    // A password stored in the clear by an earlier version loads, and is encrypted when saved.
    ASSERT_TRUE(key->SetString(u"FBP", u"plain"));
    Open();
    EXPECT_TRUE(dialog->ExchangeValues(0, key, u"FBL", u"FBP", nullptr));
    EXPECT_EQ(PasswordShown(), u"plain");
    EXPECT_TRUE(dialog->ExchangeValues(1, key, u"FBL", u"FBP", nullptr));
    Stored(u"FBP", &type);
    EXPECT_EQ(type, static_cast<DWORD>(REG_BINARY));
    // With the caller's phrase a clear value is not taken.
    ASSERT_TRUE(key->SetString(u"FBP", u"plain"));
    Open();
    EXPECT_FALSE(dialog->ExchangeValues(0, key, u"FBL", u"FBP", kPhrase));
}

TEST_F(CredentialsDialogTest, AnUncheckedBoxDeletesTheStoredPasswordAndTooLongPasswordsAreNotKept) {
    Open();
    Fill(u"carl", u"pw", true);
    ASSERT_TRUE(dialog->ExchangeValues(1, key, u"FBL", u"FBP", kPhrase));
    Fill(u"carl", u"pw", false);
    EXPECT_TRUE(dialog->ExchangeValues(1, key, u"FBL", u"FBP", kPhrase));
    DWORD type = 0;
    EXPECT_TRUE(Stored(u"FBP", &type).empty());
    EXPECT_EQ(Stored(u"FBL", &type).size(), 10u);
    // 62 characters encrypt into 128 bytes; 63 and 64 do not fit.
    struct Case {
        size_t length;
        bool kept;
    } cases[] = {{62, true}, {63, false}, {64, false}};
    for (const Case& c : cases) {
        key->DeleteValue(u"FBP");
        const std::u16string password(c.length, u'x');
        Fill(u"carl", password.c_str(), true);
        EXPECT_EQ(dialog->ExchangeValues(1, key, u"FBL", u"FBP", kPhrase), c.kept ? 1 : 0) << c.length;
        EXPECT_EQ(Stored(u"FBP", &type).empty(), !c.kept) << c.length;
    }
    // A stored value that decrypts to a text without terminator still loads terminated.
    BYTE block[128];
    for (int i = 0; i < 60; ++i) reinterpret_cast<WCHAR*>(block)[i] = u'A';
    DWORD length = 120;
    CredentialCipher cipher;
    ASSERT_TRUE(cipher.Init(kPhrase));
    ASSERT_TRUE(cipher.Encrypt(block, &length, sizeof block));
    cipher.Release();
    ASSERT_TRUE(key->SetBinary(u"FBP", block, &length));
    Open();
    EXPECT_TRUE(dialog->ExchangeValues(0, key, u"FBL", u"FBP", kPhrase));
    EXPECT_EQ(PasswordShown(), std::u16string(60, u'A'));
}

TEST_F(CredentialsDialogTest, ChangesAreToldByHashUserNamesWithoutCaseAndPasswordsWithIt) {
    Open();
    Fill(u"Dana", u"Pass", true);
    ASSERT_TRUE(dialog->ExchangeValues(1, key, u"FBL", u"FBP", kPhrase));
    Open();
    ASSERT_TRUE(dialog->ExchangeValues(0, key, u"FBL", u"FBP", kPhrase));
    EXPECT_FALSE(dialog->HasChanged(u"Dana", u"Pass"));
    EXPECT_FALSE(dialog->HasChanged(u"DANA", u"Pass"));
    EXPECT_FALSE(dialog->HasChanged(u"dana", nullptr));
    EXPECT_TRUE(dialog->HasChanged(u"Dana", u"pass"));   // only the case changed
    EXPECT_TRUE(dialog->HasChanged(u"Dan", u"Pass"));
    // Nothing stored: the user field gets the focus; a name alone sends it to the password.
    key->DeleteValue(u"FBL");
    key->DeleteValue(u"FBP");
    Open();
    EXPECT_FALSE(dialog->ExchangeValues(0, key, u"FBL", u"FBP", kPhrase));
    EXPECT_EQ(dialog->GetFocusedChild(), dialog->GetUserField());
    ASSERT_TRUE(key->SetString(u"FBL", u"eve"));
    Open();
    EXPECT_FALSE(dialog->ExchangeValues(0, key, u"FBL", u"FBP", kPhrase));
    EXPECT_EQ(dialog->GetFocusedChild(), dialog->GetPasswordField());
}

TEST_F(CredentialsDialogTest, SoftKeysActAsCancelAndOkButNotOnTheirRelease) {
    Open();
    dialog->OnMessage(WM_HOTKEY, 0, MAKELPARAM(0, VK_F1));
    dialog->OnMessage(WM_HOTKEY, 0, MAKELPARAM(0x1000, VK_F2));   // released: nothing
    dialog->OnMessage(WM_HOTKEY, 0, MAKELPARAM(0, VK_F2));
    // The commands wait in the host's queue (dispatched, Cancel would end the dialog).
    std::vector<WPARAM> posted;
    MSG m;
    while (PeekMessageW(&m, window, WM_COMMAND, WM_COMMAND, PM_REMOVE)) posted.push_back(m.wParam);
    EXPECT_EQ(posted, (std::vector<WPARAM>{IDCANCEL, IDOK}));
}

}  // namespace
