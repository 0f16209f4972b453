#pragma once
// The key behind stored FTP passwords: a DES key derived from the MD5 hash of
// the module's pass phrase. Passwords stored under one pass phrase read back
// only with the same one.

#include "base/CredentialCipher.h"
#include "platform/types.h"

// Bytes of the stored (encrypted) form of a password: the field's 128 bytes
// of text and terminator grow by at most one cipher block.
constexpr DWORD kStoredPasswordBytes = 160;
// Characters of a session's password field, terminator included.
constexpr int kPasswordChars = 64;

class PasswordCrypto {
public:
    explicit PasswordCrypto(const char* passPhrase);
    ~PasswordCrypto() = default;
    PasswordCrypto(const PasswordCrypto&) = delete;
    PasswordCrypto& operator=(const PasswordCrypto&) = delete;

    // False when the key could not be made; every encrypt and decrypt then fails.
    bool IsReady() const { return m_ready; }
    BOOL Encrypt(BYTE* buffer, DWORD* length, DWORD capacity) { return m_ready && m_cipher.Encrypt(buffer, length, capacity); }
    BOOL Decrypt(BYTE* buffer, DWORD* length) { return m_ready && m_cipher.Decrypt(buffer, length); }

private:
    CredentialCipher m_cipher;
    bool m_ready = false;
};

// The module's pass phrase: HKLM "Software\Zuvex\FTP" value "PassPhrase",
// defaulting to the phrase the module was built with. At most capacity - 1
// characters, always terminated.
void GetFtpPassPhrase(char* out, int capacity);

// The password's text and terminator encrypted into buffer (bufferSize bytes,
// kStoredPasswordBytes is enough for any password field); the encrypted length,
// or -1. Without a crypto object one is made from the pass phrase for the call.
int EncryptPassword(PasswordCrypto* crypto, const WCHAR* password, BYTE* buffer, DWORD bufferSize);
// Decrypts length bytes of data into the password field (kPasswordChars
// characters): the text is cut to the field and terminated. The decrypted
// length in bytes, or -1 with the field left empty.
int DecryptPassword(PasswordCrypto* crypto, const BYTE* data, DWORD length, WCHAR* password);
