#pragma once
// Where skin packages live and which one the user chose.
#include "platform/types.h"

struct StringList;

// The package path of a skin name into buffer (260 units): a path (starting
// with a backslash or a drive) as it is, else the "Skins" folder beside the
// program; ".zpk" added unless the name has it. Without a name the default
// skin of the screen: "Default.zpk" below 480 pixels width, else
// "Default.vga.zpk". An empty text when the path does not fit.
WCHAR* GetSkinPackagePath(WCHAR* buffer, const WCHAR* name);
// Reads (buffer emptied first, no key made) or writes the value "Skin" under
// HKEY_LOCAL_MACHINE\keyPath.
BOOL AccessSkinSetting(const WCHAR* keyPath, WCHAR* buffer, int length, BOOL write);
// The names of the installed skins of this screen size (without
// extensions): the "*.zpk" files of folder (or "Skins" beside the program)
// without ".vga" below 480 pixels width, else the "*.vga.zpk" files.
BOOL EnumerateSkins(StringList* list, const WCHAR* folder);
