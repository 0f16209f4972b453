#pragma once
// The column-details object an explorer module hands out for
// SHELL_IID_COLUMNS: which detail each column of the item list shows, its
// alignment, width and title, and the texts of the sort choices.

#include "platform/types.h"

// ShellColumnInfo::mask: what the caller asks to be filled.
constexpr DWORD SHELL_COLUMN_ALIGNMENT = 0x1;
constexpr DWORD SHELL_COLUMN_WIDTH = 0x2;
constexpr DWORD SHELL_COLUMN_TITLE = 0x4;
constexpr DWORD SHELL_COLUMN_DETAIL = 0x20;

struct ShellColumnInfo {
    DWORD mask;
    int alignment;          // 0 left, 1 right
    int width;              // pixels; -1 takes the rest of the list's width
    WCHAR* title;           // the caller's buffer
    int titleLength;        // its capacity in characters
    DWORD reserved[2];
    UINT detail;            // the FolderHandler::GetDetailText code the column shows
};

class ShellColumns {
public:
    // E_FAIL for a column the object does not have.
    virtual HRESULT GetColumnInfo(int column, ShellColumnInfo* info) = 0;
    // The text of sorting by the column (shortFlag: the short form) in buffer
    // (capacity characters with the terminator).
    virtual HRESULT GetSortLabel(int column, WCHAR* buffer, int capacity, BOOL shortFlag) = 0;
    virtual ULONG Release() = 0;

protected:
    ~ShellColumns() = default;
};
