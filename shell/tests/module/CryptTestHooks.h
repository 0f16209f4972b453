#pragma once
// What the stand-in encryption module of the shell tests leaves to the test:
// the work of its password dialog and of encrypting and decrypting a file,
// and counts of what it was asked.

#include "shell/CryptBinding.h"

struct CryptTestHooks {
    BOOL (*passwordDlg)(CryptOptions* options, int mode, HWND owner, const WCHAR* path);
    int (*encrypt)(const WCHAR* path, const CryptOptions* options, HWND progress, BOOL fifth);
    int (*decrypt)(const WCHAR* path, const CryptOptions* options, HWND progress, BOOL fifth);
    BOOL (*isEncrypted)(const WCHAR* path);
    int creates;
    int destroys;
    int calls;       // of any export but the hooks'
};

typedef CryptTestHooks* (*ZCryptTestHooksProc)();
