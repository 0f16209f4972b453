#pragma once
// The change record an explorer module sends its owner window (message
// SHELL_WM_CHANGE, the record's address in lParam) after it changed what the
// host's views show.

#include "platform/types.h"

constexpr UINT SHELL_WM_CHANGE = 0x7F02;

// Events
constexpr DWORD SHELL_CHANGE_RENAMED_FILE = 0x1;
constexpr DWORD SHELL_CHANGE_FOLDER_CREATED = 0x8;
constexpr DWORD SHELL_CHANGE_CONTENTS = 0x1000;
constexpr DWORD SHELL_CHANGE_RENAMED_FOLDER = 0x20000;
constexpr DWORD SHELL_CHANGE_SHOW_FILE = 0x400000;
constexpr DWORD SHELL_CHANGE_SHOW_FOLDER = 0x800000;

struct ShellChangeNotice {
    DWORD size;             // sizeof(ShellChangeNotice)
    DWORD event;
    DWORD flag;
    const void* subject;    // a path (WCHAR) or an item, as the event says
    UINT_PTR extra;         // the new name of a rename
    DWORD itemClass;        // the class of the items concerned (type & 0xFF0)
};
