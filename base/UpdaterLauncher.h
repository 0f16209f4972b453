#pragma once
// Starting the system's updater program (ZUpdate) for an application, and
// the path helper it uses.

#include "platform/types.h"

// Starts a program with a command line; the updater launcher goes through
// the installed one, so that tests can record what would be started.
class ProgramLauncher {
public:
    virtual ~ProgramLauncher() = default;
    // 1 when the program was started.
    virtual BOOL Launch(const WCHAR* programPath, const WCHAR* commandLine) = 0;
};

// Installs the launcher (null = the system's); the caller keeps ownership.
void SetProgramLauncher(ProgramLauncher* launcher);

// The module's path (module null = the program) with its file name replaced
// by fileName, into a buffer of MAX_PATH characters; 0 and an empty buffer
// when the module path holds no backslash or the result does not fit.
BOOL GetModuleSiblingPath(WCHAR* buffer, const WCHAR* fileName, HMODULE module);

// Starts "ZUpdate.exe" beside the program, or "\Windows\ZUpdate.exe", with
// "-app=%s -lang=%s -version=%i -showall" [" -skins"] [" -OEM"].
BOOL LaunchUpdater(const WCHAR* application, const WCHAR* language, int version, BOOL skins, BOOL oem);
