/*
 * Encrypts and decrypts the password field for storage, with the caller's crypto object or one
 * made from the pass phrase for that call. Both directions work in a buffer in place and wipe it
 * when plain text could be left there.
 */
#include "ftpshell/explorer/PasswordCrypto.h"
#include "platform/memory.h"

#include <cstring>
#include <memory>


namespace {

constexpr WCHAR kSettingKey[] = u"Software\\Zuvex\\FTP";
constexpr WCHAR kSettingValue[] = u"PassPhrase";
// Stands in when the setting is absent; passwords stored under it do not decrypt after it changes.
constexpr char kDefaultPassPhrase[] = "WX9WKBU1ZGD8NFJ7ZLQ7NTV8ZJJ5AP8LNDMF3LYPK8OON2FANS0ZACS";

// The crypto object given, or one made from the pass phrase and held in own.
PasswordCrypto* CryptoFor(PasswordCrypto* given, std::unique_ptr<PasswordCrypto>* own) {
    // A given object stays the caller's; a made one lives as long as own does.
    if (given) return given;
    char phrase[128];
    GetFtpPassPhrase(phrase, sizeof phrase);
    own->reset(new (std::nothrow) PasswordCrypto(phrase));
    SecureZeroMemory(phrase, sizeof phrase);
    return own->get();
}

}  // namespace

// A null phrase leaves the object not ready, so its calls fail.
PasswordCrypto::PasswordCrypto(const char* passPhrase) { m_ready = passPhrase && m_cipher.Init(passPhrase); }

void GetFtpPassPhrase(char* out, int capacity) {
    ReadPassPhraseSetting(kSettingKey, kSettingValue, kDefaultPassPhrase, out, capacity);
}

int EncryptPassword(PasswordCrypto* crypto, const WCHAR* password, BYTE* buffer, DWORD bufferSize) {
    if (!password || !buffer) return -1;
    size_t units = 0;
    while (password[units]) ++units;
    const size_t bytes = (units + 1) * sizeof(WCHAR);
    // At most 63 characters pass, which with the terminator are 128 bytes.
    if (units >= static_cast<size_t>(kPasswordChars) || bytes > bufferSize) return -1;
    std::unique_ptr<PasswordCrypto> own;
    PasswordCrypto* key = CryptoFor(crypto, &own);
    if (!key) return -1;
    std::memcpy(buffer, password, bytes);
    DWORD length = static_cast<DWORD>(bytes);
    if (!key->Encrypt(buffer, &length, bufferSize)) {
        // The buffer already held the plain password, so it is cleared before failing.
        SecureZeroMemory(buffer, bufferSize);
        return -1;
    }
    return static_cast<int>(length);
}

int DecryptPassword(PasswordCrypto* crypto, const BYTE* data, DWORD length, WCHAR* password) {
    if (!password) return -1;
    // Emptied first, so every later failure leaves an empty password.
    password[0] = 0;
    if (!data || length == 0 || length > kStoredPasswordBytes) return -1;
    std::unique_ptr<PasswordCrypto> own;
    PasswordCrypto* key = CryptoFor(crypto, &own);
    if (!key) return -1;
    BYTE buffer[kStoredPasswordBytes] = {};
    // Decryption happens in a copy: Store still needs the original bytes when this fails.
    std::memcpy(buffer, data, length);
    DWORD plain = length;
    int answer = -1;
    // The length check keeps the loop inside the bytes that were copied.
    if (key->Decrypt(buffer, &plain) && plain <= length) {
        // The text up to its terminator, cut to the field.
        int n = 0;
        const int units = static_cast<int>(plain / sizeof(WCHAR));
        for (; n < units && n < kPasswordChars - 1; ++n) {
            WCHAR c;
            std::memcpy(&c, buffer + n * sizeof(WCHAR), sizeof c);
            if (!c) break;
            password[n] = c;
        }
        password[n] = 0;
        // Counts the decrypted bytes, terminator included, even if the text was cut; "abc" with
        // its terminator gives 8.
        answer = static_cast<int>(plain);
    }
    SecureZeroMemory(buffer, sizeof buffer);
    return answer;
}
