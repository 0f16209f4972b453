#pragma once
// The browser's items through the shell's file-operation engine: files by
// their paths, pictures stored in an album as virtual shell items read
// through the album entry's own stream (never written, deleted or renamed).

#include "platform/types.h"

struct DynArray;
class ImageItem;
struct ShellItem;

// Two pictures of an album in the order the file system's items sort by the
// same column (the low byte of mode): by name, size, time or extension, the
// name deciding ties; negative, 0 or positive. An album holds no folders.
int CompareAlbumEntries(DWORD mode, const ImageItem* a, const ImageItem* b);

// The engine's run over a DynArray of ImageItem pointers into the folder at
// destination (null for delete and sending). 0 on success, -1 when nothing
// could be prepared, E_FAIL when the engine answered an error (it has shown
// its own messages). With option set no progress window opens.
LONG StartShellFileOperation(HWND window, DWORD operation, const DynArray* items, const WCHAR* destination,
                             BOOL option);
LONG BrowserFileOperation(HWND window, DWORD operation, const DynArray* items, ShellItem* destination, BOOL option);
// After each item of the run: an item that was done loses its mark. Always 0.
DWORD BrowserFileOpCallback(DWORD operation, ShellItem* item, const WCHAR* sourcePath, const WCHAR* destinationPath,
                            DWORD result, UINT_PTR context);
