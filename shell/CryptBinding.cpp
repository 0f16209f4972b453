/*
 * Finds the encryption module, loads it, and bundles its functions, context and options into a
 * CryptBinding. BindCryptModule returns a binding only when every export was found, a context was
 * created and the password dialog succeeded; the caller then owns it and ends it with
 * DestroyCryptBinding. Progress messages reach the ProgressDialog through a hidden window made on
 * demand. The module path is looked up once and kept in a global until ForgetCryptModulePath
 * clears it.
 */
#include "shell/CryptBinding.h"

#include <cstring>
#include <new>

#include "base/MessagePump.h"
#include "base/ProgressDialog.h"
#include "base/RegKey.h"
#include "platform/files.h"
#include "platform/memory.h"
#include "platform/modules.h"
#include "platform/windows.h"
#include "platform/wstring.h"
#include "shell/FileErrors.h"

namespace {

// Empty means not determined yet, so the next GetCryptModulePath looks again.
WCHAR g_modulePath[MAX_PATH] = {};
// The box for deleting the originals starts ticked in every run.
constexpr BYTE kDeleteOriginals = 1;
const WCHAR kRelayClass[] = u"ShellCryptProgress";

bool FileExists(const WCHAR* path) { return platform::ModuleFileExists(path); }

// The length of the folder part of a path, with its backslash.
size_t FolderLength(const WCHAR* path) {
    // For "\Apps\a.exe" the last backslash is at index 5 and the result is 6. Zero means there is
    // no folder part.
    const WCHAR* slash = wcsrchr(path, u'\\');
    return slash ? static_cast<size_t>(slash - path) + 1 : 0;
}

LRESULT RelayProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // Relies on the progress messages being numbered without gaps for others between these two
    // constants, both included.
    if (message >= kProgressAddBytes && message <= kProgressOverallBar) {
        auto* progress = reinterpret_cast<ProgressDialog*>(GetWindowLongPtrW(window, GWLP_USERDATA));
        // The user data is set only after the window exists, so a message that comes earlier is
        // answered with 0.
        return progress ? progress->Update(message, static_cast<DWORD>(wParam), static_cast<DWORD>(lParam)) : 0;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

void ForgetCryptModulePath() { g_modulePath[0] = 0; }

const WCHAR* GetCryptModulePath() {
    if (g_modulePath[0]) return g_modulePath;
    WCHAR program[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    const size_t folder = FolderLength(program);
    WCHAR library[MAX_PATH] = {};
    RegKey key(u"Software\\Zuvex\\Explorer\\Modules\\Crypting", HKEY_LOCAL_MACHINE);
    // Code is loaded from the program's own folder only, whatever a setting names.
    if (folder && key.Open(nullptr, FALSE) && key.GetString(u"Library", library, 260) && FileExists(library) &&
        FolderLength(library) == folder && _wcsnicmp(library, program, folder) == 0 && !wcschr(library + folder, u'/')) {
        wcscpy(g_modulePath, library);
        return g_modulePath;
    }
    // The strict comparison leaves room for the terminator. If the name does not fit, the path
    // stays empty and IsCryptModulePresent answers FALSE.
    if (folder && folder + wcslen(u"ZCrypting.dll") < MAX_PATH) {
        // The count given to lstrcpynW includes the terminator, hence the extra 1 to copy the
        // whole folder part.
        lstrcpynW(g_modulePath, program, static_cast<int>(folder) + 1);
        wcscat(g_modulePath, u"ZCrypting.dll");
    }
    return g_modulePath;
}

BOOL IsCryptModulePresent() {
    const WCHAR* path = GetCryptModulePath();
    return path[0] && FileExists(path);
}

CryptBinding* BindCryptModule(HWND owner, BOOL encrypt) {
    auto* binding = new (std::nothrow) CryptBinding();
    if (!binding) return nullptr;
    // Zeroed fields let DestroyCryptBinding be called at any later point, as it tests each pointer
    // to see how far the setup got.
    std::memset(binding, 0, sizeof *binding);
    binding->options.deleteSource = kDeleteOriginals;
    if (IsCryptModulePresent()) binding->module = LoadLibraryW(GetCryptModulePath());
    if (!binding->module) {
        ShowFileError(4442, nullptr, nullptr, GetLastError(), 0);
        DestroyCryptBinding(binding);
        return nullptr;
    }
    HMODULE m = binding->module;
    binding->getPasswordDlg = reinterpret_cast<ZCryptGetPasswordDlgProc>(GetProcAddress(m, "ZCryptGetPasswordDlg"));
    binding->getErrString = reinterpret_cast<ZCryptGetErrStringProc>(GetProcAddress(m, "ZCryptGetErrString"));
    binding->setEncryptionPath = reinterpret_cast<ZCryptSetPathProc>(GetProcAddress(m, "ZCryptSetEncryptionPath"));
    binding->setDecryptionPath = reinterpret_cast<ZCryptSetPathProc>(GetProcAddress(m, "ZCryptSetDecryptionPath"));
    binding->encryptFile = reinterpret_cast<ZCryptFileProc>(GetProcAddress(m, "ZCryptEncryptFile"));
    binding->decryptFile = reinterpret_cast<ZCryptFileProc>(GetProcAddress(m, "ZCryptDecryptFile"));
    binding->create = reinterpret_cast<ZCryptCreateProc>(GetProcAddress(m, "ZCryptCreate"));
    binding->destroy = reinterpret_cast<ZCryptDestroyProc>(GetProcAddress(m, "ZCryptDestroy"));
    // A module that lacks any export is not used at all: nothing of it is called.
    if (!binding->getPasswordDlg || !binding->getErrString || !binding->setEncryptionPath ||
        !binding->setDecryptionPath || !binding->encryptFile || !binding->decryptFile || !binding->create ||
        !binding->destroy) {
        // Makes sure the cleanup calls nothing in the module, only frees it.
        binding->destroy = nullptr;
        ShowFileError(4442, nullptr, nullptr, ERROR_PROC_NOT_FOUND, 0);
        DestroyCryptBinding(binding);
        return nullptr;
    }
    binding->context = binding->create();
    // The context comes before the dialog, so a dialog that returns 0 must also release it.
    // Neither failure shows an error from here.
    if (!binding->context || !binding->getPasswordDlg(&binding->options, encrypt ? 1 : 0, owner, nullptr)) {
        DestroyCryptBinding(binding);
        return nullptr;
    }
    PumpMessages();
    return binding;
}

HWND GetCryptProgressWindow(CryptBinding* binding, ProgressDialog* progress) {
    if (!binding || !progress) return nullptr;
    // The window is made once per binding, and later calls ignore their progress argument. The
    // first dialog must therefore stay alive as long as messages can arrive here.
    if (binding->progressRelay) return binding->progressRelay;
    WNDCLASSW wc{};
    wc.lpfnWndProc = RelayProc;
    wc.lpszClassName = kRelayClass;
    RegisterClassW(&wc);   // already there after the first run
    binding->progressRelay =
        CreateWindowExW(0, kRelayClass, u"", 0, 0, 0, 0, 0, nullptr, nullptr, nullptr, nullptr);   // never shown
    if (binding->progressRelay)
        SetWindowLongPtrW(binding->progressRelay, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(progress));
    return binding->progressRelay;
}

// Accepts null and bindings that are only partly set up. SecureZeroMemory is used for the options
// because an ordinary clear just before the delete could be optimised away.
void DestroyCryptBinding(CryptBinding* binding) {
    if (!binding) return;
    if (binding->progressRelay) {
        // The window goes first, which stops the relaying, and a class cannot be unregistered
        // while one of its windows exists.
        DestroyWindow(binding->progressRelay);
        UnregisterClassW(kRelayClass, nullptr);
    }
    if (binding->module) {
        // The context is destroyed by the module's own code, so this must come before FreeLibrary.
        if (binding->context && binding->destroy) binding->destroy(binding->context);
        FreeLibrary(binding->module);
    }
    // The password the module's dialog left in the record goes before the memory does.
    SecureZeroMemory(&binding->options, sizeof binding->options);
    delete binding;
}
