/*
 * Loads the host library and forwards calls to exports looked up by name. Bind fills one function
 * pointer per export and fetches the allocator; the const wrappers then call through those
 * pointers and turn a null pointer into a failure code. A single instance serves the whole module,
 * so Bind has to run before a wrapper can do useful work, and Unbind puts the object back into its
 * unbound state.
 */
#include "ftpshell/explorer/FileShellHost.h"

#include "platform/modules.h"

namespace {
constexpr WCHAR kHostLibrary[] = u"ZFileShell.dll";
}  // namespace

bool FileShellHost::Bind() {
    Unbind();
    m_module = LoadLibraryW(kHostLibrary);
    if (!m_module) return false;
    auto getMalloc = reinterpret_cast<GetMallocFn>(GetProcAddress(m_module, "ZShellGetMalloc"));
    m_createFilePidl = reinterpret_cast<CreateFilePidlFn>(GetProcAddress(m_module, "ZShellCreateFilePidl"));
    m_streamOpp = reinterpret_cast<StreamOppFn>(GetProcAddress(m_module, "ZShellStreamOpp"));
    m_renameDlg = reinterpret_cast<RenameDlgFn>(GetProcAddress(m_module, "ZShellRenameDlg"));
    m_mkDirDlg = reinterpret_cast<MkDirDlgFn>(GetProcAddress(m_module, "ZShellMkDirDlg"));
    m_createDynPidlArray =
        reinterpret_cast<CreateDynPidlArrayFn>(GetProcAddress(m_module, "ZShellCreateDynPidlArray"));
    ShellAllocator* allocator = nullptr;
    // Only the allocator is required. Another export that is not found leaves a null pointer, and
    // just its own wrapper then fails.
    if (!getMalloc || getMalloc(&allocator) < 0 || !allocator) {
        Unbind();
        return false;
    }
    m_allocator = allocator;
    return true;
}

void FileShellHost::Unbind() {
    // Pointers into the library are dropped together with it, so a late call gets a failure code
    // instead of jumping into unloaded code.
    m_allocator = nullptr;
    m_createFilePidl = nullptr;
    m_streamOpp = nullptr;
    m_renameDlg = nullptr;
    m_mkDirDlg = nullptr;
    m_createDynPidlArray = nullptr;
    if (m_module) FreeLibrary(m_module);
    m_module = nullptr;
}

HRESULT FileShellHost::CreateFilePidl(const WCHAR* path, ShellItem** out) const {
    // Cleared first, so the caller sees null even when the export is absent.
    if (out) *out = nullptr;
    return m_createFilePidl ? m_createFilePidl(path, out) : E_FAIL;
}

int FileShellHost::StreamOpp(ShellFileOpRequest* request) const { return m_streamOpp ? m_streamOpp(request) : -1; }

HRESULT FileShellHost::RenameDlg(HWND owner, ShellItem* item, WCHAR* name, int flag) const {
    return m_renameDlg ? m_renameDlg(owner, item, name, flag) : E_FAIL;
}

HRESULT FileShellHost::MkDirDlg(HWND owner, ShellItem* parent, WCHAR* name) const {
    return m_mkDirDlg ? m_mkDirDlg(owner, parent, name) : E_FAIL;
}

ShellItemList* FileShellHost::CreateDynPidlArray(DWORD blockSize, DWORD flags) const {
    return m_createDynPidlArray ? m_createDynPidlArray(blockSize, flags) : nullptr;
}

FileShellHost& TheFileShellHost() {
    static FileShellHost host;
    return host;
}
