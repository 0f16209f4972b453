#pragma once
// What crosses the boundary of the file-encryption module "ZCrypting.dll":
// the caller's options record, the module's work context, its result codes
// and the signatures of the exports a host binds by name. The module
// (crypting/) and its hosts (the file engine's CryptBinding) both include
// this header, so the two sides cannot drift apart. The module drives the
// host's progress window with the commands of base/ProgressDialog.h.

#include "platform/cryptoapi.h"
#include "platform/types.h"

// The caller's options: the password (filled by the module's password dialog
// and read by its encrypt and decrypt functions; hosts never read it) and the
// delete-originals flag, which hosts set before the dialog and read after it.
struct CryptOptions {
    WCHAR password[1282];       // terminated; empty = not known yet
    BYTE deleteSource;          // delete (after a wipe when encrypting) the source after success
    BYTE unused;
};

// The work record of one operation; every operation releases it first and
// last. Hosts hold it only through the pointer ZCryptCreate returns.
struct CryptContext {
    HCRYPTPROV provider;
    HCRYPTHASH hash;
    HCRYPTKEY key;
    HCRYPTKEY exchangeKey;
};

// Result codes of the module's file functions.
enum CryptResult : int {
    kCryptOk = 0,
    kCryptNotEncrypted = 1,
    kCryptAlreadyEncrypted = 2,
    kCryptEncryptFailed = 3,
    kCryptDecryptFailed = 4,
    kCryptNoProvider = 5,
    kCryptCannotOpen = 6,
    kCryptSourceKept = 7,
    kCryptCannotWrite = 29,
    kCryptWrongPassword = 1323,
    kCryptCancelled = 12000,
};

// The exports a host binds (each is looked up under the name in the comment).
typedef CryptContext* (*ZCryptCreateProc)();                                   // "ZCryptCreate"
typedef void (*ZCryptDestroyProc)(CryptContext* context);                      // "ZCryptDestroy"
// "ZCryptGetPasswordDlg": non-zero when the user confirmed a password; mode
// bit 0 set for encryption.
typedef BOOL (*ZCryptGetPasswordDlgProc)(CryptOptions* options, int mode, HWND owner, const WCHAR* path);
// "ZCryptGetErrString": the text of a result code in buffer, or 0 when it has none.
typedef WCHAR* (*ZCryptGetErrStringProc)(int error, WCHAR* buffer, int capacity);
// "ZCryptSetEncryptionPath" / "ZCryptSetDecryptionPath": turns a path into
// its target's in place; 0 when the file is not one to work on.
typedef BOOL (*ZCryptSetPathProc)(CryptContext* context, WCHAR* path);
// "ZCryptEncryptFile" / "ZCryptDecryptFile": a CryptResult; progress is the
// window that takes the progress commands, or 0.
typedef int (*ZCryptFileProc)(CryptContext* context, const WCHAR* path, const CryptOptions* options, HWND progress,
                              BOOL noFileRange);
