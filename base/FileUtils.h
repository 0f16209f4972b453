#pragma once
// File queries, moving with replacement, deleting locked files later and
// unique names for new or copied items.

#include "platform/files.h"
#include "platform/types.h"

// True for existing files and folders (null or empty: false).
bool FileExists(const WCHAR* path);
// 1 for an existing folder.
BOOL DirectoryExists(const WCHAR* path);
// True for an existing file that is not a folder.
bool PlainFileExists(const WCHAR* path);
// The find record of the first match of a path or pattern.
BOOL GetFileFindData(const WCHAR* pathOrPattern, WIN32_FIND_DATAW* data);
// The low 32 bits of the size; 0 when not found.
DWORD GetFileSizeByName(const WCHAR* path);
// 1 when at least one match of the pattern is a folder.
BOOL HasSubfolder(const WCHAR* pattern);

// Moves source to target, replacing an existing target file. A file of the
// same volume replaces the target in one step; otherwise the target is put
// aside, not deleted, until the move is known to work, and is restored when
// it fails. Where a folder cannot be moved, only an empty one counts as
// moved (an empty target folder is made and the source removed).
BOOL MoveFileReplace(const WCHAR* source, const WCHAR* target);
// Moves a file that cannot be deleted now into the "FilesToBeDeleted" folder
// of its storage card, or of "\Windows".
BOOL DeleteFileLater(const WCHAR* path);
// Makes path (capacity characters) name something that does not exist yet:
// inside an existing folder "<base>", "<base> (1)", ...; for an existing file
// "<base> <name>", "<base> (1) <name>", ... (base null = "Copy of"; format, a
// text with one %d, replaces "<base> (n)"). Answers path, or null when the
// name would not fit or an existing file's path holds no backslash.
WCHAR* MakeUniqueName(WCHAR* path, int capacity, const WCHAR* base, const WCHAR* format);
