/*
 * Encrypts short texts under a key derived from a pass phrase, and decrypts them again.
 * EncryptCredential and DecryptCredential copy their input to a local 128-byte buffer, because the
 * cipher works in place, set up a CredentialCipher for that one call, and wipe the buffer on the
 * way out. The pass phrase comes from the caller, who can fetch it beforehand from the registry
 * setting or its fallback.
 */
#include "base/CredentialCipher.h"

#include <cstring>

#include "platform/memory.h"
#include "platform/registry.h"

namespace {

constexpr WCHAR kSettingKey[] = u"Software\\ZUVEX\\SNS";
constexpr WCHAR kSettingValue[] = u"PassPhrase";
constexpr char kDefaultPassPhrase[] = "QZ1UKU1PIA3SNK7HOZ6UEQ1HYC0CR5PSJ2HP7AZMQA6IA0RBHJ1GRV9";

}  // namespace

BOOL CredentialCipher::Init(const char* passPhrase) {
    // Drops the handles of an earlier Init, so the object can be given a new phrase without
    // leaking them.
    Release();
    if (!passPhrase) return 0;
    // CRYPT_VERIFYCONTEXT asks for a temporary context, so no stored key container is needed.
    if (!CryptAcquireContextW(&m_provider, nullptr, MS_DEF_PROV_W, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT) &&
        !CryptAcquireContextW(&m_provider, nullptr, MS_ENHANCED_PROV_W, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) {
        m_provider = 0;
        return 0;
    }
    // Each step needs the one before it. The phrase is hashed without its terminator.
    if (CryptCreateHash(m_provider, CALG_MD5, 0, 0, &m_hash) &&
        CryptHashData(m_hash, reinterpret_cast<const BYTE*>(passPhrase), static_cast<DWORD>(std::strlen(passPhrase)), 0) &&
        CryptDeriveKey(m_provider, CALG_DES, m_hash, 0, &m_key))
        return 1;
    // Deriving the key is the last step, so on this path there is no key to destroy.
    if (m_hash) CryptDestroyHash(m_hash);
    CryptReleaseContext(m_provider, 0);
    m_provider = 0;
    m_hash = 0;
    m_key = 0;
    return 0;
}

BOOL CredentialCipher::Encrypt(BYTE* buffer, DWORD* length, DWORD capacity) {
    if (!m_key || !buffer || !length || *length > capacity) return 0;
    return CryptEncrypt(m_key, 0, TRUE, 0, buffer, length, capacity);
}

BOOL CredentialCipher::Decrypt(BYTE* buffer, DWORD* length) {
    if (!m_key || !buffer || !length) return 0;
    return CryptDecrypt(m_key, 0, TRUE, 0, buffer, length);
}

void CredentialCipher::Release() {
    // The key and the hash belong to the provider's context and must go before it. The zeroed
    // handles make a repeated call harmless, including the one from the destructor.
    if (m_key) CryptDestroyKey(m_key);
    if (m_hash) CryptDestroyHash(m_hash);
    if (m_provider) CryptReleaseContext(m_provider, 0);
    m_key = 0;
    m_hash = 0;
    m_provider = 0;
}

void GetCredentialPassPhrase(char* out, int capacity) {
    ReadPassPhraseSetting(kSettingKey, kSettingValue, kDefaultPassPhrase, out, capacity);
}

void ReadPassPhraseSetting(const WCHAR* keyName, const WCHAR* valueName, const char* fallback, char* out,
                           int capacity) {
    if (!out || capacity <= 0) return;
    WCHAR phrase[128] = {};
    // One unit is held back, so the zeroed array always ends in a terminator. A value too long for
    // the rest makes the query fail, and the fallback is used.
    DWORD size = sizeof(phrase) - sizeof(WCHAR);
    DWORD type = 0;
    HKEY key = nullptr;
    bool found = false;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyName, 0, KEY_READ, &key) == ERROR_SUCCESS) {
        found = RegQueryValueExW(key, valueName, nullptr, &type, reinterpret_cast<BYTE*>(phrase), &size) ==
                    ERROR_SUCCESS &&
                type == REG_SZ && phrase[0];
        RegCloseKey(key);
    }
    int n = 0;
    if (found) {
        for (; phrase[n] && n < capacity - 1; ++n) {
            // One such character rejects the whole setting; the fallback loop then starts again at
            // 0 and overwrites what was already copied.
            if (phrase[n] > 0xFF) {
                found = false;
                break;
            }
            out[n] = static_cast<char>(phrase[n]);
        }
    }
    if (!found)
        for (n = 0; fallback && fallback[n] && n < capacity - 1; ++n) out[n] = fallback[n];
    out[n] = 0;
    // Unlike a plain memset, this call is not optimised away for a buffer that is about to go out
    // of scope.
    SecureZeroMemory(phrase, sizeof phrase);
}

BOOL EncryptCredential(const WCHAR* text, const char* passPhrase, BYTE* out, DWORD* size) {
    if (!text || !out || !size) return 0;
    size_t units = 0;
    while (text[units]) ++units;
    const size_t bytes = (units + 1) * sizeof(WCHAR);
    // Padding adds 1 to 8 bytes up to a multiple of 8. Thus 62 characters with their terminator
    // are 126 bytes and encrypt to 128, the longest that fits.
    if (bytes > kCredentialBytes) return 0;
    BYTE buffer[kCredentialBytes] = {};
    std::memcpy(buffer, text, bytes);
    DWORD length = static_cast<DWORD>(bytes);
    CredentialCipher cipher;
    const BOOL ok = cipher.Init(passPhrase) && cipher.Encrypt(buffer, &length, kCredentialBytes);
    // The caller's buffer and size change only on success. The incoming size is not read, so out
    // must have room for kCredentialBytes.
    if (ok) {
        std::memcpy(out, buffer, length);
        *size = length;
    }
    SecureZeroMemory(buffer, sizeof buffer);
    return ok;
}

BOOL DecryptCredential(const BYTE* data, DWORD size, const char* passPhrase, WCHAR* out, int capacity) {
    if (!out || capacity <= 0) return 0;
    out[0] = 0;
    if (!data || size == 0 || size > kCredentialBytes) return 0;
    BYTE buffer[kCredentialBytes] = {};
    std::memcpy(buffer, data, size);
    DWORD length = size;
    CredentialCipher cipher;
    BOOL ok = cipher.Init(passPhrase) && cipher.Decrypt(buffer, &length) && length <= kCredentialBytes;
    if (ok) {
        // The text up to its terminator, or all that decrypted, cut to capacity.
        const WCHAR* text = reinterpret_cast<const WCHAR*>(buffer);
        const int units = static_cast<int>(length / sizeof(WCHAR));
        // Bounded by the decrypted length as well, as the data may lack a terminator: 10 bytes are
        // 5 units, and at most those 5 are looked at.
        int n = 0;
        while (n < units && n < capacity - 1 && text[n]) ++n;
        std::memcpy(out, text, n * sizeof(WCHAR));
        out[n] = 0;
    }
    SecureZeroMemory(buffer, sizeof buffer);
    return ok;
}
