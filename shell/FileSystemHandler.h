#pragma once
// The handler of ordinary files and folders; the archive binding and the
// recycle bin derive from it and replace only BindToFolder.

#include "shell/FolderHandler.h"

class FileSystemHandler : public FolderHandler {
public:
    FileSystemHandler() = default;
    // Virtual: the start-up owns the archive binding and the file handler through this type.
    virtual ~FileSystemHandler() = default;

    HRESULT BindToFolder(HWND owner, ShellFolder** out) override;
    HRESULT GetIconIndex(ShellItem* item, UINT flags, int* out) override;
    HRESULT ParseDisplayName(const WCHAR* path, void* reserved, ShellItem** out, DWORD* capabilities) override;
    // E_OUTOFMEMORY (and *out = 0) when the copy cannot be allocated.
    HRESULT MakePathItem(ShellItem* item, ShellItem** out) override;
    HRESULT RenameItem(ShellItem* item, const WCHAR* newPath, UINT flags, ShellItem** out) override;
    int CompareItems(DWORD mode, const ShellItem* a, const ShellItem* b) override;
    HRESULT GetAttributesOf(UINT count, ShellItem** items, DWORD* capabilities) override;
    HRESULT GetUIObjectOf(HWND owner, UINT count, ShellItem** items, const GUID* interfaceId, DWORD* option,
                          void** out) override;
    const WCHAR* GetDetailText(ShellItem* item, UINT code, WCHAR* buffer, int capacity) override;
    ULONG Release() override { return 0; }

    // Characters of a MakePathItem record's path (with the terminator).
    static constexpr DWORD kPathItemCapacity = 2048;
};

// The size text of a file: "%uB", "%uK", "%uM", or ">4G" for the 4 GB marker.
void FormatShellSize(DWORD size, WCHAR* buffer, int capacity);
