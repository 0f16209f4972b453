#pragma once
// The binding of the file-encryption module "ZCrypting.dll" for the file
// engine's encrypt and decrypt runs: the module is found beside the program,
// loaded, and bound through its eight exports; one binding lives for one run.

#include "platform/types.h"
#include "shell/CryptModuleApi.h"

class ProgressDialog;

struct CryptBinding {
    CryptOptions options;
    HMODULE module;
    CryptContext* context;
    ZCryptGetPasswordDlgProc getPasswordDlg;
    ZCryptGetErrStringProc getErrString;
    ZCryptSetPathProc setEncryptionPath;
    ZCryptSetPathProc setDecryptionPath;
    ZCryptFileProc encryptFile;
    ZCryptFileProc decryptFile;
    ZCryptCreateProc create;
    ZCryptDestroyProc destroy;
    HWND progressRelay;   // forwards the module's progress messages to the run's window
};

// The module's path: the "Library" setting when it names a file in the
// program's own folder, else "ZCrypting.dll" beside the program. Worked out
// once per process.
const WCHAR* GetCryptModulePath();
BOOL IsCryptModulePresent();
// For tests, which install and remove modules: the path is worked out again.
void ForgetCryptModulePath();

// Loads and binds the module and asks for the password: the binding, or 0
// when the module is missing or unusable (the user is told) or the password
// dialog was cancelled.
CryptBinding* BindCryptModule(HWND owner, BOOL encrypt);
// The window the module reports progress to, forwarding to the dialog; made
// on first use, 0 without a dialog.
HWND GetCryptProgressWindow(CryptBinding* binding, ProgressDialog* progress);
// Ends the module's context, unloads it, wipes the password and frees the record.
void DestroyCryptBinding(CryptBinding* binding);
