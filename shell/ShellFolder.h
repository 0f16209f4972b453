#pragma once
// A folder object of one kind: enumerates, counts, reads, writes, creates and
// deletes in the folders passed to its operations. Enumerations answer
// HRESULTs, the other operations Win32 error codes. The slot order is shared
// with the explorer modules.

#include "platform/files.h"
#include "platform/types.h"

class ProgressDialog;
class ShellItemList;
class ShellStream;
struct ShellItem;

// EnumBegin flags
constexpr DWORD SHELL_ENUM_FOLDERS = 0x1;
constexpr DWORD SHELL_ENUM_FILES = 0x2;               // with SHELL_ENUM_PARENT_LINK also ".."
constexpr DWORD SHELL_ENUM_HIDDEN = 0x4;
constexpr DWORD SHELL_ENUM_SYSTEM = 0x8;              // also .dll, .cpl and .drv files
constexpr DWORD SHELL_ENUM_ROM = 0x10;
constexpr DWORD SHELL_ENUM_READONLY = 0x20;
constexpr DWORD SHELL_ENUM_ARCHIVES_AS_FOLDERS = 0x40;
constexpr DWORD SHELL_ENUM_PARENT_LINK = 0x100000;
constexpr DWORD SHELL_ENUM_RECURSIVE_TOTALS = 0x400000;
constexpr DWORD SHELL_ENUM_ICON_TABLE = 0x1000000;    // extra = ShellIconTableEntry[]
constexpr DWORD SHELL_ENUM_FULL_PATHS = 0x10000000;
constexpr DWORD SHELL_ENUM_PATTERNS = 0x20000000;     // extra = NUL-separated patterns, ended by ""
constexpr DWORD SHELL_ENUM_FILTER = 0x40000000;       // extra = ShellEnumFilter

// Attribute bits that a caller of CreateWrite sets in the info record to ask
// for an existing file to be replaced (they are never copied).
constexpr DWORD SHELL_INFO_REPLACE = FILE_ATTRIBUTE_INROM | FILE_ATTRIBUTE_ROMMODULE;

// Filter of an enumeration: 0 skips the entry, SHELL_FILTER_END ends the
// enumeration with a failure, anything else keeps it.
typedef DWORD (*ShellEnumFilter)(WCHAR* searchPath, const WIN32_FIND_DATAW* entry, void* context);
constexpr DWORD SHELL_FILTER_END = 0xFFFFFFFFu;

// One entry of an extension icon table; the table ends with an entry whose
// inUse is 0.
struct ShellIconTableEntry {
    DWORD inUse;
    WORD iconIndex;
    WCHAR extension[13];        // lower case, without the dot
};
static_assert(sizeof(ShellIconTableEntry) == 32, "icon table entries are 32 bytes");

class ShellFolder {
public:
    virtual HRESULT EnumBegin(DWORD flags, UINT count, ShellItem** items, ShellItemList* list, void* extra,
                              void* context) = 0;
    // S_OK with the next item, a failure at the end.
    virtual HRESULT EnumNext(ShellItem** out) = 0;
    virtual HRESULT GetTotals(DWORD* fileCount, ULONGLONG* totalBytes) = 0;
    virtual HRESULT EnumEnd() = 0;
    // Called once before and once after a file operation processes its items.
    virtual DWORD BeginOperation() { return 0; }
    virtual DWORD EndOperation(DWORD result) { return result; }
    virtual DWORD OpenRead(ShellItem* item, WIN32_FIND_DATAW* info, ShellStream** out) = 0;
    virtual DWORD CreateWrite(ShellItem* folder, const WCHAR* name, WIN32_FIND_DATAW* info, ShellStream** out) = 0;
    virtual DWORD CloseStream(ShellStream** stream) = 0;
    virtual DWORD CommitWrite(ShellStream** stream, const WIN32_FIND_DATAW* info) = 0;
    virtual DWORD CreateSubfolder(ShellItem* folder, const WCHAR* name) = 0;
    // Without a name the item itself, with a name the child of that name.
    virtual DWORD DeleteItem(ShellItem* item, const WCHAR* name) = 0;
    virtual DWORD GetBufferSize() { return 32768; }
    // Non-zero when the folder set the progress window's texts itself.
    virtual BOOL PrepareProgress(ProgressDialog*, DWORD) { return 0; }
    virtual const WCHAR* DescribeError(DWORD) { return nullptr; }
    virtual ULONG AddRef() = 0;
    virtual ULONG Release() = 0;

protected:
    ~ShellFolder() = default;
};
