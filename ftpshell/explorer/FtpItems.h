#pragma once
// The FTP module's item records: the root "My FTP Locations", one session
// item per saved location and the folders and files below them, all carrying
// the module's FtpRootHandler and their session in moduleData; their paths
// joined into full and session-relative paths, and their dates as texts.

#include "platform/files.h"
#include "platform/types.h"
#include "shell/ShellItem.h"

class FtpSession;
class ShellItemList;
struct FtpEntry;

// Type words (the low 12 bits); every FTP item's class is kFtpItemClass.
constexpr WORD kFtpTypeRoot = 48;
constexpr WORD kFtpTypeSession = 49;
constexpr WORD kFtpTypeFolder = 50;
constexpr WORD kFtpTypeFile = 51;
constexpr WORD kFtpItemClass = 48;
constexpr WORD kFtpTypeMask = 0x0FFF;
constexpr WORD kFtpTypeAbsolute = SHELL_TYPE_FULL_PATH;    // the path runs from the session's name

// Host icon codes.
constexpr WORD kFtpIconRoot = 4118;
constexpr WORD kFtpIconSessionIdle = 4119;
constexpr WORD kFtpIconSessionConnected = 4120;
constexpr WORD kFtpIconFolder = 4096;
constexpr WORD kFtpIconOpenFolder = 4097;

constexpr DWORD kFtpUpAttributes = SHELL_ATTR_PARENT_LINK | FILE_ATTRIBUTE_DIRECTORY;
// Bytes of a stand-alone full-path item: room for 2050 characters.
constexpr size_t kFtpPathItemSize = kShellItemHeaderSize + 2 * 2050;

inline WORD FtpType(const ShellItem* item) { return item->typeFlags & kFtpTypeMask; }
bool IsFtpItem(const ShellItem* item);
inline bool IsFtpRoot(const ShellItem* item) { return IsFtpItem(item) && FtpType(item) == kFtpTypeRoot; }
inline bool IsFtpSessionItem(const ShellItem* item) { return IsFtpItem(item) && FtpType(item) == kFtpTypeSession; }
inline bool IsUpItem(const ShellItem* item) { return (item->attributes & SHELL_ATTR_PARENT_LINK) != 0; }
inline bool IsFolderItem(const ShellItem* item) { return (item->attributes & FILE_ATTRIBUTE_DIRECTORY) != 0; }
inline FtpSession* ItemSession(const ShellItem* item) { return static_cast<FtpSession*>(item->moduleData); }

// Writes the path and sets the name and extension offsets from it.
void SetFtpItemPath(ShellItem* item, const WCHAR* path);

// The root (no session) or a session item, from the pool or the host's
// allocator; 0 when memory ran out.
ShellItem* CreateFtpItem(const WCHAR* path, FtpSession* session, ShellItemList* pool);
// A folder or file item for a listing entry, below parent.
ShellItem* CreateChildItem(const FtpEntry* entry, const WCHAR* name, ShellItem* parent, ShellItemList* pool);
// The ".." item of the folder being listed.
ShellItem* CreateUpItem(FtpSession* session, ShellItem* folder, ShellItemList* pool);
// Frees an item made with the host's allocator (pool items go with their pool).
void FreeFtpItem(ShellItem* item);

// Joins the path fields of the item and its ancestors into buffer (length
// characters with the terminator). Relative: from below the session item,
// such as dir\sub\file; absolute: \session\dir\file. The length written, or 0
// when a component did not fit: the buffer then restarts with "..." before it.
int BuildFullPath(const ShellItem* item, WCHAR* buffer, int length, bool relative);

// The local date and a blank and the time without seconds (or the date
// alone), converted from UTC first with toLocal.
void FormatDateTime(const FILETIME* time, bool toLocal, WCHAR* buffer, int length);
void FormatDate(const FILETIME* time, bool toLocal, WCHAR* buffer, int length);
