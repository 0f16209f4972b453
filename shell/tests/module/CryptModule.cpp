// A stand-in for the encryption module in the shell tests: the eight exports
// the binding looks up (without ZCryptDestroy when built as the incomplete
// module), turning names as the module does and leaving the file work to the
// test's hooks.
#include <cstdlib>

#include "shell/tests/module/CryptTestHooks.h"

namespace {

CryptTestHooks g_hooks = {};

size_t Length(const WCHAR* s) {
    size_t n = 0;
    while (s[n]) ++n;
    return n;
}

bool EndsWithZxf(const WCHAR* s, size_t n) {
    return n >= 4 && s[n - 4] == u'.' && (s[n - 3] | 0x20) == u'z' && (s[n - 2] | 0x20) == u'x' &&
           (s[n - 1] | 0x20) == u'f';
}

}  // namespace

extern "C" {

CryptTestHooks* ZCryptTestHooks() { return &g_hooks; }

void* ZCryptCreate() {
    ++g_hooks.calls;
    ++g_hooks.creates;
    return std::calloc(1, 16);
}

#ifndef CRYPT_MODULE_WITHOUT_DESTROY
void ZCryptDestroy(void* context) {
    ++g_hooks.calls;
    ++g_hooks.destroys;
    std::free(context);
}
#endif

BOOL ZCryptGetPasswordDlg(CryptOptions* options, int mode, HWND owner, const WCHAR* path) {
    ++g_hooks.calls;
    return g_hooks.passwordDlg ? g_hooks.passwordDlg(options, mode, owner, path) : FALSE;
}

WCHAR* ZCryptGetErrString(int error, WCHAR* buffer, int capacity) {
    ++g_hooks.calls;
    const char16_t text[] = u"Module error";
    if (!buffer || capacity < 13) return nullptr;
    for (int i = 0; i < 13; ++i) buffer[i] = text[i];
    (void)error;
    return buffer;
}

// x.jpg -> x_jpg.zxf; a name without a dot gets .zxf; .zxf files do not qualify.
BOOL ZCryptSetEncryptionPath(void*, WCHAR* path) {
    ++g_hooks.calls;
    size_t n = Length(path);
    if (EndsWithZxf(path, n)) return FALSE;
    for (size_t i = n; i > 0 && path[i - 1] != u'\\'; --i)
        if (path[i - 1] == u'.') {
            path[i - 1] = u'_';
            break;
        }
    const char16_t extension[] = u".zxf";
    for (int i = 0; i < 5; ++i) path[n + i] = extension[i];
    return TRUE;
}

// x_jpg.zxf -> x.jpg, for files the hook takes as encrypted.
BOOL ZCryptSetDecryptionPath(void*, WCHAR* path) {
    ++g_hooks.calls;
    size_t n = Length(path);
    if (!EndsWithZxf(path, n) || !g_hooks.isEncrypted || !g_hooks.isEncrypted(path)) return FALSE;
    n -= 4;
    path[n] = 0;
    for (size_t i = n; i > 0 && path[i - 1] != u'\\'; --i)
        if (path[i - 1] == u'_') {
            path[i - 1] = u'.';
            break;
        }
    return TRUE;
}

int ZCryptEncryptFile(void*, const WCHAR* path, const CryptOptions* options, HWND progress, BOOL fifth) {
    ++g_hooks.calls;
    return g_hooks.encrypt ? g_hooks.encrypt(path, options, progress, fifth) : 3;
}

int ZCryptDecryptFile(void*, const WCHAR* path, const CryptOptions* options, HWND progress, BOOL fifth) {
    ++g_hooks.calls;
    return g_hooks.decrypt ? g_hooks.decrypt(path, options, progress, fifth) : 3;
}

}  // extern "C"
