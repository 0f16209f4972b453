#pragma once
// The device's clipboard: one data block per format, handed over as
// LocalAlloc memory (a bitmap for CF_BITMAP) that the clipboard then owns,
// shared by every program of the device. It is opened by one window of the
// device at a time; what a program sets reaches the others when it closes it.

#include "platform/types.h"

#define CF_TEXT 1
#define CF_BITMAP 2
#define CF_UNICODETEXT 13

// FALSE while another window has it open.
BOOL OpenClipboard(HWND owner);
BOOL CloseClipboard();
// Frees every block; only while this caller has the clipboard open.
BOOL EmptyClipboard();
// The clipboard takes the block (freeing what it held in that format); null
// on failure, and the block stays the caller's. Only while open.
HANDLE SetClipboardData(UINT format, HANDLE data);
// The block of that format, still owned by the clipboard; only while open.
HANDLE GetClipboardData(UINT format);
BOOL IsClipboardFormatAvailable(UINT format);

namespace platform {
// Puts text (CF_UNICODETEXT) on the clipboard; reads it back. For callers
// that hold no window, tests above all.
bool SetClipboardText(const WCHAR* text);
bool GetClipboardText(WCHAR* out, int capacity);
// Empties the clipboard (tests leave nothing behind).
void ResetClipboard();
}  // namespace platform
