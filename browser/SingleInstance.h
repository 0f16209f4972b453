#pragma once
// One running photo browser per device: a later start hands its path to the
// running one and ends. The path travels in a file of the user's own in the
// device's runtime directory, announced by WM_OPENPATH to the running
// instance's top-level window.
#include "platform/types.h"

// Copies text into out (capacity characters) without one pair of
// surrounding double quotes; answers out.
WCHAR* StripPathQuotes(const WCHAR* text, WCHAR* out, int capacity);

// Looks for the running instance. When there is one: hands the command-line
// path over (when it names an existing file or folder) and brings that
// instance to the front; answers 1. Answers 0 when this start is the only one.
BOOL HandOverToRunningInstance(const WCHAR* commandLine);

// The running instance's side: takes the handed-over path (and removes it);
// 0 when there is none.
BOOL TakeHandedOverPath(WCHAR* path, int capacity);
// The path in the bytes of a hand-over (UTF-8); 0 for an empty text, one
// that does not fit or one with a NUL in it.
BOOL DecodeHandedOverPath(const char* bytes, size_t size, WCHAR* path, int capacity);
