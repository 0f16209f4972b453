#pragma once
// Storage cards listed through the optional system module "note_prj.dll".
// The network folder that some devices report among the cards is skipped.

#include "platform/files.h"
#include "platform/types.h"

// 1 when "note_prj.dll" and both entry points are there. Tried once per
// process; a failed try is not repeated.
BOOL LoadFlashCardApi();
// The first card, or INVALID_HANDLE_VALUE when there is none or no API.
HANDLE FindFirstStorageCard(WIN32_FIND_DATAW* data);
BOOL FindNextStorageCard(HANDLE search, WIN32_FIND_DATAW* data);
