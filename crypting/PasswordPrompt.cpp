/*
 * Keeps the installed prompt in one process-wide pointer and forwards questions through it; null
 * options are refused just as a missing prompt is.
 */
#include "crypting/PasswordPrompt.h"

namespace {
PasswordPromptFunction g_prompt = nullptr;
}

PasswordPromptFunction SetPasswordPrompt(PasswordPromptFunction prompt) {
    PasswordPromptFunction previous = g_prompt;
    g_prompt = prompt;
    return previous;
}

BOOL AskPassword(CryptOptions* options, int mode, HWND owner, const WCHAR* path) {
    if (!g_prompt || !options) return FALSE;
    return g_prompt(options, mode, owner, path) ? TRUE : FALSE;
}
