#pragma once
// The recycle bins: one hidden folder "~Recycled" in the root of the main
// store and in the top folder of each storage card, each with its index
// (RecycleIndex). Deleted files are moved into the bin of their volume within
// a size limit and restored from there to where they came from; the shell
// lists all bins as one folder, the recycle-bin root item.

#include "platform/types.h"

class FolderHandler;
struct ShellItem;

// HKEY_LOCAL_MACHINE key of the shell's settings.
extern const WCHAR ShellSettingsKey[];

// With save 0 the settings "RecycleBinDisable" (default 0) and
// "RecycleBinPercDrive" (default 10) are read; with save they are written.
void ReadRecycleSettings(DWORD* disabled, DWORD* percent, BOOL save);

// The bin folder ("\~Recycled", or "\<card>\~Recycled") of a device path.
BOOL GetRecycleBinFolder(const WCHAR* path, WCHAR* bin, int capacity);

// Moves one file into its bin and records it, or deletes it directly when
// it cannot be recycled (4 GB or larger, on the network folder, no name, too
// long a path, not below the limit, already in the bin). A second file of a
// name already in the bin gets a free name there. 0, or the Win32 error; a
// file that cannot be moved into the bin or recorded stays where it was.
DWORD DeleteToRecycleBin(const WCHAR* path, DWORD percent);

// The limit of the bin holding the path: percent of its volume's total size.
ULONGLONG RecycleQuota(const WCHAR* pathInBin, DWORD percent);

// Trims every bin to its limit, or empties them all when the bin is disabled
// or its limit is 0. 1.
BOOL ApplyRecycleQuota();
// Deletes every bin with its contents. 1.
BOOL EmptyAllBins();

// The recycle-bin root item ("\Recycle Bin", from the ShellAllocator; the
// caller frees it), or 0.
ShellItem* MakeRecycleBinItem(BOOL fullPath);
// The program-wide handler of the root item (made on first use).
FolderHandler* GetRecycleBinHandler();
