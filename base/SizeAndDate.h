#pragma once
// Human-readable file sizes and file dates in the user's locale.

#include "platform/types.h"

// Writes a size such as 1.50k, 1024b or 2.29M; startUnit 0 bytes, 1 kilobytes,
// 2 megabytes. Answers the characters written. The buffer holds 16 characters.
int FormatFileSize(WCHAR* buffer, DWORD value, int startUnit);
