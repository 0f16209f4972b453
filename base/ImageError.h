#pragma once
// The texts shown for the imaging engine's status codes and for system
// error codes.

#include "platform/types.h"

// Writes the text of an imaging status (bit 0x20000000 set) or a system
// error, with "\nFile: <name>" appended for a non-empty file name. Answers
// the text's first character (0 = no text); code 0 answers 1 and no text.
WCHAR FormatImageError(DWORD code, WCHAR* buffer, int capacity, const WCHAR* fileName);
// Shows that text in the program's message box with the caption "ERROR".
void ShowImageError(DWORD code, const WCHAR* fileName);
