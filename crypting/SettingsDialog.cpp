// The encryption settings dialog of the device module.

#include "crypting/SettingsDialog.h"

#include <cstring>

#include "deviceui/UiSupport.h"
#include "platform/controls.h"
#include "platform/dialogs.h"
#include "platform/resources.h"
#include "platform/wstring.h"

namespace {

constexpr UINT kTemplate = 3810;
constexpr int kProviderList = 3838, kCipherList = 3839, kNoProviderNote = 3851;
constexpr UINT kRc5Text = 3878, kRc5Caption = 3879;

// The same test as in EncryptionSettings.cpp; Confirm uses it for the RC5 question.
bool IsEnhanced(const WCHAR* name) { return wcsncmp(name, MS_ENHANCED_PROV_W, 255) == 0; }

// Walks the provider's qualifying ciphers; `each` answers false to stop.
template <class Each>
void ForEachCipher(HCRYPTPROV provider, Each each) {
    BYTE buffer[1024];
    // CRYPT_FIRST restarts the provider's list and CRYPT_NEXT moves on. A skipped cipher also
    // passes through the loop's step, so the walk cannot stick on it.
    for (DWORD flag = CRYPT_FIRST;; flag = CRYPT_NEXT) {
        DWORD length = sizeof buffer;
        if (!CryptGetProvParam(provider, PP_ENUMALGS, buffer, &length, flag) || length < 12) break;
        SettingsDialog::CipherEntry e;
        std::memcpy(&e.id, buffer, 4);
        std::memcpy(&e.bits, buffer + 4, 4);
        std::memcpy(&e.nameLength, buffer + 8, 4);
        // RC5 is not left out here, unlike in the automatic choice: the user may pick it, and
        // Confirm asks first where needed.
        if (!EncryptionSettings::IsQualifyingCipher(e.id)) continue;
        const DWORD room = length - 12;
        DWORD i = 0;
        for (; i < 63 && i < e.nameLength && i < room && buffer[12 + i]; ++i) e.name[i] = buffer[12 + i];
        e.name[i] = 0;
        if (!each(e)) break;
    }
}

// Opens the provider as PROV_RSA_FULL, so one of another type fails here. One qualifying cipher is
// enough, and the walk stops at it.
bool Qualifies(const WCHAR* name) {
    HCRYPTPROV provider = 0;
    if (!CryptAcquireContextW(&provider, nullptr, name, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) return false;
    bool any = false;
    ForEachCipher(provider, [&](const SettingsDialog::CipherEntry&) {
        any = true;
        return false;
    });
    CryptReleaseContext(provider, 0);
    return any;
}

// The list entries and the search for the current cipher must share this format, or the exact
// match fails. "RC2" with 128 gives "RC2 (128 bit encryption)".
void CipherText(const WCHAR* name, DWORD bits, WCHAR* out, size_t count) {
    swprintf(out, count, u"%s (%d bit encryption)", name, static_cast<int>(bits));
}

}  // namespace

// The settings are not owned; Confirm writes the choice into them.
SettingsDialog::SettingsDialog(EncryptionSettings* settings, HWND owner, HINSTANCE module)
    : UiDialog(kTemplate, owner, module), m_settings(settings) {}

BOOL SettingsDialog::OnInitDialog() {
    // The order matters: FillCiphers reads the provider selected by FillProviders, and
    // SelectCurrentCipher searches the list FillCiphers has built.
    FillProviders();
    FillCiphers();
    SelectCurrentCipher();
    SetWindowPos(m_window, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    SetupTitle(IDC_UI_TITLE, TRUE);
    InitFullScreen(TRUE, TRUE);
    SetMenuBar(IDR_UI_DONE_CANCEL, FALSE);
    return 1;
}

void SettingsDialog::FillProviders() {
    HWND list = GetDlgItem(m_window, kProviderList);
    if (!list) return;
    WCHAR remembered[256] = {};
    // Read before the reset below clears it. A provider already shown wins over the one in the
    // settings.
    GetWindowTextW(list, remembered, 256);
    if (!remembered[0]) wcsncpy(remembered, m_settings->m_provider, 255);
    SendMessageW(list, CB_RESETCONTENT, 0, 0);
    int chosen = -1;
    for (DWORD index = 0;; ++index) {
        WCHAR name[128] = {};
        DWORD type = 0, bytes = 255;
        if (!CryptEnumProvidersW(index, nullptr, 0, &type, name, &bytes) || !name[0]) break;
        if (!Qualifies(name)) continue;
        const LRESULT at = SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
        // A negative answer means the string was not added, so it cannot be selected.
        if (at >= 0 && chosen < 0 && wcsncmp(name, remembered, 255) == 0) chosen = static_cast<int>(at);
    }
    const int count = static_cast<int>(SendMessageW(list, CB_GETCOUNT, 0, 0));
    // Falls back to the first provider when the remembered one is not listed. CB_SETCURSEL sends
    // no CBN_SELCHANGE, so the ciphers have to be filled by a separate call.
    SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(chosen >= 0 ? chosen : 0), 0);
    // Without a provider the dialog says so rather than showing empty lists.
    ShowWindow(GetDlgItem(m_window, kNoProviderNote), count == 0 ? SW_SHOW : SW_HIDE);
    EnableWindow(list, count > 0);
    EnableWindow(GetDlgItem(m_window, kCipherList), count > 0);
}

// Rebuilds the list and m_entries together, for the provider now selected. Each row's item data is
// its index in m_entries, so Confirm finds the right entry whatever order the list shows.
void SettingsDialog::FillCiphers() {
    HWND list = GetDlgItem(m_window, kCipherList);
    if (!list) return;
    SendMessageW(list, CB_RESETCONTENT, 0, 0);
    // Cleared before the early return, so that no entry of the previous provider can be confirmed.
    m_entryCount = 0;
    WCHAR provider[256] = {};
    GetDlgItemTextW(m_window, kProviderList, provider, 256);
    HCRYPTPROV handle = 0;
    if (!provider[0] || !CryptAcquireContextW(&handle, nullptr, provider, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) return;
    ForEachCipher(handle, [&](const CipherEntry& e) {
        // The array is full; the remaining ciphers are not offered.
        if (m_entryCount >= kMaxEntries) return false;
        m_entries[m_entryCount] = e;
        WCHAR text[128];
        CipherText(e.name, e.bits, text, 128);
        const LRESULT at = SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
        if (at >= 0) SendMessageW(list, CB_SETITEMDATA, static_cast<WPARAM>(at), m_entryCount);
        ++m_entryCount;
        return true;
    });
    CryptReleaseContext(handle, 0);
    // A default that SelectCurrentCipher may replace when the dialog opens. After a change of
    // provider it stands.
    if (m_entryCount > 0) SendMessageW(list, CB_SETCURSEL, 0, 0);
}

// Looks for the exact text first, then for a row that begins with the name: a stored RC2 of 128
// bits can so land on "RC2 (40 bit encryption)". With no match the first row stays selected.
void SettingsDialog::SelectCurrentCipher() {
    HWND list = GetDlgItem(m_window, kCipherList);
    if (!list || !m_settings->m_algorithm[0]) return;
    WCHAR text[128];
    CipherText(m_settings->m_algorithm, m_settings->m_bits, text, 128);
    LRESULT at = SendMessageW(list, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text));
    if (at == CB_ERR)
        at = SendMessageW(list, CB_FINDSTRING, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(m_settings->m_algorithm));
    if (at != CB_ERR) SendMessageW(list, CB_SETCURSEL, static_cast<WPARAM>(at), 0);
}

// Answers 0 to keep the dialog open. The settings are not touched until every check has passed.
BOOL SettingsDialog::Confirm() {
    const LRESULT provider = SendDlgItemMessageW(m_window, kProviderList, CB_GETCURSEL, 0, 0);
    const LRESULT cipher = SendDlgItemMessageW(m_window, kCipherList, CB_GETCURSEL, 0, 0);
    // A missing selection becomes CB_ERR, which is negative, so the range check below catches it
    // too. With 3 entries only 0 to 2 pass.
    const LRESULT entry = cipher == CB_ERR ? CB_ERR : SendDlgItemMessageW(m_window, kCipherList, CB_GETITEMDATA, cipher, 0);
    if (provider == CB_ERR || entry < 0 || entry >= m_entryCount) {
        MessageBeep(0xFFFFFFFF);
        return 0;
    }
    WCHAR name[256] = {};
    GetDlgItemTextW(m_window, kProviderList, name, 256);
    const CipherEntry& e = m_entries[entry];
    // The automatic choice skips this pair altogether; here the user can insist with Yes. Any
    // other answer returns with nothing changed.
    if (IsEnhanced(name) && e.id == CALG_RC5) {
        WCHAR text[256] = {}, caption[64] = {};
        LoadStringW(m_module, kRc5Text, text, 256);
        LoadStringW(m_module, kRc5Caption, caption, 64);
        if (MessageBoxW(m_window, text, caption, MB_YESNO | MB_ICONEXCLAMATION) != IDYES) return 0;
    }
    wcsncpy(m_settings->m_provider, name, 255);
    // wcsncpy adds no terminator when the source fills the count.
    m_settings->m_provider[255] = 0;
    wcsncpy(m_settings->m_algorithm, e.name, 62);
    m_settings->m_algorithm[62] = 0;
    m_settings->m_bits = e.bits;
    m_settings->m_algorithmId = e.id;
    // The record in memory is already changed, so the choice holds for this process even when the
    // registry cannot be written.
    m_settings->Save();
    return 1;
}

BOOL SettingsDialog::OnCommand(WPARAM wParam, LPARAM lParam) {
    const int id = LOWORD(wParam);
    if (id == kProviderList && HIWORD(wParam) == CBN_SELCHANGE) {
        // m_entries belongs to one provider only, so it must be refilled before the next Confirm.
        FillCiphers();
        return 1;
    }
    if (id == IDOK || id == IDC_UI_DONE) {
        // Ends only on an accepted choice; otherwise the dialog stays for another try.
        if (Confirm()) End(IDOK);
        return 1;
    }
    return UiDialog::OnCommand(wParam, lParam);
}

void SettingsDialog::Layout() {
    HWND provider = GetDlgItem(m_window, kProviderList);
    if (provider) {
        RECT r{};
        GetWindowRect(provider, &r);
        POINT p{r.left, r.top};
        // The list's left edge in client coordinates becomes the margin for all three controls.
        ScreenToClient(m_window, &p);
        const int ids[] = {kProviderList, kCipherList, kNoProviderNote, 0};
        StretchControls(kUiRight, p.x, 0, ids);
    }
    UiDialog::Layout();
}

// Works on the process's own record, so callers see a confirmed choice without reloading. Without
// a record no dialog opens and the answer is 0.
BOOL ShowEncryptionSettings(HWND owner, HINSTANCE module) {
    EncryptionSettings* settings = ProcessEncryptionSettings();
    if (!settings) return 0;
    SettingsDialog dialog(settings, owner, module);
    return dialog.DoModal() == IDOK ? 1 : 0;
}
