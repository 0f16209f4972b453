#pragma once
// The folder lists of the start pages (My Documents, Camera Roll, My
// Albums), kept as "Dir1", "Dir2", ... in a subkey of the settings key and
// built from the device's folders the first time one is asked for.
#include "platform/types.h"

// Copies the index-th (0-based) folder of page kind 0 ("MyDocumentsDirs"),
// 1 ("CameraDirs") or 3 ("MyAlbumsDirs") into buffer (MAX_PATH characters).
// An empty list is built from the defaults when the first folder is asked
// for. 0 past the end, for other kinds, and when no listed folder exists.
BOOL LoadFolderList(int pageKind, WCHAR* buffer, int index);
