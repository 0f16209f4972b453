#pragma once
// The columns of an FTP folder in the host's item list (name, size, date and
// a type column without a title) and the texts of its sort choices.

#include "shell/ShellColumns.h"

class FtpColumns : public ShellColumns {
public:
    HRESULT GetColumnInfo(int column, ShellColumnInfo* info) override;
    HRESULT GetSortLabel(int column, WCHAR* buffer, int capacity, BOOL shortFlag) override;
    ULONG Release() override { return 0; }
};

// The module's shared column object.
FtpColumns* TheFtpColumns();
