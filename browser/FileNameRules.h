#pragma once
// The rules for names the user types for a file or folder (renaming, new
// folders, save targets): a plain name in the chosen folder, never a path.
#include "platform/types.h"

// Removes blanks and tabs before and after the text, in place.
void TrimBlanks(WCHAR* text);
// False when the name holds one of / \ : * ? " < > | or is made of dots
// only (it would leave the folder); an empty name passes (callers decide).
bool IsPlainFileName(const WCHAR* name);
// The message that lists the characters a file name cannot hold, under the caption.
void ShowFileNameRefused(UINT captionId);
