/*
 * Decides whether archives can be treated as folders and connects the program to the module that
 * opens them. The constructor only picks a file and records whether it exists; Load, called from
 * BindToFolder, does the loading. The extension and folder queries depend on m_available, which is
 * never set back to TRUE once cleared. DetachArchive depends on m_detach, so it does nothing until
 * a load has succeeded.
 */
#include "shell/ArchiveHandler.h"

#include "base/RegKey.h"
#include "platform/files.h"
#include "platform/registry.h"
#include "platform/wstring.h"
#include "shell/ArchiveEntryObject.h"
#include "shell/ShellItem.h"

namespace {

const WCHAR kModuleKey[] = u"Software\\Zuvex\\Explorer\\Modules\\ZIPShell";
const WCHAR kModuleFile[] = u"ZZipShell.dll";
const WCHAR kSystemFolder[] = u"\\Windows";

// The backslash itself is dropped: "\Windows\a.dll" gives "\Windows". A file in the root, or a
// name without a backslash, gives an empty string.
std::u16string FolderOf(const std::u16string& path) {
    const size_t slash = path.rfind(u'\\');
    return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
}

std::u16string ProgramFolder() {
    WCHAR program[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, program, MAX_PATH);
    return FolderOf(program);
}

// Modules are taken only from the program's own folder or the system
// folder, so that a registry value cannot make the program run code from
// anywhere else.
bool InTrustedFolder(const std::u16string& path) {
    // Forward slashes are refused because the folder is cut at the last backslash and would
    // otherwise hide a further level.
    if (path.empty() || path[0] != u'\\' || path.find(u'/') != std::u16string::npos) return false;
    const std::u16string name = path.substr(path.rfind(u'\\') + 1);
    if (name.empty() || name == u"." || name == u"..") return false;
    const std::u16string folder = FolderOf(path);
    // The whole folder text must match, ignoring case, so subfolders and paths with ".." in the
    // folder part are turned down.
    return _wcsicmp(folder.c_str(), ProgramFolder().c_str()) == 0 || _wcsicmp(folder.c_str(), kSystemFolder) == 0;
}

bool HasFileMatching(const std::u16string& pattern) {
    WIN32_FIND_DATAW find;
    HANDLE search = FindFirstFileW(pattern.c_str(), &find);
    if (search == INVALID_HANDLE_VALUE) return false;
    FindClose(search);
    return true;
}

}  // namespace

ArchiveHandler::ArchiveHandler() {
    WCHAR configured[MAX_PATH] = {};
    if (RegReadString(HKEY_LOCAL_MACHINE, kModuleKey, u"Library", configured, MAX_PATH) &&
        InTrustedFolder(configured) && platform::ModuleFileExists(configured)) {
        m_modulePath = configured;
    } else {
        // This default is taken without a check; the test below decides whether archives are
        // available at all.
        m_modulePath = ProgramFolder() + u"\\" + kModuleFile;
    }
    m_available = platform::ModuleFileExists(m_modulePath.c_str()) ? TRUE : FALSE;
}

ArchiveHandler::~ArchiveHandler() {
    if (m_module) FreeLibrary(m_module);
    m_module = nullptr;
}

bool ArchiveHandler::Load() {
    // Tested before m_module, so switching archives off also stops opening through a module
    // already loaded.
    if (!m_enabled) return false;
    if (m_module) return true;
    HMODULE module = LoadLibraryW(m_modulePath.c_str());
    if (!module) {
        // The second attempt does not change m_modulePath, which still names the first choice.
        const std::u16string system = std::u16string(kSystemFolder) + u"\\" + kModuleFile;
        module = LoadLibraryW(system.c_str());
    }
    if (!module) return false;
    auto getFolder = reinterpret_cast<GetZipFolderProc>(GetProcAddressW(module, u"ZShellGetZipFolder"));
    // Exports are found by exact name, so the spelling must stay. This one may be missing: loading
    // still succeeds, and DetachArchive then answers 1.
    m_detach = reinterpret_cast<DetachProc>(GetProcAddressW(module, u"ZShellDettachDecmp"));
    FolderHandler* handler = getFolder ? getFolder() : nullptr;
    if (!handler) {
        // A module that does not work turns archives into plain files for the rest of the run.
        m_available = FALSE;
        // The pointer leads into the module and must be cleared before the module is freed.
        m_detach = nullptr;
        FreeLibrary(module);
        return false;
    }
    // Set only after a handler was obtained, so a non-null m_module means m_moduleHandler can be
    // used.
    m_module = module;
    m_moduleHandler = handler;
    return true;
}

HRESULT ArchiveHandler::BindToFolder(HWND owner, ShellFolder** out) {
    if (out) *out = nullptr;
    if (!Load()) return E_FAIL;
    // Other success and failure codes of the module are reduced to S_OK and E_FAIL.
    return SUCCEEDED(m_moduleHandler->BindToFolder(owner, out)) ? S_OK : E_FAIL;
}

BOOL ArchiveHandler::IsArchiveExtension(const WCHAR* extension) const {
    if (!m_available || !extension || extension[0] != u'.') return FALSE;
    const WCHAR* e = extension + 1;
    // Checked from left to right, so nothing is read beyond the terminator of a short extension
    // such as ".r1".
    if (!e[0] || !e[1] || !e[2]) return FALSE;
    if (_wcsnicmp(e, u"zip", 3) == 0 || _wcsnicmp(e, u"rar", 3) == 0) return TRUE;
    return platform::ToLowerW(e[0]) == u'r' && platform::IsDigitW(e[1]) && platform::IsDigitW(e[2]);
}

BOOL ArchiveHandler::FolderHasArchives(const WCHAR* folderPath) const {
    if (!m_available || !folderPath) return FALSE;
    std::u16string pattern = folderPath;
    if (pattern.empty() || pattern.back() != u'\\') pattern += u'\\';
    return HasFileMatching(pattern + u"*.zip") || HasFileMatching(pattern + u"*.rar");
}

// Answers 0 when the module's entry object let go, 1 when nothing was done, or else whatever the
// module's function returns. Without an item the path goes straight to that function.
DWORD ArchiveHandler::DetachArchive(const ShellItem* item, const WCHAR* fullPath) {
    if (!m_detach) return 1;
    if (item) {
        if ((item->attributes & SHELL_ATTR_ARCHIVE_FOLDER) && item->moduleData) {
            auto* entry = static_cast<ArchiveEntryObject*>(item->moduleData);
            // Detach is called only if PrepareDetach agreed.
            return (entry->PrepareDetach() && entry->Detach()) ? 0 : 1;
        }
        if ((item->typeFlags & SHELL_TYPE_KIND_MASK) != SHELL_KIND_FILE_SYSTEM) return 1;
        if (!item->extensionOffset || !IsArchiveExtension(item->path + item->extensionOffset)) return 1;
    }
    return fullPath ? m_detach(fullPath) : 1;
}

void ArchiveHandler::SetArchivesEnabled(BOOL enabled) {
    m_enabled = enabled;
    // Enabling again does not restore m_available, and a loaded module stays loaded until the
    // destructor.
    if (!enabled) m_available = FALSE;
}
