#pragma once
// The encryption engine of ".zxf" files: encrypts a file into a new one
// beside it, decrypts one back to its original name, reads and checks the
// header. Files are written as version 3.00; 2.00 and 1.01 are read.
//
// Layout (little-endian): a 60-byte header (56 in 2.00, 48 in 1.01), the
// 32-bit plaintext size, the provider's name in UTF-16 (absent in 1.01), the
// key blob when no password is used, then the ciphertext in 32,768-byte
// blocks, the last marked final. The key is the provider's derivation from
// an unsalted MD5 of the password and nothing checks the file's integrity
// beyond the final block's padding: other devices read exactly this.

#include "crypting/CryptTypes.h"
#include "platform/types.h"
#include "platform/windows.h"

class EncryptionSettings;

#define ENCRYPTED_EXTENSION u".zxf"

// The header as it stands in the file; read and written field by field.
struct EncryptedFileHeader {
    char magic[16];             // "ZuvexR64 3.00" and zero bytes
    DWORD passwordFlag;         // 1: key from a password; 0: key blob stored
    DWORD keyBlobLength;
    WCHAR extension[12];        // after the last "." of the source's name; no terminator when full
    ALG_ID algorithmId;         // 2.00 and 3.00
    WORD providerNameLength;    // UTF-16 units; 2.00 and 3.00
    WORD zero;
    DWORD effectiveKeyLength;   // RC2 effective bits or 0; 3.00
};

constexpr DWORD kEncryptedBlock = 32768;
constexpr DWORD kEncryptBuffer = 36864;
constexpr DWORD kHeaderSize3 = 60, kHeaderSize2 = 56, kHeaderSize1 = 48;

int EncryptFile(CryptContext* context, const WCHAR* path, const CryptOptions* options, HWND progress,
                BOOL singleItem);
int DecryptFile(CryptContext* context, const WCHAR* path, const CryptOptions* options, HWND progress,
                BOOL singleItem);

// True when the open file's first 48 bytes begin with the magic and blank
// "ZuvexR64 " (any version text: an unknown one reads as version 1); the
// path buffer (MAX_PATH characters) then holds the restored name. The file
// position is back at 0 afterwards.
BOOL CheckEncryptedHeader(HANDLE file, WCHAR* path);
// Reads the header, the original size, the provider's name (new[]; delete[])
// and the key blob (new[] or null) from the file's start. Version 0 = no
// magic (nothing more is read). False when a read falls short or a length
// does not fit the file.
BOOL ReadEncryptedHeader(HANDLE file, int* version, EncryptedFileHeader* header, DWORD* originalSize,
                         WCHAR** providerName, BYTE** keyBlob);
// The same over bytes in memory (the file's first bytes), for callers that
// have them already; *consumed = the bytes of the header part.
BOOL ParseEncryptedHeader(const BYTE* data, DWORD length, int* version, EncryptedFileHeader* header,
                          DWORD* originalSize, WCHAR** providerName, BYTE** keyBlob, DWORD* consumed);
// Writes the ".zxf" name in place (a.jpg -> a_jpg.zxf); false when the path
// already ends in ".zxf" or the name would not fit MAX_PATH.
BOOL MakeEncryptedName(WCHAR* path);
// The restored name of an encrypted path for the stored extension (12 units
// at most); false when it would not fit MAX_PATH.
BOOL MakeRestoredName(WCHAR* path, const WCHAR* extension);

BOOL SetupEncryptKey(CryptContext* context, const CryptOptions* options, const EncryptionSettings* settings,
                     BYTE** keyBlob, DWORD* keyBlobLength);
BOOL SetupDecryptKey(CryptContext* context, const CryptOptions* options, int version,
                     const EncryptedFileHeader* header, const WCHAR* providerName, const BYTE* keyBlob);
// Old Enhanced-provider RC2 files (1.01, 2.00) store no effective key length
// and may have been made with 40 or 128 bits: switches the key to the other
// one (40 after 128, else 128) for the decryption to disk's second try.
// False when the file is not such a file or the switch fails.
BOOL SwitchEffectiveKeyLength(CryptContext* context, int version, const EncryptedFileHeader* header,
                              const WCHAR* providerName);
// Destroys the keys and the hash, releases the provider, zeroes the record.
void ReleaseCryptContext(CryptContext* context);
