#pragma once
// The flat record of one shell object (a file, a folder, the device root, the
// network folder, the recycle bin, an archive shown as a folder, an item of an
// explorer module). Records are plain memory blocks that carry their own size
// and are copied byte for byte; explorer modules in the same process build
// and read them too, so the field order is fixed.

#include <cstddef>

#include "platform/files.h"
#include "platform/types.h"

class FolderHandler;
class ShellItemList;

// Shell flags in the top bits of ShellItem::attributes (bits 0-27 are the
// file attributes).
constexpr DWORD SHELL_ATTR_FILE_BITS = 0x0FFFFFFFu;
constexpr DWORD SHELL_ATTR_IN_RECYCLE_BIN = 0x10000000u;
constexpr DWORD SHELL_ATTR_PARENT_LINK = 0x20000000u;       // the ".." item
constexpr DWORD SHELL_ATTR_EXTENSION_ICON = 0x40000000u;    // iconIndex chosen by extension
constexpr DWORD SHELL_ATTR_ARCHIVE_FOLDER = 0x80000000u;    // an archive shown as a folder

// ShellItem::typeFlags
constexpr WORD SHELL_TYPE_ROOT = 0x0001;
constexpr WORD SHELL_TYPE_IN_NETWORK = 0x0002;              // with SHELL_TYPE_NETWORK
constexpr WORD SHELL_TYPE_NETWORK = 0x0004;
constexpr WORD SHELL_TYPE_KIND_MASK = 0x0FF0;
constexpr WORD SHELL_KIND_FILE_SYSTEM = 0x0010;
constexpr WORD SHELL_TYPE_RECYCLE_BIN = 0x0800;
constexpr WORD SHELL_TYPE_OWN_ICON = 0x2000;
constexpr WORD SHELL_TYPE_FULL_PATH = 0x8000;

// Icon codes: code 0x1000 + k is image k of the shell's icon lists.
constexpr WORD SHELL_ICON_FOLDER = 0x1000;
constexpr WORD SHELL_ICON_OPEN_FOLDER = 0x1001;
constexpr WORD SHELL_ICON_STORAGE_CARD = 0x1002;
constexpr WORD SHELL_ICON_DEVICE_ROOT = 0x1003;
constexpr WORD SHELL_ICON_NETWORK_ITEM = 0x1004;
constexpr WORD SHELL_ICON_IN_NETWORK = 0x1005;
constexpr WORD SHELL_ICON_NETWORK_ROOT = 0x1007;
constexpr WORD SHELL_ICON_ARCHIVE = 0x1008;
constexpr WORD SHELL_ICON_RECYCLE_BIN = 0x1009;
constexpr WORD SHELL_NO_ICON = 0xFFFF;

struct ShellItem {
    WORD size;                  // bytes of the whole record; a copy takes exactly these
    BYTE tag;                   // inherited from the item a record is enumerated from
    BYTE reserved;
    ShellItem* parent;          // set when `path` holds only the item's name
    FolderHandler* handler;     // the handler of the item's kind
    UINT_PTR ownerData;         // the owner's word (the browser keeps its item here)
    DWORD attributes;           // file attributes and the SHELL_ATTR_ flags
    WORD iconIndex;             // SHELL_NO_ICON when none is chosen
    WORD typeFlags;             // SHELL_TYPE_ and SHELL_KIND_ values
    FILETIME fileTime;          // last write time, 0 when not set
    DWORD extensionOffset;      // characters from `path` to the extension's dot; 0 = none
    DWORD nameOffset;           // characters from `path` to the name
    DWORD fileSize;             // 0xFFFFFFFF for 4 GB or more
    void* moduleData;           // the owning module's object for this item
    WCHAR path[1];              // NUL-terminated full path, or the name when `parent` is set
};

constexpr size_t kShellItemHeaderSize = offsetof(ShellItem, path);
// The size of a record whose path has `length` characters: the path, its
// terminator and two spare bytes behind the header.
constexpr size_t ShellItemSizeFor(size_t length) { return kShellItemHeaderSize + 2 * length + 4; }
constexpr DWORD kShellFileSizeMarker = 0xFFFFFFFFu;

// A new record for a path, from its find data (or the file's own attributes
// when none is given), in the list when one is given (the list owns it) or
// from the ShellAllocator. 0 when memory ran out or the path is too long for
// a record.
ShellItem* CreateShellItem(const WCHAR* path, const WIN32_FIND_DATAW* find, ShellItem* parent, BOOL fullPath,
                           BOOL isVirtual, ShellItemList* list);
// A full-path record of an existing path; E_FAIL (and *out = 0) when the path
// cannot be found or no record could be made.
HRESULT PathToShellItem(const WCHAR* path, ShellItem** out);
// Releases the item's handler and frees a record made by the ShellAllocator.
void FreeShellItem(ShellItem* item);
// A byte copy of the record in the list (from the ShellAllocator for none).
ShellItem* CloneShellItem(ShellItemList* list, const ShellItem* item);
// Writes `path` and recomputes both offsets; the record must be large enough
// (ShellItemSizeFor the path's length).
void SetShellItemPath(ShellItem* item, const WCHAR* path);
// The item's full path joined through its parents into buffer (capacity
// characters with the terminator). Answers the length, or 0 when the path did
// not fit: the buffer then holds a shortened form that begins with "...".
DWORD GetShellItemFullPath(const ShellItem* item, WCHAR* buffer, DWORD capacity);
// The icon code of an item's kind, or the stored icon index.
WORD GetShellIconCode(WORD typeFlags, DWORD attributes, WORD iconIndex);
