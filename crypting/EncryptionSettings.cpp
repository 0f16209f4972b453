// The encryption settings: registry values and the automatic first choice.

#include "crypting/EncryptionSettings.h"

#include <cstring>

#include "platform/registry.h"
#include "platform/wstring.h"

namespace {

// Owned by this file. Null until CreateProcessEncryptionSettings runs and again after
// FreeProcessEncryptionSettings.
EncryptionSettings* g_settings = nullptr;

// Leaves `out` untouched when the value is missing or not REG_SZ, so the empty default stays and
// Load takes it as not chosen. `out` needs room for maxChars + 1 units.
void ReadText(HKEY key, const WCHAR* name, WCHAR* out, DWORD maxChars) {
    WCHAR buffer[512] = {};
    // One unit less than the buffer is offered, so the terminator written below lands at index 511
    // at most, even when the stored string has none.
    DWORD type = 0, bytes = sizeof buffer - sizeof(WCHAR);
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &bytes) != ERROR_SUCCESS ||
        type != REG_SZ) {
        return;
    }
    buffer[bytes / sizeof(WCHAR)] = 0;
    wcsncpy(out, buffer, maxChars);
    out[maxChars] = 0;
}

void ReadWord(HKEY key, const WCHAR* name, DWORD* out) {
    DWORD value = 0, type = 0, bytes = sizeof value;
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &bytes) == ERROR_SUCCESS &&
        type == REG_DWORD && bytes == sizeof value) {
        *out = value;
    }
}

bool IsEnhanced(const WCHAR* name) { return wcsncmp(name, MS_ENHANCED_PROV_W, 255) == 0; }

}  // namespace

// The first mask takes the algorithm class, the second its type. CALG_RC2 (0x6602) gives 0x6000
// and 0x600 and passes; CALG_RC4 (0x6801) gives 0x800, a stream cipher, and is refused.
BOOL EncryptionSettings::IsQualifyingCipher(ALG_ID id) {
    return (id & 0xE000) == 0x6000 && (id & 0x1E00) != 0x800;
}

void EncryptionSettings::Load() {
    *this = EncryptionSettings();
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, ShellSettingsKey, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        ReadText(key, u"Provider", m_provider, 255);
        ReadText(key, u"Algorithm", m_algorithm, 63);
        ReadWord(key, u"AlgorithmID", &m_algorithmId);
        ReadWord(key, u"Bits", &m_bits);
        ReadText(key, u"KeyPath", m_keyPath, 259);
        RegCloseKey(key);
    }
    // The provider comes first, because ChooseAlgorithm opens whatever m_provider names.
    if (!m_provider[0]) ChooseProvider();
    if (m_provider[0] && !m_algorithm[0]) ChooseAlgorithm();
}

// Takes the first PROV_RSA_FULL provider that opens, then looks on only for the enhanced one,
// which replaces it and ends the search.
void EncryptionSettings::ChooseProvider() {
    bool taken = false;
    for (DWORD index = 0;; ++index) {
        WCHAR name[128] = {};
        // The size counts bytes: 255 stays inside the 128-unit buffer.
        DWORD type = 0, bytes = 255;
        if (!CryptEnumProvidersW(index, nullptr, 0, &type, name, &bytes) || !name[0]) break;
        if (type != PROV_RSA_FULL) continue;
        const bool enhanced = IsEnhanced(name);
        if (!enhanced && taken) continue;
        HCRYPTPROV provider = 0;
        // Only a trial that the provider opens; CRYPT_VERIFYCONTEXT needs no stored key container.
        if (!CryptAcquireContextW(&provider, nullptr, name, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) continue;
        CryptReleaseContext(provider, 0);
        wcsncpy(m_provider, name, 255);
        taken = true;
        if (enhanced) break;
    }
}

void EncryptionSettings::ChooseAlgorithm() {
    HCRYPTPROV provider = 0;
    if (!CryptAcquireContextW(&provider, nullptr, m_provider, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) return;
    const bool enhanced = IsEnhanced(m_provider);
    BYTE buffer[1024];
    for (DWORD flag = CRYPT_FIRST;; flag = CRYPT_NEXT) {
        DWORD length = sizeof buffer;
        // `length` goes in as the buffer's size and comes back as the record's, so it is set anew
        // each round. The record is id, bits and name length, 4 bytes each, then the name in
        // single bytes.
        if (!CryptGetProvParam(provider, PP_ENUMALGS, buffer, &length, flag) || length < 12) break;
        ALG_ID id;
        DWORD bits, nameLength;
        std::memcpy(&id, buffer, 4);
        std::memcpy(&bits, buffer + 4, 4);
        std::memcpy(&nameLength, buffer + 8, 4);
        if (!IsQualifyingCipher(id) || (enhanced && id == CALG_RC5)) continue;
        m_algorithmId = id;
        m_bits = bits;
        const DWORD room = length - 12;
        DWORD i = 0;
        // Stops at the first of four limits: 62 characters, the stated length, the bytes received
        // or a zero byte. Each byte is widened to one WCHAR.
        for (; i < 62 && i < nameLength && i < room && buffer[12 + i]; ++i) m_algorithm[i] = buffer[12 + i];
        m_algorithm[i] = 0;
        break;
    }
    CryptReleaseContext(provider, 0);
}

BOOL EncryptionSettings::Save() const {
    HKEY key = nullptr;
    DWORD disposition = 0;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, ShellSettingsKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key,
                        &disposition) != ERROR_SUCCESS) {
        return FALSE;
    }
    auto text = [&](const WCHAR* name, const WCHAR* value) {
        // REG_SZ sizes are in bytes and include the terminator: "RC2" is stored as (3 + 1) * 2 =
        // 8.
        return RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value),
                              static_cast<DWORD>((wcslen(value) + 1) * sizeof(WCHAR))) == ERROR_SUCCESS;
    };
    auto word = [&](const WCHAR* name, DWORD value) {
        return RegSetValueExW(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value) ==
               ERROR_SUCCESS;
    };
    bool ok = text(u"Provider", m_provider);
    // The call stands left of `&&`, so every value is still written after an earlier one failed.
    ok = text(u"Algorithm", m_algorithm) && ok;
    ok = word(u"AlgorithmID", m_algorithmId) && ok;
    ok = word(u"Bits", m_bits) && ok;
    ok = text(u"KeyPath", m_keyPath) && ok;
    RegCloseKey(key);
    return ok;
}

EncryptionSettings* CreateProcessEncryptionSettings() {
    // A further call reloads the same object, so pointers handed out before stay valid.
    if (!g_settings) g_settings = new EncryptionSettings();
    g_settings->Load();
    return g_settings;
}

void FreeProcessEncryptionSettings() {
    delete g_settings;
    g_settings = nullptr;
}

EncryptionSettings* ProcessEncryptionSettings() { return g_settings; }
