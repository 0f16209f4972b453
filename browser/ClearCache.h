#pragma once
// The clean-up of the browser's caches and of the notes kept with pictures:
// the page caches in "ImgCache", each folder's "Folder.pn_" and "ZAlbum.za_",
// ".znt" side files, voice notes beside pictures and the notes in the EXIF
// comment of JPEG files, for one folder tree or for the user's pictures.

#include "platform/types.h"

// Kinds of files removed (the clear-cache dialog's flags).
constexpr DWORD CLEAR_FOLDER_CACHE = 1;   // "*.pn_" in "ImgCache" and each folder's "Folder.pn_"
constexpr DWORD CLEAR_IMAGE_CACHE = 2;    // each folder's "ZAlbum.za_"
constexpr DWORD CLEAR_NOTES_FILES = 4;    // "*.znt"
constexpr DWORD CLEAR_VOICE_NOTES = 8;    // "*.wav" with a picture of the same name beside it
constexpr DWORD CLEAR_EXIF_NOTES = 16;    // title and text in the EXIF comment of JPEG files

// Called with each folder's path (ending in a backslash) before it is
// cleaned; a non-zero answer stops the walk.
typedef int (*ClearCacheProgress)(const WCHAR* folder, void* context);

// Cleans the folder's tree, or with no folder the user's picture folders
// ("My Documents" and the pictures folder) and every storage card (never the
// system's folders). Answers the number of folder cache files deleted, or
// -1 when the callback stopped the walk. Symbolic links are not followed;
// folders whose paths would not fit MAX_PATH are skipped.
int ClearCacheFiles(const WCHAR* folder, DWORD flags, ClearCacheProgress progress, void* context);
// Cleans one folder and, depth first, its subfolders. path: a buffer of
// MAX_PATH characters holding the folder (no trailing backslash; "" = the
// root); it is extended while walking and holds the folder again afterwards.
int ClearCacheFolder(WCHAR* path, DWORD flags, ClearCacheProgress progress, void* context);
// Whether a file (not a folder) matching the pattern is a picture or album.
bool HasImageFileLike(const WCHAR* pattern);
