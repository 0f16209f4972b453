#pragma once
#include <cstddef>

#include "platform/cryptoapi.h"
#include "platform/types.h"

// The cipher of remembered passwords: a DES key derived from the MD5 hash
// of a pass phrase's 8-bit characters (CBC, zero IV, PKCS#5 padding), from
// the Base provider or, failing that, the Enhanced one. Values written with
// one pass phrase read back only with the same one.
class CredentialCipher {
public:
    CredentialCipher() = default;
    ~CredentialCipher() { Release(); }

    // False when the platform cryptography is not available.
    BOOL Init(const char* passPhrase);
    // In place; false without a key or when the result would exceed capacity.
    BOOL Encrypt(BYTE* buffer, DWORD* length, DWORD capacity);
    // In place; false without a key or when the data do not decrypt.
    BOOL Decrypt(BYTE* buffer, DWORD* length);
    void Release();

    CredentialCipher(const CredentialCipher&) = delete;
    CredentialCipher& operator=(const CredentialCipher&) = delete;

private:
    HCRYPTPROV m_provider = 0;
    HCRYPTHASH m_hash = 0;
    HCRYPTKEY m_key = 0;
};

// The pass phrase of remembered passwords that a caller names none for: the
// device setting HKLM "Software\ZUVEX\SNS" value "PassPhrase", whose default
// is the phrase the programs were built with. At most capacity - 1 characters.
void GetCredentialPassPhrase(char* out, int capacity);
// A pass phrase setting: the REG_SZ value of HKLM key, or fallback where the
// value is missing, empty or holds a character beyond 8 bits (phrases are
// hashed as 8-bit characters). At most capacity - 1 characters, terminated.
void ReadPassPhraseSetting(const WCHAR* key, const WCHAR* value, const char* fallback, char* out, int capacity);

// The stored form of a remembered password: its UTF-16 text with the
// terminator (at most 128 bytes), encrypted. EncryptCredential writes at most
// kCredentialBytes into out; false when the text does not fit or the cipher
// is not available. DecryptCredential always terminates out (capacity
// characters with the terminator) and leaves it empty when the data do not
// decrypt with that phrase.
constexpr DWORD kCredentialBytes = 128;
BOOL EncryptCredential(const WCHAR* text, const char* passPhrase, BYTE* out, DWORD* size);
BOOL DecryptCredential(const BYTE* data, DWORD size, const char* passPhrase, WCHAR* out, int capacity);
