#pragma once
// Data protection: blobs sealed with a key that belongs to the device, so
// that secrets a program keeps (tokens, passwords) are never stored in the
// clear and cannot be read on another device. The key is made once, on first
// use, and kept owner-only in the device's runtime store inside its root.
// Also the SHA-256 digest, which the device's own providers do not offer.

#include "platform/types.h"

struct DATA_BLOB {
    DWORD cbData;
    BYTE* pbData;
};
typedef DATA_BLOB* PDATA_BLOB;
typedef DATA_BLOB CRYPT_INTEGER_BLOB;

#define CRYPTPROTECT_UI_FORBIDDEN 0x1
#define CRYPTPROTECT_LOCAL_MACHINE 0x4

#ifndef ERROR_INVALID_DATA
#define ERROR_INVALID_DATA 13L
#endif

// Seals the data (with the optional entropy, which unsealing must repeat);
// the output's bytes come from LocalAlloc and are freed with LocalFree. The
// description, prompt and reserved words are accepted and not used.
BOOL CryptProtectData(DATA_BLOB* dataIn, const WCHAR* description, DATA_BLOB* optionalEntropy, void* reserved,
                      void* promptStruct, DWORD flags, DATA_BLOB* dataOut);
// Opens a sealed blob; FALSE with ERROR_INVALID_DATA for a blob that was not
// sealed on this device with this entropy, or that was changed.
BOOL CryptUnprotectData(DATA_BLOB* dataIn, WCHAR** description, DATA_BLOB* optionalEntropy, void* reserved,
                        void* promptStruct, DWORD flags, DATA_BLOB* dataOut);

namespace platform {

constexpr size_t kSha256Bytes = 32;
// The SHA-256 digest of size bytes (kSha256Bytes into digest); false only
// when the digest could not be worked out.
bool Sha256(const void* data, size_t size, BYTE* digest);

}  // namespace platform
