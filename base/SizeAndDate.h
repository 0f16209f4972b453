#pragma once
// Human-readable file sizes and file dates in the user's locale.

#include "platform/types.h"

// Writes a size such as 1.50k, 1024b or 2.29M; startUnit 0 bytes, 1 kilobytes,
// 2 megabytes. Answers the characters written. The buffer holds 16 characters.
int FormatFileSize(WCHAR* buffer, DWORD value, int startUnit);

// The user locale's short date of a file time (buffer of at least 20
// characters), optionally converted to local time first; "dd/mm/yy" with the
// year counted from 1900 when the locale gives nothing; empty when the time
// cannot be converted.
WCHAR* FormatFileDate(const FILETIME* time, WCHAR* buffer, BOOL toLocal);
// The date as FormatFileDate, a blank, and the locale's time without seconds
// (buffer of at least 30 characters); empty for a zero time.
WCHAR* FormatFileDateTime(const FILETIME* time, WCHAR* buffer, BOOL toLocal);
