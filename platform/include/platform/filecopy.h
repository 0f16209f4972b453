#pragma once
// Moving file data between two open files inside the system.

#include "platform/types.h"

namespace platform {

// Moves up to `bytes` from the current position of source to the current
// position of destination without passing them through the caller's memory,
// with the checks of ReadFile and WriteFile (refused operations, volume
// space). Answers the bytes moved: fewer at the end of the source (last
// error 0) or on a failure (last error set, *writeFailed telling whether
// writing the destination failed rather than reading the source).
DWORD CopyFileData(HANDLE source, HANDLE destination, DWORD bytes, BOOL* writeFailed);

}  // namespace platform
