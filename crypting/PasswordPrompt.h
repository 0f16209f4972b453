#pragma once
// Where the module asks the user for a password: the password dialogs
// install themselves here, tests install a script. Without one nothing is
// asked and the question counts as cancelled.

#include "crypting/CryptTypes.h"
#include "platform/types.h"

// Mode bits of the question.
enum PasswordMode : int {
    kPasswordEncrypt = 0x1,         // set: encrypt (with confirmation); clear: decrypt
    kPasswordInMemory = 0x2,        // decrypt in memory: no delete-source choice
};

// Fills the options' password (and delete flag); true when the user confirmed.
typedef BOOL (*PasswordPromptFunction)(CryptOptions* options, int mode, HWND owner, const WCHAR* path);

// Installs the prompt (null: none); answers the one it replaces.
PasswordPromptFunction SetPasswordPrompt(PasswordPromptFunction prompt);
BOOL AskPassword(CryptOptions* options, int mode, HWND owner, const WCHAR* path);
