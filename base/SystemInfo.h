#pragma once
// The system version, the network folder's localised name, special folders
// with fixed fallbacks, and debugger output. Answers are computed once and
// kept for the process.

#include "platform/types.h"

BOOL IsPocketPC2002OrLater();
BOOL IsPocketPC2002OrLaterCached();
BOOL IsWindowsMobile5OrLater();
BOOL IsWindowsMobile65OrLater();
// Any of the outputs may be null; 0 when the version query fails.
BOOL GetOsVersion(DWORD* major, DWORD* minor, DWORD* build);
// 1 when the network redirector shows its folder in the root.
BOOL IsNetworkFsRootRegistered();

// "\Network", or its name in the system's language when that folder exists.
const WCHAR* GetNetworkFolderName();
// The platform's answer, else a fixed path for the folders the programs use;
// buffer holds MAX_PATH characters. 0 (and an empty text) for others.
BOOL GetSpecialFolderPath(int folder, WCHAR* buffer);

// Formats (at most 1024 characters) and writes to the debugger output.
void DebugTrace(const WCHAR* format, ...);

// Forgets the cached answers, for a device whose settings changed (tests).
void ResetSystemInfoCaches();
