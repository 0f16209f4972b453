#pragma once
// The program's message box: the GUI framework installs its skinned message
// box over the current host window; until it does, messages go to the
// standard error stream and the cautious answer is given.

#include "platform/types.h"

#ifndef MB_OK
#define MB_OK 0x00000000u
#define MB_OKCANCEL 0x00000001u
#define MB_ABORTRETRYIGNORE 0x00000002u
#define MB_YESNOCANCEL 0x00000003u
#define MB_YESNO 0x00000004u
#define MB_RETRYCANCEL 0x00000005u
#define MB_TYPEMASK 0x0000000Fu
#define MB_ICONHAND 0x00000010u
#define MB_ICONQUESTION 0x00000020u
#define MB_ICONEXCLAMATION 0x00000030u
#define MB_ICONASTERISK 0x00000040u
#define MB_ICONERROR MB_ICONHAND
#define MB_ICONWARNING MB_ICONEXCLAMATION
#define MB_ICONINFORMATION MB_ICONASTERISK
#define MB_TOPMOST 0x00040000u
#endif
#ifndef IDOK
#define IDOK 1
#define IDCANCEL 2
#define IDABORT 3
#define IDRETRY 4
#define IDIGNORE 5
#define IDYES 6
#define IDNO 7
#endif

typedef int (*ShowMessageHandler)(const WCHAR* text, const WCHAR* caption, UINT flags);
// Null restores the default.
void SetShowMessageHandler(ShowMessageHandler handler);

// Shows text with the caption (null = string 101, the product name) and
// answers the pressed button (IDOK, IDCANCEL, IDYES, IDNO, ...).
int ShowMessage(const WCHAR* text, const WCHAR* caption, UINT flags);
