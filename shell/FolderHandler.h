#pragma once
// The interpreter of one kind of shell item record: names, icons, ordering,
// capabilities and the folder object behind a folder item. The file system,
// the archive binding, the recycle bin, the browser and explorer modules each
// supply one; the slot order is shared with those modules.

#include "platform/types.h"

class ShellFolder;
struct ShellItem;

// Ids of the shell's UI objects: {FFFFFFFF-0000-0000-0000-0000000000NN}.
constexpr GUID ShellInterfaceId(BYTE number) { return GUID{0xFFFFFFFFu, 0, 0, {0, 0, 0, 0, 0, 0, 0, number}}; }
constexpr GUID SHELL_IID_COLUMNS = ShellInterfaceId(2);
constexpr GUID SHELL_IID_COMMAND = ShellInterfaceId(3);
constexpr GUID SHELL_IID_OPTIONSPAGE = ShellInterfaceId(4);
constexpr GUID SHELL_IID_PROMPT = ShellInterfaceId(7);

// Capabilities of GetAttributesOf and ParseDisplayName.
constexpr DWORD SFGAO_CANCOPY = 0x00000001u;
constexpr DWORD SFGAO_CANMOVE = 0x00000002u;
constexpr DWORD SFGAO_CANLINK = 0x00000004u;
constexpr DWORD SFGAO_CANRENAME = 0x00000010u;
constexpr DWORD SFGAO_CANDELETE = 0x00000020u;
constexpr DWORD SFGAO_HASPROPSHEET = 0x00000040u;
constexpr DWORD SFGAO_DROPTARGET = 0x00000100u;
constexpr DWORD SFGAO_READONLY = 0x00040000u;
constexpr DWORD SHELL_CAP_RESTORABLE = 0x01000000u;      // can be restored from the recycle bin
constexpr DWORD SFGAO_REMOVABLE = 0x02000000u;
constexpr DWORD SFGAO_FOLDER = 0x20000000u;
constexpr DWORD SFGAO_HASSUBFOLDER = 0x80000000u;

// Detail codes of GetDetailText (the low byte of the code) and sort columns
// of CompareItems.
constexpr UINT SHELL_DETAIL_PATH = 1;           // the stored path text
constexpr UINT SHELL_DETAIL_DISPLAY_NAME = 2;   // the name without extension
constexpr UINT SHELL_DETAIL_SIZE = 3;
constexpr UINT SHELL_DETAIL_DATE_TIME = 4;
constexpr UINT SHELL_DETAIL_ATTRIBUTES = 5;
constexpr UINT SHELL_DETAIL_EXTENSION = 6;
constexpr UINT SHELL_DETAIL_NAME = 7;           // the name with extension
constexpr UINT SHELL_DETAIL_DATE = 8;
constexpr UINT SHELL_DETAIL_FOLDER = 9;         // the containing folder's full path
constexpr UINT SHELL_DETAIL_FULL_PATH = 16;
constexpr UINT SHELL_DETAIL_EXTENSION_2 = 17;
constexpr UINT SHELL_DETAIL_SIZE_FIELD = 18;    // the address of fileSize
constexpr UINT SHELL_DETAIL_TIME_FIELD = 19;    // the address of fileTime

// Bit of a CompareItems mode: the caller sorts in ascending order.
constexpr DWORD SHELL_SORT_ASCENDING = 0x10000000u;

// GetIconIndex flags
constexpr UINT SHELL_ICON_BY_KIND = 0x2;
constexpr UINT SHELL_ICON_OPEN = 0x4;

class FolderHandler {
public:
    // A folder object of the handler's kind with one reference.
    virtual HRESULT BindToFolder(HWND owner, ShellFolder** out) = 0;
    virtual HRESULT GetIconIndex(ShellItem* item, UINT flags, int* out) = 0;
    virtual HRESULT ParseDisplayName(const WCHAR* path, void* reserved, ShellItem** out, DWORD* capabilities) = 0;
    // A stand-alone full-path copy of the record.
    virtual HRESULT MakePathItem(ShellItem* item, ShellItem** out) = 0;
    // Rewrites the record's path (the record may move); -1 on failure.
    virtual HRESULT RenameItem(ShellItem* item, const WCHAR* newPath, UINT flags, ShellItem** out) = 0;
    virtual HRESULT Reserved5() { return E_FAIL; }
    virtual int CompareItems(DWORD mode, const ShellItem* a, const ShellItem* b) = 0;
    // Removes from *capabilities what does not hold for all the items.
    virtual HRESULT GetAttributesOf(UINT count, ShellItem** items, DWORD* capabilities) = 0;
    virtual HRESULT GetUIObjectOf(HWND owner, UINT count, ShellItem** items, const GUID* interfaceId, DWORD* option,
                                  void** out) = 0;
    // With a buffer: the detail written there (capacity characters with the
    // terminator) and the buffer; without: a pointer into the record, or 0.
    virtual const WCHAR* GetDetailText(ShellItem* item, UINT code, WCHAR* buffer, int capacity) = 0;
    // Remaining references; the program-wide handlers answer 0.
    virtual ULONG Release() = 0;

protected:
    ~FolderHandler() = default;
};
