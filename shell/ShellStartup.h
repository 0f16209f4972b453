#pragma once
// Setting the shell up and down: the program-wide folder handlers, the two
// image lists that the shell's icon codes are drawn from, and the records of
// the special folders at the top of the folder tree.

#include "platform/imagelist.h"
#include "platform/types.h"

class ArchiveHandler;
class FileSystemHandler;
struct ShellItem;

// Special folder ids of GetSpecialFolderItem.
constexpr int SHELL_FOLDER_DEVICE_ROOT = 0;
constexpr int SHELL_FOLDER_RECYCLE_BIN = 10;
constexpr int SHELL_FOLDER_NETWORK = 18;

// With an instance, first loads the language module with the three
// arguments; then makes the file-system and archive handlers and installs
// the shell's file services (error texts, prompt, progress window).
void InitShellHandlers(HINSTANCE instance, const WCHAR* productKey, const WCHAR* moduleName);
// Deletes the handlers (unloading the archive module) and both image lists;
// with the flag also frees the language module.
void ShutdownShell(BOOL freeLanguage);

// The program-wide handlers; 0 outside InitShellHandlers .. ShutdownShell.
FileSystemHandler* GetFileSystemHandler();
ArchiveHandler* GetArchiveHandler();

// The small or large file icon list (0 until first built).
HIMAGELIST GetShellImageList(BOOL small);
// Makes the list (size x size) or empties it, then appends the three system
// images (folder, open folder, storage card). 0 when the list cannot be made.
BOOL EnsureFileIconList(HIMAGELIST* list, int size, BOOL small);
// With both bitmaps 0, (re)builds both lists and appends the skin's icon
// strips "Icons_<width>.png" to them; otherwise (re)builds both lists and
// appends the given bitmaps, with `mask` as the transparent colour.
void LoadSkinFileIcons(HBITMAP smallBitmap, HBITMAP largeBitmap, COLORREF mask);
// The skin folder with a trailing backslash: "Skins" beside the program, else
// "Skins" in the file explorer's installation folder. 0 when neither is known.
BOOL FindSkinFolder(WCHAR* buffer, int capacity);

// The record of a special folder from the ShellAllocator (the caller frees it
// with FreeShellItem); E_FAIL and *out = 0 when none is made.
HRESULT GetSpecialFolderItem(HWND window, int folder, ShellItem** out);
