#pragma once
// The services of the file-explorer host library ("ZFileShell") that the FTP
// module calls, bound by name when the module is attached: the item
// allocator, local items, the file-operation engine and the name prompts.

#include "platform/types.h"

class ShellAllocator;
class ShellItemList;
struct ShellFileOpRequest;
struct ShellItem;

class FileShellHost {
public:
    typedef HRESULT (*GetMallocFn)(ShellAllocator**);
    typedef HRESULT (*CreateFilePidlFn)(const WCHAR*, ShellItem**);
    typedef int (*StreamOppFn)(ShellFileOpRequest*);
    typedef HRESULT (*RenameDlgFn)(HWND, ShellItem*, WCHAR*, int);
    typedef HRESULT (*MkDirDlgFn)(HWND, ShellItem*, WCHAR*);
    typedef ShellItemList* (*CreateDynPidlArrayFn)(DWORD, DWORD);

    // Loads the host library and binds its exports; false when it or its
    // allocator is missing (the module then makes no items).
    bool Bind();
    void Unbind();

    ShellAllocator* Allocator() const { return m_allocator; }
    // The calls answer E_FAIL (-1 for StreamOpp) when the host lacks them.
    HRESULT CreateFilePidl(const WCHAR* path, ShellItem** out) const;
    int StreamOpp(ShellFileOpRequest* request) const;
    HRESULT RenameDlg(HWND owner, ShellItem* item, WCHAR* name, int flag) const;
    HRESULT MkDirDlg(HWND owner, ShellItem* parent, WCHAR* name) const;
    // An item pool (its items live as long as it; Release frees both), or 0.
    ShellItemList* CreateDynPidlArray(DWORD blockSize, DWORD flags) const;

private:
    HMODULE m_module = nullptr;
    ShellAllocator* m_allocator = nullptr;
    CreateFilePidlFn m_createFilePidl = nullptr;
    StreamOppFn m_streamOpp = nullptr;
    RenameDlgFn m_renameDlg = nullptr;
    MkDirDlgFn m_mkDirDlg = nullptr;
    CreateDynPidlArrayFn m_createDynPidlArray = nullptr;
};

// The module's one binding.
FileShellHost& TheFileShellHost();
