// A stand-in for the FTP explorer module in the shell tests: the root export
// the folder chooser looks up, with a handler of its own whose folder lists
// nothing. The record comes from the process heap, which the host's shell
// allocator uses, so that the host frees it.
#include <cstdlib>
#include <cstring>

#include "platform/types.h"
#include "shell/FolderHandler.h"
#include "shell/ShellFolder.h"
#include "shell/ShellItem.h"

namespace {

// An enumeration can be begun and ended, but its first step already reports the end. Opening,
// creating and deleting answer with an error code, so nothing can be read from or changed in this
// folder.
class EmptyFolder final : public ShellFolder {
public:
    HRESULT EnumBegin(DWORD, UINT, ShellItem**, ShellItemList*, void*, void*) override { return S_OK; }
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
    // No references are counted, since the one folder object is static and must never be deleted.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
};

EmptyFolder g_folder;

class FtpHandler final : public FolderHandler {
public:
    HRESULT BindToFolder(HWND, ShellFolder** out) override {
        *out = &g_folder;
        return S_OK;
    }
    // Hands back the icon that ZShellGetRoot wrote into the record.
    HRESULT GetIconIndex(ShellItem* item, UINT, int* out) override {
        *out = item->iconIndex;
        return S_OK;
    }
    HRESULT ParseDisplayName(const WCHAR*, void*, ShellItem**, DWORD*) override { return E_FAIL; }
    HRESULT MakePathItem(ShellItem*, ShellItem**) override { return E_FAIL; }
    HRESULT RenameItem(ShellItem*, const WCHAR*, UINT, ShellItem**) override { return -1; }
    int CompareItems(DWORD, const ShellItem*, const ShellItem*) override { return 0; }
    // Clears all the other bits and keeps the folder bit only if the caller asked for it.
    HRESULT GetAttributesOf(UINT, ShellItem**, DWORD* capabilities) override {
        *capabilities &= SFGAO_FOLDER;
        return S_OK;
    }
    HRESULT GetUIObjectOf(HWND, UINT, ShellItem**, const GUID*, DWORD*, void**) override { return E_FAIL; }
    // Without a buffer the answer points into the record and lasts only as long as it does.
    // Otherwise at most capacity - 1 characters are copied: a capacity of 8 gives "My FTP " with
    // its last space. The code makes no difference.
    const WCHAR* GetDetailText(ShellItem* item, UINT code, WCHAR* buffer, int capacity) override {
        (void)code;
        if (!buffer) return item->path;
        size_t n = 0;
        while (item->path[n] && static_cast<int>(n) + 1 < capacity) {
            buffer[n] = item->path[n];
            ++n;
        }
        // With a capacity of 0 there is no room even for the terminator.
        if (capacity > 0) buffer[n] = 0;
        return buffer;
    }
    // The handler is static too, so freeing a record leaves it alone.
    ULONG Release() override { return 0; }
};

FtpHandler g_handler;

}  // namespace

// C linkage and default visibility keep the plain name in the module's export table, where the
// host looks it up.
extern "C" __attribute__((visibility("default"))) HRESULT ZShellGetRoot(ShellItem** out) {
    static const char16_t kName[] = u"My FTP Locations";
    // The array has 17 elements with its terminator, so the length is 16.
    const size_t length = sizeof(kName) / sizeof(kName[0]) - 1;
    const size_t size = ShellItemSizeFor(length);
    // Zeroed memory leaves the fields that are not set below, such as the parent, at null.
    auto* item = static_cast<ShellItem*>(std::calloc(1, size));
    if (item) {
        item->size = static_cast<WORD>(size);
        item->handler = &g_handler;
        item->attributes = 0x10;   // a folder
        item->iconIndex = 4118;
        item->typeFlags = 48;
        item->nameOffset = 0;
        // Copies 34 bytes, the terminator included.
        std::memcpy(item->path, kName, sizeof(kName));
    }
    *out = item;
    return 0;
}
