#pragma once
// The engine's side of infrared and Bluetooth sending: the OBEX destination
// (the device chooser, the connection, the folder), the checks whether
// sending is possible, and the other vendor's Bluetooth sender.
#include "platform/types.h"
#include "platform/windows.h"

class ObexTransport;
class ShellFolder;
struct ShellItem;

// 0 with the folder (one reference) in *out; 50 when the user gave up
// Bluetooth, 12000 when no device was chosen, 1225 when the device cannot
// be connected, 8 without memory.
DWORD OpenObexDestination(HWND owner, BOOL bluetooth, ShellFolder** out);
// The chooser run modally on the current host; true with the chosen transport.
BOOL ChooseObexDevice(BOOL bluetooth, ObexTransport** out);
BOOL IsBtFileSenderAvailable();
BOOL SendFilesViaBtStack(HWND owner, ShellItem** items, UINT count);
// Hands the engine these (idempotent). Every path that starts an infrared
// or Bluetooth send calls it first.
void InstallObexSending();
// Tests: the process-wide answers (sender library, socket layer, last
// device) as at the start of a run.
void ResetObexSendingForTests();
