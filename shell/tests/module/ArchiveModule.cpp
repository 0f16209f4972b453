// A stand-in for the archive module in the shell tests: the two exports the
// archive binding looks up. Its folder object answers a buffer size of 4096,
// so that tests can tell it from the file-system folder, and the module
// counts what it was asked.
#include <cstring>

#include "platform/types.h"
#include "shell/FolderHandler.h"
#include "shell/ShellFolder.h"

namespace {

// Serves fixed answers to a shell that binds to an archive, and keeps a record of it. The one
// static handler hands out a new reference-counted folder for each bind, while its other methods
// give constant replies. Binds and detaches are recorded in the globals below, which the ZTest
// functions read back. Nothing resets the counters, so a test running after another should compare
// differences.
int g_binds = 0;
int g_detaches = 0;
WCHAR g_detached[260] = {};

class ArchiveFolder final : public ShellFolder {
public:
    HRESULT EnumBegin(DWORD, UINT, ShellItem**, ShellItemList*, void*, void*) override { return S_OK; }
    // The first call already fails with a null item, so an enumeration yields nothing even though
    // EnumBegin succeeds.
    HRESULT EnumNext(ShellItem** out) override {
        *out = nullptr;
        return E_FAIL;
    }
    HRESULT GetTotals(DWORD*, ULONGLONG*) override { return S_OK; }
    HRESULT EnumEnd() override { return S_OK; }
    DWORD OpenRead(ShellItem*, WIN32_FIND_DATAW*, ShellStream**) override { return 5; }
    DWORD CreateWrite(ShellItem*, const WCHAR*, WIN32_FIND_DATAW*, ShellStream**) override { return 5; }
    DWORD CloseStream(ShellStream**) override { return 0; }
    DWORD CommitWrite(ShellStream**, const WIN32_FIND_DATAW*) override { return 0; }
    DWORD CreateSubfolder(ShellItem*, const WCHAR*) override { return 5; }
    DWORD DeleteItem(ShellItem*, const WCHAR*) override { return 5; }
    DWORD GetBufferSize() override { return 4096; }
    ULONG AddRef() override { return ++m_references; }
    ULONG Release() override {
        // The count is kept in a local because the member is gone once the object deletes itself.
        const ULONG left = --m_references;
        if (!left) delete this;
        return left;
    }

private:
    // Private, so outside code can end a folder's life only through Release.
    ~ArchiveFolder() = default;
    ULONG m_references = 0;
};

class ArchiveModuleHandler : public FolderHandler {
public:
    HRESULT BindToFolder(HWND, ShellFolder** out) override {
        ++g_binds;
        auto* folder = new ArchiveFolder;
        // The count starts at 0, so this makes it 1 and the caller owns that reference; a single
        // Release then frees the folder.
        folder->AddRef();
        *out = folder;
        return S_OK;
    }
    HRESULT GetIconIndex(ShellItem*, UINT, int* out) override {
        *out = 0;
        return S_OK;
    }
    HRESULT ParseDisplayName(const WCHAR*, void*, ShellItem**, DWORD*) override { return E_FAIL; }
    HRESULT MakePathItem(ShellItem*, ShellItem**) override { return E_FAIL; }
    HRESULT RenameItem(ShellItem*, const WCHAR*, UINT, ShellItem**) override { return -1; }
    int CompareItems(DWORD, const ShellItem*, const ShellItem*) override { return 0; }
    HRESULT GetAttributesOf(UINT, ShellItem**, DWORD*) override { return S_OK; }
    HRESULT GetUIObjectOf(HWND, UINT, ShellItem**, const GUID*, DWORD*, void** out) override {
        *out = nullptr;
        return E_NOTIMPL;
    }
    const WCHAR* GetDetailText(ShellItem*, UINT, WCHAR*, int) override { return nullptr; }
    // The handler is a static object, so releasing it frees nothing.
    ULONG Release() override { return 0; }
};

ArchiveModuleHandler g_handler;

}  // namespace

extern "C" FolderHandler* ZShellGetZipFolder() { return &g_handler; }

extern "C" DWORD ZShellDettachDecmp(const WCHAR* path) {
    ++g_detaches;
    size_t n = 0;
    // Stops at 259 characters to leave room for the terminator: a path of 300 is stored as its
    // first 259. The path must not be null.
    while (path[n] && n < 259) {
        g_detached[n] = path[n];
        ++n;
    }
    g_detached[n] = 0;
    return 7;
}

// What the tests read back.
extern "C" int ZTestArchiveBinds() { return g_binds; }
extern "C" int ZTestArchiveDetaches() { return g_detaches; }
extern "C" const WCHAR* ZTestArchiveDetachedPath() { return g_detached; }
