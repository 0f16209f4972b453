/*
 * Puts static functions in place of the host's exports. Exports are plain function pointers and
 * carry no object, so they reach the recorder through s_host, which the constructor sets and the
 * destructor clears. Only one RecordingHost may therefore live at a time, and it must outlast the
 * module's calls. A test sets the answers (operationResult, answerName, promptsConfirm) before it
 * acts and reads the records afterwards.
 */
#pragma once
// A stand-in for the file-explorer host library in the FTP module's tests:
// registered as the in-process module "ZFileShell.dll", it hands out an item
// allocator that counts what is still allocated and records the calls the
// module makes of it.

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/modules.h"
#include "platform/wstring.h"
#include "shell/FileOperation.h"
#include "shell/ShellAllocator.h"
#include "shell/ShellItem.h"
#include "shell/ShellItemList.h"

namespace ftptesting {

// Alloc adds one to live and Free of a non-null block takes one away, so a test can compare the
// count before and after. Realloc touches neither live nor failAfter.
class CountingAllocator : public ShellAllocator {
public:
    void* Alloc(SIZE_T size) override {
        // With failAfter = 2 two allocations succeed, taking it to 1 and then 0, and the third
        // returns null without being counted. It stays at 0, so later ones fail too until the test
        // sets it anew.
        if (failAfter == 0) return nullptr;
        if (failAfter > 0) --failAfter;
        ++live;
        return std::malloc(size);
    }
    void* Realloc(void* block, SIZE_T size) override { return std::realloc(block, size); }
    void Free(void* block) override {
        if (block) --live;
        std::free(block);
    }
    int live = 0;
    int failAfter = -1;      // allocations left before they fail; -1 never
};

class RecordingHost {
public:
    RecordingHost() {
        s_host = this;
        platform::RegisterBuiltinModule(u"ZFileShell.dll",
                                        {{"ZShellGetMalloc", reinterpret_cast<void*>(&GetMalloc)},
                                         {"ZShellCreateFilePidl", reinterpret_cast<void*>(&CreateFilePidl)},
                                         {"ZShellStreamOpp", reinterpret_cast<void*>(&StreamOpp)},
                                         {"ZShellRenameDlg", reinterpret_cast<void*>(&RenameDlg)},
                                         {"ZShellMkDirDlg", reinterpret_cast<void*>(&MkDirDlg)},
                                         {"ZShellCreateDynPidlArray", reinterpret_cast<void*>(&CreateDynPidlArray)}});
    }
    ~RecordingHost() {
        platform::UnregisterBuiltinModule(u"ZFileShell.dll");
        s_host = nullptr;
    }
    RecordingHost(const RecordingHost&) = delete;
    RecordingHost& operator=(const RecordingHost&) = delete;

    // One call of the file-operation engine as the module made it.
    struct Operation {
        DWORD size, operation, count;
        HWND owner;
        // The pointers are copied, not the items, so they can be followed only while the module
        // keeps the items alive.
        std::vector<ShellItem*> items;
        void* destination;
        // Copied as text, so that it can still be read after the module has freed the item.
        std::u16string destinationPath;     // of a local item the module made
    };

    CountingAllocator allocator;
    std::vector<std::u16string> localItems;     // paths of ZShellCreateFilePidl
    std::vector<Operation> operations;
    int operationResult = 0;
    std::u16string answerName;                  // typed into the rename and new-folder prompts
    // When false, both prompts return -1 and leave the name buffer alone, like a cancelled dialog.
    bool promptsConfirm = true;
    // Stays -1 until the rename prompt is called.
    int renameFlag = -1;

private:
    static HRESULT CreateFilePidl(const WCHAR* path, ShellItem** out) {
        // The item comes from the counting allocator and stays in its count until the module frees
        // it there. The block is cleared first, and n + 1 characters are copied so that the
        // terminating zero comes along.
        const size_t n = wcslen(path);
        auto* item = static_cast<ShellItem*>(s_host->allocator.Alloc(ShellItemSizeFor(n)));
        std::memset(item, 0, ShellItemSizeFor(n));
        item->size = static_cast<WORD>(ShellItemSizeFor(n));
        item->typeFlags = SHELL_KIND_FILE_SYSTEM;
        std::memcpy(item->path, path, (n + 1) * sizeof(WCHAR));
        s_host->localItems.push_back(path);
        *out = item;
        return 0;
    }
    static ShellItemList* CreateDynPidlArray(DWORD blockSize, DWORD) { return CreateShellItemList(blockSize, nullptr); }
    static int StreamOpp(ShellFileOpRequest* r) {
        // The items array is copied because the request belongs to the caller and need not outlive
        // this call.
        Operation op{r->cbSize, r->operation, r->itemCount, r->ownerWindow,
                     std::vector<ShellItem*>(r->items, r->items + r->itemCount), r->destination, {}};
        auto* destination = static_cast<ShellItem*>(r->destination);
        // Only an item marked as file system is read as having a path; for a null or other
        // destination destinationPath stays empty.
        if (destination && destination->typeFlags == SHELL_KIND_FILE_SYSTEM) op.destinationPath = destination->path;
        s_host->operations.push_back(op);
        return s_host->operationResult;
    }
    static HRESULT RenameDlg(HWND, ShellItem*, WCHAR* name, int flag) {
        // Recorded before the confirm check, so a cancelled prompt leaves its flag as well.
        s_host->renameFlag = flag;
        if (!s_host->promptsConfirm) return -1;
        // Writes at most MAX_PATH characters including the terminator; the caller's buffer must be
        // that large.
        lstrcpynW(name, s_host->answerName.c_str(), MAX_PATH);
        return 0;
    }
    static HRESULT MkDirDlg(HWND, ShellItem*, WCHAR* name) {
        if (!s_host->promptsConfirm) return -1;
        lstrcpynW(name, s_host->answerName.c_str(), MAX_PATH);
        return 0;
    }
    static HRESULT GetMalloc(ShellAllocator** out) {
        *out = s_host ? &s_host->allocator : nullptr;
        // The null check covers a call that comes when no recorder is alive.
        return s_host ? 0 : E_FAIL;
    }
    static inline RecordingHost* s_host = nullptr;
};

}  // namespace ftptesting
