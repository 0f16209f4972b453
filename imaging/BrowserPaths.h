#pragma once
// Folders and names the photo browser keeps its pictures and caches under.
// Buffers hold MAX_PATH (260) characters.
#include "platform/types.h"

// True when the text after the last '.' is "jpg", "jpe" or "jpeg" (any case);
// false for a null path or one without a '.'.
bool IsJpegFileName(const WCHAR* path);

// "Album YYYYMMDD" of today's local date, no extension. With a folder, the
// first of that name, "name(2)", "name(3)" ... for which the folder holds no
// ".zab" file.
WCHAR* MakeDefaultAlbumName(WCHAR* buffer, const WCHAR* folder);

// The picture folder: "My Documents" of the first storage card when there is
// one, else the main store's personal folder ("\My Documents" when it has
// none), with "\My Albums" (albums nonzero) or "\My Pictures" appended. Both
// folders are created when missing. The first argument is not used.
WCHAR* GetPicturesFolder(void* ignored, WCHAR* buffer, BOOL albums);

// The folder new albums are written to (GetPicturesFolder with albums) into
// buffer, creating nothing; false when it does not exist.
bool FindNewAlbumsFolder(WCHAR* buffer);

// The folder "ImgCache" beside the program, created when missing.
WCHAR* GetImageCacheFolder(WCHAR* buffer);
