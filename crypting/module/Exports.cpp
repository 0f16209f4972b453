// The eleven exports of the ZCrypting library and its entry point.

#include <cstdlib>
#include <cstring>
#include <type_traits>

#include "base/ResourceStrings.h"
#include "crypting/DecryptStream.h"
#include "crypting/EncryptedFile.h"
#include "crypting/EncryptionSettings.h"
#include "crypting/PasswordDialog.h"
#include "crypting/PasswordPrompt.h"
#include "deviceui/UiSupport.h"
#include "platform/files.h"
#include "platform/modules.h"
#include "platform/registry.h"
#include "platform/wstring.h"

namespace {

// Set on process attach before anything else runs. ZShellInstall later asks for the library's own
// path through it; a null handle there would name the host program instead.
HINSTANCE g_instance = nullptr;

constexpr int kShellVersion = 700;
constexpr UINT kWrongPasswordText = 3874, kNoProviderText = 3875, kCannotOpenText = 3876;

}  // namespace

extern "C" {
// Declared ahead of the definitions so that the assertions below can take their addresses. C
// linkage keeps the names unmangled, which lookup by name relies on.
CryptContext* ZCryptCreate();
void ZCryptDestroy(CryptContext* context);
int ZCryptEncryptFile(CryptContext* context, const WCHAR* path, const CryptOptions* options, HWND progress,
                      BOOL singleItem);
int ZCryptDecryptFile(CryptContext* context, const WCHAR* path, const CryptOptions* options, HWND progress,
                      BOOL singleItem);
WCHAR* ZCryptGetErrString(int code, WCHAR* buffer, int length);
BOOL ZCryptGetPasswordDlg(CryptOptions* options, int mode, HWND owner, const WCHAR* path);
BOOL ZCryptSetDecryptionPath(CryptContext* context, WCHAR* path);
BOOL ZCryptSetEncryptionPath(CryptContext* context, WCHAR* path);
}

// The exports a host binds have the signatures the hosts' header gives them.
static_assert(std::is_same_v<decltype(&ZCryptCreate), ZCryptCreateProc>);
static_assert(std::is_same_v<decltype(&ZCryptDestroy), ZCryptDestroyProc>);
// Encrypting and decrypting share one procedure type, as the two path setters do, so a changed
// parameter in one has to be made in the other too.
static_assert(std::is_same_v<decltype(&ZCryptEncryptFile), ZCryptFileProc>);
static_assert(std::is_same_v<decltype(&ZCryptDecryptFile), ZCryptFileProc>);
static_assert(std::is_same_v<decltype(&ZCryptGetErrString), ZCryptGetErrStringProc>);
static_assert(std::is_same_v<decltype(&ZCryptGetPasswordDlg), ZCryptGetPasswordDlgProc>);
static_assert(std::is_same_v<decltype(&ZCryptSetDecryptionPath), ZCryptSetPathProc>);
static_assert(std::is_same_v<decltype(&ZCryptSetEncryptionPath), ZCryptSetPathProc>);

