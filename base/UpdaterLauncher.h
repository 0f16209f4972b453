#pragma once
// Starting the system's updater program (ZUpdate) for an application, and
// the path helper it uses.

#include "platform/types.h"

// The module's path (module null = the program) with its file name replaced
// by fileName, into a buffer of MAX_PATH characters; 0 and an empty buffer
// when the module path holds no backslash or the result does not fit.
BOOL GetModuleSiblingPath(WCHAR* buffer, const WCHAR* fileName, HMODULE module);

// Starts "ZUpdate.exe" beside the program, or "\Windows\ZUpdate.exe", with
// "-app=%s -lang=%s -version=%i -showall" [" -skins"] [" -OEM"], as a
// process of its own (through the platform's process launcher, which tests
// replace to record the start).
BOOL LaunchUpdater(const WCHAR* application, const WCHAR* language, int version, BOOL skins, BOOL oem);
