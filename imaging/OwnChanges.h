#pragma once
#include "platform/types.h"

// The program-wide flag around its own file writes, renames, moves and EXIF
// rewrites, read by the file-change handler to ignore the notifications they
// cause. The picture saver sets it for the files it writes.
extern volatile LONG g_ownChangePending;