extern "C" {

// The zero fill is the context's only initialization, as no constructor runs. The answer is null
// when memory runs out, and the block has to go back through ZCryptDestroy, whose free matches
// this calloc.
CryptContext* ZCryptCreate() { return static_cast<CryptContext*>(std::calloc(1, sizeof(CryptContext))); }

int ZCryptDecryptFile(CryptContext* context, const WCHAR* path, const CryptOptions* options, HWND progress,
                      BOOL singleItem) {
    return DecryptFile(context, path, options, progress, singleItem);
}

void ZCryptDestroy(CryptContext* context) {
    if (!context) return;
    // What the context holds is released first, while the block that points to it still exists.
    ReleaseCryptContext(context);
    std::free(context);
}

int ZCryptEncryptFile(CryptContext* context, const WCHAR* path, const CryptOptions* options, HWND progress,
                      BOOL singleItem) {
    return EncryptFile(context, path, options, progress, singleItem);
}

// On success the caller owns the stream and ends it with its Release. The owner window and the
// path also serve the password dialog, which comes up when the options carry no password.
int ZCryptGetDecryptStream(HWND owner, const WCHAR* path, CryptOptions* options, WCHAR* extension,
                           DecryptStream** stream) {
    return OpenDecryptStream(owner, path, options, extension, stream);
}

// Answers null both for unusable arguments and for a code without a text. In the second case the
// buffer is emptied, so a caller that shows the buffer anyway shows nothing stale.
WCHAR* ZCryptGetErrString(int code, WCHAR* buffer, int length) {
    if (!buffer || length <= 0) return nullptr;
    UINT id = 0;
    switch (code) {
        case kCryptNoProvider: id = kNoProviderText; break;
        case kCryptCannotOpen: id = kCannotOpenText; break;
        case 86:
        case kCryptWrongPassword: id = kWrongPasswordText; break;
        default: break;
    }
    buffer[0] = 0;
    if (!id) return nullptr;
    return LoadResString(id, buffer, length, nullptr);
}

BOOL ZCryptGetPasswordDlg(CryptOptions* options, int mode, HWND owner, const WCHAR* path) {
    return AskPassword(options, mode, owner, path);
}

// Turns the path of an encrypted file into the name it decrypts to, in the caller's own buffer:
// "a_jpg.zxf" becomes "a.jpg". The context takes no part.
BOOL ZCryptSetDecryptionPath(CryptContext*, WCHAR* path) {
    if (!path) return FALSE;
    const size_t n = wcslen(path);
    // The length test comes first because the comparison starts four characters before the end:
    // for "a_jpg.zxf", nine characters, at index 5. Upper and lower case count as equal.
    if (n < 4 || _wcsicmp(path + n - 4, ENCRYPTED_EXTENSION) != 0) return FALSE;
    HANDLE file = CreateFileW(path, GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return FALSE;
    const BOOL ok = CheckEncryptedHeader(file, path);
    // Closed before the answer goes out, since the host's next step is usually to decrypt this
    // same file.
    CloseHandle(file);
    return ok;
}

// Writes the new name over the old one, so the buffer needs room to grow: "a.jpg" has five
// characters, "a_jpg.zxf" nine. A path that already ends in ".zxf" gives FALSE and stays as it is.
BOOL ZCryptSetEncryptionPath(CryptContext*, WCHAR* path) { return path ? MakeEncryptedName(path) : FALSE; }

int ZShellGetVersion() { return kShellVersion; }

// Adds or removes the "Crypting" subkey under the host's modules key in HKEY_LOCAL_MACHINE. The
// answer is 0 for success and -1 for any failure.
int ZShellInstall(const WCHAR* modulesKey, BOOL install) {
    if (!modulesKey || !modulesKey[0]) return -1;
    if (!install) {
        HKEY key = nullptr;
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, modulesKey, 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS) return -1;
        // Only the subkey goes; the modules key itself stays. A second removal finds nothing to
        // delete and answers -1.
        const LONG deleted = RegDeleteKeyW(key, u"Crypting");
        RegCloseKey(key);
        return deleted == ERROR_SUCCESS ? 0 : -1;
    }
    WCHAR subKey[MAX_PATH + 16];
    // This limit has to precede the copy. The longest key, 260 characters, plus a backslash, the 8
    // of "Crypting" and the terminator makes 270, within the 276 of subKey.
    if (wcslen(modulesKey) > MAX_PATH) return -1;
    wcscpy(subKey, modulesKey);
    const size_t n = wcslen(subKey);
    if (n && subKey[n - 1] != u'\\') wcscat(subKey, u"\\");
    wcscat(subKey, u"Crypting");
    HKEY key = nullptr;
    DWORD disposition = 0;
    // Opens the key if it exists already, so installing again just rewrites the two values.
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, subKey, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, &disposition) !=
        ERROR_SUCCESS) {
        return -1;
    }
    WCHAR library[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameW(g_instance, library, MAX_PATH);
    const DWORD visible = 0;
    // The length leaves out the terminator, which a REG_SZ value should include: a path of 37
    // characters is stored as 38, or 76 bytes. A failed step skips the later ones, but the key is
    // closed either way.
    const bool ok = length > 0 &&
                    RegSetValueExW(key, u"Library", 0, REG_SZ, reinterpret_cast<const BYTE*>(library),
                                   (length + 1) * sizeof(WCHAR)) == ERROR_SUCCESS &&
                    RegSetValueExW(key, u"Visible", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&visible),
                                   sizeof visible) == ERROR_SUCCESS;
    RegCloseKey(key);
    return ok ? 0 : -1;
}

BOOL DllMain(HINSTANCE instance, DWORD reason, void*) {
    if (reason == DLL_PROCESS_ATTACH) {
        g_instance = instance;
        LoadLanguageModule(instance, u"Explorer", u"Lang\\Explorer");
        CreateProcessEncryptionSettings();
        // The thread that loads the module is the UI thread the dialogs run on.
        SetUiThread();
        SetPasswordPrompt(&RunPasswordDialog);
        platform::RegisterOrdinalNames(u"ZCrypting.dll", {{1, "ZCryptCreate"},
                                                          {2, "ZCryptDecryptFile"},
                                                          {3, "ZCryptDestroy"},
                                                          {4, "ZCryptEncryptFile"},
                                                          {5, "ZCryptGetDecryptStream"},
                                                          {6, "ZCryptGetErrString"},
                                                          {7, "ZCryptGetPasswordDlg"},
                                                          {8, "ZCryptSetDecryptionPath"},
                                                          {9, "ZCryptSetEncryptionPath"},
                                                          {10, "ZShellGetVersion"},
                                                          {11, "ZShellInstall"}});
    } else if (reason == DLL_PROCESS_DETACH) {
        // Detaching undoes the attach steps in reverse order; the prompt goes first, so nothing
        // can open a dialog whose language module and settings are being taken away.
        SetPasswordPrompt(nullptr);
        ReleaseUiThread();
        FreeProcessEncryptionSettings();
        FreeLanguageModule();
    }
    return TRUE;
}

}  // extern "C"
