#pragma once
// The cryptographic service: named providers of the full RSA type with their
// hashes and session-key ciphers, keys derived from hashes the way those
// providers derive them (default key lengths, salt, effective RC2 length),
// block ciphers in CBC mode with PKCS #5 padding. Only verification contexts
// exist: no key container, and so no key pair, is kept on the device.
// Ciphers come from OpenSSL's libcrypto; a provider lists only the ciphers
// the installed libcrypto has.

#include <string>

#include "platform/types.h"

typedef ULONG_PTR HCRYPTPROV;
typedef ULONG_PTR HCRYPTKEY;
typedef ULONG_PTR HCRYPTHASH;
typedef unsigned int ALG_ID;

// Provider types and names
#define PROV_RSA_FULL 1
#define MS_DEF_PROV_W u"Microsoft Base Cryptographic Provider v1.0"
#define MS_ENHANCED_PROV_W u"Microsoft Enhanced Cryptographic Provider v1.0"
#define MS_DEF_PROV MS_DEF_PROV_W
#define MS_ENHANCED_PROV MS_ENHANCED_PROV_W

// CryptAcquireContext flags
#define CRYPT_VERIFYCONTEXT 0xF0000000u
#define CRYPT_NEWKEYSET 0x00000008u
#define CRYPT_DELETEKEYSET 0x00000010u
#define CRYPT_MACHINE_KEYSET 0x00000020u
#define CRYPT_SILENT 0x00000040u

// Algorithm identifiers: class, type and sub-id
#define GET_ALG_CLASS(x) ((x) & (7u << 13))
#define GET_ALG_TYPE(x) ((x) & (15u << 9))
#define ALG_CLASS_DATA_ENCRYPT (3u << 13)
#define ALG_CLASS_HASH (4u << 13)
#define ALG_TYPE_BLOCK (3u << 9)
#define ALG_TYPE_STREAM (4u << 9)
#define CALG_MD5 0x00008003u
#define CALG_SHA1 0x00008004u
#define CALG_SHA CALG_SHA1
#define CALG_DES 0x00006601u
#define CALG_RC2 0x00006602u
#define CALG_3DES 0x00006603u
#define CALG_3DES_112 0x00006609u
#define CALG_RC5 0x0000660Du
#define CALG_RC4 0x00006801u
#define CALG_RSA_KEYX 0x0000A400u

// CryptGetProvParam
#define PP_ENUMALGS 1
#define PP_NAME 4
#define PP_VERSION 5
#define PP_PROVTYPE 16
#define CRYPT_FIRST 1
#define CRYPT_NEXT 2
struct PROV_ENUMALGS {
    ALG_ID aiAlgid;
    DWORD dwBitLen;     // the default key length
    DWORD dwNameLen;    // bytes of the name with its terminator
    CHAR szName[20];
};

// Hash parameters
#define HP_ALGID 0x0001
#define HP_HASHVAL 0x0002
#define HP_HASHSIZE 0x0004

// Key flags and parameters
#define CRYPT_EXPORTABLE 0x00000001u
#define CRYPT_CREATE_SALT 0x00000004u
#define CRYPT_NO_SALT 0x00000010u
#define KP_IV 1
#define KP_SALT 2
#define KP_PADDING 3
#define KP_MODE 4
#define KP_ALGID 7
#define KP_BLOCKLEN 8
#define KP_KEYLEN 9
#define KP_EFFECTIVE_KEYLEN 19
#define PKCS5_PADDING 1
#define CRYPT_MODE_CBC 1
#define AT_KEYEXCHANGE 1
#define AT_SIGNATURE 2

// Key blobs
#define SIMPLEBLOB 0x1
#define PUBLICKEYBLOB 0x6
#define PRIVATEKEYBLOB 0x7
#define PLAINTEXTKEYBLOB 0x8
#define CUR_BLOB_VERSION 2
struct BLOBHEADER {
    BYTE bType;
    BYTE bVersion;
    WORD reserved;
    ALG_ID aiKeyAlg;
};

// Errors
#define NTE_BAD_UID 0x80090001u
#define NTE_BAD_HASH 0x80090002u
#define NTE_BAD_KEY 0x80090003u
#define NTE_BAD_LEN 0x80090004u
#define NTE_BAD_DATA 0x80090005u
#define NTE_BAD_ALGID 0x80090008u
#define NTE_BAD_FLAGS 0x80090009u
#define NTE_BAD_TYPE 0x8009000Au
#define NTE_BAD_KEY_STATE 0x8009000Bu
#define NTE_BAD_HASH_STATE 0x8009000Cu
#define NTE_BAD_VER 0x80090007u
#define NTE_NO_KEY 0x8009000Du
#define NTE_NO_MEMORY 0x8009000Eu
#define NTE_BAD_PUBLIC_KEY 0x80090015u
#define NTE_BAD_KEYSET 0x80090016u
#define NTE_PROV_TYPE_NOT_DEF 0x80090017u
#define NTE_KEYSET_NOT_DEF 0x80090019u
#define NTE_PROV_TYPE_NO_MATCH 0x8009001Bu
#define NTE_BAD_KEYSET_PARAM 0x8009001Fu

