#pragma once
// The handler of every FTP item: folder objects, icons, ordering,
// capabilities, detail texts and the command, column and options objects.
// One module-wide object, alive until the module goes.

#include "shell/FolderHandler.h"

class FtpRootHandler : public FolderHandler {
public:
    HRESULT BindToFolder(HWND owner, ShellFolder** out) override;
    HRESULT GetIconIndex(ShellItem* item, UINT flags, int* out) override;
    HRESULT ParseDisplayName(const WCHAR*, void*, ShellItem**, DWORD*) override { return -1; }
    HRESULT MakePathItem(ShellItem* item, ShellItem** out) override;
    HRESULT RenameItem(ShellItem* item, const WCHAR* newPath, UINT flags, ShellItem** out) override;
    int CompareItems(DWORD mode, const ShellItem* a, const ShellItem* b) override;
    HRESULT GetAttributesOf(UINT count, ShellItem** items, DWORD* capabilities) override;
    HRESULT GetUIObjectOf(HWND owner, UINT count, ShellItem** items, const GUID* interfaceId, DWORD* option,
                          void** out) override;
    const WCHAR* GetDetailText(ShellItem* item, UINT code, WCHAR* buffer, int capacity) override;
    ULONG Release() override { return 0; }
};

// The module's one handler.
FolderHandler* FtpHandler();
