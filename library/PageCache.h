#pragma once
#include "platform/types.h"

// The page cache file of start location kind 0-4: with makeFolder the whole
// path in "ImgCache" beside the program (made when missing), else the name
// appended to what buffer holds. Null for other kinds.
WCHAR* GetPageCacheFile(int pageKind, WCHAR* buffer, BOOL makeFolder);