// Providers. A null name takes the Base provider; only verification contexts
// can be acquired (NTE_BAD_KEYSET otherwise).
BOOL CryptAcquireContextW(HCRYPTPROV* provider, const WCHAR* container, const WCHAR* providerName, DWORD type,
                          DWORD flags);
inline BOOL CryptAcquireContext(HCRYPTPROV* provider, const WCHAR* container, const WCHAR* providerName, DWORD type,
                                DWORD flags) {
    return CryptAcquireContextW(provider, container, providerName, type, flags);
}
BOOL CryptReleaseContext(HCRYPTPROV provider, DWORD flags);
// The installed providers by index; nameBytes holds the buffer's size in
// bytes and receives the name's (with its terminator). ERROR_NO_MORE_ITEMS
// after the last, ERROR_MORE_DATA (size set) when the buffer is too small.
BOOL CryptEnumProvidersW(DWORD index, DWORD* reserved, DWORD flags, DWORD* type, WCHAR* name, DWORD* nameBytes);
inline BOOL CryptEnumProviders(DWORD index, DWORD* reserved, DWORD flags, DWORD* type, WCHAR* name,
                               DWORD* nameBytes) {
    return CryptEnumProvidersW(index, reserved, flags, type, name, nameBytes);
}
// PP_ENUMALGS (CRYPT_FIRST, then CRYPT_NEXT: a PROV_ENUMALGS each,
// ERROR_NO_MORE_ITEMS after the last), PP_NAME (ASCII), PP_VERSION, PP_PROVTYPE.
BOOL CryptGetProvParam(HCRYPTPROV provider, DWORD param, BYTE* data, DWORD* dataLength, DWORD flags);

// Hashes (MD5, SHA-1)
BOOL CryptCreateHash(HCRYPTPROV provider, ALG_ID algorithm, HCRYPTKEY key, DWORD flags, HCRYPTHASH* hash);
BOOL CryptHashData(HCRYPTHASH hash, const BYTE* data, DWORD length, DWORD flags);
BOOL CryptGetHashParam(HCRYPTHASH hash, DWORD param, BYTE* data, DWORD* dataLength, DWORD flags);
BOOL CryptDestroyHash(HCRYPTHASH hash);

// Session keys. The key length in bits may stand in the high 16 bits of the
// flags (0: the provider's default).
BOOL CryptDeriveKey(HCRYPTPROV provider, ALG_ID algorithm, HCRYPTHASH baseData, DWORD flags, HCRYPTKEY* key);
BOOL CryptGenKey(HCRYPTPROV provider, ALG_ID algorithm, DWORD flags, HCRYPTKEY* key);
// Verification contexts hold no key pairs: NTE_NO_KEY.
BOOL CryptGetUserKey(HCRYPTPROV provider, DWORD keySpec, HCRYPTKEY* key);
BOOL CryptExportKey(HCRYPTKEY key, HCRYPTKEY exchangeKey, DWORD blobType, DWORD flags, BYTE* data, DWORD* dataLength);
// Plain-text key blobs (BLOBHEADER, the key's length in bytes, the key) are
// imported; a simple blob needs the container's exchange key: NTE_NO_KEY.
BOOL CryptImportKey(HCRYPTPROV provider, const BYTE* data, DWORD dataLength, HCRYPTKEY publicKey, DWORD flags,
                    HCRYPTKEY* key);
BOOL CryptDuplicateKey(HCRYPTKEY key, DWORD* reserved, DWORD flags, HCRYPTKEY* copy);
BOOL CryptDestroyKey(HCRYPTKEY key);
BOOL CryptGetKeyParam(HCRYPTKEY key, DWORD param, BYTE* data, DWORD* dataLength, DWORD flags);
BOOL CryptSetKeyParam(HCRYPTKEY key, DWORD param, const BYTE* data, DWORD flags);

// Encrypts in place. A block cipher takes whole blocks except in the final
// call, which pads; bufferLength is the room in data (ERROR_MORE_DATA with the
// needed length when short). The chaining state runs from call to call and
// starts again from the IV after the final one.
BOOL CryptEncrypt(HCRYPTKEY key, HCRYPTHASH hash, BOOL final, DWORD flags, BYTE* data, DWORD* dataLength,
                  DWORD bufferLength);
// Decrypts in place; the final call checks and removes the padding
// (NTE_BAD_DATA when it is wrong).
BOOL CryptDecrypt(HCRYPTKEY key, HCRYPTHASH hash, BOOL final, DWORD flags, BYTE* data, DWORD* dataLength);

namespace platform {

// Tests: a provider left out of the installed ones (as if missing from the
// device), and every provider back.
void SetCryptProviderMissing(const WCHAR* name, bool missing);
void ResetCryptProviders();

}  // namespace platform
