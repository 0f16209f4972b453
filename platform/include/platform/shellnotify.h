#pragma once
// The shell's change notifications for windows: a window registers a folder
// and an event mask and receives WM_FILECHANGEINFO messages whose lParam is a
// FILECHANGENOTIFY record, which the receiver gives back with
// SHChangeNotifyFree. Built on the inotify watches of filewatch.h.
#include "platform/filewatch.h"
#include "platform/types.h"
#include "platform/windows.h"

#define WM_FILECHANGEINFO (0x8000 + 0x101)   // 33025

// uFlags of FILECHANGEINFO: the items are paths.
#define SHCNF_PATH 0x0001

struct SHCHANGENOTIFYENTRY {
    DWORD dwEventMask;
    WCHAR* pszWatchDir;        // null = the whole device
    BOOL fRecursive;
};

struct FILECHANGEINFO {
    DWORD cbSize;              // sizeof(FILECHANGEINFO)
    LONG wEventId;             // one SHCNE_* code
    ULONG uFlags;              // SHCNF_PATH
    UINT_PTR dwItem1;          // const WCHAR*: the path (the old one of a rename)
    UINT_PTR dwItem2;          // const WCHAR*: the new path of a rename, else 0
    DWORD dwAttributes;        // FILE_ATTRIBUTE_DIRECTORY for folders
    FILETIME ftModified;
    ULONG nFileSize;
};

struct FILECHANGENOTIFY {
    DWORD dwRefCount;
    FILECHANGEINFO fci;
};

// One registration per window: a new one for the same window replaces the old.
// FALSE when the folder cannot be watched.
BOOL SHChangeNotifyRegister(HWND window, SHCHANGENOTIFYENTRY* entry);
// Ends the window's registration; FALSE when it had none.
BOOL SHChangeNotifyDeregister(HWND window);
// Frees a record received with WM_FILECHANGEINFO.
void SHChangeNotifyFree(FILECHANGENOTIFY* notify);
