#pragma once
// The file error texts of the shell (Win32 codes to the program's own
// messages) and the message box that reports a failed file action.

#include "platform/types.h"

struct MessageArg;

// The string id of a file error's text, 0 for codes without one.
UINT GetFileErrorStringId(DWORD error);
// The text of a file error into buffer (emptied first): the program's text
// for the code, the system's message for codes without one, else "Unknown
// error.". Answers 0.
DWORD GetFileErrorText(DWORD error, WCHAR* buffer, int capacity);

// The text of string formatId (one "%s") filled with text. A language
// module's format whose letters name other arguments gives way to the
// program's own text of that id; empty when neither fits.
void FormatFileText(WCHAR* out, int capacity, UINT formatId, const WCHAR* text);
// The same with any arguments: string formatId as the language module has
// it, else the program's own, used only when its conversions take exactly
// these arguments. 0 (out empty) when neither does.
BOOL FormatResText(WCHAR* out, int capacity, UINT formatId, const MessageArg* args, int count);

// Reports a failed file action: the format (string id, one "%s") filled with
// the path's last component, then a blank and the detail (the given text, or
// the error's text; error 0 takes the thread's last error, 0xFFFFFFFF none).
// With the question flag the user may go on: 1 when "Yes" was chosen.
BOOL ShowFileError(UINT formatId, const WCHAR* path, const WCHAR* detail, DWORD error, BOOL question);
