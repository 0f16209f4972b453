#pragma once
// What crosses the encryption module's boundary: the caller's options, the
// work record of one operation, the result codes, and the progress messages
// of the explorer host's progress window that the engine sends.

#include "platform/cryptoapi.h"
#include "platform/types.h"

// The caller's options: read, and filled by the password prompt.
struct CryptOptions {
    WCHAR password[1282];       // terminated; empty = not known yet
    BYTE deleteSource;          // delete (after a wipe when encrypting) the source after success
    BYTE unused;
};

// The work record of one operation; every operation releases it first and last.
struct CryptContext {
    HCRYPTPROV provider;
    HCRYPTHASH hash;
    HCRYPTKEY key;
    HCRYPTKEY exchangeKey;
};

// Result codes of the engine and its callers.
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

// Messages of the host's progress window (sent; each answers the cancel
// state, non-zero after the user pressed Cancel).
enum ShellProgressMessage : UINT {
    kShellProgressBytes = 32688,        // (bytes since the last report, 0)
    kShellProgressRestartSpeed = 32689, // (interval or 0, 0)
    kShellProgressItemStep = 32690,     // (step, relative flag)
    kShellProgressItemSet = 32691,      // (position, range)
    kShellProgressTotalStep = 32692,    // (step, relative flag)
    kShellProgressTotalSet = 32693,     // (position, range)
};
