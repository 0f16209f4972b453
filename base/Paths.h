#pragma once
// Splitting and joining device paths and http:// or https:// addresses.
// Buffers hold MAX_PATH (260) characters unless stated.

#include "platform/types.h"

// The part after the last backslash, or the whole text.
const WCHAR* GetFileName(const WCHAR* path);
WCHAR* GetFileName(WCHAR* path);
// The text after the last '.' of the file-name part; null when there is none
// (a name that begins with its only '.' has none).
const WCHAR* GetFileExtension(const WCHAR* path);
WCHAR* GetFileExtension(WCHAR* path);
// The file-name part without its extension.
WCHAR* GetFileTitle(WCHAR* destination, const WCHAR* path);
// Drops a trailing backslash, then cuts at the last backslash; a backslash at
// the very start stays (\Folder becomes \).
WCHAR* RemoveFileName(WCHAR* path);
// Appends a backslash unless the text ends with one; answers the text's end.
WCHAR* AppendBackslash(WCHAR* path);
// destination = folder + '\' (when it lacks one) + name without a leading '\'.
// destination may be the folder's own buffer.
WCHAR* CombinePath(WCHAR* destination, const WCHAR* folder, const WCHAR* name);

// True for texts that begin with http:// or https:// (any case).
bool IsHttpUrl(const WCHAR* text);
// The part after the last '/' of an address or the last '\' of a path; null
// for a null or empty text or one without the separator.
const WCHAR* GetPathOrUrlFileName(const WCHAR* text);
// Joins with '/' for addresses, '\' for paths; a name that begins with the
// separator is taken alone.
WCHAR* CombinePathOrUrl(WCHAR* destination, const WCHAR* folder, const WCHAR* name);
