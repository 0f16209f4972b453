#pragma once
// The program's message box: the GUI framework installs its skinned message
// box over the current host window; until it does, messages go to the
// standard error stream and the cautious answer is given.

#include "platform/types.h"
#include "platform/windows.h"   // the message-box flags and answers

typedef int (*ShowMessageHandler)(const WCHAR* text, const WCHAR* caption, UINT flags);
// Null restores the default.
void SetShowMessageHandler(ShowMessageHandler handler);

// Shows text with the caption (null = string 101, the product name) and
// answers the pressed button (IDOK, IDCANCEL, IDYES, IDNO, ...).
int ShowMessage(const WCHAR* text, const WCHAR* caption, UINT flags);
